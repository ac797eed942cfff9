#include <cstdio>

#include "swf/load.h"
#include "tools/commands.h"

namespace vexlo::tools {

int runInfo(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vexlo-swf info FILE [--json]\n");
        return 2;
    }
    swf::Movie movie = swf::loadFile(argv[1]);
    if (!movie.valid) {
        std::fprintf(stderr, "vexlo-swf: %s: %s\n", argv[1], movie.errorText().c_str());
        return 1;
    }
    std::printf("version %d\n", movie.header.version);
    return 0;
}

} // namespace vexlo::tools
