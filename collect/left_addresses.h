#pragma once

#include <string>

#include "collect/spill_list.h"

namespace tidewell::collect {

// A non-blank list member that a stop left uncollected, with its list position.
struct LeftAddress {
    int position = 0;
    std::string address;

    bool operator==(const LeftAddress&) const = default;
};

struct LeftAddressCodec {
    static void Encode(const LeftAddress& left, std::string& into);
    static void Decode(SpillBytes::Reader& from, LeftAddress& left);
};

// The members a stop left, in list order. A stop early in a long list leaves nearly all of it:
// past the first ones they wait in a scratch file in the save folder.
using LeftAddresses = SpillList<LeftAddress, LeftAddressCodec>;

}  // namespace tidewell::collect
