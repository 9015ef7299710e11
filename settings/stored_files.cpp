/*
 * Maps settings onto files: a settings path is read only when it names a regular file, and stale
 * temporaries are cleared beside it and in its inibin folder. Side-file paths are built from a
 * section and a key that must each stay inside one file name. A backslash-separated registry path
 * becomes an .ini file under the config home. Writing a registry value creates that file's folder,
 * takes a lock on the folder, rewrites the entry into the current text and replaces the file
 * atomically.
 */
#include "settings/stored_files.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/encoding.h"
#include "platform/files.h"
#include "settings/file_lock.h"
#include "settings/ini_text.h"

namespace tidewell::settings::detail {
namespace {

// The members of a registry path, split at "\" outside two-byte characters, empty ones dropped.
std::optional<std::vector<std::string>> registryMembers(std::string_view registryPath) {
    std::vector<std::string> members;
    std::string current;
    for (std::size_t i = 0; i < registryPath.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(registryPath[i]);
        // A byte of 0x80 or above takes the next byte with it, so a second byte equal to '\\'
        // never splits a member; a lone high byte at the end is kept by itself.
        if (c >= 0x80 && i + 1 < registryPath.size()) {
            current += registryPath.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '\\') {
            if (!current.empty()) {
                members.push_back(std::move(current));
            }
            current.clear();
            continue;
        }
        current += static_cast<char>(c);
    }
    if (!current.empty()) {
        members.push_back(std::move(current));
    }
    // One bad member refuses the whole path. A path of only backslashes leaves no members and is
    // refused too.
    for (const std::string& m : members) {
        // A member becomes a folder or file name and must stay one.
        if (m == "." || m == ".." || m.find('/') != std::string::npos ||
            m.find('\0') != std::string::npos) {
            return std::nullopt;
        }
    }
    if (members.empty()) {
        return std::nullopt;
    }
    return members;
}

std::optional<std::string> configHome() {
    // Only absolute values count: a relative XDG_CONFIG_HOME falls back to HOME/.config, and
    // without an absolute HOME there is no result, so every registry read or write fails.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return platform::localFromUtf8(xdg);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return platform::localFromUtf8(std::string(home) + "/.config");
    }
    return std::nullopt;
}

std::string folderOf(const std::string& localPath) {
    std::size_t slash = localPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : localPath.substr(0, slash);
}

}  // namespace

std::optional<std::string> readSettingsFile(const std::string& localPath) {
    if (localPath.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    // A folder or a missing path gives no text instead of a read attempt, and a stat error counts
    // as not a file instead of throwing.
    if (!std::filesystem::is_regular_file(platform::fsPath(localPath), ec)) {
        return std::nullopt;
    }
    return platform::readWholeFile(localPath);
}

void removeStaleTemporaries(const std::string& settingsPath) {
    const std::filesystem::path path = platform::fsPath(settingsPath);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    platform::removeStaleTemporaries(platform::localPath(folder));
    platform::removeStaleTemporaries(platform::localPath(folder / "inibin"));
}

// For example, "dir/name.v2.ini" gives "name.v2", and a name without a dot is kept whole.
std::string baseName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

bool isFileNamePart(std::string_view text) {
    static constexpr std::string_view kForbidden = "\\/:*?\"<>|";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Only a byte that can be a second byte belongs to the character (0x40 and above
            // but DEL, or a digit of a four-byte form); after a broken first byte a "/" or a
            // control character still counts on its own.
            if (i + 1 < text.size()) {
                const auto next = static_cast<unsigned char>(text[i + 1]);
                // For example, 0x81 followed by '0' is joined into one character, but 0x81
                // followed by '/' is not, so the '/' is checked by itself and refused.
                if ((next >= 0x40 && next != 0x7F) || (next >= '0' && next <= '9')) {
                    ++i;
                }
            }
            continue;
        }
        if (c < 0x20 || c == 0x7F ||
            kForbidden.find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> sideFilePath(std::string_view boundPath, std::string_view section,
                                        std::string_view key) {
    // For example, the bound path "/cfg/app.ini" with section "S" and key "k" gives
    // "/cfg/inibin/S-k.ibn". A bound path without a '/' gives "inibin/S-k.ibn".
    if (!isFileNamePart(section) || !isFileNamePart(key)) {
        return std::nullopt;
    }
    std::string path;
    if (std::size_t slash = boundPath.rfind('/'); slash != std::string_view::npos) {
        path = boundPath.substr(0, slash + 1);
    }
    path += "inibin/";
    path += section;
    path += '-';
    path += key;
    path += ".ibn";
    return path;
}

std::optional<std::string> registryFilePath(std::string_view registryPath) {
    std::optional<std::vector<std::string>> members = registryMembers(registryPath);
    std::optional<std::string> home = configHome();
    if (!members || !home) {
        return std::nullopt;
    }
    // For example, a home of "/h/.config" and the path "Soft\\App" give "/h/.config/Soft/App.ini".
    std::string path = *home;
    for (const std::string& m : *members) {
        path += '/';
        path += m;
    }
    path += ".ini";
    return path;
}

std::optional<std::string> readRegistryValue(const std::string& registryPath,
                                             const std::string& name) {
    std::optional<std::string> file = registryFilePath(registryPath);
    if (!file) {
        return std::nullopt;
    }
    std::optional<std::string> text = readSettingsFile(*file);
    if (!text) {
        return std::nullopt;
    }
    // The lookup is given the whole registry path, as writeEntry is below, so reads and writes
    // address the same entry.
    return lookupValue(*text, registryPath, name, nullptr);
}

bool writeRegistryValue(const std::string& registryPath, const std::string& name,
                        const std::string& value) {
    std::optional<std::string> file = registryFilePath(registryPath);
    // A line break in the name, the value or the path is refused before any folder is created.
    if (!file || hasLineBreak(name) || hasLineBreak(value) || hasLineBreak(registryPath)) {
        return false;
    }
    const std::string folder = folderOf(*file);
    if (!platform::createDirectories(folder)) {
        return false;
    }
    // Two copies of the program may write values of the same key at once.
    std::optional<FileLock> lock = FileLock::acquireFolder(folder);
    if (!lock) {
        return false;
    }
    // The file is read under the lock, so a value written meanwhile by another copy is kept. A
    // missing file starts from empty text, and the lock is held until the atomic write has
    // finished.
    std::string text = readSettingsFile(*file).value_or(std::string());
    if (!writeEntry(text, registryPath, name, value, nullptr)) {
        return false;
    }
    return platform::writeFileAtomic(*file, text);
}

}  // namespace tidewell::settings::detail
