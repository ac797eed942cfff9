// Writes the hostile movies into a folder, for measuring the engine by hand:
//   vexlo-make-hostile DIR
#include <cstdio>
#include <fstream>

#include "tests/swfwriter/hostile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexlo-make-hostile DIR\n");
        return 2;
    }
    for (const auto& m : vexlo::swfwriter::hostile::all()) {
        std::string path = std::string(argv[1]) + "/" + m.name + ".swf";
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(m.bytes.data()), static_cast<std::streamsize>(m.bytes.size()));
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), m.bytes.size());
    }
    return 0;
}
