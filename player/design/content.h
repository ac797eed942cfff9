// The program's own addresses and texts, in one place. Addresses stay under
// the reserved .example domain until the project has its own.
#pragma once

namespace vexlo::player::design {

// Captions are short enough for their link boxes in the message fonts of
// Windows and Wine (the about window's boxes are 124, 118 and 94 pixels wide).
inline constexpr const char* kHomepageCaption = "vexlo.example";
inline constexpr const char* kHomepageAddress = "https://vexlo.example/";
inline constexpr const char* kBlogCaption = "blog.example";
inline constexpr const char* kBlogAddress = "https://blog.example/vexlo/";
inline constexpr const char* kContactAddress = "hi@vx.example";
inline constexpr const char* kContactTarget = "mailto:hi@vx.example";

// The movie address that "打开网络文件URL" offers.
inline constexpr const char* kDefaultNetworkMovie = "https://media.vexlo.example/demo.swf";

// Two paragraphs for the about window's edit box; CR LF because that is what
// a multi-line edit control breaks lines on. Short enough for the box's four
// lines: it has no scroll bars.
inline constexpr const char* kPromotionText =
    "Vexlo 是一个小巧、快速的 SWF 动画播放器：拖放即播，逐帧前进后退，"
    "完整模式与全屏模式随手切换。\r\n"
    "\r\n"
    "新版本和示例动画请访问 https://vexlo.example/";

} // namespace vexlo::player::design
