#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "pattern/pattern_matcher.h"

namespace tidewell::pattern {

// Rates how alike two local texts are, 0 to 100. Each text is cut into pieces at HTML tags,
// sentence punctuation and CR LF; the rating is the mean of the shares of each text's pieces
// that occur anywhere in the other text. Empty pieces (between two separators) count in
// neither text, so runs of punctuation make no two pages alike.
class TextSimilarity {
  public:
    // Creates the engine and sets the separator pattern.
    TextSimilarity();

    // Kept so that the owner can set up this object as it does a PatternMatcher. Creates the
    // engine again only when construction could not; returns whether the object is ready.
    bool CreateRegExp();

    // When neither text has a piece (both are empty or nothing but separators): 100 for equal
    // texts, 0 otherwise. 0 when exactly one has none.
    int Compare(std::string_view first, std::string_view second);

    // Compare(first, second) > percent, found with no more piece lookups than the answer needs.
    // The pieces the other text surely lacks are counted first, from a few bit reads each: two
    // pages of a thread that goes on are told apart by these after a third of the pieces or so.
    bool MoreAlikeThan(std::string_view first, std::string_view second, int percent);

    // A text cut into its pieces, ready to have pieces looked up in it.
    struct Side;

  private:
    // Both texts cut, the second taken from the last call when it is that call's first text,
    // which is kept for the next call.
    std::pair<std::shared_ptr<Side>, std::shared_ptr<Side>> sides(std::string_view first,
                                                                  std::string_view second);
    // A side to cut a text into: the spare one when no other object holds it.
    std::shared_ptr<Side> freeSide();

    PatternMatcher matcher_;
    bool ready_ = false;
    // The first text of the last comparison, shared by copies.
    std::shared_ptr<Side> last_;
    bool lastReady_ = false;
    // The second text of the last comparison, whose memory the next one uses.
    std::shared_ptr<Side> spare_;
};

}  // namespace tidewell::pattern
