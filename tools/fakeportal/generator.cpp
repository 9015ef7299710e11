/*
 * Generates made-up comment threads that come out the same on every run. Each comment's fields are
 * drawn from an Rng seeded by mix from the thread seed, the comment's index and a salt, so a
 * comment can be made without making those before it. generateComments adds repeats of earlier
 * comments on the same page, and laterComment makes comments added afterwards under a salt of
 * their own. The remaining functions parse "gen-" newsids and convert comment times.
 */
#include "tools/fakeportal/generator.h"

#include <charconv>
#include <ctime>

namespace tidewell::fakeportal {
namespace {

// splitmix64: a small generator whose sequence is the same on every platform and library,
// unlike the standard distributions.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    // Each call moves the state by a fixed step and scrambles the result, so the same seed always
    // yields the same sequence.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A bound of 0 gives 0 rather than a division by zero.
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }
    bool percent(std::uint64_t chance) { return below(100) < chance; }

    // N comes from the array type, so the index drawn is always inside the array.
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

  private:
    std::uint64_t state_;
};

// index + 1 keeps index 0 from dropping out of the mix. A different salt gives the same seed and
// index a different stream.
std::uint64_t mix(std::uint64_t seed, std::uint64_t index, std::uint64_t salt) {
    Rng rng(seed * 0x100000001B3ull ^ (index + 1) * 0x9E3779B97F4A7C15ull ^ salt);
    return rng.next();
}

constexpr std::string_view kSubjects[] = {
    "这篇报道", "小编",     "楼主",   "专家",     "网友们",   "我们小区", "这个政策",
    "记者",     "老百姓",   "年轻人", "房价",     "油价",     "物价",     "这家公司",
    "有关部门", "学校",     "医院",   "主队",     "主教练",   "这部电影", "隔壁老王",
    "开发商",   "外卖小哥", "股市",   "天气预报", "新能源车", "高铁",     "菜市场"};
constexpr std::string_view kPredicates[] = {
    "说得太对了",   "写得很客观", "值得深思",     "让人看不懂",     "早就该管管了",
    "又上热搜了",   "真是没想到", "还得继续观察", "完全是胡说八道", "需要更多数据",
    "比去年好多了", "涨得太快了", "跌得太惨了",   "有点标题党",     "终于说了实话",
    "让人很失望",   "干得漂亮",   "不敢相信",     "太离谱了",       "应该多听听群众意见",
    "越来越好了",   "没有说服力", "看完很感动",   "建议收藏"};
constexpr std::string_view kNumbered[] = {
    "第{}楼说得对", "已经等了{}天", "我给{}分",   "{}年前就这样", "支持{}号观点",
    "转发了{}次",   "排队{}分钟",   "看了{}遍了", "差了{}块钱",   "{}个赞"};
constexpr std::string_view kAscii[] = {"OK",  "GDP", "AI",   "NBA",  "iPhone 15", "5G",
                                       "CPI", "LOL", "+1",   "mark", "PM2.5",     "100%",
                                       "vs",  "666", "hold", "CEO",  "App"};
constexpr std::string_view kAsciiComments[] = {"good job",     "LOL +1",         "so true",
                                               "mark and see", "who cares",      "nice news",
                                               "first!",       "same here 2024", "agree"};
constexpr std::string_view kCodes[] = {"[哈哈]", "[赞]",   "[怒]",   "[泪]",
                                       "[good]", "[doge]", "[微笑]", "[思考]"};
constexpr std::string_view kEntities[] = {"&quot;好&quot;", "&amp;lt;", "&#20013;国", "&amp;",
                                          "&lt;b&gt;",      "&quot;",   "&#x6587;"};
constexpr std::string_view kStops[] = {"。", "！", "？", "，", "…", "!", "?", ",", "；"};
constexpr std::string_view kAreas[] = {
    "北京",         "上海",     "广东广州", "广东深圳", "四川成都", "湖北武汉",
    "浙江杭州",     "江苏南京", "陕西西安", "重庆",     "天津",     "山东济南",
    "河南郑州",     "湖南长沙", "福建厦门", "辽宁沈阳", "云南昆明", "黑龙江哈尔滨",
    "新疆乌鲁木齐", "海外",     "香港",     "台湾"};
constexpr std::string_view kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄",
                                          "周", "吴", "徐", "孙", "胡", "朱", "高", "林"};
constexpr std::string_view kGiven[] = {"小明", "大伟", "晓燕", "建国", "丽丽", "志强",
                                       "静",   "磊",   "婷婷", "海峰", "秀英", "子涵"};

// The format must hold "{}"; every entry of kNumbered does, and without it find gives npos and
// replace throws.
std::string withNumber(std::string_view format, std::uint64_t number) {
    std::string out(format);
    out.replace(out.find("{}"), 2, std::to_string(number));
    return out;
}

std::string sentence(Rng& rng) {
    std::string s(rng.pick(kSubjects));
    s += rng.pick(kPredicates);
    // Of the 12 outcomes, 0 to 2 add a numbered clause, 3 and 6 put an ASCII word or a bracket
    // code in front, 4 and 5 append a code or a character reference, and 7 to 11 leave the
    // sentence as it is.
    switch (rng.below(12)) {
        case 0:
        case 1:
        case 2:
            s += "，";
            s += withNumber(rng.pick(kNumbered), rng.below(1000));
            break;
        case 3:
            s = std::string(rng.pick(kAscii)) + " " + s;
            break;
        case 4:
            s += rng.pick(kCodes);
            break;
        case 5:
            s += rng.pick(kEntities);
            break;
        case 6:
            s = std::string(rng.pick(kCodes)) + s;
            break;
        default:
            break;
    }
    s += rng.pick(kStops);
    return s;
}

