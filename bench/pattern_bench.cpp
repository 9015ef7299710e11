// Speed of the pattern jobs of every comment page: rating a page against the one before,
// cleaning the rendered page text, and stripping bracket codes from comment text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pattern/pattern_matcher.h"
#include "pattern/text_similarity.h"
#include "platform/encoding.h"
#include "text/duplicate_lines.h"
#include "text/entities.h"

namespace {

using tidewell::platform::local;

// One rendered comment line of about 200 bytes, made of phrases, punctuation, bracket codes
// and an occasional HTML tag, like the lines of a collected page.
class CommentMaker {
  public:
    CommentMaker() {
        for (const char* p :
             {"这个新闻说得很有道理", "楼上的说法我不同意", "支持一下", "看完了", "作者写得太好了",
              "希望有关部门尽快处理", "真是没想到会这样", "我们小区也有这种情况", "顶", "前排围观",
              "说的都是实话", "这价格谁买得起啊", "早就该这样了", "hello world", "666"}) {
            phrases_.push_back(local(p));
        }
        for (const char* p : {"，", "。", "！", "？", ", ", "; ", "……", " "}) {
            marks_.push_back(local(p));
        }
        for (const char* p : {"[微笑]", "[哈哈]", "[赞]", "[怒]", "[doge]", "[[泪]]"}) {
            codes_.push_back(local(p));
        }
        tail_ = local(" 发表于 2024-05-01 12:30:45 来自 北京网友");
    }

    std::string line() {
        std::string out;
        while (out.size() < 150) {
            out += phrases_[random_() % phrases_.size()];
            const unsigned pick = random_() % 10;
            if (pick < 2) {
                out += codes_[random_() % codes_.size()];
            } else if (pick == 2) {
                out += "<br>";
            }
            out += marks_[random_() % marks_.size()];
        }
        return out + tail_ + std::to_string(serial_++) + "\r\n";
    }

  private:
    std::mt19937 random_{20240501};
    std::vector<std::string> phrases_;
    std::vector<std::string> marks_;
    std::vector<std::string> codes_;
    std::string tail_;
    int serial_ = 0;
};

void BM_ComparePages(benchmark::State& state) {
    CommentMaker maker;
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
        lines.push_back(maker.line());
    }
    // Two pages of 100 comments sharing the given number of them: 90 when the service
    // repeats itself, none for two pages of a thread that goes on.
    const auto offset = static_cast<std::size_t>(100 - state.range(0));
    std::string previous;
    std::string current;
    for (std::size_t i = 0; i < 100; ++i) {
        previous += lines[i];
        current += lines[i + offset];
    }
    tidewell::pattern::TextSimilarity similarity;
    similarity.CreateRegExp();
    int result = 0;
    for (auto _ : state) {
        result = similarity.Compare(current, previous);
        benchmark::DoNotOptimize(result);
    }
    state.counters["bytes_per_page"] = static_cast<double>(current.size());
    state.counters["similarity"] = result;
}
BENCHMARK(BM_ComparePages)->ArgName("shared")->Arg(90)->Arg(0)->Unit(benchmark::kMicrosecond);

// Rendered pages of one long thread as the collection run holds them after a page: about 95
// comments of some 140 bytes, one a line, each line ended by CR LF, now and then a character
// reference or a repeated line.
class ThreadPages {
  public:
    ThreadPages() {
        for (const char* p :
             {"这个新闻说得很有道理", "楼上的说法我不同意", "支持一下", "看完了", "作者写得太好了",
              "希望有关部门尽快处理", "真是没想到会这样", "我们小区也有这种情况", "顶", "前排围观",
              "说的都是实话", "这价格谁买得起啊", "早就该这样了", "hello world", "666"}) {
            phrases_.push_back(local(p));
        }
        for (const char* p : {"，", "。", "！", "？", ", ", "; ", "……", " ", "&quot;", "&#8230;"}) {
            marks_.push_back(local(p));
        }
        for (const char* p : {"北京网友", "广东广州网友", "上海网友", "四川成都网友"}) {
            areas_.push_back(local(p));
        }
        said_ = local(" 说：");
    }

    std::string page() {
        std::string out;
        for (int i = 0; i < 95; ++i) {
            if (i > 0 && random_() % 40 == 0) {
                out += lastLine_;
                continue;
            }
            lastLine_ = areas_[random_() % areas_.size()];
            lastLine_ += "(10.3." + std::to_string(serial_ % 250) + ".7) ";
            lastLine_ += std::to_string(4000000000 + serial_);
            lastLine_ += " 2024-05-01 12:30:45";
            lastLine_ += said_;
            ++serial_;
            while (lastLine_.size() < 140) {
                lastLine_ += phrases_[random_() % phrases_.size()];
                lastLine_ += marks_[random_() % marks_.size()];
            }
            lastLine_ += "\r\n";
            out += lastLine_;
        }
        return out;
    }

  private:
    std::mt19937 random_{20240502};
    std::vector<std::string> phrases_;
    std::vector<std::string> marks_;
    std::vector<std::string> areas_;
    std::string said_;
    std::string lastLine_;
    long long serial_ = 0;
};

// Consecutive pages of a thread that goes on, cleaned as the collection run cleans them.
std::vector<std::string> cleanedThreadPages(int count) {
    ThreadPages thread;
    std::vector<std::string> pages;
    for (int i = 0; i < count; ++i) {
        pages.push_back(tidewell::text::DecodeEntities(
            tidewell::text::RemoveDuplicateLines(thread.page(), "\r\n")));
    }
    return pages;
}

