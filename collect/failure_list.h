#pragma once

#include <string>

#include "collect/spill_list.h"

namespace tidewell::collect {

// Why an address or a file failed.
enum class FailureKind {
    NoReply,         // no reply came, also after the retries
    HttpStatus,      // the reply's status was an error (code: the status)
    ServiceError,    // the comment service said it failed (code: its "code" value)
    NoThread,        // the article page names no comment thread
    FileUnwritable,  // an output file could not be written
};

struct Failure {
    FailureKind kind = FailureKind::NoReply;
    int code = 0;
    int position = 0;     // list position of the address (1-based)
    std::string address;  // the list member (or, for a file, the address whose file it was)
    std::string url;      // the page whose fetch failed
    int page = 0;         // the comment page that failed; 0 for the article page
    std::string path;     // the file that could not be written

    bool operator==(const Failure&) const = default;
};

struct FailureCodec {
    static void Encode(const Failure& failure, std::string& into);
    static void Decode(SpillBytes::Reader& from, Failure& failure);
};

// The failures of a run in the order they came. A run of a long list may fail at every one of
// its addresses, and the end message names them all: past the first ones they wait in a scratch
// file in the save folder.
using FailureList = SpillList<Failure, FailureCodec>;

}  // namespace tidewell::collect
