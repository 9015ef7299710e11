// Any bytes as an archive file: Open either refuses them with a kind and a one-line message or
// opens them, and then every query either reads or reports damage; nothing crashes. An archive
// that opens also takes a new reply and gives it back whole.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "archive/archive.h"
#include "archive/tests/archive_test_support.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;
using namespace tidewell::archive;

// One folder for the whole run, emptied before every input; on tmpfs when there is one.
const fs::path& workFolder() {
    static const fs::path folder = [] {
        std::error_code ec;
        fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path dir = base / ("tidewell-fuzz-archive-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(workFolder(), ignored);
        });
        return dir;
    }();
    return folder;
}

void emptyWorkFolder() {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(workFolder(), ec)) {
        fs::remove_all(entry.path(), ec);
    }
}

bool isOneLine(const std::string& message) {
    return !message.empty() && message.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    emptyWorkFolder();
    const std::string path = Archive::PathIn(workFolder().string());
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(file.good());
    }
    Result<Archive> archive = Archive::Open(path);
    if (!archive) {
        FUZZ_CHECK(isOneLine(archive.error().message));
        // The folder takes writes: whatever stops the open lies in the bytes.
        FUZZ_CHECK(archive.error().kind != ErrorKind::Unwritable &&
                   archive.error().kind != ErrorKind::WriteFailed &&
                   archive.error().kind != ErrorKind::Busy);
        return 0;
    }
    if (const std::optional<Error> error = tidewell::archive::testing::firstError(*archive)) {
        FUZZ_CHECK(isOneLine(error->message));
        return 0;
    }
    // A sound archive takes a run of its own and hands its reply back as recorded.
    Result<RunId> run = archive->BeginRun("a", "{}", "/s/");
    if (!run) {
        FUZZ_CHECK(isOneLine(run.error().message));
        return 0;
    }
    FUZZ_CHECK(archive->BeginAddress(*run, 1, "a").ok());
    tidewell::collect::PageReply reply;
    reply.received = true;
    reply.status = 200;
    reply.body.assign(reinterpret_cast<const char*>(data), size);
    Result<int> sequence = archive->RecordReply(*run, 1, "a", reply);
    FUZZ_CHECK(sequence.ok());
    Result<ReplyCursor> cursor = archive->Replies(*run, 1);
    FUZZ_CHECK(cursor.ok());
    for (;;) {
        Result<std::optional<StoredReply>> back = cursor->Next();
        if (!back) {
            FUZZ_CHECK(back.error().kind == ErrorKind::Damaged && isOneLine(back.error().message));
            return 0;
        }
        FUZZ_CHECK(back->has_value());
        if ((*back)->sequence == *sequence) {
            FUZZ_CHECK((*back)->reply.body == reply.body);
            return 0;
        }
    }
}
