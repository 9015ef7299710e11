/*
 * Writes a LeftAddress for a LeftAddresses spill file as its position and then its address text,
 * and reads them back in that order.
 */
#include "collect/left_addresses.h"

namespace tidewell::collect {

void LeftAddressCodec::Encode(const LeftAddress& left, std::string& into) {
    SpillBytes::PutInt(into, left.position);
    SpillBytes::PutText(into, left.address);
}

void LeftAddressCodec::Decode(SpillBytes::Reader& from, LeftAddress& left) {
    left.position = from.TakeInt();
    from.TakeText(left.address);
}

}  // namespace tidewell::collect
