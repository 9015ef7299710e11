#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collect/comment_service.h"
#include "collect/failure_list.h"
#include "collect/spill_list.h"

namespace tidewell::collect {

struct WrittenFile {
    std::string path;
    std::uintmax_t size = 0;

    bool operator==(const WrittenFile&) const = default;
};

// How one address of the list went.
struct AddressResult {
    int position = 0;
    std::string address;
    ThreadKey key;
    std::string title;
    int pages = 0;    // comment pages requested whose reply was used
    int records = 0;  // comment records read
    int kept = 0;     // comments kept after the length filter
    std::vector<WrittenFile> files;
    bool failed = false;
    Failure failure;       // why, when failed
    bool stopped = false;  // a stop cut the thread short
    // Read to the thread's end: not cut by the page limit, a failure, a stop or an update
    // that reached comments seen before.
    bool complete = false;
    // An update of a known thread: its files hold every comment known of it.
    bool updated = false;
    // Comments no earlier run saw (counted by an update).
    int fresh = 0;

    bool operator==(const AddressResult&) const = default;
};

struct AddressResultCodec {
    static void Encode(const AddressResult& result, std::string& into);
    static void Decode(SpillBytes::Reader& from, AddressResult& result);
};

// What became of each address a run collected, kept for a summary or a report of the run: past
// the first ones they wait in a scratch file in the save folder, as a long list's may be many.
using AddressResults = SpillList<AddressResult, AddressResultCodec>;

}  // namespace tidewell::collect
