/*
 * Passes each RunObserver call on to every added observer, in the order they were added, through
 * one loop in each. Only pointers are stored, so an added observer must outlive the list's
 * reporting. FilesPlanned is the one call that combines answers.
 */
#pragma once

#include <vector>

#include "collect/run_observer.h"

namespace tidewell::collect {

// Hands everything a run reports to several observers, in the order they were added.
class ObserverList : public RunObserver {
  public:
    // There is no check for duplicates: an observer added twice receives every call twice.
    void Add(RunObserver& observer) { observers_.push_back(&observer); }

    void RunStarted(int count, const std::string& saveDirectory) override {
        each([&](RunObserver& o) { o.RunStarted(count, saveDirectory); });
    }
    void Progress(int position, int count) override {
        each([&](RunObserver& o) { o.Progress(position, count); });
    }
    void AddressStarted(int position, int count, const std::string& address) override {
        each([&](RunObserver& o) { o.AddressStarted(position, count, address); });
    }
    void PageReceived(const PageEvent& page) override {
        each([&](RunObserver& o) { o.PageReceived(page); });
    }
    void PageText(const std::string& text) override {
        each([&](RunObserver& o) { o.PageText(text); });
    }
    void PreviewPage(const std::string& text, const std::string& title) override {
        each([&](RunObserver& o) { o.PreviewPage(text, title); });
    }
    bool FilesPlanned(const AddressResult& result, const std::vector<WrittenFile>& files) override {
        bool all = true;
        // The observer is called before && is evaluated, so every observer still learns of the
        // files after one of them refuses. For answers true, false, true, all ends false and the
        // third observer is still called.
        each([&](RunObserver& o) { all = o.FilesPlanned(result, files) && all; });
        return all;
    }
    void ThreadWritten(const AddressResult& result) override {
        each([&](RunObserver& o) { o.ThreadWritten(result); });
    }
    void AddressEnded(const AddressResult& result) override {
        each([&](RunObserver& o) { o.AddressEnded(result); });
    }
    void Failed(const Failure& failure) override {
        each([&](RunObserver& o) { o.Failed(failure); });
    }
    void RunEnded(const RunResult& result) override {
        each([&](RunObserver& o) { o.RunEnded(result); });
    }

  private:
    // Calls the observers one after another on the calling thread, stopping for none of them.
    template <typename Call>
    void each(Call call) {
        for (RunObserver* observer : observers_) {
            call(*observer);
        }
    }

    std::vector<RunObserver*> observers_;
};

}  // namespace tidewell::collect
