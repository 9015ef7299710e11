#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tidewell::exporting {

// Reads strict JSON text (UTF-8) and hands its events to the handler exactly as
// nlohmann::json::sax_parse would, several times faster: strings are scanned in spans, not a
// byte at a time. It takes only what it can read without doubt: comments, a byte order mark,
// nesting deeper than 512, a number at the edge of its range or any error make it stop and
// return false, and the caller then reads the text with nlohmann's parser from the start
// (events already handed out are the caller's to discard).
// validUtf8: the caller knows the text to be well-formed UTF-8 (it made it so), and its
// strings are not checked again.
bool ReadJsonEvents(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler,
                    bool validUtf8 = false);

}  // namespace tidewell::exporting
