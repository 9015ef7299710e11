/*
 * Suggests a known option name for a mistyped one. The name is suggested only when its edit
 * distance from the given text is within one edit per three letters after the leading dashes.
 * Counting adjacent swaps as one edit means a transposed pair costs one.
 */
#include "cli/closest_name.h"

#include <algorithm>
#include <vector>

namespace tidewell::cli {
namespace {

// Optimal string alignment distance.
size_t editDistance(std::string_view a, std::string_view b) {
    // d is an (a.size()+1) by (b.size()+1) table in one vector, and at(i, j) holds the distance
    // between the first i characters of a and the first j of b.
    const size_t columns = b.size() + 1;
    std::vector<size_t> d((a.size() + 1) * columns);
    auto at = [&](size_t i, size_t j) -> size_t& { return d[i * columns + j]; };
    for (size_t i = 0; i <= a.size(); ++i) {
        at(i, 0) = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        at(0, j) = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // When the last two characters are swapped neighbours, the distance two rows and
            // columns back plus one is also a candidate. Example: "--jsno" against "--json" gives
            // 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(a.size(), b.size());
}

}  // namespace

std::string ClosestName(std::string_view given, std::span<const std::string> known) {
    // Dashes are left out of the letter count but are still compared. Example: "--jsno" has 4
    // letters, allowing max(1, 4/3) = 1 edit. A name that is all dashes counts 0 letters and is
    // still allowed 1.
    const size_t letters = given.size() - std::min(given.find_first_not_of('-'), given.size());
    const size_t allowed = std::max<size_t>(1, letters / 3);
    std::string best;
    // Starting one past the allowance keeps only names within it. The strict < keeps the first of
    // equally near names in known's order.
    size_t bestDistance = allowed + 1;
    for (const std::string& name : known) {
        const size_t distance = editDistance(given, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace tidewell::cli
