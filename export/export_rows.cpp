#include "export/export_rows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "collect/comment_identity.h"
#include "collect/comment_service.h"
#include "export/detail/json_text.h"
#include "export/export_writers.h"
#include "export/json_events.h"
#include "platform/encoding.h"
#include "web/decode_text.h"

namespace tidewell::exporting {

using archive::AddressRecord;
using archive::Archive;
using archive::Error;
using archive::ErrorKind;
using archive::Millis;
using archive::ReplyCursor;
using archive::Result;
using archive::RunId;
using archive::RunRecord;
using archive::Status;
using archive::StoredReply;

namespace {

bool sameAsciiLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The JSON value of a reply: without "var NAME =" before it and ";" after it, with the raw
// control characters inside its strings escaped. The service writes a script, and a script's
// strings may hold a raw tab; JSON's may not, and one tab must not cost the whole reply.
// A view into text where nothing inside had to change (most replies), else into rewritten.
std::string_view jsonOfReply(std::string_view text, std::string& rewritten) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (isBlank(text.back()) || text.back() == ';')) {
        text.remove_suffix(1);
    }
    if (text.starts_with("var") && text.size() > 3 && isBlank(text[3])) {
        size_t i = 3;
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                                   text[i] == '_' || text[i] == '$')) {
            ++i;
        }
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        if (i < text.size() && text[i] == '=') {
            text.remove_prefix(i + 1);
        }
    }

    // Only what must change is rewritten; the spans between are copied whole.
    std::string& out = rewritten;
    out.clear();
    bool changed = false;
    size_t copied = 0;
    auto replace = [&](size_t at, size_t length, std::string_view with) {
        if (!changed) {
            out.reserve(text.size() + 16);
            changed = true;
        }
        out.append(text.substr(copied, at - copied));
        out.append(with);
        copied = at + length;
    };
    static constexpr char kHex[] = "0123456789abcdef";
    int depth = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                } else if (static_cast<unsigned char>(text[i]) < 0x20) {
                    const char escape[] = {
                        '\\', 'u', '0', '0', kHex[text[i] >> 4], kHex[text[i] & 15]};
                    replace(i, 1, std::string_view(escape, sizeof escape));
                }
                // The bytes after it eight at a time where none needs a look.
                while (n - i > 8 && detail::EscapeFree(text.data() + i + 1)) {
                    i += 8;
                }
            }
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            i = std::min(text.find('\n', i), n);
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ';' && depth == 0) {
            // The end of the statement; padding after it may follow as a comment.
            replace(i, 1, " ");
        }
    }
    if (!changed) {
        return text;
    }
    out.append(text.substr(std::min(copied, n)));
    return out;
}

std::string_view queryOf(std::string_view address) {
    const size_t mark = address.find('?');
    if (mark == std::string_view::npos) {
        return {};
    }
    std::string_view query = address.substr(mark + 1);
    return query.substr(0, std::min(query.find('#'), query.size()));
}

