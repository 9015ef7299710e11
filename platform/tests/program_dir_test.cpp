// Where a copy keeps its settings and saved files: the probe program is copied into scratch
// folders that stand for a portable copy and for an installed one, and run there as a child
// with its own home folder, as this user and (when the tests run as root) as another one.

#include "platform/program_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::platform {
namespace {

namespace fs = std::filesystem;

// The same number is used as both user and group id: runProbe passes it to setgid and setuid, and
// the home folder is chowned to it for both.
constexpr uid_t kOtherUser = 65534;  // nobody

// Each Scratch gives one case its own tree under the temp folder. That tree holds bin, with the
// probe copied in as tidewell, and an empty home.
struct Scratch {
    fs::path root;
    Scratch() {
        root = fs::temp_directory_path() / ("tw-program-dir-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "home");
        // The probe runs from this copy, so the folder it inspects as its own is the scratch bin.
        fs::copy_file(TIDEWELL_PROGRAM_DIR_PROBE, root / "bin" / "tidewell");
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root, ec);
    }
    fs::path bin() const { return root / "bin"; }
    fs::path home() const { return root / "home"; }
};

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failed write.
    ASSERT_TRUE(writeFileAtomic(localPath(path), bytes)) << path;
}

std::string readFile(const fs::path& path) {
    // A file that cannot be read compares as "<missing>" instead of throwing.
    return readWholeFile(localPath(path)).value_or("<missing>");
}

// Names are returned as a set, so two listings compare equal whatever order the folder yields them
// in.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Runs the copy with exactly the given environment, as the given user, and returns what it
// printed as key -> value. The child's output ends when it exits: no waiting on time.
std::map<std::string, std::string> runProbe(const fs::path& program,
                                            const std::vector<std::string>& environment,
                                            uid_t user = ::getuid()) {
    // With O_CLOEXEC neither original end survives exec, and only the stdout copy made by dup2
    // stays in the probe. The parent's read therefore sees end of file once the probe exits and
    // its own write end is closed.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return {};
    }
    // envp points into the strings of environment, which outlive the fork and the exec, and a null
    // entry ends the array for execve.
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const std::string path = program.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        // setgid comes before setuid because the group can no longer be changed once root has been
        // given up. Exit codes 126 and 127 mark a failed switch or a failed exec, and the tests'
        // check for "0" catches both.
        if (user != ::getuid() && (::setgid(user) != 0 || ::setuid(user) != 0)) {
            ::_exit(126);
        }
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::map<std::string, std::string> values;
    // "exit" holds the exit code as text, or "signal" when the child did not exit normally.
    values["exit"] = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal";
    size_t start = 0;
    // Only complete lines are taken, each split at its first '='. A value may therefore hold '=',
    // a last line without a newline is dropped, and a repeated key keeps its last value.
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

// Wraps kProductNameUtf8 as a std::string so that expected names can be built with +.
std::string product() {
    return kProductNameUtf8;
}

