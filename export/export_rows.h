#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/result.h"

// Every comment record of the archived replies as rows for an export. A reply is read as JSON
// (after "var data=" and a trailing ";"), so that quotes, braces and "&" inside a value come
// through whole; a reply that is no valid JSON is read with the collector's markers instead.
// Every text handed out is UTF-8.
namespace tidewell::exporting {

// One value of a record under its key as the reply names it.
struct RecordField {
    std::string key;
    // A string value decoded; any other value (number, true, false, null, object, array) as
    // compact JSON text, numbers exactly as the reply wrote them.
    std::string value;
    bool json = false;
};

struct ReplyRecord {
    // In the reply's order; a key given twice keeps its first place and its last value.
    std::vector<RecordField> fields;
    // wb_screen_name and wb_user_id of the record's "config" text, when they stand there.
    std::optional<std::string> screenName;
    std::optional<std::string> userId;
    // What makes two records the same one: the mid, or the whole record where it has none.
    std::string identity;
    // The text of the first value under "content" (any letter case) with its character
    // references decoded, where it is a text that has any and an export's reader decoded it
    // ahead (the content_text column).
    std::optional<std::string> contentText;
};

struct ReplyReading {
    // Read as JSON; false when the markers had to do.
    bool json = false;
    // The first "title" value outside the records (may be empty).
    std::string title;
    std::vector<ReplyRecord> records;
};

// Reads one comment-service reply body, bytes as received.
ReplyReading ReadCommentReply(std::string_view body);

// The page number of a comment-page address ("/page/info?" with a page= value), nullopt for
// any other address (an article page).
std::optional<int> CommentPageNumber(std::string_view address);

// Milliseconds since the epoch as ISO 8601 in local time with its offset
// ("2026-12-12T14:29:25.120+08:00").
// Every value prints its true date, years after 9999 with more digits, years before 0 with "-".
std::string IsoLocalTime(archive::Millis millis);
// The same time to the second, as a list shows it ("2026-12-12 14:29:25").
std::string LocalDateTime(archive::Millis millis);

// One record of one reply, with where it came from.
struct ExportRow {
    archive::RunId run = 0;
    int listPosition = 0;
    std::string address;  // the list member the thread was collected for
    std::string channel;
    std::string newsid;
    std::string title;  // the thread's title
    int page = 0;
    int position = 0;  // 1-based on its page
    std::string fetchedAt;
    // From the comment index (empty when the archive has none): when the comment was first and
    // last seen, and since when the service no longer serves it (empty while it does).
    std::string firstSeen;
    std::string lastSeen;
    std::string goneSince;
    const ReplyRecord* record = nullptr;
    bool markers = false;  // read with the markers, not as JSON
};

// Where the rows go.
class RowSink {
  public:
    virtual ~RowSink() = default;
    // False when the row could not be written; the export ends there.
    virtual bool Add(const ExportRow& row) = 0;
    // A comment page of a thread was read (its records, if any, follow as rows).
    virtual void PageRead(archive::RunId /*run*/, int /*listPosition*/, int /*page*/) {}
};

struct ExportSelection {
    // Runs in the order wanted; empty for every run of the archive.
    std::vector<archive::RunId> runs;
    // Only threads with one of these newsids (UTF-8); empty for all.
    std::vector<std::string> newsids;
    // Only the comments the archive's search finds for this text (UTF-8; their content as last
    // seen holds it, Archive::SearchComments), every one of them; empty for all.
    std::string search;
    // A comment is one row, from the last run that saw it (for a selection of every run of an
    // archive with a comment index); false: each run's records, as each run read them.
    bool latestOnly = true;
};

// How far an export has come: replies read (of the replies of the runs) and rows written.
using ExportProgress = std::function<void(std::int64_t replies, std::int64_t rows)>;

// Reads the replies of the selected runs in the order received and hands every comment record
// to the sink once: a record met again in a later reply of the same thread of the same run
// (same mid, or the same record where there is no mid) is left out. Over every run of an archive
// with a comment index, a comment is one row, from the last run that saw it (its fields as that
// run last saw them). A reply that is not a
// comment page, not received or answered with a status outside 2xx gives no rows. Fails with
// the archive's error, or with WriteFailed when the sink refused a row.
archive::Status ExportRecords(archive::Archive& archive, const ExportSelection& selection,
                              RowSink& sink, const ExportProgress& progress = {});

}  // namespace tidewell::exporting
