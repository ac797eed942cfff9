// Opening a file by its UTF-8 path for reading. The portable version (file.cpp)
// passes the bytes to fopen; Windows (file_win32.cpp) converts to UTF-16 and uses
// the wide API, so any path the shell hands over opens.
#pragma once

#include <cstdio>
#include <string>

namespace vexlo::swf {

// Opens for binary reading; null on failure with errno set.
std::FILE* openFile(const std::string& utf8Path);

} // namespace vexlo::swf
