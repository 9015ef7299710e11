#pragma once

#include <cstdint>
#include <string>

namespace tidewell::bench {

// Records a generated thread's comment pages (and the empty page past its end) into the archive
// of a folder as one finished run, straight from the stand-in's generator, without the network
// and without a flush per reply: building it is not what a benchmark measures.
void RecordGeneratedThread(const std::string& folder, const std::string& newsid,
                           std::uint64_t comments);

}  // namespace tidewell::bench