// Collects the records of a reply from the parser's events. Records are the objects listed in
// an array under "cmntlist" (any letter case); their values are taken whole, nested ones as
// compact JSON text.
class RecordCollector : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit RecordCollector(ReplyReading& reading) : reading_(reading) {}

    bool null() override { return scalar("null"); }
    bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
    bool number_float(number_float_t, const string_t& text) override { return scalar(text); }
    bool string(string_t& value) override {
        if (atRecord()) {
            // Copied, not moved: the parser's buffer keeps its room for the next value.
            setField(std::string(value), false);
        } else if (nested()) {
            beforeNestedValue();
            detail::AppendJsonString(raw_, value);
        } else if (!titleSeen_ && !frames_.empty() && frames_.back().object &&
                   sameAsciiLetters(frames_.back().key, "title")) {
            titleSeen_ = true;
            reading_.title = value;
        }
        return true;
    }
    bool binary(binary_t&) override { return true; }

    bool start_object(std::size_t) override {
        if (atRecord()) {
            raw_ = "{";
        } else if (nested()) {
            beforeNestedValue();
            raw_ += '{';
        } else if (!frames_.empty() && frames_.back().records) {
            record_ = ReplyRecord();
            fieldAt_.clear();
            recordFrame_ = static_cast<int>(frames_.size());
        }
        frames_.push_back(Frame{true, false, true, {}});
        return true;
    }
    bool key(string_t& key) override {
        if (nested()) {
            Frame& top = frames_.back();
            if (!top.first) {
                raw_ += ',';
            }
            top.first = false;
            detail::AppendJsonString(raw_, key);
            raw_ += ':';
        } else {
            frames_.back().key = key;
        }
        return true;
    }
    bool end_object() override { return endContainer('}'); }

    bool start_array(std::size_t) override {
        bool records = false;
        if (atRecord()) {
            raw_ = "[";
        } else if (nested()) {
            beforeNestedValue();
            raw_ += '[';
        } else {
            records = !frames_.empty() && frames_.back().object &&
                      sameAsciiLetters(frames_.back().key, "cmntlist");
        }
        frames_.push_back(Frame{false, records, true, {}});
        return true;
    }
    bool end_array() override { return endContainer(']'); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    struct Frame {
        bool object = false;
        bool records = false;  // the array of comment records
        bool first = true;     // no member written yet (inside a record's nested value)
        std::string key;       // the key of the value being read (objects)
    };

    // The top frame is a record: a value read now is one of its fields.
    bool atRecord() const {
        return recordFrame_ >= 0 && static_cast<int>(frames_.size()) == recordFrame_ + 1;
    }
    // Inside a nested value of a record field.
    bool nested() const {
        return recordFrame_ >= 0 && static_cast<int>(frames_.size()) > recordFrame_ + 1;
    }

    void beforeNestedValue() {
        Frame& top = frames_.back();
        if (!top.object) {
            if (!top.first) {
                raw_ += ',';
            }
            top.first = false;
        }
    }

    bool scalar(const std::string& text) {
        if (atRecord()) {
            setField(text, true);
        } else if (nested()) {
            beforeNestedValue();
            raw_ += text;
        }
        return true;
    }

    bool endContainer(char close) {
        if (nested()) {
            raw_ += close;
            frames_.pop_back();
            if (atRecord()) {
                setField(std::move(raw_), true);
                raw_.clear();
            }
            return true;
        }
        if (atRecord()) {
            finishRecord();
            recordFrame_ = -1;
        }
        frames_.pop_back();
        return true;
    }

    void setField(std::string value, bool json) {
        const std::string& key = frames_[static_cast<size_t>(recordFrame_)].key;
        std::vector<RecordField>& fields = record_.fields;
        // A record's few keys are searched; past a few dozen, an index takes over: a record may
        // have a hundred thousand keys.
        if (fieldAt_.empty() && fields.size() < kSearchedFields) {
            for (RecordField& f : fields) {
                if (f.key == key) {
                    f.value = std::move(value);
                    f.json = json;
                    return;
                }
            }
            if (fields.empty()) {
                fields.reserve(fieldsBefore_);
            }
            fields.push_back(RecordField{key, std::move(value), json});
            return;
        }
        if (fieldAt_.empty()) {
            for (size_t i = 0; i < fields.size(); ++i) {
                fieldAt_.emplace(fields[i].key, i);
            }
        }
        const auto [at, added] = fieldAt_.try_emplace(key, record_.fields.size());
        if (added) {
            record_.fields.push_back(RecordField{key, std::move(value), json});
        } else {
            record_.fields[at->second].value = std::move(value);
            record_.fields[at->second].json = json;
        }
    }

    void finishRecord() {
        std::string identity;
        for (const RecordField& f : record_.fields) {
            if (sameAsciiLetters(f.key, "mid") && !f.value.empty()) {
                identity = "m" + f.value;
            } else if (sameAsciiLetters(f.key, "config") && !f.json) {
                if (auto name = collect::PairValue(f.value, "wb_screen_name")) {
                    record_.screenName = std::string(*name);
                }
                if (auto id = collect::PairValue(f.value, "wb_user_id")) {
                    record_.userId = std::string(*id);
                }
            }
        }
        if (identity.empty()) {
            identity = "r";
            for (const RecordField& f : record_.fields) {
                identity += std::to_string(f.key.size()) + ':' + f.key + (f.json ? 'j' : 's') +
                            std::to_string(f.value.size()) + ':' + f.value;
            }
        }
        record_.identity = std::move(identity);
        fieldsBefore_ = record_.fields.size();
        reading_.records.push_back(std::move(record_));
        record_ = ReplyRecord();
        fieldAt_.clear();
    }

    ReplyReading& reading_;
    std::vector<Frame> frames_;
    int recordFrame_ = -1;
    ReplyRecord record_;
    static constexpr size_t kSearchedFields = 32;
    // Where each key stands, once a record has more keys than are searched.
    std::unordered_map<std::string, size_t> fieldAt_;
    // How many fields the record before had: room for as many is made at once.
    size_t fieldsBefore_ = 0;
    std::string raw_;
    bool titleSeen_ = false;
};

