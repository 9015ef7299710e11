/*
 * Gives one process at a time write access to a folder by holding an exclusive, non-blocking flock
 * on the folder's own descriptor. TryTake opens the folder and takes the lock. When the lock
 * cannot be taken, it fills the caller's Refusal with the system's reason. When another holder is
 * the cause, it also looks that holder up in /proc/locks. A FolderLock owns its descriptor, and
 * closing it releases the lock; moves hand the descriptor over and leave -1 behind.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/files.h"

namespace tidewell::platform {
namespace {

// The process that holds a flock on the file of the descriptor, from the system's table of
// locks ("1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"); 0 when it is not to be found.
long flockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return 0;
    }
    char id[64];
    // /proc/locks names a file as major:minor:inode, with two-digit hex device numbers and a
    // decimal inode, so device 8,1 and inode 1234 give "08:01:1234".
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string number, kind, mode, access, file;
    long pid = 0;
    std::string rest;
    while (locks >> number >> kind) {
        // Waiter lines carry "->" where the lock kind stands, so the rest of the line is dropped
        // before fields are read.
        if (kind == "->") {  // a waiter, listed under the holder
            std::getline(locks, rest);
            continue;
        }
        // A line that does not parse ends the scan, and the holder counts as not found.
        if (!(locks >> mode >> access >> pid >> file)) {
            break;
        }
        std::getline(locks, rest);
        // Only FLOCK entries match, so POSIX locks on the same folder are passed over.
        if (kind == "FLOCK" && file == id) {
            return pid;
        }
    }
    return 0;
}

}  // namespace

std::optional<FolderLock> FolderLock::TryTake(std::string_view localFolder, Refusal* refusal) {
    const std::string path = fsPath(localFolder).string();
    // O_CLOEXEC keeps programs started by exec from inheriting the descriptor and so keeping the
    // lock alive.
    FolderLock lock(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.fd_ < 0) {
        if (refusal != nullptr) {
            refusal->reason = std::strerror(errno);
        }
        return std::nullopt;
    }
    // An interrupted call is retried; any other failure refuses the lock.
    while (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (refusal != nullptr) {
            refusal->reason = std::strerror(errno);
            if (errno == EWOULDBLOCK) {
                refusal->held = true;
                // The holder stays 0 when /proc/locks cannot be read or has no matching entry.
                refusal->holder = flockHolder(lock.fd_);
            }
        }
        return std::nullopt;
    }
    return lock;
}

// The source is left at -1, so its destructor closes nothing.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace tidewell::platform
