#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/commands.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

int usage() {
    std::fprintf(stderr, "usage: vexlo-swf info FILE [--json]\n"
                         "       vexlo-swf render FILE -o OUT.png [...]\n"
                         "       vexlo-swf run MOVIE.swf --steps N [...]\n");
    return 2;
}

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    // Subcommands see their own name as argv[0].
    if (std::strcmp(argv[1], "info") == 0) {
        return vexlo::tools::runInfo(argc - 1, argv + 1);
    }
    if (std::strcmp(argv[1], "render") == 0) {
        return vexlo::tools::runRender(argc - 1, argv + 1);
    }
    if (std::strcmp(argv[1], "run") == 0) {
        return vexlo::tools::runRun(argc - 1, argv + 1);
    }
    return usage();
}

} // namespace

#ifdef _WIN32
// Arguments arrive as UTF-16 and go on as UTF-8, the engine's path encoding.
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, s.data(), n, nullptr, nullptr);
        }
        s.resize(std::strlen(s.c_str()));
        args.push_back(std::move(s));
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return dispatch(argc, argv.data());
}
#else
int main(int argc, char** argv) {
    return dispatch(argc, argv);
}
#endif
