// Prints where the copy it runs as keeps its settings and saved files, for the program
// directory tests, which run it from copies in scratch folders.

#include <cstdio>

#include "platform/encoding.h"
#include "platform/program_dir.h"

int main() {
    using namespace tidewell::platform;
    const ProgramLocations& where = programLocations();
    std::printf("portable=%d\nsettings=%s\nsave=%s\n", where.portable ? 1 : 0,
                utf8FromLocal(where.settingsDirectory).c_str(),
                utf8FromLocal(where.defaultSaveFolder).c_str());
    return 0;
}
