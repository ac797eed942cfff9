// A started player on the simulated platform; tests act as the user does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/context.h"
#include "player/controller.h"
#include "player/program.h"
#include "tests/sim/sim.h"

namespace vexlo::test {

using namespace vexlo::platform;
using namespace vexlo::player;

class PlayerTest : public ::testing::Test {
protected:
    ~PlayerTest() override { setActiveContext(nullptr); }

    void start(std::vector<std::string> args = {}) {
        tk.args = std::move(args);
        startProgram(context);
    }

    void openLocal(const std::string& path) {
        tk.fileAnswers.push_back({true, path, {}});
        ASSERT_TRUE(tk.chooseMenu(MenuItem::FileOpenLocal));
    }

    void openNetwork(const std::string& address) {
        tk.inputAnswers.push_back({true, address, {}});
        ASSERT_TRUE(tk.chooseMenu(MenuItem::FileOpenNetwork));
    }

    // The movie moves on and the timer shows it.
    void playTo(int32_t frame) {
        movie.advance(frame - movie.FrameNum());
        ASSERT_TRUE(tk.tick());
    }

    void setStep(const std::string& entry) {
        tk.inputAnswers.push_back({true, entry, {}});
        ASSERT_TRUE(tk.chooseMenu(MenuItem::ControlChangeStep));
    }

    std::string lastMovieCall() const { return movie.calls.empty() ? "" : movie.calls.back(); }

    sim::SimPlatform platform;
    sim::SimToolkit& tk = platform.toolkit;
    sim::SimNative& native = platform.native;
    sim::SimMovieView& movie = platform.movie;
    PlayerContext context{platform.toolkit, platform.native, platform.movie};
};

} // namespace vexlo::test
