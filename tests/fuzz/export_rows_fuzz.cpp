// One reply read into export rows: any bytes give records whose every text is UTF-8, whose
// values marked as JSON are JSON, and whose columns, CSV fields and JSON Lines hold them whole.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "export/export_rows.h"
#include "export/export_writers.h"
#include "platform/encoding.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using tidewell::exporting::ExportRow;
using tidewell::exporting::ReplyReading;
using tidewell::exporting::ReplyRecord;
using tidewell::platform::isValidUtf8;

// What a reader of the CSV field would get back.
std::string csvRoundTrip(std::string_view field) {
    // This reverses quoting: a field that AppendCsvField leaves unquoted comes back unchanged, and
    // a quoted one loses its outer quotes and has each doubled quote collapsed, so "a""b" gives
    // a"b.
    std::string out;
    tidewell::exporting::AppendCsvField(out, field);
    if (out.empty() || out.front() != '"') {
        return out;
    }
    std::string back;
    // The loop stops before the closing quote, and the extra step after a quote drops the second
    // quote of each doubled pair.
    for (size_t i = 1; i + 1 < out.size(); ++i) {
        back += out[i];
        if (out[i] == '"') {
            ++i;
        }
    }
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const ReplyReading reading = tidewell::exporting::ReadCommentReply(body);
    FUZZ_CHECK(isValidUtf8(reading.title));
    for (const ReplyRecord& record : reading.records) {
        // Every record has a non-empty identity, whatever the bytes held.
        FUZZ_CHECK(!record.identity.empty());
        for (const auto& field : record.fields) {
            FUZZ_CHECK(isValidUtf8(field.key));
            FUZZ_CHECK(isValidUtf8(field.value));
            // A field can be marked as JSON only when the whole reply was read as JSON, and its
            // value must then parse on its own.
            if (field.json) {
                FUZZ_CHECK(reading.json);
                FUZZ_CHECK(nlohmann::json::accept(field.value));
            }
            // Reading the CSV field back must give the value unchanged, whatever quotes, commas or
            // line breaks it holds.
            FUZZ_CHECK(csvRoundTrip(field.value) == field.value);
        }
        FUZZ_CHECK(!record.screenName || isValidUtf8(*record.screenName));
        FUZZ_CHECK(!record.userId || isValidUtf8(*record.userId));

        ExportRow row;
        row.title = reading.title;
        row.record = &record;
        // Markers are set only for replies that were not read as JSON.
        row.markers = !reading.json;
        tidewell::exporting::RowColumns columns;
        columns.Fill(row);
        // The JSON Lines object is built by hand: names are always JSON strings, JSON columns go
        // in raw, and the other columns are quoted as JSON strings.
        std::string line = "{";
        for (const auto& c : columns.List()) {
            line += (line.size() > 1 ? "," : "") + nlohmann::json(std::string(c.name)).dump() +
                    ":" +
                    (c.json ? std::string(c.value) : nlohmann::json(std::string(c.value)).dump());
        }
        line += "}";
        // With exceptions off, invalid text parses to a discarded value, which fails the object
        // check below.
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        FUZZ_CHECK(parsed.is_object());
        // Repeated names would collapse into one key, so an equal count shows that every column
        // name is different.
        FUZZ_CHECK(parsed.size() == columns.List().size());
    }
    return 0;
}
