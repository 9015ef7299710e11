/*
 * Moves local text in and out of archive columns. StoredUtf8 decides whether a text has a UTF-8
 * form. BindLocal and ColumnLocal use that form only at schema version kUtf8TextsVersion or later,
 * and keep raw bytes below it. CommentPageOf reads the page number from a comment page address.
 * AddMigrationFunctions registers toUtf8 and pageOf as SQL functions, so migrations can apply the
 * same rules inside SQL.
 */
#include "archive/text_columns.h"

#include <sqlite3.h>

#include <algorithm>

#include "archive/sqlite.h"
#include "collect/comment_identity.h"
#include "platform/encoding.h"

namespace tidewell::archive::detail {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Non-BLOB values pass through unchanged, so running it twice over a column converts nothing
// again. A BLOB with no exact UTF-8 form is also returned as it is, so its bytes stay a BLOB.
void toUtf8(sqlite3_context* context, int, sqlite3_value** values) {
    sqlite3_value* value = values[0];
    if (sqlite3_value_type(value) != SQLITE_BLOB) {
        sqlite3_result_value(context, value);
        return;
    }
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    // A zero-length BLOB may give a null pointer, so an empty view is used instead. StoredUtf8
    // returns nothing for empty, so the empty BLOB is kept.
    const std::string_view local(bytes == nullptr ? "" : bytes,
                                 static_cast<size_t>(sqlite3_value_bytes(value)));
    if (std::optional<std::string> utf8 = StoredUtf8(local)) {
        // SQLITE_TRANSIENT makes SQLite copy the result, because utf8 is destroyed when this
        // function returns.
        sqlite3_result_text64(context, utf8->data(), utf8->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        sqlite3_result_value(context, value);
    }
}

void pageOf(sqlite3_context* context, int, sqlite3_value** values) {
    // A SQL NULL gives a null pointer here, which becomes a NULL result.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const std::optional<int> page =
        text == nullptr ? std::nullopt
                        : CommentPageOf(std::string_view(
                              text, static_cast<size_t>(sqlite3_value_bytes(values[0]))));
    if (page) {
        sqlite3_result_int(context, *page);
    } else {
        sqlite3_result_null(context);
    }
}

}  // namespace

// Empty text stays an empty BLOB. ASCII is the same in both encodings. Any other text is stored as
// UTF-8 only when converting back gives the identical bytes; otherwise it keeps its bytes.
std::optional<std::string> StoredUtf8(std::string_view local) {
    if (local.empty()) {
        return std::nullopt;
    }
    if (isAscii(local)) {
        return std::string(local);
    }
    std::optional<std::string> utf8 = platform::utf8FromLocalStrict(local);
    if (!utf8 || platform::localFromUtf8Strict(*utf8) != local) {
        return std::nullopt;
    }
    return utf8;
}

void BindLocal(sql::Statement& statement, int index, std::string_view local, int version) {
    if (version >= kUtf8TextsVersion) {
        if (std::optional<std::string> utf8 = StoredUtf8(local)) {
            statement.BindText(index, *utf8);
            return;
        }
    }
    statement.BindBytes(index, local);
}

std::string ColumnLocal(const sql::Statement& statement, int column, int version) {
    std::string bytes = statement.ColumnBytes(column);
    // ASCII TEXT needs no conversion. BLOBs, and every column of older versions, come back as
    // their raw bytes.
    if (version >= kUtf8TextsVersion && statement.ColumnType(column) == SQLITE_TEXT &&
        !isAscii(bytes)) {
        return platform::localFromUtf8(bytes);
    }
    return bytes;
}

std::optional<int> CommentPageOf(std::string_view address) {
    const size_t scheme = address.find("://");
    const size_t pathStart = address.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (pathStart == std::string_view::npos ||
        !address.substr(pathStart).starts_with("/page/info?")) {
        return std::nullopt;
    }
    std::string_view query = address.substr(address.find('?') + 1);
    query = query.substr(0, std::min(query.find('#'), query.size()));
    const std::optional<std::string_view> page = collect::PairValue(query, "page");
    // Digits only, at most nine of them, so the number stays below 10^9 and fits in an int.
    if (!page || page->empty() || page->size() > 9 ||
        page->find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int number = 0;
    for (const char c : *page) {
        number = number * 10 + (c - '0');
    }
    return number;
}

int AddMigrationFunctions(sql::Database& db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    int code = sqlite3_create_function(db.Handle(), "tidewell_utf8", 1, flags, nullptr, toUtf8,
                                       nullptr, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_create_function(db.Handle(), "tidewell_page", 1, flags, nullptr, pageOf,
                                       nullptr, nullptr);
    }
    // Returns the first failing code; when the first registration fails, tidewell_page is not
    // registered.
    return code;
}

}  // namespace tidewell::archive::detail
