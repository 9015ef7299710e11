/*
 * Works out where a running copy keeps its settings and saved files, as local text. It reads HOME
 * and the XDG variables into UserFolders. locateProgram then decides between a portable copy,
 * which keeps everything beside the executable, and an installed one, which uses the config home
 * and the documents folder. programLocations caches that answer in a function-local static. On its
 * first call, an installed copy also creates its settings folder and moves settings over from the
 * older data-home location.
 */
#include "platform/program_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::platform {
namespace {

namespace fs = std::filesystem;

std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // An unset or relative value counts as unset, so the callers fall back to their defaults under
    // the home folder.
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return localFromUtf8(value);
}

// Without a home folder the per-user folders still need a place that is not the program's.
std::string homeOrTemp(const UserFolders& user) {
    // Without a home, /tmp stands in, giving for example "/tmp/.config".
    return user.home.empty() ? std::string("/tmp") : user.home;
}

std::string configHome(const UserFolders& user) {
    return user.configHome.empty() ? homeOrTemp(user) + "/.config" : user.configHome;
}

std::string dataHome(const UserFolders& user) {
    return user.dataHome.empty() ? homeOrTemp(user) + "/.local/share" : user.dataHome;
}

std::string product() {
    return localFromUtf8(kProductNameUtf8);
}

std::string settingsFileName() {
    return product() + ".ini";
}

// The quoted value of XDG_DOCUMENTS_DIR in user-dirs.dirs: "$HOME/..." or an absolute path,
// with backslash escapes. Empty when the file or the line is missing or the value is neither.
std::string documentsFromUserDirs(const UserFolders& user) {
    const std::optional<std::string> text = readWholeFile(configHome(user) + "/user-dirs.dirs");
    if (!text) {
        return {};
    }
    const std::string_view key = "XDG_DOCUMENTS_DIR=\"";
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Leading blanks are skipped; comment lines starting with "#" never match the key.
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (!line.starts_with(key)) {
            continue;
        }
        line.remove_prefix(key.size());
        std::string value;
        bool closed = false;
        for (size_t i = 0; i < line.size(); ++i) {
            // A backslash takes the next character as it is; a backslash at the very end of the
            // line is kept as plain text.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        // A value without its closing quote is rejected whole.
        if (!closed) {
            return {};
        }
        // Only "$HOME" followed by "/" or nothing is expanded. With home "/home/a", "$HOME/Docs"
        // becomes "/home/a/Docs", while "$HOMEX" is refused. Only the first matching line is ever
        // used.
        if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
            return user.home.empty() ? std::string() : user.home + localFromUtf8(value.substr(5));
        }
        if (value.starts_with("/")) {
            return localFromUtf8(value);
        }
        return {};
    }
    return {};
}

std::string documentsFolder(const UserFolders& user) {
    std::string documents = documentsFromUserDirs(user);
    // Trailing slashes go, but a lone "/" is kept.
    while (documents.size() > 1 && documents.back() == '/') {
        documents.pop_back();
    }
    return documents.empty() ? homeOrTemp(user) + "/Documents" : documents;
}

// rename(2), or copy and remove when the two folders lie on different file systems.
bool moveEntry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) {
        return true;
    }
    // Only a cross-device error falls back to copying; every other rename error is a failure.
    if (ec != std::errc::cross_device_link) {
        return false;
    }
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) {
        return false;
    }
    // A failure to remove the source is not reported, since the copy already holds the data.
    fs::remove_all(from, ec);
    return true;
}

}  // namespace

std::string executableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        // The placeholder file name makes parent_path yield the current directory itself.
        exe = fs::current_path(ec) / "tidewell";
    }
    return localPath(exe.parent_path());
}

UserFolders userFoldersFromEnvironment() {
    UserFolders user;
    user.home = absoluteVariable("HOME");
    if (user.home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid());
            entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
            user.home = localFromUtf8(entry->pw_dir);
        }
    }
    while (user.home.size() > 1 && user.home.back() == '/') {
        user.home.pop_back();
    }
    user.configHome = absoluteVariable("XDG_CONFIG_HOME");
    user.dataHome = absoluteVariable("XDG_DATA_HOME");
    return user;
}

bool isSystemProgramFolder(std::string_view folder) {
    for (std::string_view system : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin",
                                    "/bin", "/sbin", "/usr/games"}) {
        if (folder == system) {
            return true;
        }
    }
    return false;
}

ProgramLocations locateProgram(std::string_view executableDirectory, const UserFolders& user) {
    const std::string beside(executableDirectory);
    ProgramLocations where;
    where.portable =
        fileExists(beside + "/" + kPortableMarker) ||
        (!isSystemProgramFolder(beside) && fileExists(beside + "/" + settingsFileName()));
    if (where.portable) {
        where.settingsDirectory = beside;
        where.defaultSaveFolder = beside + "/" + localFromUtf8("保存目录");
    } else {
        where.settingsDirectory = configHome(user) + "/" + product();
        where.defaultSaveFolder = documentsFolder(user) + "/" + product();
    }
    return where;
}

bool moveOldSettings(const UserFolders& user, std::string_view settingsDirectory) {
    const std::string oldFolder = dataHome(user) + "/" + product();
    const std::string newFolder(settingsDirectory);
    // Nothing moves when the two folders are the same, when there is no old settings file, when a
    // new one already exists, or when the new folder cannot be made.
    if (oldFolder == newFolder || !fileExists(oldFolder + "/" + settingsFileName()) ||
        fileExists(newFolder + "/" + settingsFileName()) || !createDirectories(newFolder)) {
        return false;
    }
    // The side files first: a move cut short leaves the settings file behind, so the next start
    // finishes it.
    std::error_code ec;
    const fs::path oldSide = fsPath(oldFolder + "/inibin");
    const fs::path newSide = fsPath(newFolder + "/inibin");
    if (fs::is_directory(oldSide, ec)) {
        fs::create_directories(newSide, ec);
        // Entries the new inibin already has stay behind. An iteration error ends the loop.
        for (fs::directory_iterator it(oldSide, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path target = newSide / it->path().filename();
            if (!fs::exists(target)) {
                moveEntry(it->path(), target);
            }
        }
        // The removal fails on a folder that still holds entries, so those entries are kept.
        fs::remove(oldSide, ec);
    }
    if (!moveEntry(fsPath(oldFolder + "/" + settingsFileName()),
                   fsPath(newFolder + "/" + settingsFileName()))) {
        return false;
    }
    fs::remove(fsPath(oldFolder), ec);  // only when nothing else is left in it
    return true;
}

const ProgramLocations& programLocations() {
    // The lambda runs once per process; C++ makes any other first caller wait for it to finish.
    static const ProgramLocations where = [] {
        const UserFolders user = userFoldersFromEnvironment();
        ProgramLocations located = locateProgram(executableDirectory(), user);
        if (!located.portable) {
            createDirectories(located.settingsDirectory);
            moveOldSettings(user, located.settingsDirectory);
        }
        return located;
    }();
    return where;
}

std::string settingsDirectory() {
    return programLocations().settingsDirectory;
}

std::string defaultSaveFolder() {
    return programLocations().defaultSaveFolder;
}

std::string programDirectory() {
    // For settings, the program directory is the settings folder.
    return settingsDirectory();
}

}  // namespace tidewell::platform
