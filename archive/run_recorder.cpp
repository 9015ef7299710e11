/*
 * Records a run's progress in the archive as the collection engine reports it, and rebuilds from
 * those records what a resumed run needs. RunRecorder turns each engine event into an Archive
 * write and passes every Status through keep, so the first failure is stored, asks the run to
 * stop, and makes later events write nothing. Failed only notes unwritable files by position, and
 * AddressEnded consumes those notes, so a position's Failed events must come before its
 * AddressEnded. PrepareResume reads the last unfinished run with its settings, list, address
 * endings and files; RebaseFiles may then move the paths, and TakeOver hands them to the engine's
 * options.
 */
#include "archive/run_recorder.h"

#include "collect/run_texts.h"
#include "platform/files.h"

namespace tidewell::archive {

RunRecorder::RunRecorder(Archive& archive, RunId run, collect::StopRequest* stopOnFailure)
    : archive_(archive), run_(run), stopOnFailure_(stopOnFailure) {}

// Only the first failing status is kept, and the stop request fires once; later failures are
// dropped.
void RunRecorder::keep(Status status) {
    if (!status && !error_) {
        error_ = status.error();
        if (stopOnFailure_ != nullptr) {
            stopOnFailure_->Request();
        }
    }
}

void RunRecorder::AddressStarted(int position, int /*count*/, const std::string& address) {
    if (!error_) {
        keep(archive_.BeginAddress(run_, position, address));
    }
}

// Entering stops at the first file the archive refuses, and the result is false whenever any
// failure has been kept, including one from an earlier event.
bool RunRecorder::FilesPlanned(const collect::AddressResult& result,
                               const std::vector<collect::WrittenFile>& files) {
    for (const collect::WrittenFile& file : files) {
        if (!error_) {
            keep(archive_.RecordFile(run_, result.position, file.path,
                                     static_cast<std::int64_t>(file.size)));
        }
    }
    return !error_;
}

void RunRecorder::Failed(const collect::Failure& failure) {
    if (failure.kind == collect::FailureKind::FileUnwritable) {
        unwritten_[failure.position].push_back(failure.path);
    }
}

void RunRecorder::AddressEnded(const collect::AddressResult& result) {
    if (error_) {
        return;
    }
    AddressOutcome outcome;
    // A failed result counts as Failed even when it is also stopped.
    outcome.ending = result.failed    ? AddressEnding::Failed
                     : result.stopped ? AddressEnding::Stopped
                                      : AddressEnding::Collected;
    outcome.key = result.key;
    outcome.title = result.title;
    if (result.failed) {
        outcome.reason = collect::FailureReason(result.failure);
    }
    // Unwritten files turn any ending into Stopped, and entries for paths that are not on disk are
    // removed so the record matches the folder.
    if (auto unwritten = unwritten_.find(result.position); unwritten != unwritten_.end()) {
        // Its pages are all in the archive: a resumption writes the files again.
        outcome.ending = AddressEnding::Stopped;
        for (const std::string& path : unwritten->second) {
            if (!error_ && !platform::fileExists(path)) {
                keep(archive_.ForgetFile(run_, result.position, path));
            }
        }
        // Without a failure reason of its own, the address gets one naming its first unwritten
        // path, so a stopped address still says why.
        if (outcome.reason.empty()) {
            collect::Failure failure;
            failure.kind = collect::FailureKind::FileUnwritable;
            failure.path = unwritten->second.front();
            outcome.reason = collect::FailureReason(failure);
        }
        unwritten_.erase(unwritten);
    }
    // When ForgetFile failed, this returns before EndAddress, so the address is left with no
    // ending.
    if (error_) {
        return;
    }
    keep(archive_.EndAddress(run_, result.position, outcome));
    // Read to its end: what the thread no longer shows, the service took down.
    if (!error_ && result.complete && !result.key.newsid.empty()) {
        keep(archive_.MarkSweep(run_, result.position, result.key));
    }
}

// Any read error is returned as is; when there is no unfinished run, the result is an empty
// optional, not an error.
Result<std::optional<ResumedRun>> PrepareResume(Archive& archive) {
    Result<std::optional<RunRecord>> last = archive.LastUnfinishedRun();
    if (!last) {
        return last.error();
    }
    if (!last->has_value()) {
        return std::optional<ResumedRun>();
    }
    ResumedRun resumed;
    resumed.run = std::move(**last);
    std::optional<RunSettings> settings = ParseRunSettings(resumed.run.settings);
    if (!settings) {
        return Error{ErrorKind::Damaged,
                     "the options of run " + std::to_string(resumed.run.id) + " cannot be read"};
    }
    resumed.settings = std::move(*settings);
    Result<std::unique_ptr<collect::ListSource>> list = archive.RunList(resumed.run.id);
    if (!list) {
        return list.error();
    }
    resumed.list = std::move(*list);
    // Read a row at a time: a long list's run has a row for each of its addresses.
    if (Status read = archive.EachAddressEnding(
            resumed.run.id,
            [&](int position, std::optional<AddressEnding> ending) {
                // Positions that stopped or have no ending stay out of the set, so they are
                // collected again.
                if (ending == AddressEnding::Collected || ending == AddressEnding::Failed) {
                    resumed.finishedPositions.insert(position);
                }
            });
        !read) {
        return read.error();
    }
    if (Status read =
            archive.EachFile(resumed.run.id,
                             [&](FileRecord& file) -> std::string {
                                 // Every file goes into ownFiles, but only the files of finished
                                 // positions go into finishedFiles.
                                 if (resumed.finishedPositions.count(file.position) != 0) {
                                     resumed.finishedFiles.push_back(file.path);
                                 }
                                 resumed.ownFiles.insert(std::move(file.path));
                                 return {};
                             });
        !read) {
        return read.error();
    }
    return std::optional<ResumedRun>(std::move(resumed));
}

// The prefix test is plain: with from "/a/" and to "/b/", "/a/x.txt" becomes "/b/x.txt", and paths
// outside from stay as they are.
void RebaseFiles(ResumedRun& resumed, const std::string& from, const std::string& to) {
    auto rebase = [&](const std::string& path) {
        return path.starts_with(from) ? to + path.substr(from.size()) : path;
    };
    for (std::string& path : resumed.finishedFiles) {
        path = rebase(path);
    }
    std::set<std::string> own;
    for (const std::string& path : resumed.ownFiles) {
        own.insert(rebase(path));
    }
    resumed.ownFiles = std::move(own);
}

// The resumed run's collections are moved from, so this is called once, after any RebaseFiles.
void TakeOver(ResumedRun& resumed, collect::EngineOptions& options) {
    options.finishedPositions = std::move(resumed.finishedPositions);
    options.finishedFiles = std::move(resumed.finishedFiles);
    options.ownFiles = std::move(resumed.ownFiles);
}

// A stop wins over failures, and any unwritable file also gives Stopped; otherwise no failures
// gives Finished and any other failure gives Failed.
RunEnding RunEndingOf(const collect::RunResult& result, bool stoppedBySignal) {
    if (stoppedBySignal || result.stopped) {
        return RunEnding::Stopped;
    }
    // Files that could not be written are written by a resumption, once there is room.
    for (const collect::Failure& failure : result.failures) {
        if (failure.kind == collect::FailureKind::FileUnwritable) {
            return RunEnding::Stopped;
        }
    }
    return result.failures.empty() ? RunEnding::Finished : RunEnding::Failed;
}

}  // namespace tidewell::archive
