// The export's quick JSON reader against nlohmann's parser: whatever bytes it takes, nlohmann
// takes too and hands out the very same events.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "export/json_events.h"
#include "export/tests/json_event_log.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tidewell::exporting::testing::JsonEventLog quick;
    if (!tidewell::exporting::ReadJsonEvents(text, quick)) {
        return 0;
    }
    tidewell::exporting::testing::JsonEventLog full;
    FUZZ_CHECK(tidewell::exporting::testing::NlohmannEvents(text, full));
    FUZZ_CHECK(quick.events == full.events);
    return 0;
}