std::string content(Rng& rng) {
    // Out of 100, draws 0 to 2 give two bracket codes only and 3 to 7 an ASCII comment with a
    // number. Draws 8 to 10 give 22 to 31 sentences, and the rest give 1 to 5.
    const auto kind = rng.below(100);
    if (kind < 3) {
        // Only bracket codes: nothing is left once they are removed.
        std::string s(rng.pick(kCodes));
        s += rng.pick(kCodes);
        return s;
    }
    if (kind < 8) {
        return std::string(rng.pick(kAsciiComments)) + " " + std::to_string(rng.below(10000));
    }
    // Now and then a long one, past the usual 200-character limit.
    const std::uint64_t sentences = kind < 11 ? 22 + rng.below(10) : 1 + rng.below(5);
    std::string s;
    for (std::uint64_t i = 0; i < sentences; ++i) {
        s += sentence(rng);
    }
    return s;
}

std::string nick(Rng& rng) {
    // Half the nicks are a surname, a given name and a number below 100; the other two shapes take
    // a quarter each.
    switch (rng.below(4)) {
        case 0:
            return "网友" + std::to_string(1000 + rng.below(9000));
        case 1:
            return "reader_" + std::to_string(rng.below(100000));
        default:
            return std::string(rng.pick(kSurnames)) + std::string(rng.pick(kGiven)) +
                   std::to_string(rng.below(100));
    }
}

std::string timeText(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r reads the seconds as UTC, so the text does not depend on the machine's time zone.
    // The 32-byte buffer holds the 19 characters of any four-digit year.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

Comment freshComment(std::uint64_t seed, std::uint64_t index, std::uint64_t salt = 0) {
    // The draws below run in a fixed order; reordering them, or adding one, changes every comment
    // generated for every seed.
    Rng rng(mix(seed, index, salt));
    Comment c;
    c.ip = std::to_string(1 + rng.below(223)) + "." + std::to_string(rng.below(256)) + "." +
           std::to_string(rng.below(256)) + "." + std::to_string(1 + rng.below(254));
    c.area = std::string(rng.pick(kAreas));
    c.content = content(rng);
    // Newest first, as the service lists them: 2024-03-01 08:00:00 UTC, moved by the seed.
    const std::int64_t newest = 1709280000 + static_cast<std::int64_t>(seed % 100000) * 60;
    // Each index is 53 s older than the one before, less 0 to 49 s of jitter. Since the jitter
    // stays under 53, times still fall strictly with the index: index 0 is newest-r0 and index 1
    // is newest-53-r1, always at least 4 s earlier.
    c.time = timeText(newest - static_cast<std::int64_t>(index) * 53 -
                      static_cast<std::int64_t>(rng.below(50)));
    c.nick = nick(rng);
    c.uid = std::to_string(1000000000 + rng.below(9000000000ull));
    return c;
}

}  // namespace

// Example: "gen-500-7" gives 500 comments with seed 7, while "gen-500", "gen--7" and "gen-500-7-1"
// are refused.
std::optional<GeneratedThread> parseGeneratedNewsid(std::string_view newsid) {
    constexpr std::string_view prefix = "gen-";
    if (newsid.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    newsid.remove_prefix(prefix.size());
    const auto dash = newsid.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        if (text.empty() || text.front() < '0' || text.front() > '9') {
            return std::nullopt;
        }
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return value;
    };
    auto comments = number(newsid.substr(0, dash));
    auto seed = number(newsid.substr(dash + 1));
    if (!comments || !seed) {
        return std::nullopt;
    }
    return GeneratedThread{*comments, *seed};
}

std::string generatedTitle(const GeneratedThread& thread) {
    return "生成话题" + std::to_string(thread.seed) + "号：共" + std::to_string(thread.comments) +
           "条评论";
}

// strptime fills tm from the fixed format and timegm reads it as UTC, matching timeText. Any text
// left after the seconds refuses the input.
std::optional<std::int64_t> commentSeconds(std::string_view time) {
    std::tm tm{};
    const std::string text(time);
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(timegm(&tm));
}

Comment laterComment(std::uint64_t seed, std::uint64_t counter, std::int64_t seconds) {
    // A salt of their own keeps later comments from copying the thread's first ones.
    Comment c = freshComment(seed, counter, 0x1A7E5ull);
    // The time freshComment drew is replaced by the one given.
    c.time = timeText(seconds);
    return c;
}

std::vector<Comment> generateComments(std::uint64_t seed, std::uint64_t first,
                                      std::uint64_t count) {
    std::vector<Comment> comments;
    comments.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t index = first + i;
        // The repeat draw uses a salt of its own, so it is independent of the draws freshComment
        // makes for the same index.
        Rng rng(mix(seed, index, 0x5EEDull));
        const auto repeat = rng.below(100);
        // About 8 in 100 comments after the first of the call repeat one made earlier in this same
        // call. So repeats never cross a page, and what a given index yields depends on first.
        if (i > 0 && repeat < 8) {
            const Comment& earlier = comments[rng.below(i)];
            if (repeat < 4) {
                // The same comment twice: its rendered line repeats whatever the template.
                comments.push_back(earlier);
            } else {
                // The other half keeps its own author, time and address but takes the earlier
                // text.
                Comment c = freshComment(seed, index);
                c.content = earlier.content;
                comments.push_back(std::move(c));
            }
            continue;
        }
        comments.push_back(freshComment(seed, index));
    }
    return comments;
}

}  // namespace tidewell::fakeportal
