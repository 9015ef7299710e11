/*
 * Turns a Failure into bytes for the spill file of a FailureList and back, field by field in one
 * fixed order, so Decode must read the fields in exactly the order Encode writes them.
 */
#include "collect/failure_list.h"

#include <cstdint>

namespace tidewell::collect {

void FailureCodec::Encode(const Failure& failure, std::string& into) {
    // The kind is written as a single byte, which holds each of the five FailureKind values.
    SpillBytes::Put(into, static_cast<std::uint8_t>(failure.kind));
    SpillBytes::PutInt(into, failure.code);
    SpillBytes::PutInt(into, failure.position);
    SpillBytes::PutInt(into, failure.page);
    SpillBytes::PutText(into, failure.address);
    SpillBytes::PutText(into, failure.url);
    SpillBytes::PutText(into, failure.path);
}

void FailureCodec::Decode(SpillBytes::Reader& from, Failure& failure) {
    std::uint8_t kind = 0;
    from.Take(kind);
    failure.kind = static_cast<FailureKind>(kind);
    failure.code = from.TakeInt();
    failure.position = from.TakeInt();
    failure.page = from.TakeInt();
    from.TakeText(failure.address);
    from.TakeText(failure.url);
    from.TakeText(failure.path);
}

}  // namespace tidewell::collect
