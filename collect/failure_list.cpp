#include "collect/failure_list.h"

#include <cstdint>

namespace tidewell::collect {

void FailureCodec::Encode(const Failure& failure, std::string& into) {
    SpillBytes::Put(into, static_cast<std::uint8_t>(failure.kind));
    SpillBytes::Put(into, static_cast<std::int32_t>(failure.code));
    SpillBytes::Put(into, static_cast<std::int32_t>(failure.position));
    SpillBytes::Put(into, static_cast<std::int32_t>(failure.page));
    SpillBytes::PutText(into, failure.address);
    SpillBytes::PutText(into, failure.url);
    SpillBytes::PutText(into, failure.path);
}

void FailureCodec::Decode(SpillBytes::Reader& from, Failure& failure) {
    std::uint8_t kind = 0;
    std::int32_t code = 0;
    std::int32_t position = 0;
    std::int32_t page = 0;
    from.Take(kind);
    from.Take(code);
    from.Take(position);
    from.Take(page);
    failure.kind = static_cast<FailureKind>(kind);
    failure.code = code;
    failure.position = position;
    failure.page = page;
    from.TakeText(failure.address);
    from.TakeText(failure.url);
    from.TakeText(failure.path);
}

}  // namespace tidewell::collect
