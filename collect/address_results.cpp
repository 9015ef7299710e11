/*
 * Writes an address result into a byte string and reads it back, so that spilled results of a long
 * list can wait in a scratch file. The two methods must walk the fields in the same order with the
 * same widths: counted file entries, four one-byte flags, then a failure only when the failed flag
 * is set.
 */
#include "collect/address_results.h"

#include <cstdint>

namespace tidewell::collect {
namespace {

using Flag = std::uint8_t;

// Any nonzero byte reads as true.
bool takeFlag(SpillBytes::Reader& from) {
    Flag flag = 0;
    from.Take(flag);
    return flag != 0;
}

}  // namespace

void AddressResultCodec::Encode(const AddressResult& result, std::string& into) {
    SpillBytes::PutInt(into, result.position);
    SpillBytes::PutText(into, result.address);
    SpillBytes::PutText(into, result.key.channel);
    SpillBytes::PutText(into, result.key.newsid);
    SpillBytes::PutText(into, result.title);
    SpillBytes::PutInt(into, result.pages);
    SpillBytes::PutInt(into, result.records);
    SpillBytes::PutInt(into, result.kept);
    SpillBytes::PutInt(into, result.fresh);
    // A 32-bit count precedes the file entries so Decode knows how many path and size pairs
    // follow.
    SpillBytes::Put(into, static_cast<std::uint32_t>(result.files.size()));
    for (const WrittenFile& file : result.files) {
        SpillBytes::PutText(into, file.path);
        SpillBytes::Put(into, static_cast<std::uint64_t>(file.size));
    }
    // The order here must match the four takeFlag calls in Decode.
    for (const bool flag : {result.failed, result.stopped, result.complete, result.updated}) {
        SpillBytes::Put(into, static_cast<Flag>(flag));
    }
    if (result.failed) {
        FailureCodec::Encode(result.failure, into);
    }
}

void AddressResultCodec::Decode(SpillBytes::Reader& from, AddressResult& result) {
    result.position = from.TakeInt();
    from.TakeText(result.address);
    from.TakeText(result.key.channel);
    from.TakeText(result.key.newsid);
    from.TakeText(result.title);
    result.pages = from.TakeInt();
    result.records = from.TakeInt();
    result.kept = from.TakeInt();
    result.fresh = from.TakeInt();
    std::uint32_t files = 0;
    from.Take(files);
    // Clearing first lets a reused result decode without keeping files from an earlier entry.
    result.files.clear();
    for (std::uint32_t i = 0; i < files; ++i) {
        WrittenFile& file = result.files.emplace_back();
        from.TakeText(file.path);
        std::uint64_t size = 0;
        from.Take(size);
        file.size = size;
    }
    result.failed = takeFlag(from);
    result.stopped = takeFlag(from);
    result.complete = takeFlag(from);
    result.updated = takeFlag(from);
    // Reset so a result that did not fail carries no failure left from a previous decode.
    result.failure = {};
    if (result.failed) {
        FailureCodec::Decode(from, result.failure);
    }
}

}  // namespace tidewell::collect
