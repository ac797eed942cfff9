// Subcommands of vexlo-swf. Each returns the process exit status.
#pragma once

namespace vexlo::tools {

int runInfo(int argc, char** argv);   // vexlo-swf info FILE [--json]
int runRender(int argc, char** argv); // vexlo-swf render FILE -o OUT.png [...]
int runRun(int argc, char** argv);    // vexlo-swf run MOVIE.swf --steps N [...]

} // namespace vexlo::tools
