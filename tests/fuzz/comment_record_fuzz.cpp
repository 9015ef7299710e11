// A comment service reply cut into records and fields: each cut must be what TextBetween
// gives with the same markers, and a walk through the records must end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "collect/comment_service.h"
#include "tests/fuzz/fuzz_check.h"
#include "text/text_between.h"

namespace {

using tidewell::collect::CommentRecord;
using tidewell::collect::NextCommentRecord;
using tidewell::collect::ParseCommentRecord;
using tidewell::collect::ReplyTitle;
using tidewell::text::TextBetween;

// An empty part counts as held, because TextBetween gives the empty string when a marker is
// missing.
bool holds(std::string_view whole, std::string_view part) {
    return part.empty() || whole.find(part) != std::string_view::npos;
}

// The value after the query-style key up to '&' wins; only when it is empty does the quoted key's
// value count, and the nick and uid fields must match this choice.
std::string preferred(std::string_view record, const char* queryKey, const char* quotedKey) {
    std::string value = TextBetween(record, queryKey, "&");
    return value.empty() ? TextBetween(record, quotedKey, "''") : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);

    const std::string title = ReplyTitle(reply);
    FUZZ_CHECK(title == TextBetween(reply, "''title'': ''", "''"));

    // One offset is shared by the walk: NextCommentRecord moves it past each record, and
    // TextBetween moves a copy of it in the same way.
    int position = 0;
    for (size_t records = 0;; ++records) {
        // Every record takes at least its markers' bytes, so a walk cannot last longer.
        FUZZ_CHECK(records <= reply.size() / 10 + 1);
        const int before = position;
        // The copy starts at the same offset, so both calls search from the same place and their
        // new offsets can be compared.
        int expectedPosition = position;
        const std::string expected = TextBetween(reply, "{''status'': ''", "}", &expectedPosition);
        const std::string record = NextCommentRecord(reply, position);
        FUZZ_CHECK(record == expected);
        FUZZ_CHECK(position == expectedPosition);
        if (record.empty()) {
            FUZZ_CHECK(position == before || position > before);
            break;
        }
        // A record moves the offset forward, and the offset may end up one past the reply's last
        // byte, so size plus one is allowed.
        FUZZ_CHECK(position > before && static_cast<size_t>(position) <= reply.size() + 1);
        FUZZ_CHECK(holds(reply, record));

        // Each field must equal TextBetween on the record with that field's markers, so parsing
        // never reaches outside its record.
        const CommentRecord fields = ParseCommentRecord(record);
        FUZZ_CHECK(fields.ip == TextBetween(record, "''ip'': ''", "''"));
        FUZZ_CHECK(fields.area == TextBetween(record, "''area'': ''", "''"));
        FUZZ_CHECK(fields.content == TextBetween(record, "''content'': ''", "''"));
        FUZZ_CHECK(fields.time == TextBetween(record, "''time'': ''", "''"));
        FUZZ_CHECK(fields.nick == preferred(record, "wb_screen_name=", "''nick'': ''"));
        FUZZ_CHECK(fields.uid == preferred(record, "wb_user_id=", "''uid'': ''"));
        for (const std::string* field :
             {&fields.ip, &fields.area, &fields.content, &fields.time, &fields.nick, &fields.uid}) {
            FUZZ_CHECK(holds(record, *field));
        }
    }
    return 0;
}
