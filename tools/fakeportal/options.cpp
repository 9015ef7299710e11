/*
 * Turns the fakeportal command line into an Options value and builds its help text. parseOptions
 * starts from the folder and host defaults given by the tidewell_config.h macros. It walks the
 * arguments once, taking each value either inline as --name=value or from the next argument. The
 * first bad argument writes a message into error and ends parsing with std::nullopt. --help is
 * only recorded, so the caller decides what to do with it after parsing succeeds. usageText joins
 * literal text with the same macros, so the help shows the defaults that parsing starts from.
 */
#include "tools/fakeportal/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tidewell_config.h"

namespace tidewell::fakeportal {
namespace {

// Accepts the text only if all of it is one base-10 long long. For example, "80" gives 80, "80x"
// fails because parsing stops at 'x', and a value past the long long range fails through the error
// code. A leading '-' parses, so callers must check the range themselves.
std::optional<long long> wholeNumber(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string_view>& arguments,
                                    std::string& error) {
    Options options;
    // These defaults are overwritten by later flags. fixturesGiven stays false unless --fixtures
    // appears, which lets the caller tell the default folder from a given one.
    options.fixtures = TIDEWELL_FAKEPORTAL_FIXTURES;
    options.commentHost = TIDEWELL_COMMENT_HOST;
    options.newsHost = TIDEWELL_NEWS_HOST;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        std::optional<std::string_view> inlineValue;
        // Only arguments that start with "--" are split, and only at the first '='. So
        // "--fault=latency=5" gives the name "--fault" and the value "latency=5", while "-h=x"
        // stays whole and ends as an unknown argument.
        if (name.substr(0, 2) == "--") {
            if (auto eq = name.find('='); eq != std::string_view::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
        // An inline value wins, even an empty one. Otherwise the next argument is taken by
        // advancing i, so the loop does not see it again as a name. It is taken whatever it looks
        // like: "--port --help" makes "--help" the port text, and that then fails the number
        // check.
        auto value = [&]() -> std::optional<std::string_view> {
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 >= arguments.size()) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };
        // A switch refuses an inline value, so "--log-times=1" is an error rather than being
        // silently accepted.
        auto flag = [&]() {
            if (inlineValue) {
                error = std::string(name) + " takes no value";
                return false;
            }
            return true;
        };

        // Parsing goes on after --help, so a bad argument later on the line still fails the whole
        // parse.
        if (name == "--help" || name == "-h") {
            if (!flag()) {
                return std::nullopt;
            }
            options.help = true;
        } else if (name == "--repeat-last-page") {
            if (!flag()) {
                return std::nullopt;
            }
            options.repeatLastPage = true;
        } else if (name == "--log-times") {
            if (!flag()) {
                return std::nullopt;
            }
            options.logTimes = true;
        } else if (name == "--port" || name == "--threads") {
            auto text = value();
            if (!text) {
                return std::nullopt;
            }
            auto number = wholeNumber(*text);
            const bool port = name == "--port";
            // The port may be 0, meaning a free port, and the thread count must be at least 1. For
            // example, "--threads 0" and "--port 70000" both fail with the range message.
            if (!number || *number < (port ? 0 : 1) || *number > (port ? 65535 : 1024)) {
                error = std::string(name) + (port ? " needs a port number 0 to 65535"
                                                  : " needs a thread count 1 to 1024");
                return std::nullopt;
            }
            (port ? options.port : options.threads) = static_cast<int>(*number);
        } else if (name == "--exit-after") {
            auto text = value();
            if (!text) {
                return std::nullopt;
            }
            // strtod needs a NUL-terminated string, and a string_view gives no such guarantee, so
            // the value is copied first.
            const std::string copy(*text);
            char* end = nullptr;
            const double seconds = std::strtod(copy.c_str(), &end);
            // All of the text must be consumed, and the result must be finite and above 0. For
            // example, "1.5" passes. "0" fails, "2s" fails because end stops at 's', and "inf" or
            // an overflowing "1e999" fails the isfinite check.
            if (copy.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
                error = "--exit-after needs a number of seconds above 0";
                return std::nullopt;
            }
            options.exitAfterSeconds = seconds;
        } else if (name == "--fault") {
            auto text = value();
            if (!text) {
                return std::nullopt;
            }
            // error is handed to parseFault. On std::nullopt this function returns without writing
            // a message of its own.
            auto fault = parseFault(*text, error);
            if (!fault) {
                return std::nullopt;
            }
            // Faults accumulate in command-line order, whereas every other value flag keeps only
            // its last occurrence.
            options.faults.push_back(*fault);
        } else if (name == "--fixtures" || name == "--comment-host" || name == "--news-host" ||
                   name == "--log") {
            auto text = value();
            if (!text) {
                return std::nullopt;
            }
            // An empty value such as "--log=" is refused for these four flags; value() alone would
            // let it through.
            if (text->empty()) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            if (name == "--fixtures") {
                options.fixtures = std::string(*text);
                options.fixturesGiven = true;
            } else if (name == "--comment-host") {
                options.commentHost = std::string(*text);
            } else if (name == "--news-host") {
                options.newsHost = std::string(*text);
            } else {
                options.logFile = std::string(*text);
            }
        } else {
            // The whole argument is reported, including any "=value" part, because arguments[i] is
            // used rather than the split name.
            error = "unknown argument " + std::string(arguments[i]);
            return std::nullopt;
        }
    }
    return options;
}

// The first piece is made a std::string so that TIDEWELL_FAKEPORTAL_FIXTURES can be joined with
// operator+. The two host macros are joined to the neighbouring text by literal concatenation.
std::string usageText() {
    return std::string(
               "Usage: tidewell-fakeportal [OPTION]...\n"
               "A local stand-in for the news portal: the comment service and article pages,\n"
               "served on 127.0.0.1 for the tests, the benchmarks and the offline demo. Use it\n"
               "as the collector's http_proxy (requests are routed by host) or ask it directly\n"
               "(/page/info is the comment service, every other path a news page).\n"
               "The first line of standard output is \"listening on 127.0.0.1:PORT\".\n"
               "\n"
               "  --port N             listen on port N; 0 (the default) takes a free port\n"
               "  --fixtures DIR       folder of *.thread fixture files (default: ") +
           TIDEWELL_FAKEPORTAL_FIXTURES +
           ")\n"
           "  --comment-host HOST  host of the comment service (default: " TIDEWELL_COMMENT_HOST
           ")\n"
           "  --news-host HOST     host of the article pages (default: " TIDEWELL_NEWS_HOST
           ")\n"
           "  --repeat-last-page   past the last page answer the last page again instead of an\n"
           "                       empty comment list (a fixture may choose for itself)\n"
           "  --fault SPEC         play a fault; repeatable (see below)\n"
           "  --log FILE           write one line per request: METHOD TARGET | Name: value ...\n"
           "                       with the headers in the order received\n"
           "  --log-times          start each log line with the time the request came, in\n"
           "                       seconds since 1970 with microseconds, and a blank\n"
           "  --threads N          serving threads (default 32)\n"
           "  --exit-after SECONDS stop by itself after that long\n"
           "  --help               show this text\n"
           "\n"
           "Threads: every fixture file's thread, and gen-<comments>-<seed> (made up, the same\n"
           "for the same seed). Article pages: /<channel>/<newsid>.html (GBK, no charset\n"
           "declared), .utf8.html (UTF-8, meta charset), .big5.html (Big5, meta charset).\n"
           "\n"
           "Fault SPEC: KIND[=ARG][@NEWSID][#N]\n"
           "  latency=MS     wait MS milliseconds, then answer\n"
           "  status=CODE    answer with that HTTP status\n"
           "  reset          reset the connection instead of answering\n"
           "  truncate[=B]   declare the full Content-Length, send B bytes (default half), hang "
           "up\n"
           "  stall[=MS]     say nothing for MS ms (default 130000), then hang up\n"
           "  badgbk         put byte sequences that are not GBK into the body\n"
           "  huge[=B]       pad the body to B bytes (default 20971520)\n"
           "  records[=N]    a comment page of N records (default 10000)\n"
           "  code[=C]       a comment page answers 200 with a failure reply, \"code\": C\n"
           "                 (default 3), message 系统繁忙, no records\n"
           "  nul            a NUL byte inside the first record of a comment page\n"
           "  KIND[=ARG],OPTION=VALUE,...  options, before any @NEWSID:\n"
           "    page=P         only comment page P\n"
           "    first=K        only the first K requests of each page (a retry after them\n"
           "                   succeeds)\n"
           "    retry-after=S  status only: send Retry-After: S (seconds)\n"
           "  @NEWSID        only requests of that thread (comment pages, article and viewer "
           "pages)\n"
           "  #N             only the N-th request: of that thread with @NEWSID, else of the "
           "server\n"
           "Stops on SIGTERM or SIGINT.\n";
}

}  // namespace tidewell::fakeportal
