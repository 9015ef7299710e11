/*
 * Test helpers: ReadFolder maps the name of each file directly in a folder to its bytes, skipping
 * the collection archive, and ViewerAddress builds a thread's comment-viewer address from the
 * build's news host.
 */
#include "tests/support/folder.h"

#include <fstream>
#include <iterator>

#include "tidewell_config.h"

namespace tidewell::testing {

Folder ReadFolder(const std::filesystem::path& folder) {
    Folder files;
    // A missing path or a plain file gives an empty map rather than an error.
    if (!std::filesystem::is_directory(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The collection archive beside the files is not one of them.
        if (entry.path().filename().string().starts_with("tidewell-archive.sqlite")) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// The channel and newsid are pasted in as given, with no escaping.
std::string ViewerAddress(const std::string& newsid, const std::string& channel) {
    return std::string("http://") + TIDEWELL_NEWS_HOST +
           "/comment/skin/default.html?channel=" + channel + "&newsid=" + newsid;
}

}  // namespace tidewell::testing
