#include "text/duplicate_lines.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/event_pump.h"
#include "text/detail/characters.h"

namespace tidewell::text {
namespace {

// Members handled between two calls of the event pump: well under a millisecond of work.
constexpr size_t kMembersPerPump = 1024;

struct Member {
    size_t begin;
    size_t size;
    uint64_t hash;
    bool kept;
};

uint64_t load8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

uint64_t load4(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// The last bytes of a member (up to eight), read without going outside it. Words read twice
// are fine: the same bytes always give the same number.
uint64_t tailOf(const char* p, size_t n) {
    if (n >= 8) {
        return load8(p + n - 8);
    }
    if (n >= 4) {
        return load4(p) | load4(p + n - 4) << 32;
    }
    if (n > 0) {
        return static_cast<unsigned char>(p[0]) |
               static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
               static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    return 0;
}

// Equal bytes give equal hashes; that is all the table needs, equality itself is decided by
// comparing bytes. Four lanes keep the multiplications independent of each other, and the
// last 32 bytes are read whole (some of them again) rather than in a loop of varying length.
uint64_t hashBytes(const char* p, size_t n) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t a = n;
    uint64_t b = 0x243F6A8885A308D3ull;
    uint64_t c = 0x13198A2E03707344ull;
    uint64_t d = 0xA4093822299F31D0ull;
    if (n >= 32) {
        for (size_t i = 0; i + 32 < n; i += 32) {
            a = (a ^ load8(p + i)) * kMul;
            b = (b ^ load8(p + i + 8)) * kMul;
            c = (c ^ load8(p + i + 16)) * kMul;
            d = (d ^ load8(p + i + 24)) * kMul;
        }
        const char* last = p + n - 32;
        a = (a ^ load8(last)) * kMul;
        b = (b ^ load8(last + 8)) * kMul;
        c = (c ^ load8(last + 16)) * kMul;
        d = (d ^ load8(last + 24)) * kMul;
    } else if (n >= 16) {
        a = (a ^ load8(p)) * kMul;
        b = (b ^ load8(p + 8)) * kMul;
        c = (c ^ load8(p + n - 16)) * kMul;
        d = (d ^ load8(p + n - 8)) * kMul;
    } else {
        a = (a ^ tailOf(p, n)) * kMul;
        b = (b ^ (n > 8 ? load8(p) : 0)) * kMul;
    }
    uint64_t h = a ^ (b >> 7) ^ (c << 13) ^ (d >> 19) ^ (b << 29) ^ (c >> 31) ^ (d << 41);
    h ^= h >> 29;
    h *= kMul;
    h ^= h >> 32;
    return h;
}

// Offset of the next separator at or after from that starts a character, or npos. known (at
// most from) starts a character; it moves forward with every candidate checked.
size_t findSeparator(std::string_view text, std::string_view separator, size_t from,
                     size_t& known) {
    const size_t m = separator.size();
    if (from > text.size() || m > text.size() - from) {
        return std::string_view::npos;
    }
    const size_t last = text.size() - m;
    const char first = separator[0];
    while (from <= last) {
        const void* p = std::memchr(text.data() + from, first, last - from + 1);
        if (p == nullptr) {
            return std::string_view::npos;
        }
        const size_t at = static_cast<size_t>(static_cast<const char*>(p) - text.data());
        size_t k = 1;
        while (k < m && text[at + k] == separator[k]) {
            ++k;
        }
        if (k == m) {
            const bool starts = detail::startsCharacter(text, at, known);
            known = starts ? at : at + 1;
            if (starts) {
                return at;
            }
        }
        from = at + 1;
    }
    return std::string_view::npos;
}

// The members of text between separators, as SplitText cuts them, each with its hash.
std::vector<Member> splitMembers(std::string_view text, std::string_view separator) {
    std::vector<Member> members;
    members.reserve(text.size() / 64 + 8);
    size_t pos = 0;
    size_t known = 0;
    while (pos < text.size()) {
        const size_t found = findSeparator(text, separator, pos, known);
        const size_t end = found == std::string_view::npos ? text.size() : found;
        members.push_back({pos, end - pos, hashBytes(text.data() + pos, end - pos), true});
        if (found == std::string_view::npos) {
            break;
        }
        pos = found + separator.size();
        known = found;
        if (members.size() % kMembersPerPump == 0) {
            platform::pumpEvents();
        }
    }
    return members;
}

}  // namespace

namespace detail {

std::vector<TextRun> KeptRuns(std::string_view text, std::string_view separator) {
    std::vector<TextRun> runs;
    if (text.empty()) {
        return runs;
    }
    if (separator.empty()) {
        runs.push_back({0, text.size()});
        return runs;
    }
    std::vector<Member> members = splitMembers(text, separator);
    if (members.size() < 2) {
        runs.push_back({0, text.size()});
        return runs;
    }

    // A member stays where its last occurrence stands: each slot of an open table holds the
    // latest member seen of its kind, and a member met again drops the earlier one.
    size_t slotCount = 16;
    while (slotCount < members.size() * 4) {
        slotCount *= 2;
    }
    constexpr size_t kEmpty = SIZE_MAX;
    std::vector<size_t> latest(slotCount, kEmpty);
    for (size_t i = 0; i < members.size(); ++i) {
        Member& member = members[i];
        size_t slot = member.hash & (slotCount - 1);
        while (latest[slot] != kEmpty) {
            Member& seen = members[latest[slot]];
            if (seen.hash == member.hash && seen.size == member.size &&
                std::memcmp(text.data() + seen.begin, text.data() + member.begin, member.size) ==
                    0) {
                seen.kept = false;
                break;
            }
            slot = (slot + 1) & (slotCount - 1);
        }
        latest[slot] = i;
        if ((i + 1) % kMembersPerPump == 0) {
            platform::pumpEvents();
        }
    }

    // Kept members that follow each other stand in the text with one separator between them,
    // so they make one run.
    bool inRun = false;
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        if (!member.kept) {
            inRun = false;
        } else if (inRun) {
            runs.back().end = member.begin + member.size;
        } else {
            runs.push_back({member.begin, member.begin + member.size});
            inRun = true;
        }
        if ((i + 1) % kMembersPerPump == 0) {
            platform::pumpEvents();
        }
    }
    return runs;
}

}  // namespace detail

std::string RemoveDuplicateLines(std::string_view text, std::string_view separator) {
    const std::vector<detail::TextRun> runs = detail::KeptRuns(text, separator);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i > 0) {
            out.append(separator);
        }
        out.append(text.substr(runs[i].begin, runs[i].end - runs[i].begin));
    }
    return out;
}

}  // namespace tidewell::text
