#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tidewell::text {

// The text split at separator with every member dropped that equals (byte for byte) a later
// member: of each set of equal members only the last remains, in its place. The kept members
// are joined with separator and the result has no separator at its end; with fewer than two
// members the text comes back unchanged. Lets pending window events run while it works.
std::string RemoveDuplicateLines(std::string_view text, std::string_view separator);

namespace detail {

// A piece [begin, end) of a text.
struct TextRun {
    size_t begin;
    size_t end;
};

// The pieces of text that RemoveDuplicateLines keeps, in order: its result is them joined with
// separator. Each is a member or several members that follow each other, with the separators
// between them. Lets pending window events run while it works.
std::vector<TextRun> KeptRuns(std::string_view text, std::string_view separator);

}  // namespace detail

}  // namespace tidewell::text