TEST(ProgramDirectory, PortableAndInstalledCopies) {
    // Beside says what sits next to the copy in bin: nothing, the portable marker, or a settings
    // file named after the product.
    enum class Beside { Nothing, Marker, SettingsFile };
    enum class As { ThisUser, OtherUser };
    struct Case {
        const char* name;
        Beside beside;
        As as;
        bool configHome;        // XDG_CONFIG_HOME set to <root>/config
        const char* documents;  // XDG_DOCUMENTS_DIR line of user-dirs.dirs, or nullptr
        const char* settings;   // expected, relative to the scratch root
        const char* save;
    };
    const std::string settingsName = product() + ".ini";
    const std::string installed = "home/.config/" + product();
    // Expected paths are relative to the scratch root and are joined as root + "/" + path when
    // they are checked.
    const Case cases[] = {
        {"portable copy: marker beside it", Beside::Marker, As::ThisUser, false, nullptr, "bin",
         "bin/保存目录"},
        {"portable copy: settings file beside it", Beside::SettingsFile, As::ThisUser, false,
         nullptr, "bin", "bin/保存目录"},
        // Root may write into the program's folder, and still the copy never does.
        {"installed copy in a folder it may write (root)", Beside::Nothing, As::ThisUser, false,
         nullptr, "home/.config/Brenvik·Tidewell", "home/Documents/Brenvik·Tidewell"},
        {"installed copy run by another user", Beside::Nothing, As::OtherUser, false, nullptr,
         "home/.config/Brenvik·Tidewell", "home/Documents/Brenvik·Tidewell"},
        {"XDG_CONFIG_HOME and a documents folder under the home folder", Beside::Nothing,
         As::ThisUser, true, "XDG_DOCUMENTS_DIR=\"$HOME/文档\"", "config/Brenvik·Tidewell",
         "home/文档/Brenvik·Tidewell"},
        {"documents folder as an absolute path with an escape", Beside::Nothing, As::ThisUser, true,
         "XDG_DOCUMENTS_DIR=\"@ROOT@/my \\\"docs\\\"/\"", "config/Brenvik·Tidewell",
         "my \"docs\"/Brenvik·Tidewell"},
        {"documents line of another folder only", Beside::Nothing, As::ThisUser, true,
         "XDG_DOWNLOAD_DIR=\"$HOME/dl\"", "config/Brenvik·Tidewell",
         "home/Documents/Brenvik·Tidewell"},
    };
    // Each case builds its own Scratch, so files and permissions from one case never reach the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string root = scratch.root.string();
        // This is the probe's whole environment: nothing from the test's own environment reaches
        // it, so only the variables a case adds are seen.
        std::vector<std::string> environment = {"HOME=" + scratch.home().string(), "LANG=C.UTF-8"};
        if (c.beside == Beside::Marker) {
            writeFile(scratch.bin() / kPortableMarker, "");
        } else if (c.beside == Beside::SettingsFile) {
            writeFile(scratch.bin() / settingsName, "[S]\r\na=1");
        }
        // This folder follows the rule the probe is expected to use: XDG_CONFIG_HOME when set,
        // otherwise home/.config. The user-dirs.dirs file is written there.
        const fs::path configHome =
            c.configHome ? scratch.root / "config" : scratch.home() / ".config";
        if (c.configHome) {
            environment.push_back("XDG_CONFIG_HOME=" + configHome.string());
        }
        if (c.documents != nullptr) {
            std::string line = c.documents;
            // The marker, six characters long, is replaced by the scratch root, so the absolute
            // documents path points into this run's tree.
            if (const size_t at = line.find("@ROOT@"); at != std::string::npos) {
                line.replace(at, 6, root);
            }
            writeFile(configHome / "user-dirs.dirs", "# written by xdg-user-dirs\n" + line + "\n");
        }
        uid_t user = ::getuid();
        if (c.as == As::OtherUser) {
            // As root, the other user needs search permission on the root folder to reach bin and
            // home, and must own home to create its settings there. Without root the user cannot
            // be switched, so the copy runs as this user with bin made unwritable to its owner.
            if (::getuid() == 0) {
                user = kOtherUser;
                fs::permissions(scratch.root, fs::perms::others_exec, fs::perm_options::add);
                ASSERT_EQ(::chown(scratch.home().c_str(), kOtherUser, kOtherUser), 0);
            } else {
                // A user cannot write into an installed program's folder.
                fs::permissions(scratch.bin(), fs::perms::owner_write, fs::perm_options::remove);
            }
        }
        // The listing taken before the run lets the final check show that the copy added or
        // removed nothing in its own folder, even when run as root.
        const std::set<std::string> binBefore = entries(scratch.bin());

        const auto values = runProbe(scratch.bin() / "tidewell", environment, user);

        // Write permission is restored before any ASSERT can return early, so the Scratch
        // destructor can still empty bin.
        fs::permissions(scratch.bin(), fs::perms::owner_write, fs::perm_options::add);
        ASSERT_EQ(values.at("exit"), "0");
        EXPECT_EQ(values.at("portable"), c.beside == Beside::Nothing ? "0" : "1");
        EXPECT_EQ(values.at("settings"), root + "/" + c.settings);
        EXPECT_EQ(values.at("save"), root + "/" + c.save);
        if (c.beside == Beside::Nothing) {
            EXPECT_TRUE(fs::is_directory(fs::path(values.at("settings"))));
            // The settings folder must exist after the run, while the save folder is only reported
            // by the probe.
            EXPECT_FALSE(fs::exists(fs::path(values.at("save"))));  // made by the first run
        }
        EXPECT_EQ(entries(scratch.bin()), binBefore);
    }
}

