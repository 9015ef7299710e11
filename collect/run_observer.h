#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collect/address_results.h"
#include "collect/comment_service.h"
#include "collect/failure_list.h"
#include "collect/left_addresses.h"

// What a run tells the one who watches it: the window shows it, the command line prints it,
// the archive records it. Every text is local text; the engine makes no texts for people.
namespace tidewell::collect {

// One comment page received and worked through.
struct PageEvent {
    int position = 0;  // list position
    int count = 0;     // list members
    int page = 0;
    std::string title;  // the thread title so far (may be empty)
    int records = 0;
    int kept = 0;
    long long total = 0;  // the thread's comments as the service counts them; 0 when unknown
    int pages = 0;        // the thread's comment pages by that total (within the page limit)
};

struct RunResult {
    bool preview = false;
    bool stopped = false;
    // Non-blank list members that a stop left uncollected, in list order.
    LeftAddresses left;
    std::string saveDirectory;
    // In list order.
    AddressResults addresses;
    // In the order they came (list order).
    FailureList failures;
};

class RunObserver {
  public:
    virtual ~RunObserver() = default;

    // A run with at least one list member starts (an empty list starts nothing).
    virtual void RunStarted(int /*count*/, const std::string& /*saveDirectory*/) {}
    // The run reaches a list member, blank or not.
    virtual void Progress(int /*position*/, int /*count*/) {}
    // A non-blank list member is about to be collected (position 1-based among count).
    virtual void AddressStarted(int /*position*/, int /*count*/, const std::string& /*address*/) {}
    virtual void PageReceived(const PageEvent& /*page*/) {}
    // The kept comments of a page, ready to show (each page replaces the one before).
    virtual void PageText(const std::string& /*text*/) {}
    // Preview: the first page with kept comments; returns when the viewer is done with it.
    virtual void PreviewPage(const std::string& /*text*/, const std::string& /*title*/) {}
    // The files a thread is about to write, with their sizes, before any byte is written.
    // False keeps them from being written: a watcher that keeps the record of every file
    // written could not enter them (a full disk), and a file it does not know of would be
    // taken for somebody else's later.
    virtual bool FilesPlanned(const AddressResult& /*result*/,
                              const std::vector<WrittenFile>& /*files*/) {
        return true;
    }
    virtual void ThreadWritten(const AddressResult& /*result*/) {}
    virtual void AddressEnded(const AddressResult& /*result*/) {}
    virtual void Failed(const Failure& /*failure*/) {}
    virtual void RunEnded(const RunResult& /*result*/) {}
};

}  // namespace tidewell::collect
