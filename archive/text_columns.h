#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewell::archive::sql {
class Database;
class Statement;
}  // namespace tidewell::archive::sql

// How the archive's text columns (addresses, titles, paths, the list, thread keys, comment
// keys and times) hold the program's local text (GB18030), so that sqlite3, pandas or Datasette
// read them as they are. From schema version 4 a text is stored as UTF-8 TEXT when it converts
// there and back without a byte changing, else as a BLOB of its bytes; an empty text stays the
// empty BLOB of the tables' defaults. Older archives hold every such text as a BLOB. Either
// way every byte comes back.
namespace tidewell::archive::detail {

inline constexpr int kUtf8TextsVersion = 4;

// The UTF-8 form a text is stored in, or nothing when it is stored as its bytes.
std::optional<std::string> StoredUtf8(std::string_view local);
// Binds a local text as an archive of the version stores it.
void BindLocal(sql::Statement& statement, int index, std::string_view local, int version);
// A column's local text as an archive of the version stores it.
std::string ColumnLocal(const sql::Statement& statement, int column, int version);

// The comment page a reply's address asks for ("/page/info?...&page=N" right after the host),
// or nothing for any other address.
std::optional<int> CommentPageOf(std::string_view address);

// Adds the functions the migrations use: tidewell_utf8(x) (a BLOB of local text in its stored
// form; anything else as it is) and tidewell_page(address). They run only in statements of the
// program, never in a view or trigger of the file.
int AddMigrationFunctions(sql::Database& db);

}  // namespace tidewell::archive::detail
