/*
 * Lays out help text for a terminal. DisplayWidth decodes UTF-8 and counts two columns for each
 * wide character. NoBreak joins a phrase with no-break spaces so that Wrapped sees it as one word;
 * Wrapped turns them back into blanks as it places words greedily within kHelpWidth. OptionHelp
 * pads the names out to the description column and hands the rest to Wrapped.
 */
#include "cli/help_lines.h"

#include <vector>

namespace tidewell::cli {
namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Runs of blanks yield no empty words, so "a  b" gives just "a" and "b".
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            out.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

std::string withBlanks(std::string_view word) {
    std::string out;
    for (size_t i = 0; i < word.size();) {
        if (word.substr(i).starts_with(kNoBreakSpace)) {
            out += ' ';
            i += kNoBreakSpace.size();
        } else {
            out += word[i++];
        }
    }
    return out;
}

}  // namespace

int DisplayWidth(std::string_view utf8) {
    int width = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // A sequence cut short at the end is decoded from the bytes present; i then passes the
        // size and the loop ends.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Masks off the length marker bits, e.g. a three-byte lead keeps its low four bits (0x3F
        // >> 2).
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        width += isWide(c) ? 2 : 1;
        i += length;
    }
    return width;
}

std::string NoBreak(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') {
            out += kNoBreakSpace;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Wrapped(std::string_view text, int first, int indent) {
    std::string out;
    int column = first;
    bool lineEmpty = true;
    for (std::string_view word : words(text)) {
        const std::string shown = withBlanks(word);
        const int width = DisplayWidth(shown);
        // A line never breaks before its first word, so an over-long word stands alone; at column
        // 75 a five-column word needs 81 and moves down.
        if (!lineEmpty && column + 1 + width > kHelpWidth) {
            out += '\n';
            out.append(static_cast<size_t>(indent), ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += shown;
        column += width;
        lineEmpty = false;
    }
    out += '\n';
    return out;
}

std::string OptionHelp(std::string_view names, std::string_view description, int indent,
                       int column) {
    std::string out(static_cast<size_t>(indent), ' ');
    out += names;
    const int used = indent + DisplayWidth(names);
    // The +1 keeps one blank before the description: indent 2 and names 30 wide against column 24
    // give 33, so the description starts on the next line.
    if (used + 1 > column) {
        out += '\n';
        out.append(static_cast<size_t>(column), ' ');
    } else {
        out.append(static_cast<size_t>(column - used), ' ');
    }
    return out + Wrapped(description, column, column);
}

}  // namespace tidewell::cli
