/*
 * Replaces control characters in UTF-8 text, byte by byte, in one shared loop. The two public
 * functions differ only in whether tabs, line feeds and a CR followed by an LF pass through
 * unchanged.
 */
#include "cli/terminal_text.h"

namespace tidewell::cli {

namespace {

std::string replaceControls(std::string_view utf8, bool keepLines) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // A CR counts as a line break only when an LF follows it; a lone CR is replaced.
        const bool lineBreak = byte == '\t' || byte == '\n' ||
                               (byte == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n');
        if (keepLines && lineBreak) {
            out += utf8[i];
        } else if (byte < 0x20 || byte == 0x7F) {
            out += kReplacement;
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // The two-byte encoding of a C1 control (U+0080 to U+009F) becomes a single
            // replacement, and ++i skips its second byte.
            out += kReplacement;
            ++i;
        } else {
            // Any other byte, including those of other multibyte sequences, is copied as given.
            out += utf8[i];
        }
    }
    return out;
}

}  // namespace

std::string TerminalSafe(std::string_view utf8) {
    return replaceControls(utf8, false);
}

std::string TerminalSafeLines(std::string_view utf8) {
    return replaceControls(utf8, true);
}

}  // namespace tidewell::cli
