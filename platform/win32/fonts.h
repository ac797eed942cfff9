// Font look-ups shared by the windows that pick a face with Chinese glyphs.
#pragma once

namespace vexlo::platform::win32 {

// Whether a font family of this face name is installed.
bool fontInstalled(const wchar_t* face);

} // namespace vexlo::platform::win32
