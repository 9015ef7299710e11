/*
 * Generates seeded random texts for tests that compare implementations of splitting, duplicate
 * removal and reference decoding. Each generator owns one std::mt19937, so the same seed always
 * yields the same sequence of texts and a failing case can be reproduced. randomLocalRun supplies
 * long runs of high bytes. LineTexts builds texts from a small pool of lines joined by a chosen
 * separator. ReferenceTexts mixes whole, broken and nested references with those runs. Both
 * classes call randomLocalRun with their own generator, so the runs draw from the same stream as
 * their other choices.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"

namespace tidewell::text::generated {

// Up to maxLength bytes of random local text, mostly bytes of 0x80 or above so that runs of
// them are long, with an ASCII letter or space now and then: where characters start in it
// depends on every byte from the last ASCII one.
inline std::string randomLocalRun(std::mt19937& random, size_t maxLength) {
    std::string out;
    // The length ranges from 0 to maxLength inclusive, so empty runs also occur.
    const size_t length = random() % (maxLength + 1);
    for (size_t i = 0; i < length; ++i) {
        // One byte in eight is drawn from the four ASCII characters "a", "b", " " and "Z".
        if (random() % 8 == 0) {
            out += "ab Z"[random() % 4];
        } else {
            // The other bytes range from 0x81 to 0xFE (0x81 plus 0 to 0x7D).
            out += static_cast<char>(0x81 + random() % 0x7E);
        }
    }
    return out;
}

// Texts made to hit the corners of splitting and matching: lines drawn from a small pool so
// that duplicates stand near and far, empty lines, lone CR and LF, breaks at the very start and
// end, and first bytes of two-byte characters right before a CR, which then is no break.
class LineTexts {
  public:
    explicit LineTexts(uint32_t seed) : random_(seed) {}

    std::string randomLine() {
        // Built once on first call; it mixes ASCII, lone CR and LF, the separators used elsewhere,
        // lone high bytes and high bytes directly before a CR.
        static const std::vector<std::string> pieces = {"a",
                                                        "b",
                                                        "ab",
                                                        " ",
                                                        "\r",
                                                        "\n",
                                                        "\r\n",
                                                        "\xB0",
                                                        "\xB0\r",
                                                        "\xA1\xA1",
                                                        "|",
                                                        "aa",
                                                        "\xB0\xA1",
                                                        "0",
                                                        "\t",
                                                        platform::local("中"),
                                                        platform::local("评论"),
                                                        platform::local("网友"),
                                                        "\x81\x30",
                                                        "\xFF",
                                                        "&amp;",
                                                        "\xB0\r\n"};
        std::string line;
        // Between zero and five pieces, so empty lines are common.
        const int length = static_cast<int>(pick(6));
        for (int i = 0; i < length; ++i) {
            // One piece in four is a random high-byte run of up to 100 bytes instead of a pool
            // piece.
            if (pick(4) == 0) {
                line += randomLocalRun(random_, 100);
            } else {
                line += pieces[pick(pieces.size())];
            }
        }
        return line;
    }

    std::string text(std::string_view separator) {
        std::vector<std::string> pool;
        // Between 1 and 12 distinct lines; fewer lines mean more duplicates.
        const size_t poolSize = 1 + pick(12);
        for (size_t i = 0; i < poolSize; ++i) {
            pool.push_back(randomLine());
        }
        std::string out;
        if (pick(8) == 0) {
            out += separator;
        }
        // One text in four has up to 399 lines, the others up to 11.
        const size_t lines = pick(4) == 0 ? pick(400) : pick(12);
        for (size_t i = 0; i < lines; ++i) {
            if (i > 0) {
                out += separator;
            }
            out += pool[pick(pool.size())];
        }
        // One text in four ends with one separator, one in four with two, and half with none.
        switch (pick(4)) {
            case 0:
                out += separator;
                break;
            case 1:
                out += separator;
                out += separator;
                break;
            default:
                break;
        }
        return out;
    }

  private:
    // Uses modulo, so n must not be zero; every caller here passes a constant or the size of a
    // vector that is never empty.
    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }

    std::mt19937 random_;
};

// Texts full of references of every kind, whole and broken, nested in each other and placed
// after the first byte of a two-byte character, among Chinese and ASCII text.
class ReferenceTexts {
  public:
    // Pieces are every whole named reference, then broken, nested and case-variant forms together
    // with single bytes that can start or end a reference, then Chinese text converted to local
    // encoding.
    explicit ReferenceTexts(uint32_t seed) : random_(seed) {
        for (const char* name : kNames) {
            pieces_.emplace_back("&").append(name).append(";");
        }
        for (const char* p : {"&AMP;",      "&Lt;",
                              "&Amp;",      "&amp",
                              "&lt",        "&quot",
                              "&;",         "&&",
                              "&hellipx;",  "&lt ;",
                              "&l;t;",      "&amp;#65;",
                              "&amp;#x41;", "&amp;amp;",
                              "&amp;lt;",   "&#38;#65;",
                              "&#38;lt;",   "&amp;#38;#65;",
                              "&amp;&#65;", "&amp;#6&amp;5;",
                              "&#6&amp;5;", "&amp;#x&lt;",
                              "&#x;",       "&#;",
                              "&#X;",       "&#-5;",
                              "&#0;",       "&#x0;",
                              "&#00;",      "&#99999999999999999999;",
                              "&#x110000;", "&#1114112;",
                              "&#x10FFFF;", "&#xD800;",
                              "&#57343;",   "&#65",
                              "&#x4e2d",    "&#0000065;",
                              "&#38;",      "&#x26;",
                              "&",          "#",
                              ";",          "x",
                              "X",          "a",
                              "F",          "0",
                              "9",          " ",
                              "\r\n",       "\r",
                              "\n",         "\xB0",
                              "\xB0&",      "\xB0\xB0",
                              "\x81\x30",   "\xFF",
                              "\xA1"}) {
            pieces_.emplace_back(p);
        }
        for (const char* p : {"中", "评论", "网友说：", "“", "…", "😀"}) {
            pieces_.push_back(platform::local(p));
        }
    }

    // Returns one numeric reference, often malformed on purpose.
    std::string numeric() {
        static const char32_t kPoints[] = {1,       9,        10,       38,        59,     65,
                                           127,     128,      0xA0,     0x2026,    0x4E2D, 0x6587,
                                           0xD7FF,  0xD800,   0xDFFF,   0xE000,    0xFFFD, 0xFFFF,
                                           0x1F600, 0x10FFFF, 0x110000, 0x7FFFFFFF};
        // One time in three a code point from 0 to 0x2FFFF. Otherwise a boundary from the list,
        // such as the ends of the surrogate range, 0x10FFFF, 0x110000 and a value far past it.
        const char32_t cp =
            pick(3) == 0 ? static_cast<char32_t>(pick(0x30000)) : kPoints[pick(std::size(kPoints))];
        std::string out = "&#";
        char digits[32];
        // Decimal, lowercase hex after "x", or uppercase hex after "X", one third each.
        switch (pick(3)) {
            case 0:
                // The cast matches the unsigned long that %lu and %lx expect.
                std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(cp));
                break;
            case 1:
                out += 'x';
                std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(cp));
                break;
            default:
                out += 'X';
                std::snprintf(digits, sizeof digits, "%lX", static_cast<unsigned long>(cp));
                break;
        }
        // One reference in six gets three leading zeros, which must not change its value.
        if (pick(6) == 0) {
            out += "000";
        }
        out += digits;
        // One reference in eight has no ";" and must be left as written.
        if (pick(8) != 0) {
            out += ';';
        }
        return out;
    }

    std::string text() {
        std::string out;
        // One text in ten has up to 1999 pieces, the others up to 29.
        const size_t count = pick(10) == 0 ? pick(2000) : pick(30);
        for (size_t i = 0; i < count; ++i) {
            // Kinds 0 and 1 (a quarter) add a numeric reference, kind 2 (an eighth) adds a
            // high-byte run, and the rest draw a fixed piece.
            const size_t kind = pick(8);
            if (kind < 2) {
                out += numeric();
            } else if (kind == 2) {
                out += randomLocalRun(random_, 100);
            } else {
                out += pieces_[pick(pieces_.size())];
            }
        }
        return out;
    }

  private:
    // The same names, in the same order, as kNamed in former_cleanup.cpp.
    static constexpr const char* kNames[] = {
        "ndash", "mdash",  "ldquo",  "rdquo",  "nbsp",  "lt",    "gt",     "quot",
        "times", "divide", "middot", "hellip", "lsquo", "rsquo", "permil", "prime",
        "Prime", "larr",   "uarr",   "rarr",   "darr",  "radic", "prop",   "infin",
        "ang",   "and",    "or",     "cap",    "cup",   "int",   "there4", "sim",
        "asymp", "ne",     "equiv",  "le",     "ge",    "oplus", "perp",   "amp"};

    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }

    std::mt19937 random_;
    std::vector<std::string> pieces_;
};

}  // namespace tidewell::text::generated
