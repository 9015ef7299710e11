#include "collect/collection_engine.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>

#include "collect/article_text.h"
#include "collect/comment_filter.h"
#include "collect/comment_identity.h"
#include "collect/comment_service.h"
#include "collect/list_share.h"
#include "collect/list_source.h"
#include "collect/output_files.h"
#include "collect/thread_identification.h"
#include "pattern/pattern_matcher.h"
#include "pattern/text_similarity.h"
#include "platform/files.h"
#include "text/entities.h"
#include "text/split.h"
#include "web/decode_text.h"

namespace tidewell::collect {
namespace {

const std::string kLineBreak = "\r\n";

// Waits after a fetch that got no reply at all before trying again.
constexpr std::chrono::milliseconds kRetryWaits[] = {std::chrono::milliseconds(1000),
                                                     std::chrono::milliseconds(3000)};

// A page above this likeness to the page before is the service repeating itself.
constexpr int kRepeatLikeness = 90;

// Pauses shorter than this are no pause.
constexpr double kShortestPause = 0.0000001;

// The longest wait a reply's Retry-After may ask for.
constexpr std::chrono::seconds kLongestRetryAfter{60};

bool transientStatus(int status) {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// The first "code": value of a comment reply when it is a number; 0 otherwise. The service
// answers a failed request (busy, say) with a code other than 0 and no comments.
long long serviceCode(std::string_view reply) {
    static constexpr std::string_view kMarker = "\"code\":";
    const size_t at = reply.find(kMarker);
    if (at == std::string_view::npos) {
        return 0;
    }
    return NumberAt(reply, at + kMarker.size()).value_or(0);
}

// The work of one call of Run: its work objects and what it has found so far.
class Collection {
  public:
    Collection(SettingsSource& settings, PageFetcher& fetcher, RunObserver& observer,
               StopRequest& stop, const EngineOptions& options, bool preview)
        : settings_(settings),
          fetcher_(fetcher),
          observer_(observer),
          stop_(stop),
          options_(options),
          preview_(preview) {
        brackets_.CreateRegExp();
        similarity_.CreateRegExp();
        result_.preview = preview;
    }

    RunResult Execute();

  private:
    void collectThread(int position, int count, const std::string& address);
    // Where a thread's pages come from: the service (through the fetcher), or the comments an
    // update knows of the thread, served as the service would serve them all.
    enum class Source { Service, Known };
    // Reads the thread's pages in order to its end, appending the kept comments to article
    // (when given); untilKnown: the reading ends after a page with a comment seen before.
    // False when a known page could not be read.
    bool readPages(AddressResult& current, int count, Source source, ArticleText* article,
                   bool untilKnown);
    void removeFormerFiles(const AddressResult& current);
    enum class Outcome { Received, Failed, Stopped };
    // The reply's text, or empty text when the page failed (the address is failed then) or a
    // stop ended the fetch. A reply that may be passing (no reply, a busy status, a comment
    // reply saying it failed) is tried twice more.
    std::string fetchText(const PageRequest& request, AddressResult& address, Outcome& outcome);
    bool wait(std::chrono::milliseconds duration) {
        return options_.wait ? options_.wait(duration) : stop_.WaitFor(duration);
    }
    void keep(AddressResult&& address) {
        if (options_.keepAddresses) {
            result_.addresses.push_back(std::move(address));
        }
    }
    void fail(Failure failure) {
        observer_.Failed(failure);
        result_.failures.push_back(std::move(failure));
    }

    SettingsSource& settings_;
    PageFetcher& fetcher_;
    RunObserver& observer_;
    StopRequest& stop_;
    const EngineOptions& options_;
    const bool preview_;
    pattern::PatternMatcher brackets_;
    CommentRenderer renderer_;
    std::string templateText_;
    pattern::TextSimilarity similarity_;
    std::unique_ptr<ThreadWriter> ownWriter_;
    ThreadWriter* writer_ = nullptr;
    RunResult result_;
};

std::string Collection::fetchText(const PageRequest& request, AddressResult& address,
                                  Outcome& outcome) {
    outcome = Outcome::Stopped;
    const int page = request.page;
    Failure failure;
    failure.position = address.position;
    failure.address = address.address;
    failure.url = request.address;
    failure.page = page;
    for (size_t attempt = 0;; ++attempt) {
        PageReply reply = fetcher_.Fetch(request);
        if (reply.stopped) {
            return {};
        }
        std::chrono::milliseconds retryWait =
            attempt < std::size(kRetryWaits) ? kRetryWaits[attempt] : std::chrono::milliseconds{};
        if (reply.replayed) {
            retryWait = std::chrono::milliseconds{0};
        }
        if (!reply.received) {
            failure.kind = FailureKind::NoReply;
        } else if (reply.status >= 200 && reply.status <= 299) {
            std::string text = web::DecodeReply(reply.body);
            const long long code = page > 0 ? serviceCode(text) : 0;
            if (code == 0) {
                outcome = Outcome::Received;
                return text;
            }
            failure.kind = FailureKind::ServiceError;
            failure.code = static_cast<int>(std::clamp<long long>(code, -1000000, 1000000));
        } else {
            failure.kind = FailureKind::HttpStatus;
            failure.code = reply.status;
            if (!transientStatus(reply.status)) {
                break;
            }
            if (reply.retryAfterSeconds >= 0) {
                retryWait = std::min<std::chrono::milliseconds>(
                    std::chrono::seconds(reply.retryAfterSeconds), kLongestRetryAfter);
            }
        }
        if (stop_.Requested()) {
            return {};
        }
        if (attempt == std::size(kRetryWaits)) {
            break;
        }
        if (retryWait.count() > 0 && !wait(retryWait)) {
            return {};
        }
    }
    outcome = Outcome::Failed;
    if (!address.failed) {
        address.failed = true;
        address.failure = failure;
        fail(std::move(failure));
    }
    return {};
}

void Collection::collectThread(int position, int count, const std::string& address) {
    AddressResult current;
    current.position = position;
    current.address = address;
    observer_.AddressStarted(position, count, address);
    Outcome outcome = Outcome::Received;
    ThreadHistory* const history = options_.history;
    // A thread collected before needs no article page to be found again.
    std::optional<ThreadKey> known =
        history != nullptr && !preview_ ? history->ThreadOf(address) : std::optional<ThreadKey>();
    if (known) {
        current.key = std::move(*known);
        current.updated = true;
    } else {
        current.key = IdentifyThread(address, [&](const std::string& url) {
            return fetchText(PageRequest{url, position, 0}, current, outcome);
        });
    }
    // An address that names no thread gets no comment page and no file.
    if (!current.failed && outcome != Outcome::Stopped &&
        (current.key.channel.empty() || current.key.newsid.empty())) {
        current.failed = true;
        current.failure = {FailureKind::NoThread, 0, position, address, address, 0, {}};
        fail(current.failure);
    }
    if (current.failed || outcome == Outcome::Stopped) {
        current.stopped = outcome == Outcome::Stopped;
        observer_.AddressEnded(current);
        keep(std::move(current));
        return;
    }

    // The thread's text so far, out of memory (a preview keeps none).
    ArticleText article(preview_ ? std::string() : result_.saveDirectory);
    if (current.updated) {
        // The pages read are recorded (and so known); the files come from every comment known.
        readPages(current, count, Source::Service, nullptr, !options_.recheck);
        if (!(current.failed && current.pages == 0) &&
            !readPages(current, count, Source::Known, &article, false)) {
            current.stopped = true;
            stop_.Request();
            observer_.AddressEnded(current);
            keep(std::move(current));
            return;
        }
    } else {
        readPages(current, count, Source::Service, &article, false);
    }

    // A thread that failed before it had a page leaves no file: an empty file would look like
    // a thread without comments.
    if (!preview_ && !(current.failed && current.pages == 0 && article.Empty())) {
        if (options_.share != nullptr) {
            writer_ = &options_.share->WriterFor(
                position, ThreadWriter::BaseName(current.title, current.key));
        }
        if (current.updated) {
            writer_->MayReplace(history->FilesOf(current.key));
        }
        const size_t failuresBefore = writer_->Failures().size();
        current.files = writer_->WriteThreadFiles(
            current.title, article, current.key, settings_.CommentsPerFile(),
            [&](const std::vector<WrittenFile>& planned) {
                return observer_.FilesPlanned(current, planned);
            });
        writer_->MayReplace({});
        if (current.updated && !current.files.empty() &&
            writer_->Failures().size() == failuresBefore) {
            removeFormerFiles(current);
        }
        for (size_t i = failuresBefore; i < writer_->Failures().size(); ++i) {
            Failure failure;
            failure.kind = FailureKind::FileUnwritable;
            failure.position = position;
            failure.address = address;
            failure.path = writer_->Failures()[i];
            fail(std::move(failure));
        }
        observer_.ThreadWritten(current);
    }
    observer_.AddressEnded(current);
    keep(std::move(current));
}

void Collection::removeFormerFiles(const AddressResult& current) {
    // The thread's files are the ones just written: the files earlier runs wrote for it that
    // these did not replace (fewer files than before, or a "(2)" of a second full run) go.
    std::set<std::string> kept;
    for (const WrittenFile& file : current.files) {
        kept.insert(file.path);
    }
    for (const std::string& path : options_.history->FilesOf(current.key)) {
        std::error_code ec;
        if (kept.count(path) == 0) {
            std::filesystem::remove(platform::fsPath(path), ec);
        }
    }
}

bool Collection::readPages(AddressResult& current, int count, Source source, ArticleText* article,
                           bool untilKnown) {
    const bool service = source == Source::Service;
    const int position = current.position;
    ThreadHistory* const history = options_.history;
    int page = 0;
    std::string previous;
    bool repeated = false;
    bool limited = false;
    bool caughtUp = false;
    long long total = 0;
    std::string pageText;
    std::string title;
    int records = 0;
    do {
        ++page;
        const int limit = settings_.PageLimit();
        if (limit >= 1 && page > limit) {
            limited = true;
            break;
        }
        if (service && stop_.Requested()) {
            current.stopped = true;
            break;
        }
        std::string reply;
        if (service) {
            Outcome outcome = Outcome::Received;
            reply =
                fetchText(PageRequest{CommentPageAddress(current.key, page, options_.commentHost),
                                      position, page},
                          current, outcome);
            if (outcome == Outcome::Received) {
                ++current.pages;
            } else if (outcome == Outcome::Stopped) {
                current.stopped = true;
                break;
            } else {
                break;
            }
        } else {
            std::optional<std::string> knownPage = history->KnownPage(current.key, page);
            if (!knownPage) {
                return false;
            }
            reply = std::move(*knownPage);
        }
        if (page == 1) {
            total = std::max(0LL, ReplyTotal(reply));
        }
        if (title.empty()) {
            title = ReplyTitle(reply);
            if (service && current.title.empty()) {
                current.title = title;
            }
            if (options_.share != nullptr && !title.empty() && (service || current.title.empty())) {
                options_.share->Named(position, ThreadWriter::BaseName(title, current.key));
            }
        }

        PageEvent event;
        event.position = position;
        event.count = count;
        event.page = page;
        event.total = total;
        event.pages = PagesForTotal(total);
        if (limit >= 1) {
            event.pages = std::min(event.pages, limit);
        }
        pageText.clear();
        int cursor = 0;
        std::string cleaned;
        for (std::string record = NextCommentRecord(reply, cursor); !record.empty();
             record = NextCommentRecord(reply, cursor)) {
            ++event.records;
            const CommentRecord comment = ParseCommentRecord(record);
            if (service && current.updated) {
                if (history->Known(current.key, CommentKey(record, comment))) {
                    caughtUp = untilKnown;
                } else {
                    ++current.fresh;
                }
            }
            if (FilterComment(comment, brackets_, settings_.CommentLength(), cleaned)) {
                ++event.kept;
                settings_.ReadTemplate(templateText_);
                renderer_.AppendTo(pageText, comment, cleaned, templateText_);
                pageText += kLineBreak;
            }
        }
        records = event.records;
        if (service) {
            event.title = current.title;
            current.records += event.records;
            current.kept += event.kept;
            observer_.PageReceived(event);
        }

        if (!pageText.empty()) {
            pageText = text::RemoveDuplicateLinesAndDecodeEntities(pageText, kLineBreak);
            if (service) {
                observer_.PageText(pageText);
            }
            if (preview_) {
                observer_.PreviewPage(pageText, current.title);
                stop_.Request();
                break;
            }
            if (!previous.empty() &&
                similarity_.MoreAlikeThan(pageText, previous, kRepeatLikeness)) {
                repeated = true;
                break;
            }
            previous = pageText;
            if (article != nullptr) {
                if (!article->Empty() && !article->EndsWithLineBreak()) {
                    article->Append(kLineBreak);
                }
                article->Append(pageText);
            }
        }

        const double delay = settings_.PageDelaySeconds();
        if (service && delay > kShortestPause && !stop_.Requested()) {
            wait(std::chrono::milliseconds(static_cast<long long>(delay * 1000)));
        }
    } while (!repeated && !pageText.empty() && !caughtUp);

    if (!service) {
        // The title the files are named by is the one the thread's pages give now.
        if (!title.empty()) {
            current.title = title;
        }
        return true;
    }
    current.complete = !preview_ && !limited && !caughtUp && !current.stopped && !current.failed &&
                       (repeated || records == 0);
    return true;
}

RunResult Collection::Execute() {
    std::optional<TextList> typed;
    ListSource* list = options_.list;
    if (list == nullptr) {
        list = &typed.emplace(settings_.AddressList());
    }
    const int count = list->Count();
    if (count == 0) {
        return std::move(result_);
    }
    result_.saveDirectory = SaveDirectory(settings_.SaveDirectory(), options_.defaultSaveFolder);
    observer_.RunStarted(count, result_.saveDirectory);
    CreateFolderChain(result_.saveDirectory);
    result_.failures.SpillInto(result_.saveDirectory);
    result_.left.SpillInto(result_.saveDirectory);
    result_.addresses.SpillInto(result_.saveDirectory);
    if (options_.share == nullptr) {
        ownWriter_ = std::make_unique<ThreadWriter>(result_.saveDirectory, options_.utf8Output,
                                                    options_.ownFiles);
        writer_ = ownWriter_.get();
        for (const std::string& path : options_.finishedFiles) {
            writer_->Claim(path);
        }
    }
    brackets_.SetPattern(kBracketCodePattern);

    const std::unique_ptr<ListReader> reader = list->Read();
    std::string member;
    for (int position = 1; position <= count; ++position) {
        if (!reader->Next(member)) {
            member.clear();
        }
        if (options_.share != nullptr && !options_.share->Take(position)) {
            continue;
        }
        struct Release {
            ListShare* share;
            int position;
            ~Release() {
                if (share != nullptr) {
                    share->Done(position);
                }
            }
        } release{options_.share, position};
        const std::string address = text::TrimBlanks(member);
        if (!stop_.Requested()) {
            observer_.Progress(position, count);
        }
        if (stop_.Requested()) {
            // A thread an earlier part of a resumed run finished is not left out.
            if (!address.empty() && options_.finishedPositions.count(position) == 0) {
                result_.left.push_back({position, address});
            }
            continue;
        }
        if (address.empty() || options_.finishedPositions.count(position) != 0) {
            continue;
        }
        collectThread(position, count, address);
    }
    result_.stopped = stop_.Requested() && !preview_;
    observer_.RunEnded(result_);
    return std::move(result_);
}

}  // namespace

CollectionEngine::CollectionEngine(SettingsSource& settings, PageFetcher& fetcher,
                                   RunObserver& observer, StopRequest& stop, EngineOptions options)
    : settings_(settings),
      fetcher_(fetcher),
      observer_(observer),
      stop_(stop),
      options_(std::move(options)) {}

RunResult CollectionEngine::Run(bool preview) {
    Collection collection(settings_, fetcher_, observer_, stop_, options_, preview);
    return collection.Execute();
}

}  // namespace tidewell::collect