ReplyReading readWithMarkers(const std::string& local) {
    ReplyReading reading;
    reading.title = platform::utf8FromLocal(collect::ReplyTitle(local));
    int position = 0;
    for (std::string record = collect::NextCommentRecord(local, position); !record.empty();
         record = collect::NextCommentRecord(local, position)) {
        const collect::CommentRecord c = collect::ParseCommentRecord(record);
        ReplyRecord out;
        for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"ip", &c.ip},
                                         {"area", &c.area},
                                         {"content", &c.content},
                                         {"time", &c.time},
                                         {"nick", &c.nick},
                                         {"uid", &c.uid}}) {
            out.fields.push_back(RecordField{key, platform::utf8FromLocal(*value), false});
        }
        out.identity = "t" + record;
        reading.records.push_back(std::move(out));
    }
    return reading;
}

// A reply's text as received (local encoding) read into records: as JSON where it is JSON,
// else with the collector's markers.
ReplyReading readLocalReply(const std::string& local) {
    const std::string utf8 = platform::utf8FromLocal(local);
    std::string rewritten;
    const std::string_view json = jsonOfReply(utf8, rewritten);
    {
        ReplyReading reading;
        RecordCollector collector(reading);
        // The converter's output is well-formed UTF-8, and jsonOfReply adds only ASCII.
        if (ReadJsonEvents(json, collector, true)) {
            reading.json = true;
            return reading;
        }
    }
    // What the quick reader leaves (comments in the text, numbers at the edge of their range,
    // errors) is read again by the full parser.
    ReplyReading reading;
    RecordCollector collector(reading);
    if (nlohmann::json::sax_parse(json.begin(), json.end(), &collector,
                                  nlohmann::json::input_format_t::json, true, true)) {
        reading.json = true;
        return reading;
    }
    return readWithMarkers(local);
}

// Record identities seen in a run, kept as 128-bit hashes in an open-addressed table: a
// million comments take 32 MiB, not the hundreds a set of strings would.
class SeenRecords {
  public:
    struct Key {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        bool operator==(const Key&) const = default;
    };

    static Key KeyOf(std::string_view bytes) {
        std::uint64_t fnv = 14695981039346656037ULL;
        for (char c : bytes) {
            fnv = (fnv ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        // The empty key marks a free slot.
        return Key{std::hash<std::string_view>()(bytes) | 1, fnv};
    }

    bool Contains(const Key& key) const {
        if (slots_.empty()) {
            return false;
        }
        for (size_t i = key.a & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == key) {
                return true;
            }
            if (slots_[i].a == 0) {
                return false;
            }
        }
    }

    void Insert(const Key& key) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        if (place(slots_, key)) {
            ++count_;
        }
    }

    void Clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        count_ = 0;
    }

  private:
    static bool place(std::vector<Key>& slots, const Key& key) {
        for (size_t i = key.a & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
            if (slots[i] == key) {
                return false;
            }
            if (slots[i].a == 0) {
                slots[i] = key;
                return true;
            }
        }
    }

    void grow() {
        std::vector<Key> bigger(std::max<size_t>(1024, slots_.size() * 2));
        for (const Key& key : slots_) {
            if (key.a != 0) {
                place(bigger, key);
            }
        }
        slots_ = std::move(bigger);
    }

    std::vector<Key> slots_;
    size_t count_ = 0;
};

struct ThreadOfRun {
    std::string address;
    std::string title;  // the archive's title, then the first one a reply gives
    bool titleFromReply = false;
};

// One stored reply on its way to becoming rows.
struct ReadJob {
    // The reply as the cursor gave it, its body still packed (unpacked by the reader), and the
    // same without the body; or what is wrong with it.
    archive::PackedReply packed;
    StoredReply stored;
    std::optional<Error> problem;
    std::optional<int> page;
    std::string channel;
    std::string newsid;
    // A comment page of a chosen thread: its records are read.
    bool wanted = false;
    ReplyReading reading;
    // The comment index's key of each record, as the collector cuts them out.
    std::vector<std::string> commentKeys;
    // The thread in local text.
    collect::ThreadKey threadKey;
    bool done = false;
};

