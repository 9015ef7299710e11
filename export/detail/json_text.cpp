/*
 * Writes text as a quoted JSON string. It scans eight bytes at a time with EscapeFree and copies
 * runs of plain bytes whole between the bytes that need an escape.
 */
#include "export/detail/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tidewell::exporting::detail {
namespace {

// Bytes that a JSON string cannot hold as they are.
constexpr auto kEscaped = [] {
    // Bytes below 0x20, the quote and the backslash are marked. Bytes 0x80 and up are not, so
    // UTF-8 sequences pass through unchanged.
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) {
        table[static_cast<size_t>(c)] = true;
    }
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char* plain = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = plain; p != end; ++p) {
        // Eight plain bytes at a time: most text needs no escape at all.
        while (end - p >= 8 && EscapeFree(p)) {
            p += 8;
        }
        if (p == end) {
            break;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (!kEscaped[c]) {
            continue;
        }
        // Flushes the plain span before this byte; plain then starts after it.
        out.append(plain, p);
        plain = p + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(plain, end);
    out += '"';
}

}  // namespace tidewell::exporting::detail
