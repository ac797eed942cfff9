// Subcommands of vexlo-swf. Each returns the process exit status.
#pragma once

#include <string>

namespace vexlo::swf {
struct Movie;
}

namespace vexlo::tools {

int runInfo(int argc, char** argv);   // vexlo-swf info FILE [--json]
int runRender(int argc, char** argv); // vexlo-swf render FILE -o OUT.png [...]
int runRun(int argc, char** argv);    // vexlo-swf run MOVIE.swf --steps N [...]

// The picture size a movie is drawn at without --size: its stage in pixels, scaled down
// to fit 8192 on its longer side (saying so on stderr). False, after saying why on
// stderr, when the stage cannot be drawn.
bool stagePictureSize(const swf::Movie& movie, const std::string& tool, const std::string& file, int& width,
                      int& height);

} // namespace vexlo::tools