TEST(ProgramDirectory, OldPerUserSettingsMoveOverOnce) {
    struct Case {
        const char* name;
        bool dataHome;   // XDG_DATA_HOME set to <root>/data
        bool newExists;  // the new folder has a settings file already
    };
    const Case cases[] = {
        {"from ~/.local/share", false, false},
        {"from XDG_DATA_HOME", true, false},
        {"not over settings already in the new folder", false, true},
    };
    const std::string settingsName = product() + ".ini";
    const std::string listName = "主界面-列表.ibn";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        // No XDG_CONFIG_HOME is set, so the new folder is home/.config/<product>.
        std::vector<std::string> environment = {"HOME=" + scratch.home().string()};
        const fs::path old =
            (c.dataHome ? scratch.root / "data" : scratch.home() / ".local" / "share") / product();
        if (c.dataHome) {
            environment.push_back("XDG_DATA_HOME=" + (scratch.root / "data").string());
        }
        const fs::path now = scratch.home() / ".config" / product();
        // The old folder gets a settings file, an inibin file and a saved file. Only the first two
        // are expected to move.
        writeFile(old / settingsName, "[主界面]\r\nold=1");
        writeFile(old / "inibin" / listName, "old list");
        writeFile(old / "保存目录" / "标题.txt", "collected");
        if (c.newExists) {
            writeFile(now / settingsName, "[主界面]\r\nnew=1");
        }

        auto values = runProbe(scratch.bin() / "tidewell", environment);
        ASSERT_EQ(values.at("exit"), "0");
        EXPECT_EQ(values.at("settings"), now.string());
        // Saved files are the user's: they stay where the runs put them.
        EXPECT_EQ(readFile(old / "保存目录" / "标题.txt"), "collected");
        // When the new folder already has settings, nothing moves: both settings files and the old
        // inibin keep their content, and no inibin appears in the new folder.
        if (c.newExists) {
            EXPECT_EQ(readFile(now / settingsName), "[主界面]\r\nnew=1");
            EXPECT_EQ(readFile(old / settingsName), "[主界面]\r\nold=1");
            EXPECT_EQ(readFile(old / "inibin" / listName), "old list");
            EXPECT_FALSE(fs::exists(now / "inibin"));
            continue;
        }
        EXPECT_EQ(readFile(now / settingsName), "[主界面]\r\nold=1");
        EXPECT_EQ(readFile(now / "inibin" / listName), "old list");
        // The settings are moved, not copied, so the old settings file and inibin are gone.
        EXPECT_FALSE(fs::exists(old / settingsName));
        EXPECT_FALSE(fs::exists(old / "inibin"));

        // Once: a settings file that turns up in the old folder later stays there.
        writeFile(now / settingsName, "[主界面]\r\nchanged=1");
        writeFile(old / settingsName, "[主界面]\r\nlater=1");
        // If the move ran again, this second run would overwrite the changed new file with the
        // later old one.
        values = runProbe(scratch.bin() / "tidewell", environment);
        ASSERT_EQ(values.at("exit"), "0");
        EXPECT_EQ(readFile(now / settingsName), "[主界面]\r\nchanged=1");
        EXPECT_EQ(readFile(old / settingsName), "[主界面]\r\nlater=1");
    }
}

}  // namespace
}  // namespace tidewell::platform

namespace tidewell::platform {
namespace {

// A settings file an earlier version left in /usr/bin does not make the installed copy there
// portable; a copy in any other folder with its settings file beside it is.
TEST(ProgramDirectory, SystemProgramFoldersAreNeverPortableBySettingsFile) {
    struct Case {
        const char* folder;
        bool system;
    };
    // "/usr/bin/tidewell" being false shows that a folder must match a system folder exactly; a
    // subfolder of one does not count.
    const Case cases[] = {
        {"/usr/bin", true},           {"/usr/local/bin", true}, {"/bin", true},
        {"/usr/bin/tidewell", false}, {"/opt/tidewell", false}, {"/home/u/tidewell", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSystemProgramFolder(c.folder), c.system) << c.folder;
    }
}

}  // namespace
}  // namespace tidewell::platform
