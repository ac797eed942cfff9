// The about window's design: plain data every toolkit reads. It has no
// handler of the program; the links open their targets by themselves.
#pragma once

#include <cstdint>

#include "platform/design.h"
#include "player/design/content.h"
#include "player/design/main_window.h"

namespace vexlo::player::design {

using platform::AboutControlDesign;
using platform::AboutControlKind;
using platform::EditBoxStyle;

inline constexpr WindowDesign kAboutWindow{"关于 Vexlo", 50, 50, 297, 224, 1, kDefaultColor};

inline constexpr AboutControlDesign kAboutControls[] = {
    {"标签1", AboutControlKind::Label, 58, 10, 40, 20, "主页：", nullptr},
    {"超级链接框_主页", AboutControlKind::Hyperlink, 101, 10, 124, 20, kHomepageCaption, kHomepageAddress},
    {"标签3", AboutControlKind::Label, 59, 31, 40, 20, "博客：", nullptr},
    {"超级链接框_主页2", AboutControlKind::Hyperlink, 102, 31, 118, 20, kBlogCaption, kBlogAddress},
    {"标签2", AboutControlKind::Label, 37, 56, 216, 20, "有什么BUG或建议可以发邮件到我的邮箱", nullptr},
    {"超级链接框_主页1", AboutControlKind::Hyperlink, 98, 76, 94, 18, kContactAddress, kContactTarget},
    {"编辑框1", AboutControlKind::EditBox, 7, 103, 277, 80, kPromotionText, nullptr},
};

inline constexpr EditBoxStyle kAboutEditBoxStyle{true, false, false, 0x000000, 0xFFFFFF};

} // namespace vexlo::player::design
