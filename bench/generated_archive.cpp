/*
 * Writes a generated thread into a folder's archive as one run with a single address, building
 * each reply body from the generator rather than fetching it. The archive is opened, the run and
 * its address are begun, one reply per comment page is recorded plus a final empty page, and then
 * the address is ended as collected and the run as finished.
 */
#include "bench/generated_archive.h"

#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/sqlite.h"
#include "bench/bench_support.h"
#include "collect/comment_service.h"
#include "tools/fakeportal/generator.h"
#include "tools/fakeportal/reply_builder.h"

namespace tidewell::bench {

void RecordGeneratedThread(const std::string& folder, const std::string& newsid,
                           std::uint64_t comments) {
    namespace fp = fakeportal;
    constexpr std::uint64_t kPageSize = 100;
    archive::Archive a = std::move(*archive::Archive::Open(archive::Archive::PathIn(folder)));
    // SQLite stops waiting for the disk on each commit, so recording many replies costs less.
    archive::detail::database(a).Execute("PRAGMA synchronous = OFF");
    const std::string address = viewerAddress(newsid);
    const archive::RunId run = *a.BeginRun(address, "{}", folder);
    (void)a.BeginAddress(run, 1, address);
    const fp::GeneratedThread thread = *fp::parseGeneratedNewsid(newsid);
    const fp::ReplyHead head{"gn", newsid, fp::generatedTitle(thread), "news.example", comments};
    collect::PageReply reply;
    reply.received = true;
    reply.status = 200;
    // Integer division: 1 000 000 comments give 10 000 pages, and the loop makes 10 001 replies,
    // the last with no records.
    const std::uint64_t pages = comments / kPageSize;
    for (std::uint64_t page = 1; page <= pages + 1; ++page) {
        std::vector<std::string> records;
        if (page <= pages) {
            const std::uint64_t first = (page - 1) * kPageSize;
            // The pre-increment numbers records from first + 1, so page 2 holds ordinals 101 to
            // 200.
            std::uint64_t ordinal = first;
            for (const fp::Comment& c : fp::generateComments(thread.seed, first, kPageSize)) {
                records.push_back(fp::renderRecord(c, std::to_string(++ordinal), "news.example"));
            }
        }
        reply.body = fp::renderCommentReply(head, records);
        (void)a.RecordReply(
            run, 1, collect::CommentPageAddress({"gn", newsid}, static_cast<int>(page)), reply);
    }
    (void)a.EndAddress(run, 1, {archive::AddressEnding::Collected, {"gn", newsid}, "", ""});
    (void)a.EndRun(run, archive::RunEnding::Finished);
}

}  // namespace tidewell::bench
