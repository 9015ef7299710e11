#pragma once

#include <string>
#include <string_view>

namespace tidewell::platform {

// The product name: it names the settings file, the per-user folders and the default save
// folder of an installed copy.
inline constexpr const char* kProductNameUtf8 = "Brenvik·Tidewell";

// A file of this name beside the executable makes a copy portable (the build tree writes one).
inline constexpr const char* kPortableMarker = "tidewell.portable";

// The folder of the running executable, as local text without a final "/".
std::string executableDirectory();

// What the program-directory rules read from the user's environment, as local text. Empty
// when not set; only absolute paths count for the XDG variables.
struct UserFolders {
    std::string home;        // $HOME, else the password database's home folder
    std::string configHome;  // $XDG_CONFIG_HOME
    std::string dataHome;    // $XDG_DATA_HOME
};
UserFolders userFoldersFromEnvironment();

// Where a copy keeps what it writes, local text without a final "/".
struct ProgramLocations {
    bool portable = false;
    // The folder of the settings file and its side folder "inibin".
    std::string settingsDirectory;
    // The folder that stands for the design's "<program directory>/保存目录".
    std::string defaultSaveFolder;
};

// The folders a package installs programs into (/usr/bin and the like). An earlier version
// run as root left its settings file there; that file does not make an installed copy portable.
bool isSystemProgramFolder(std::string_view folder);

// A portable copy (its folder holds the settings file or the marker) keeps everything beside
// the executable. Any other copy never writes there: settings in
// $XDG_CONFIG_HOME/Brenvik·Tidewell (default ~/.config), saved files in Brenvik·Tidewell in
// the documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents). Reads the
// file system, changes nothing.
ProgramLocations locateProgram(std::string_view executableDirectory, const UserFolders& user);

// Earlier installed copies kept their settings in $XDG_DATA_HOME/Brenvik·Tidewell (default
// ~/.local/share). When that folder holds a settings file and settingsDirectory holds none,
// the settings file and its "inibin" folder move over; true when they did. Files written by
// collection runs stay where they are.
bool moveOldSettings(const UserFolders& user, std::string_view settingsDirectory);

// The running copy's locations, worked out once per process. The first call of a copy that
// is not portable creates the settings folder and makes the one-time move.
const ProgramLocations& programLocations();
std::string settingsDirectory();
std::string defaultSaveFolder();

// The program directory of the design as far as the settings are concerned: the settings
// folder (beside the executable for a portable copy).
std::string programDirectory();

}  // namespace tidewell::platform
