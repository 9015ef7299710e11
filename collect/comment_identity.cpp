/*
 * Gives each comment a key that stays the same across replies and runs: the record's mid when it
 * has one, otherwise a 64-bit FNV-1a hash of its uid, time and content. It also reads the thread
 * and page back out of a comment-page address through PairValue, and builds a reply in the
 * service's layout from a title, a total and records. KeyedRecords parses each record once and
 * uses those fields for its key too.
 */
#include "collect/comment_identity.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tidewell::collect {
namespace {

// One FNV-1a step per byte: XOR the byte in, then multiply by the 64-bit FNV prime; the running
// hash is passed in so fields chain into one value.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view text) {
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 0x100000001B3ull;
    }
    return hash;
}

// The record's mid, when it has a non-empty one.
std::optional<std::string_view> midOf(std::string_view record) {
    // Both spacings are tried in turn; an empty value ("mid": "") moves on to the other spelling,
    // and if neither gives text there is no mid.
    for (const std::string_view marker :
         {std::string_view("\"mid\": \""), std::string_view("\"mid\":\"")}) {
        const size_t at = record.find(marker);
        if (at == std::string_view::npos) {
            continue;
        }
        const size_t start = at + marker.size();
        const size_t end = record.find('"', start);
        if (end != std::string_view::npos && end > start) {
            return record.substr(start, end - start);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string CommentKey(std::string_view record) {
    if (const std::optional<std::string_view> mid = midOf(record)) {
        return std::string(*mid);
    }
    return CommentKey(record, ParseCommentRecord(record));
}

std::string CommentKey(std::string_view record, const CommentRecord& fields) {
    if (const std::optional<std::string_view> mid = midOf(record)) {
        return std::string(*mid);
    }
    // Field by field with a separator no field holds, so that moving a byte from one field to
    // the next changes the key.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    // The NUL after each field keeps uid "ab" with time "" apart from uid "a" with time "b".
    for (const std::string* field : {&fields.uid, &fields.time, &fields.content}) {
        hash = fnv1a(hash, *field);
        hash = fnv1a(hash, std::string_view("\0", 1));
    }
    // "#", 16 hex digits and the terminator take 18 bytes, so 20 is enough.
    char text[20];
    std::snprintf(text, sizeof text, "#%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::vector<KeyedRecord> KeyedRecords(std::string_view replyText) {
    std::vector<KeyedRecord> records;
    // NextCommentRecord moves the cursor past each record, and the loop ends at the first empty
    // one.
    int cursor = 0;
    for (std::string record = NextCommentRecord(replyText, cursor); !record.empty();
         record = NextCommentRecord(replyText, cursor)) {
        CommentRecord fields = ParseCommentRecord(record);
        std::string key = CommentKey(record, fields);
        records.push_back({std::move(key), std::move(fields)});
    }
    return records;
}

std::optional<std::string_view> PairValue(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const size_t end = std::min(text.find('&'), text.size());
        const std::string_view pair = text.substr(0, end);
        // For "a=1&b=2" and key "b", "a=1" is skipped and "2" comes back; a bare "b" with no "="
        // never matches, but "b=" gives an empty value.
        if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=') {
            return pair.substr(key.size() + 1);
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return std::nullopt;
}

std::optional<CommentPageRef> ParseCommentPageAddress(std::string_view address) {
    static constexpr std::string_view kPath = "/page/info?";
    const size_t path = address.find(kPath);
    if (path == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view query = address.substr(path + kPath.size());
    const auto channel = PairValue(query, "channel");
    const auto newsid = PairValue(query, "newsid");
    const auto page = PairValue(query, "page");
    // At most 9 digits, so the number stays below 10^9 and fits in an int.
    if (!channel || !newsid || !page || page->empty() || page->size() > 9) {
        return std::nullopt;
    }
    int number = 0;
    for (const char c : *page) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    return CommentPageRef{ThreadKey{std::string(*channel), std::string(*newsid)}, number};
}

std::string ComposeCommentReply(std::string_view title, long long total,
                                const std::vector<std::string>& records) {
    const std::string count = std::to_string(total);
    std::string reply =
        "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, "
        "\"count\": {\"show\": " +
        count + ", \"total\": " + count + "}, \"news\": {\"title\": \"";
    reply += title;
    reply += "\"}, \"cmntlist\": [";
    for (size_t i = 0; i < records.size(); ++i) {
        // Cut removes the "{"status": "" marker and the closing "}", so both are put back around
        // each record.
        reply += i == 0 ? "{\"status\": \"" : ", {\"status\": \"";
        reply += records[i];
        reply += '}';
    }
    reply += "]}}\n";
    return reply;
}

}  // namespace tidewell::collect