// The work of a reader thread on one reply: its body unpacked, its records, their keys, its
// thread in local text and the decoded content.
void readJob(ReadJob& job) {
    Result<StoredReply> unpacked = archive::UnpackReply(std::move(job.packed));
    if (!unpacked) {
        job.problem = unpacked.error();
        return;
    }
    const std::string text = web::DecodeReply(unpacked->reply.body);
    std::string().swap(unpacked->reply.body);
    job.reading = readLocalReply(text);
    int cursor = 0;
    for (std::string record = collect::NextCommentRecord(text, cursor); !record.empty();
         record = collect::NextCommentRecord(text, cursor)) {
        job.commentKeys.push_back(collect::CommentKey(record));
    }
    job.threadKey = {platform::localFromUtf8(job.channel), platform::localFromUtf8(job.newsid)};
    for (ReplyRecord& record : job.reading.records) {
        for (const RecordField& f : record.fields) {
            if (sameAsciiLetters(f.key, "content")) {
                if (!f.json && f.value.find('&') != std::string::npos) {
                    record.contentText = DecodedText(f.value);
                }
                break;
            }
        }
    }
}

// Replies read far enough ahead to keep the reading threads busy, few enough to hold little.
constexpr size_t kRepliesAhead = 32;
// Each side wakes the other for this many replies at a time, not for every one: a thread put to
// sleep and woken costs more than a reply's rows.
constexpr size_t kWakeBatch = 8;