// Each page against the one before, in a circle, with the rating object kept from page to
// page as the collection run keeps it; returns how many were repeats.
int repeatTests(benchmark::State& state, const std::vector<std::string>& pages) {
    tidewell::pattern::TextSimilarity similarity;
    similarity.CreateRegExp();
    std::size_t next = 1;
    int repeats = 0;
    for (auto _ : state) {
        const std::size_t before = next == 0 ? pages.size() - 1 : next - 1;
        repeats += similarity.MoreAlikeThan(pages[next], pages[before], 90) ? 1 : 0;
        next = (next + 1) % pages.size();
    }
    return repeats;
}

// The repeat test of the collection run: each page against the one before, two different
// pages every time, with the rating object kept from page to page.
void BM_PageRepeatTest(benchmark::State& state) {
    const std::vector<std::string> pages = cleanedThreadPages(20);
    const int repeats = repeatTests(state, pages);
    state.counters["bytes_per_page"] = static_cast<double>(pages[0].size());
    state.counters["repeats"] = repeats;
}
BENCHMARK(BM_PageRepeatTest)->Unit(benchmark::kMicrosecond);

// The repeat test when the service repeats itself: the same comments page after page, the
// newest line moved to the top each time, so that every answer is yes.
void BM_PageRepeatTestOfARepeatedPage(benchmark::State& state) {
    const std::string page = cleanedThreadPages(1)[0];
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < page.size();) {
        const std::size_t end = std::min(page.find("\r\n", start), page.size() - 2) + 2;
        lines.push_back(page.substr(start, end - start));
        start = end;
    }
    std::vector<std::string> pages;
    for (std::size_t k = 0; k < 20; ++k) {
        std::string rotated;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            rotated += lines[(i + lines.size() - k) % lines.size()];
        }
        pages.push_back(std::move(rotated));
    }
    const int repeats = repeatTests(state, pages);
    state.counters["bytes_per_page"] = static_cast<double>(pages[0].size());
    state.counters["repeats_per_page"] =
        static_cast<double>(repeats) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PageRepeatTestOfARepeatedPage)->Unit(benchmark::kMicrosecond);

// Runs `clean` over the pages in turn, a page an iteration.
template <typename Clean>
void cleanPages(benchmark::State& state, const std::vector<std::string>& pages, Clean clean) {
    std::size_t next = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string cleaned = clean(pages[next]);
        benchmark::DoNotOptimize(cleaned.data());
        bytes += pages[next].size();
        next = (next + 1) % pages.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["bytes_per_page"] = static_cast<double>(pages[0].size());
}

// 20 consecutive rendered pages of a long thread, before the cleanup.
std::vector<std::string> renderedPages() {
    ThreadPages thread;
    std::vector<std::string> pages;
    for (int i = 0; i < 20; ++i) {
        pages.push_back(thread.page());
    }
    return pages;
}

// Dropping repeated lines and decoding character references of one rendered page.
void BM_PageCleanup(benchmark::State& state) {
    cleanPages(state, renderedPages(), [](const std::string& page) {
        return tidewell::text::DecodeEntities(tidewell::text::RemoveDuplicateLines(page, "\r\n"));
    });
}
BENCHMARK(BM_PageCleanup)->Unit(benchmark::kMicrosecond);

// The same cleanup as the collection run does it, keeping lines and decoding references in
// one copy of the page.
void BM_PageCleanupOneCopy(benchmark::State& state) {
    cleanPages(state, renderedPages(), [](const std::string& page) {
        return tidewell::text::RemoveDuplicateLinesAndDecodeEntities(page, "\r\n");
    });
}
BENCHMARK(BM_PageCleanupOneCopy)->Unit(benchmark::kMicrosecond);

// The two halves of the cleanup on their own, to tell where its time goes.
void BM_PageRemoveDuplicateLines(benchmark::State& state) {
    cleanPages(state, renderedPages(), [](const std::string& page) {
        return tidewell::text::RemoveDuplicateLines(page, "\r\n");
    });
}
BENCHMARK(BM_PageRemoveDuplicateLines)->Unit(benchmark::kMicrosecond);

void BM_PageDecodeEntities(benchmark::State& state) {
    std::vector<std::string> pages = renderedPages();
    for (std::string& page : pages) {
        page = tidewell::text::RemoveDuplicateLines(page, "\r\n");
    }
    cleanPages(state, pages,
               [](const std::string& page) { return tidewell::text::DecodeEntities(page); });
    state.counters["ampersands_per_page"] =
        static_cast<double>(std::count(pages[0].begin(), pages[0].end(), '&'));
}
BENCHMARK(BM_PageDecodeEntities)->Unit(benchmark::kMicrosecond);

void BM_RemoveBracketCodes(benchmark::State& state) {
    CommentMaker maker;
    std::string text;
    while (text.size() < 1024 * 1024) {
        text += maker.line();
    }
    tidewell::pattern::PatternMatcher matcher;
    matcher.CreateRegExp();
    matcher.SetPattern("\\[[^\\[\\]]+?\\]");
    std::size_t kept = 0;
    for (auto _ : state) {
        const std::string cleaned = matcher.Replace(text);
        kept = cleaned.size();
        benchmark::DoNotOptimize(cleaned.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.counters["bytes_in"] = static_cast<double>(text.size());
    state.counters["bytes_out"] = static_cast<double>(kept);
}
BENCHMARK(BM_RemoveBracketCodes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
