#include "collect/left_addresses.h"

#include <cstdint>

namespace tidewell::collect {

void LeftAddressCodec::Encode(const LeftAddress& left, std::string& into) {
    SpillBytes::Put(into, static_cast<std::int32_t>(left.position));
    SpillBytes::PutText(into, left.address);
}

void LeftAddressCodec::Decode(SpillBytes::Reader& from, LeftAddress& left) {
    std::int32_t position = 0;
    from.Take(position);
    left.position = position;
    from.TakeText(left.address);
}

}  // namespace tidewell::collect
