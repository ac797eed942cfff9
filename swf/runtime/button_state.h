// A button under the pointer: which of its states it shows and which of its
// transitions fire as the pointer moves over it and the left button goes down
// and up. The caller decides which button the pointer is over (the topmost one
// whose hit area holds it) and feeds every pointer event to every button.
#pragma once

#include <array>
#include <cstdint>

#include "swf/button.h"

namespace vexlo::swf::runtime {

enum class ButtonPhase : uint8_t {
    Idle,     // the pointer is elsewhere (or the left button was pressed elsewhere)
    OverUp,   // the pointer is over it, the left button up
    OverDown, // pressed on it, the pointer over it
    OutDown,  // pressed on it, the pointer dragged away (never for buttons tracked as menus)
};

// What one pointer event did to a button.
struct ButtonChange {
    // The transitions fired, in order (ButtonEvent values); at most two, as one event
    // may both move the pointer onto the button and press or release it.
    std::array<uint16_t, 2> events{};
    int count = 0;
    // The DefineButtonSound slot (ButtonSoundSlot) of the state entered last; -1: none.
    int sound = -1;

    bool any() const { return count > 0; }
    // The transitions as ButtonEvent bits, to match against a condition's.
    uint16_t mask() const;
};

class ButtonStateMachine {
public:
    // trackAsMenu: DefineButton2's flag (pressing outside and dragging over it presses
    // it; dragging off it while pressed lets it go). mouseDown: the left button when
    // the button appears.
    explicit ButtonStateMachine(bool trackAsMenu = false, bool mouseDown = false)
        : menu_(trackAsMenu), mouseDown_(mouseDown) {}

    ButtonPhase phase() const { return phase_; }
    // The state whose records it shows: kButtonUp, kButtonOver or kButtonDown. Dragged
    // away while pressed, it shows its over state.
    ButtonStateBit shownState() const;

    // One pointer event: whether the pointer is over this button and whether the left
    // button is down. A change of both is taken as the move first, then the press or
    // release where the pointer now is.
    ButtonChange update(bool over, bool down);
    // Back to idle without firing anything (disabled, or removed and placed again).
    void reset(bool mouseDown);
    // Scripts change a clip's trackAsMenu while it runs.
    void setTrackAsMenu(bool menu) { menu_ = menu; }

private:
    void enter(ButtonPhase to, uint16_t event, ButtonChange& change);

    ButtonPhase phase_ = ButtonPhase::Idle;
    bool menu_ = false;
    bool mouseDown_ = false;
};

// The DefineButtonSound slot a transition plays: the sound of the state it enters (over-up
// to idle, idle to over-up, over-up to over-down), the release sound for over-down to
// over-up; -1 for none.
int buttonSoundSlot(uint16_t event);

} // namespace vexlo::swf::runtime
