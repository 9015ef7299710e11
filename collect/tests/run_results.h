#pragma once

#include <vector>

#include "collect/run_observer.h"

namespace tidewell::collect::testing {

// A run's address results as a vector, to look at one by its index.
inline std::vector<AddressResult> addressesOf(const RunResult& result) {
    return {result.addresses.begin(), result.addresses.end()};
}

}  // namespace tidewell::collect::testing
