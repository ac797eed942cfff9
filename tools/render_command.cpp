#include <cstdio>

#include "tools/commands.h"

namespace vexlo::tools {

int runRender(int, char**) {
    std::fprintf(stderr, "vexlo-swf: render is not available in this build\n");
    return 2;
}

} // namespace vexlo::tools