// Threads that read replies into records while the caller goes on with the archive and the
// output; most of an export's work is decoding and parsing the replies.
class ReplyReaders {
  public:
    ReplyReaders() {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned count = std::clamp(cores > 1 ? cores - 1 : 1U, 1U, 8U);
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] { work(); });
        }
    }
    ~ReplyReaders() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    ReplyReaders(const ReplyReaders&) = delete;
    ReplyReaders& operator=(const ReplyReaders&) = delete;

    void Submit(std::shared_ptr<ReadJob> job) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(job));
            wake = idle_ > 0 && queue_.size() >= kWakeBatch;
        }
        if (wake) {
            queued_.notify_one();
        }
    }
    // Returns once the job is read; having waited, once a batch more is read as well (or
    // nothing else is queued).
    void Wait(const ReadJob& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (job.done) {
            return;
        }
        waitedFor_ = &job;
        readSinceWait_ = 0;
        if (idle_ > 0) {
            queued_.notify_all();
        }
        finished_.wait(lock, [&] { return waitOver(); });
        waitedFor_ = nullptr;
    }

  private:
    bool waitOver() const {
        return waitedFor_->done && (queue_.empty() || readSinceWait_ >= kWakeBatch);
    }

    void work() {
        for (;;) {
            std::shared_ptr<ReadJob> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++idle_;
                queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                --idle_;
                if (queue_.empty()) {
                    return;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            readJob(*job);
            bool wake = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job->done = true;
                ++readSinceWait_;
                wake = waitedFor_ != nullptr && waitOver();
            }
            if (wake) {
                finished_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<ReadJob>> queue_;
    bool stopping_ = false;
    // Readers waiting for work.
    size_t idle_ = 0;
    // The job the caller waits for, and how many were read since it began to wait.
    const ReadJob* waitedFor_ = nullptr;
    size_t readSinceWait_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace

ReplyReading ReadCommentReply(std::string_view body) {
    return readLocalReply(web::DecodeReply(body));
}

std::optional<int> CommentPageNumber(std::string_view address) {
    const size_t scheme = address.find("://");
    const size_t pathStart = address.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (pathStart == std::string_view::npos ||
        !address.substr(pathStart).starts_with("/page/info?")) {
        return std::nullopt;
    }
    const std::optional<std::string_view> page = collect::PairValue(queryOf(address), "page");
    if (!page || page->empty() || page->size() > 9 ||
        page->find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoi(std::string(*page));
}

namespace {

struct LocalParts {
    std::tm local{};
    int millis = 0;
};

// Seconds and milliseconds apart without a round trip through nanoseconds (which end in 2262)
// and without overflow at either end of the range.
LocalParts localParts(Millis millis) {
    LocalParts parts;
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    int rest = static_cast<int>(millis % 1000);
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    parts.millis = rest;
    if (localtime_r(&seconds, &parts.local) == nullptr) {
        gmtime_r(&seconds, &parts.local);
    }
    return parts;
}

// ISO 8601 years: four digits at least, a minus sign before year 0.
std::string yearText(const std::tm& local) {
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    char text[32];
    std::snprintf(text, sizeof text, year < 0 ? "-%04lld" : "%04lld", year < 0 ? -year : year);
    return text;
}

}  // namespace

std::string IsoLocalTime(Millis millis) {
    const LocalParts parts = localParts(millis);
    const std::tm& local = parts.local;
    char text[80];
    const long offset = local.tm_gmtoff / 60;
    std::snprintf(text, sizeof text, "-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  parts.millis, offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                  (offset < 0 ? -offset : offset) % 60);
    return yearText(local) + text;
}

std::string LocalDateTime(Millis millis) {
    const std::tm& local = localParts(millis).local;
    char text[40];
    std::snprintf(text, sizeof text, "-%02d-%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return yearText(local) + text;
}

namespace {

// The few times an export prints again and again (a reply's time is most of its comments'
// first and last sighting), each formatted once.
class TimeTexts {
  public:
    const std::string& Of(Millis millis) {
        for (const Entry& e : entries_) {
            if (e.filled && e.millis == millis) {
                return e.text;
            }
        }
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        e = Entry{millis, IsoLocalTime(millis), true};
        return e.text;
    }

  private:
    struct Entry {
        Millis millis = 0;
        std::string text;
        bool filled = false;
    };
    std::array<Entry, 8> entries_;
    size_t next_ = 0;
};

}  // namespace

Status ExportRecords(Archive& archive, const ExportSelection& selection, RowSink& sink,
                     const ExportProgress& progress) {
    // One state of the archive throughout, read under one lock (not a lock a lookup): a run
    // that goes on meanwhile adds nothing to the export.
    Result<Archive::ReadHold> held = archive.HoldReads();
    if (!held) {
        return held.error();
    }
    std::vector<RunId> runs = selection.runs;
    const bool everyRun = selection.latestOnly;
    if (runs.empty()) {
        Result<std::vector<RunRecord>> all = archive.Runs();
        if (!all) {
            return all.error();
        }
        for (const RunRecord& run : *all) {
            runs.push_back(run.id);
        }
    }
    std::map<std::pair<RunId, int>, ThreadOfRun> threads;
    for (RunId run : runs) {
        Result<std::vector<AddressRecord>> addresses = archive.Addresses(run);
        if (!addresses) {
            return addresses.error();
        }
        for (const AddressRecord& a : *addresses) {
            threads[{run, a.position}] = ThreadOfRun{platform::utf8FromLocal(a.address),
                                                     platform::utf8FromLocal(a.title), false};
        }
    }

    // With an index of every reply, a record in the reply its comment was last seen in can
    // come again in no later reply, and need not be kept against repeats: memory stays small
    // however many comments a run holds.
    Result<bool> indexCurrent = archive.IndexCurrent();
    if (!indexCurrent) {
        return indexCurrent.error();
    }
    // The comments a search finds, by thread and comment key (local text).
    std::map<std::pair<std::string, std::string>, std::set<std::string>> hits;
    const std::set<std::string> noHits;
    if (!selection.search.empty()) {
        Result<archive::CommentHits> found = archive.SearchComments(
            selection.search, std::nullopt, std::numeric_limits<std::int32_t>::max());
        if (!found) {
            return found.error();
        }
        for (const archive::CommentText& c : found->hits) {
            hits[{c.thread.channel, c.thread.newsid}].insert(c.comment.key);
        }
    }

    Result<ReplyCursor> cursor = archive.Replies(runs);
    if (!cursor) {
        return cursor.error();
    }
    ReplyReaders readers;
    std::deque<std::shared_ptr<ReadJob>> pending;
    bool cursorEnded = false;
    SeenRecords seen;
    std::vector<SeenRecords::Key> fresh;
    std::string keyBytes;
    RunId currentRun = 0;
    // The comment index's rows of the reply's records.
    std::vector<std::optional<archive::IndexedComment>> indexed;
    std::int64_t replies = 0;
    std::int64_t rows = 0;
    TimeTexts times;
    for (;;) {
        // The archive is read on this thread; the replies ahead are read into records on the
        // others meanwhile, and taken back in order.
        while (!cursorEnded && pending.size() < kRepliesAhead) {
            // Bodies are unpacked by the readers.
            Result<std::optional<archive::PackedReply>> next = cursor->NextPacked();
            if (!next) {
                return next.error();
            }
            if (!next->has_value()) {
                cursorEnded = true;
                break;
            }
            auto job = std::make_shared<ReadJob>();
            job->packed = std::move(**next);
            job->stored = job->packed.stored;
            const StoredReply& stored = job->stored;
            job->page = CommentPageNumber(stored.address);
            if (job->page && stored.reply.received && stored.reply.status >= 200 &&
                stored.reply.status <= 299) {
                const std::string_view query = queryOf(stored.address);
                job->newsid =
                    platform::utf8FromLocal(collect::PairValue(query, "newsid").value_or(""));
                job->channel =
                    platform::utf8FromLocal(collect::PairValue(query, "channel").value_or(""));
                job->wanted = selection.newsids.empty() ||
                              std::find(selection.newsids.begin(), selection.newsids.end(),
                                        job->newsid) != selection.newsids.end();
            }
            if (job->wanted) {
                readers.Submit(job);
            } else if (Result<StoredReply> unpacked = archive::UnpackReply(std::move(job->packed));
                       !unpacked) {
                // Only checked: no row comes of it.
                return unpacked.error();
            }
            pending.push_back(std::move(job));
        }
        if (pending.empty()) {
            break;
        }
        const std::shared_ptr<ReadJob> job = std::move(pending.front());
        pending.pop_front();
        const StoredReply& stored = job->stored;
        ++replies;
        if (stored.run != currentRun) {
            seen.Clear();
            currentRun = stored.run;
        }
        if (job->wanted) {
            readers.Wait(*job);
            if (job->problem) {
                return *job->problem;
            }
            const ReplyReading& reading = job->reading;
            sink.PageRead(stored.run, stored.position, *job->page);
            ThreadOfRun& thread = threads[{stored.run, stored.position}];
            if (!thread.titleFromReply && !reading.title.empty()) {
                thread.title = reading.title;
                thread.titleFromReply = true;
            }
            ExportRow row;
            row.run = stored.run;
            row.listPosition = stored.position;
            row.address = thread.address;
            row.channel = job->channel;
            row.newsid = job->newsid;
            row.title = thread.title;
            row.page = *job->page;
            row.fetchedAt = times.Of(stored.fetchedAt);
            row.markers = !reading.json;
            fresh.clear();
            const bool keyed = job->commentKeys.size() == reading.records.size();
            const collect::ThreadKey& threadKey = job->threadKey;
            // The index is read a reply at a time: memory stays the same whatever the thread.
            indexed.clear();
            if (keyed) {
                if (Result<std::vector<std::optional<archive::IndexedComment>>> found =
                        archive.CommentsByKey(threadKey, job->commentKeys)) {
                    indexed = std::move(*found);
                }
            }
            // The thread's comments the search found, looked up once a reply.
            const std::set<std::string>* threadHits = &noHits;
            if (const auto found = hits.find({threadKey.channel, threadKey.newsid});
                found != hits.end()) {
                threadHits = &found->second;
            }
            for (size_t i = 0; i < reading.records.size(); ++i) {
                const ReplyRecord& record = reading.records[i];
                if (!selection.search.empty() &&
                    (!keyed || threadHits->count(job->commentKeys[i]) == 0)) {
                    continue;
                }
                bool lastSighting = false;
                if (i < indexed.size() && indexed[i]) {
                    const archive::IndexedComment& c = *indexed[i];
                    lastSighting = *indexCurrent && c.lastReply == stored.id;
                    // Over every run, one row a comment: in the run that saw it last.
                    if (everyRun && c.lastRun != stored.run) {
                        continue;
                    }
                    row.firstSeen = times.Of(c.firstSeen);
                    row.lastSeen = times.Of(c.lastSeen);
                    if (c.goneSince) {
                        row.goneSince = times.Of(*c.goneSince);
                    } else {
                        row.goneSince.clear();
                    }
                } else {
                    row.firstSeen.clear();
                    row.lastSeen.clear();
                    row.goneSince.clear();
                }
                keyBytes.assign(row.channel);
                keyBytes += '\0';
                keyBytes += row.newsid;
                keyBytes += '\0';
                keyBytes += record.identity;
                const SeenRecords::Key key = SeenRecords::KeyOf(keyBytes);
                if (seen.Contains(key)) {
                    continue;
                }
                if (!lastSighting) {
                    fresh.push_back(key);
                }
                row.position = static_cast<int>(i) + 1;
                row.record = &record;
                if (!sink.Add(row)) {
                    return Error{ErrorKind::WriteFailed, "the export could not be written"};
                }
                ++rows;
            }
            // Repeats within one reply stay: only a later reply repeats a page.
            for (const SeenRecords::Key& key : fresh) {
                seen.Insert(key);
            }
        }
        if (progress) {
            progress(replies, rows);
        }
    }
    return {};
}

}  // namespace tidewell::exporting
