// tidewell-collect's options that need no run: the share of a list that --shard collects.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tidewell::cli {
namespace {

// The positions (from 1) whose members a shard keeps, as a text like "1 3".
std::string kept(const std::string& list, int shard, int shards) {
    const std::string out = ShardOfList(list, shard, shards);
    std::string positions;
    int position = 1;
    for (size_t start = 0; start <= out.size(); ++position) {
        size_t end = out.find("\r\n", start);
        if (end == std::string::npos) {
            end = out.size();
        }
        if (end > start) {
            if (!positions.empty()) {
                positions.push_back(' ');
            }
            positions.append(std::to_string(position));
        }
        if (end == out.size()) {
            break;
        }
        start = end + 2;
    }
    return positions;
}

TEST(Shard, EachShardKeepsItsPositionsAndTheNumbering) {
    // Seven members; 2 and 5 are blank and count all the same.
    const std::string list = "a1\r\n\r\na3\r\na4\r\n\r\na6\r\na7\r\n";
    const struct Case {
        int shard;
        int shards;
        const char* positions;
    } cases[] = {
        {1, 1, "1 3 4 6 7"}, {1, 2, "1 3 7"}, {2, 2, "4 6"}, {1, 3, "1 4 7"}, {2, 3, ""},
        {3, 3, "3 6"},       {7, 7, "7"},     {6, 7, "6"},   {1, 8, "1"},     {8, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shard) + "/" + std::to_string(c.shards));
        EXPECT_EQ(kept(list, c.shard, c.shards), c.positions);
        // The list keeps its members, so positions keep their numbers.
        const std::string out = ShardOfList(list, c.shard, c.shards);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7);
    }
    EXPECT_EQ(ShardOfList("x\r\ny", 2, 2), "\r\ny");
    EXPECT_EQ(ShardOfList("", 1, 3), "");
}

}  // namespace
}  // namespace tidewell::cli
