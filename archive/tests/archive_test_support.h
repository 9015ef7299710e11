/*
 * Test helpers for the archive: a throwaway folder per test, a byte reader for files, a walk over
 * an archive that reads everything the programs read, and a builder for a page reply the service
 * answered. firstError opens the archive and then reads the run list, the last unfinished run, and
 * each run with its addresses and their replies. It ends with the replies of all runs together and
 * reports the first failing result, or nothing when every read succeeds.
 */
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/files.h"

namespace tidewell::archive::testing {

// A fresh folder for one test, removed with everything in it at the end.
class TempFolder {
  public:
    // The name joins the process id with a counter shared by all instances, so parallel test
    // processes and several folders in one test get distinct paths; the remove_all first clears
    // anything a previous process with the same pid left behind.
    TempFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tw-archive-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string archive() const { return Archive::PathIn(path_.string()); }

  private:
    std::filesystem::path path_;
};

inline std::string fileBytes(const std::string& path) {
    // An unreadable file becomes the text "<missing>" rather than an empty optional, so the result
    // compares directly against expected bytes.
    return platform::readWholeFile(path).value_or("<missing>");
}

// Opens the file and reads everything in it the way the programs do; the first error met.
inline std::optional<Error> firstError(Archive& archive) {
    // Each step returns at its first error, so later reads run only when the earlier ones
    // succeeded.
    Result<std::vector<RunRecord>> runs = archive.Runs();
    if (!runs) {
        return runs.error();
    }
    if (Result<std::optional<RunRecord>> last = archive.LastUnfinishedRun(); !last) {
        return last.error();
    }
    std::vector<RunId> ids;
    for (const RunRecord& run : *runs) {
        ids.push_back(run.id);
        if (Result<RunRecord> one = archive.Run(run.id); !one) {
            return one.error();
        }
        Result<std::vector<AddressRecord>> addresses = archive.Addresses(run.id);
        if (!addresses) {
            return addresses.error();
        }
        for (const AddressRecord& address : *addresses) {
            Result<ReplyCursor> cursor = archive.Replies(run.id, address.position);
            if (!cursor) {
                return cursor.error();
            }
            // Drains the cursor until Next gives an empty optional; a failing reply anywhere stops
            // the whole walk.
            for (;;) {
                Result<std::optional<StoredReply>> reply = cursor->Next();
                if (!reply) {
                    return reply.error();
                }
                if (!reply->has_value()) {
                    break;
                }
            }
        }
    }
    // All run ids gathered above in one cursor; with no runs the list is empty.
    Result<ReplyCursor> all = archive.Replies(ids);
    if (!all) {
        return all.error();
    }
    for (;;) {
        Result<std::optional<StoredReply>> reply = all->Next();
        if (!reply) {
            return reply.error();
        }
        if (!reply->has_value()) {
            break;
        }
    }
    return std::nullopt;
}

// A failure to open is reported like any later read error, so callers see one result either way.
inline std::optional<Error> firstError(const std::string& path) {
    Result<Archive> archive = Archive::Open(path);
    if (!archive) {
        return archive.error();
    }
    return firstError(*archive);
}

inline collect::PageReply received(int status, std::string body) {
    collect::PageReply reply;
    reply.received = true;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

}  // namespace tidewell::archive::testing
