// A button's states under the pointer: the transitions each pointer event fires.
#include <gtest/gtest.h>

#include <vector>

#include "swf/runtime/button_state.h"

namespace vexlo::swf::runtime {
namespace {

struct Step {
    bool over, down;
    ButtonPhase phase;
    std::vector<uint16_t> events;
};

struct Case {
    const char* name;
    bool menu;
    std::vector<Step> steps;
};

constexpr auto Idle = ButtonPhase::Idle, OverUp = ButtonPhase::OverUp, OverDown = ButtonPhase::OverDown,
               OutDown = ButtonPhase::OutDown;

TEST(ButtonState, PointerEventsFireTheFormatsTransitions) {
    const Case cases[] = {
        {"roll over and out",
         false,
         {{true, false, OverUp, {kIdleToOverUp}},
          {true, false, OverUp, {}},
          {false, false, Idle, {kOverUpToIdle}}}},
        {"click",
         false,
         {{true, false, OverUp, {kIdleToOverUp}},
          {true, true, OverDown, {kOverUpToOverDown}},
          {true, false, OverUp, {kOverDownToOverUp}}}},
        {"dragged out and back, released outside",
         false,
         {{true, true, OverDown, {kIdleToOverUp, kOverUpToOverDown}},
          {false, true, OutDown, {kOverDownToOutDown}},
          {true, true, OverDown, {kOutDownToOverDown}},
          {false, true, OutDown, {kOverDownToOutDown}},
          {false, false, Idle, {kOutDownToIdle}}}},
        {"left and released in one event",
         false,
         {{true, true, OverDown, {kIdleToOverUp, kOverUpToOverDown}},
          {false, false, Idle, {kOverDownToOutDown, kOutDownToIdle}}}},
        {"pressed elsewhere, dragged over, released over it",
         false,
         {{false, true, Idle, {}}, {true, true, Idle, {}}, {true, false, OverUp, {kIdleToOverUp}}}},
        {"menu: pressed elsewhere and dragged over, off and over again, released over it",
         true,
         {{false, true, Idle, {}},
          {true, true, OverDown, {kIdleToOverDown}},
          {false, true, Idle, {kOverDownToIdle}},
          {true, true, OverDown, {kIdleToOverDown}},
          {true, false, OverUp, {kOverDownToOverUp}}}},
        {"menu: pressed on it and released off it",
         true,
         {{true, true, OverDown, {kIdleToOverUp, kOverUpToOverDown}},
          {false, false, Idle, {kOverDownToIdle}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonStateMachine machine(c.menu);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step& s = c.steps[i];
            const ButtonChange change = machine.update(s.over, s.down);
            EXPECT_EQ(machine.phase(), s.phase);
            EXPECT_EQ(std::vector<uint16_t>(change.events.begin(), change.events.begin() + change.count),
                      s.events);
            EXPECT_EQ(change.sound, s.events.empty() ? -1 : buttonSoundSlot(s.events.back()));
        }
    }
}

// What each phase shows, and which sound each transition plays.
TEST(ButtonState, ShownStatesAndSounds) {
    ButtonStateMachine m;
    EXPECT_EQ(m.shownState(), kButtonUp);
    m.update(true, false);
    EXPECT_EQ(m.shownState(), kButtonOver);
    m.update(true, true);
    EXPECT_EQ(m.shownState(), kButtonDown);
    m.update(false, true);
    EXPECT_EQ(m.shownState(), kButtonOver); // dragged away while pressed
    m.reset(true);
    EXPECT_EQ(m.phase(), ButtonPhase::Idle);
    EXPECT_FALSE(m.update(true, true).any()); // the press it was reset under is someone else's

    const std::pair<uint16_t, int> sounds[] = {
        {kOverUpToIdle, kSoundOverUpToIdle},         {kIdleToOverUp, kSoundIdleToOverUp},
        {kOverUpToOverDown, kSoundOverUpToOverDown}, {kOverDownToOverUp, kSoundOverDownToOverUp},
        {kOutDownToIdle, kSoundOverUpToIdle},        {kIdleToOverDown, kSoundOverUpToOverDown},
        {kOverDownToOutDown, kSoundIdleToOverUp},    {0, -1},
    };
    for (const auto& [event, slot] : sounds)
        EXPECT_EQ(buttonSoundSlot(event), slot) << event;
}

} // namespace
} // namespace vexlo::swf::runtime
