#include <cstring>

#include "fixture.h"
#include "player/design/about.h"
#include "player/design/menus.h"
#include "player/events.h"
#include "player/modes.h"

namespace vexlo::test {
namespace {

TEST(Design, MenusInOrderWithTheirCommands) {
    std::vector<std::string> bar;
    std::vector<std::string> context;
    for (const design::MenuEntry& entry : design::kMenus) {
        (design::parentMenu(entry.item) == MenuItem::ContextRoot ? context : bar).emplace_back(entry.caption);
        // Every item runs a routine; menus and separators run none.
        const bool isItem = entry.level == 1 && std::strcmp(entry.caption, "-") != 0;
        EXPECT_EQ(commandRoutine(entry.command) != nullptr, isItem) << entry.caption;
    }
    EXPECT_EQ(bar,
              (std::vector<std::string>{"&F.文件", "打开本地文件", "打开网络文件URL", "退出", "&V.查看",
                                        "全部显示(&A)", "百分百显示(&B)", "&R.控制", "播放 空格键", "前进 →",
                                        "后退 ←", "更改 前进和后退的歩长", "&W.窗口", "完整模式    C",
                                        "全屏模式    F", "总在最前    T", "&H.帮助", "&A.关于"}));
    EXPECT_EQ(context,
              (std::vector<std::string>{"综合", "播放 空格键", "前进 →", "后退 ←", "-", "完整模式    C",
                                        "全屏模式    F", "总在最前    T", "-", "全部显示(&A)",
                                        "百分百显示(&B)", "更改 前进和后退的歩长", "-", "&A.关于"}));
    EXPECT_TRUE(design::menuEntry(MenuItem::ContextRoot).hidden);
}

TEST(Design, AboutWindowAddressesStayUnderExample) {
    for (const design::AboutControlDesign& control : design::kAboutControls) {
        if (control.kind == design::AboutControlKind::Hyperlink) {
            EXPECT_NE(std::string(control.target).find(".example"), std::string::npos) << control.name;
        }
    }
    EXPECT_NE(std::string(design::kDefaultNetworkMovie).find(".example/"), std::string::npos);
    EXPECT_NE(std::string(design::kPromotionText).find("\r\n\r\n"), std::string::npos);
}

using About = PlayerTest;

TEST_F(About, OpensModallyFromHelpAndContextMenus) {
    start();
    int ticksWhileOpen = 0;
    tk.whileAboutOpen = [&] { ticksWhileOpen += tk.tick() ? 1 : 0; };
    ASSERT_TRUE(tk.chooseMenu(MenuItem::HelpAbout));
    tk.pressKey(kKeyF);
    EXPECT_FALSE(tk.chooseMenu(MenuItem::HelpAbout)); // the Help menu is hidden
    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextAbout));
    ASSERT_EQ(tk.aboutTexts.size(), 2u);
    EXPECT_EQ(tk.aboutModal, (std::vector<bool>{true, true}));
    EXPECT_EQ(tk.aboutTexts[1], design::kPromotionText);
    EXPECT_EQ(ticksWhileOpen, 0);
}

} // namespace
} // namespace vexlo::test
