#include "swf/load.h"

namespace vexlo::swf {

Movie load(std::span<const uint8_t>, const LoadLimits&) {
    Movie m;
    m.errors.push_back({0, "loading not available yet"});
    return m;
}

bool readFile(const std::string&, std::vector<uint8_t>&, std::string& error, size_t) {
    error = "not available yet";
    return false;
}

Movie loadFile(const std::string& utf8Path, const LoadLimits& limits) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFile(utf8Path, bytes, error, limits.maxFileBytes)) {
        Movie m;
        m.errors.push_back({0, error});
        return m;
    }
    return load(bytes, limits);
}

} // namespace vexlo::swf
