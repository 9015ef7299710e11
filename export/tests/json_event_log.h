#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "export/json_events.h"

namespace tidewell::exporting::testing {

// Every event a JSON reader hands out, as text: what the quick reader and nlohmann's parser
// are compared by.
class JsonEventLog : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::vector<std::string> events;

    bool null() override { return add("null"); }
    bool boolean(bool value) override { return add(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override {
        return add("int " + std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return add("unsigned " + std::to_string(value));
    }
    bool number_float(number_float_t, const string_t& text) override {
        return add("float " + text);
    }
    bool string(string_t& value) override { return add("string " + value); }
    bool binary(binary_t&) override { return add("binary"); }
    bool start_object(std::size_t) override { return add("{"); }
    bool key(string_t& key) override { return add("key " + key); }
    bool end_object() override { return add("}"); }
    bool start_array(std::size_t) override { return add("["); }
    bool end_array() override { return add("]"); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool add(std::string event) {
        events.push_back(std::move(event));
        return true;
    }
};

// nlohmann's reading of the text as the export asks for it (strict, comments allowed).
inline bool NlohmannEvents(std::string_view text, JsonEventLog& log) {
    return nlohmann::json::sax_parse(text.begin(), text.end(), &log,
                                     nlohmann::json::input_format_t::json, true, true);
}

}  // namespace tidewell::exporting::testing
