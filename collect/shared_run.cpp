/*
 * Runs one collection engine per worker, each on its own jthread, over a single address list, then
 * merges what the workers report into one result. The list is read from the settings once unless
 * the options already carry one. One ListShare in the save folder is put into the options every
 * engine gets, after the files already finished are claimed on its writer. Each worker's observer
 * is wrapped so that it hears only per-address events, while the caller's run observer alone hears
 * RunStarted and RunEnded. Once every thread has joined, the per-worker lists are merged in list
 * position order.
 */
#include "collect/shared_run.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "collect/list_share.h"
#include "collect/list_source.h"
#include "collect/output_files.h"

namespace tidewell::collect {
namespace {

// A worker's observer without the run's start and end, which the run reports once.
class WorkerObserver : public RunObserver {
  public:
    explicit WorkerObserver(RunObserver& next) : next_(next) {}

    void Progress(int position, int count) override { next_.Progress(position, count); }
    void AddressStarted(int position, int count, const std::string& address) override {
        next_.AddressStarted(position, count, address);
    }
    void PageReceived(const PageEvent& page) override { next_.PageReceived(page); }
    void PageText(const std::string& text) override { next_.PageText(text); }
    bool FilesPlanned(const AddressResult& result, const std::vector<WrittenFile>& files) override {
        return next_.FilesPlanned(result, files);
    }
    void ThreadWritten(const AddressResult& result) override { next_.ThreadWritten(result); }
    void AddressEnded(const AddressResult& result) override { next_.AddressEnded(result); }
    void Failed(const Failure& failure) override { next_.Failed(failure); }

  private:
    RunObserver& next_;
};

}  // namespace

RunResult RunSharedList(SettingsSource& settings, const std::vector<EngineWorker>& workers,
                        RunObserver& runObserver, StopRequest& stop, EngineOptions options) {
    RunResult merged;
    // One list for all the engines, read once.
    std::optional<TextList> typed;
    if (options.list == nullptr) {
        options.list = &typed.emplace(settings.AddressList());
    }
    const int count = options.list->Count();
    // An empty list or no workers returns an empty result before RunStarted is heard and before
    // any folder is made.
    if (count == 0 || workers.empty()) {
        return merged;
    }
    merged.saveDirectory = SaveDirectory(settings.SaveDirectory(), options.defaultSaveFolder);
    runObserver.RunStarted(count, merged.saveDirectory);
    // The folder chain is made before the ListShare opens anything in it.
    CreateFolderChain(merged.saveDirectory);
    ListShare share(merged.saveDirectory, options.utf8Output, options.ownFiles);
    // Each finished file is claimed on the shared writer before any engine starts.
    for (const std::string& path : options.finishedFiles) {
        share.Writer().Claim(path);
    }
    options.share = &share;

    std::vector<WorkerObserver> observers;
    observers.reserve(workers.size());
    // observers[i] pairs with workers[i]; the lambdas below take the observer by the same index.
    for (const EngineWorker& worker : workers) {
        observers.emplace_back(*worker.observer);
    }
    std::vector<RunResult> results(workers.size());
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < workers.size(); ++i) {
            // All captures are by reference; each thread writes only its own results[i].
            threads.emplace_back([&, i] {
                CollectionEngine engine(settings, *workers[i].fetcher, observers[i], stop, options);
                results[i] = engine.Run(false);
            });
        }
    }

    std::vector<AddressResults> addresses;
    std::vector<FailureList> failures;
    std::vector<LeftAddresses> left;
    for (RunResult& result : results) {
        // The merged run counts as stopped when any worker stopped.
        merged.stopped = merged.stopped || result.stopped;
        addresses.push_back(std::move(result.addresses));
        failures.push_back(std::move(result.failures));
        left.push_back(std::move(result.left));
    }
    // A worker's own lists are in list order already; the merges keep a position's failures
    // in the order they came.
    merged.addresses = AddressResults::MergedByPosition(addresses, merged.saveDirectory);
    // Each per-worker vector is cleared right after its merge, releasing those lists and any
    // scratch bytes they hold before the next merge runs.
    addresses.clear();
    merged.failures = FailureList::MergedByPosition(failures, merged.saveDirectory);
    failures.clear();
    merged.left = LeftAddresses::MergedByPosition(left, merged.saveDirectory);
    left.clear();
    runObserver.RunEnded(merged);
    return merged;
}

}  // namespace tidewell::collect
