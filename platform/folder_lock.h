#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewell::platform {

// One writer to a folder at a time: an exclusive advisory lock (flock) on the folder itself,
// held for as long as the object lives and dropped by the system when the process ends, however
// it ends. Nothing is written into the folder for it. Readers never take it.
class FolderLock {
  public:
    struct Refusal {
        // Another holder has the folder (else it could not be locked at all: reason says why).
        bool held = false;
        // The process that holds the folder, when the system says (0 otherwise).
        long holder = 0;
        // Why the lock could not be taken when nobody holds it (the system's words).
        std::string reason;
    };

    // Takes the lock without waiting. A folder another process (or another holder in this
    // one) writes is refused with that process.
    static std::optional<FolderLock> TryTake(std::string_view localFolder,
                                             Refusal* refusal = nullptr);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

  private:
    explicit FolderLock(int fd) : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace tidewell::platform
