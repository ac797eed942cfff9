// Where the system keeps its font files. The portable file lists the usual folders of
// Unix-like systems; system_fonts_win32.cpp the Windows fonts folders.
#pragma once

#include <filesystem>
#include <vector>

namespace vexlo::swf::text {

// Existing folders to search for font files, the most important first.
std::vector<std::filesystem::path> systemFontDirectories();
// Font files installed outside those folders (Windows lists them in its registry).
std::vector<std::filesystem::path> systemFontFiles();

} // namespace vexlo::swf::text
