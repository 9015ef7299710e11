// What the collection archive costs a run: the time to commit one reply of about 20 KB at
// synchronous NORMAL and FULL (WAL journal both, the body compressed as the archive stores
// it), the time the check on open takes for archives of several sizes, and how the archive's
// size compares with the text files written from the same replies.
//
// The folder is $TIDEWELL_BENCH_DIR or the system's temporary folder; on tmpfs a flush costs
// nothing, so point it at a real disk to see what FULL costs there.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/body_codec.h"
#include "archive/sqlite.h"
#include "collect/comment_service.h"
#include "platform/encoding.h"
#include "tools/fakeportal/generator.h"
#include "tools/fakeportal/reply_builder.h"

namespace {

namespace fs = std::filesystem;
using tidewell::archive::Archive;
using tidewell::archive::RunId;

fs::path benchFolder() {
    if (const char* dir = std::getenv("TIDEWELL_BENCH_DIR"); dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    return fs::temp_directory_path();
}

class BenchFolder {
  public:
    BenchFolder() : path_(benchFolder() / ("tw-archive-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string archive() const { return Archive::PathIn(path_.string()); }

  private:
    fs::path path_;
};

// A comment page as the stand-in serves it: `comments` generated comments.
std::string commentPage(std::uint64_t seed, std::uint64_t comments) {
    namespace fp = tidewell::fakeportal;
    std::vector<std::string> records;
    int mid = 0;
    for (const fp::Comment& c : fp::generateComments(seed, 0, comments)) {
        records.push_back(fp::renderRecord(c, std::to_string(4000000 + ++mid), "news.example"));
    }
    fp::ReplyHead head{"gn", "gen-1000-1", "title", "news.example", 1000};
    return fp::renderCommentReply(head, records);
}

// A page of about 20 KB.
std::string page20k(std::uint64_t seed) {
    std::uint64_t comments = 10;
    std::string page = commentPage(seed, comments);
    while (page.size() < 20000) {
        page = commentPage(seed, ++comments);
    }
    return page;
}

struct Opened {
    Archive archive;
    RunId run;
};

Opened openWithSync(const std::string& path, const char* level) {
    Archive archive = std::move(*Archive::Open(path));
    tidewell::archive::detail::database(archive).Execute(
        (std::string("PRAGMA synchronous = ") + level).c_str());
    const RunId run = *archive.BeginRun("a", "{}", "/s/");
    (void)archive.BeginAddress(run, 1, "a");
    return {std::move(archive), run};
}

void BM_RecordReply(benchmark::State& state, const char* level) {
    BenchFolder folder;
    Opened o = openWithSync(folder.archive(), level);
    const std::string body = page20k(1);
    tidewell::collect::PageReply reply;
    reply.received = true;
    reply.status = 200;
    reply.body = body;
    for (auto _ : state) {
        if (!o.archive.RecordReply(o.run, 1, "http://comment.news.example/page/info", reply)) {
            state.SkipWithError("recording failed");
            break;
        }
    }
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK_CAPTURE(BM_RecordReply, normal, "NORMAL")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RecordReply, full, "FULL")->UseRealTime()->Unit(benchmark::kMicrosecond);

// The part of a recording that is the body's compression and check, without the database.
void BM_PrepareBody(benchmark::State& state) {
    const std::string body = page20k(1);
    for (auto _ : state) {
        tidewell::archive::PreparedBody prepared = tidewell::archive::PrepareBody(body);
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_PrepareBody)->Unit(benchmark::kMicrosecond);

// Open of an archive of `MB` megabytes, the integrity check included.
void BM_OpenArchive(benchmark::State& state) {
    BenchFolder folder;
    const std::int64_t megabytes = state.range(0);
    {
        Opened o = openWithSync(folder.archive(), "OFF");
        tidewell::collect::PageReply reply;
        reply.received = true;
        reply.status = 200;
        // Bytes that do not compress, so that the file has the size asked for.
        reply.body.resize(20000);
        std::uint64_t x = 88172645463325252ULL;
        for (char& b : reply.body) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<char>(x);
        }
        const std::int64_t replies =
            megabytes * 1024 * 1024 / static_cast<std::int64_t>(reply.body.size());
        for (std::int64_t i = 0; i < replies; ++i) {
            (void)o.archive.RecordReply(o.run, 1, "http://x/", reply);
        }
    }
    for (auto _ : state) {
        tidewell::archive::Result<Archive> archive = Archive::Open(folder.archive());
        if (!archive) {
            state.SkipWithError(archive.error().message.c_str());
            break;
        }
    }
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(folder.archive())) / 1048576;
}
BENCHMARK(BM_OpenArchive)->Arg(16)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

// The text a page gives through a template, as the output files would hold it (bracket codes
// and repeated lines left in, which makes the text a little larger than the files).
std::size_t renderedSize(const std::string& page, bool fullTemplate) {
    using namespace tidewell::collect;
    std::size_t size = 0;
    int position = 0;
    for (std::string record = NextCommentRecord(page, position); !record.empty();
         record = NextCommentRecord(page, position)) {
        const CommentRecord c = ParseCommentRecord(record);
        if (fullTemplate) {
            // "#地方#(#IP#)的网友#昵称#(#ID#)在 #时间# 说：#评论#": 17 bytes of fixed text.
            size += c.area.size() + c.ip.size() + c.nick.size() + c.uid.size() + c.time.size() +
                    c.content.size() + 17;
        } else {
            size += c.content.size();
        }
        size += 2;
    }
    return size;
}

// Archive bytes per text-file byte for 200 pages of 100 comments (the archive as stored, and
// the raw bodies alone), and the ratio of a body as stored to the body.
void BM_SizeAgainstTextFiles(benchmark::State& state) {
    BenchFolder folder;
    std::size_t textFull = 0;
    std::size_t textContent = 0;
    std::size_t bodies = 0;
    std::size_t compressed = 0;
    for (auto _ : state) {
        Opened o = openWithSync(folder.archive(), "OFF");
        tidewell::collect::PageReply reply;
        reply.received = true;
        reply.status = 200;
        for (std::uint64_t seed = 1; seed <= 200; ++seed) {
            reply.body = commentPage(seed, 100);
            textFull += renderedSize(reply.body, true);
            textContent += renderedSize(reply.body, false);
            bodies += reply.body.size();
            compressed += tidewell::archive::detail::EncodeBody(reply.body).bytes.size();
            (void)o.archive.RecordReply(o.run, 1, "http://x/", reply);
        }
    }
    const double archive = static_cast<double>(fs::file_size(folder.archive()));
    state.counters["body_bytes_per_page"] = static_cast<double>(bodies) / 200;
    state.counters["archive_per_text_default_template"] = archive / textFull;
    state.counters["archive_per_text_content_only"] = archive / textContent;
    state.counters["raw_bodies_per_text_default_template"] = static_cast<double>(bodies) / textFull;
    state.counters["raw_bodies_per_text_content_only"] = static_cast<double>(bodies) / textContent;
    state.counters["stored_body_ratio"] = static_cast<double>(compressed) / bodies;
}
BENCHMARK(BM_SizeAgainstTextFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
