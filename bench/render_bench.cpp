// What every kept comment costs a run before its page is written: the cleaning and length test
// of FilterComment and the rendering through the save template, for pages of 100 comments as
// the stand-in serves them, cut out of the reply the way the collector reads it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "collect/comment_filter.h"
#include "collect/comment_service.h"
#include "collect/text_settings.h"
#include "pattern/pattern_matcher.h"
#include "platform/encoding.h"
#include "tools/fakeportal/generator.h"
#include "tools/fakeportal/reply_builder.h"

namespace {

namespace collect = tidewell::collect;
namespace fp = tidewell::fakeportal;

constexpr int kPages = 8;

// The records of a generated page of 100 comments, read out of its reply.
std::vector<collect::CommentRecord> pageRecords(std::uint64_t seed) {
    std::vector<std::string> records;
    int mid = 0;
    for (const fp::Comment& c : fp::generateComments(seed, 0, 100)) {
        records.push_back(fp::renderRecord(c, std::to_string(4000000 + ++mid), "news.example"));
    }
    const fp::ReplyHead head{"gn", "gen-1000-1", "title", "news.example", 1000};
    const std::string reply = fp::renderCommentReply(head, records);
    std::vector<collect::CommentRecord> page;
    int position = 0;
    for (std::string record = collect::NextCommentRecord(reply, position); !record.empty();
         record = collect::NextCommentRecord(reply, position)) {
        page.push_back(collect::ParseCommentRecord(record));
    }
    return page;
}

// Filters and renders pages one after another (each iteration one page of 100 comments) as the
// collection engine does, with the given template.
void filterAndRender(benchmark::State& state, const std::string& templateText) {
    std::vector<std::vector<collect::CommentRecord>> pages;
    for (int seed = 1; seed <= kPages; ++seed) {
        pages.push_back(pageRecords(static_cast<std::uint64_t>(seed)));
        if (pages.back().size() != 100) {
            state.SkipWithError("a page did not give 100 records");
            return;
        }
    }
    collect::TextSettings settings;
    const collect::LengthRange range = settings.CommentLength();
    tidewell::pattern::PatternMatcher brackets;
    brackets.CreateRegExp();
    brackets.SetPattern(collect::kBracketCodePattern);

    collect::CommentRenderer renderer;
    std::string pageText;
    std::string cleaned;
    size_t next = 0;
    int64_t kept = 0;
    for (auto _ : state) {
        pageText.clear();
        for (const collect::CommentRecord& comment : pages[next]) {
            if (collect::FilterComment(comment, brackets, range, cleaned)) {
                ++kept;
                renderer.AppendTo(pageText, comment, cleaned, templateText);
                pageText += "\r\n";
            }
        }
        benchmark::DoNotOptimize(pageText);
        next = (next + 1) % pages.size();
    }
    state.counters["kept_per_page"] =
        static_cast<double>(kept) / static_cast<double>(state.iterations());
}

// The window's template: "#地方#(#IP#)的网友#昵称#(#ID#)在 #时间# 说：#评论#".
void BM_FilterAndRenderPage(benchmark::State& state) {
    collect::TextSettings settings;
    filterAndRender(state, settings.Template());
}
BENCHMARK(BM_FilterAndRenderPage)->Unit(benchmark::kMicrosecond);

// A template whose own text holds "#" next to its tags.
void BM_FilterAndRenderPageHashTemplate(benchmark::State& state) {
    filterAndRender(state, tidewell::platform::local("##昵称#: #评论# #ip## (#时间#)"));
}
BENCHMARK(BM_FilterAndRenderPageHashTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
