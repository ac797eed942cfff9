#include "swf/file.h"

namespace vexlo::swf {

std::FILE* openFile(const std::string& utf8Path) {
    return std::fopen(utf8Path.c_str(), "rb");
}

} // namespace vexlo::swf
