#pragma once

#include <optional>
#include <string>
#include <string_view>

// The portal's comment service: the address of one page of a thread's comments and the
// reading of its reply. The reply is not parsed as a document; every value is cut out between
// fixed markers with the rules of TextBetween.
namespace tidewell::collect {

// An article's comment thread. Either text may be empty.
struct ThreadKey {
    std::string channel;
    std::string newsid;

    bool operator==(const ThreadKey&) const = default;
};

// One comment, every field local text exactly as it stands in the reply (nothing unescaped).
struct CommentRecord {
    std::string ip;
    std::string area;
    std::string content;
    std::string time;
    std::string nick;
    std::string uid;
};

// The address of a page (first page 1) of the thread's comments, 100 a page, nothing escaped.
// host: the comment service host, may carry ":port"; empty for the host fixed in the build.
std::string CommentPageAddress(const ThreadKey& key, int page, std::string_view host = {});

// The address of another page of the same thread, made from the address of page `page` (as
// CommentPageAddress makes it); nothing when the address is no such address of that page.
std::optional<std::string> OtherCommentPage(std::string_view address, int page, int other);

// The thread title of a reply, or empty text.
std::string ReplyTitle(std::string_view reply);

// The whole number that stands at `at` in a reply, after blanks, with a leading "-" when it
// has one, held to at most 2^40 in size; nothing when no digit stands there.
std::optional<long long> NumberAt(std::string_view reply, size_t at);

// The comments of the whole thread as the reply counts them ("count": {... "total": N}), or -1
// when the reply names no total.
long long ReplyTotal(std::string_view reply);

// The comment pages a thread of so many comments fills, 100 a page.
int PagesForTotal(long long total);

// The next comment record of a reply after the 1-based position (0 before the first call),
// moving the position past the record's closing "}"; empty text when there is none.
std::string NextCommentRecord(std::string_view reply, int& position);

// The six fields of a record; a field whose markers are missing is empty.
CommentRecord ParseCommentRecord(std::string_view record);

}  // namespace tidewell::collect
