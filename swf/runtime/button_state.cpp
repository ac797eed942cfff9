#include "swf/runtime/button_state.h"

namespace vexlo::swf::runtime {

uint16_t ButtonChange::mask() const {
    uint16_t m = 0;
    for (int i = 0; i < count; ++i)
        m |= events[size_t(i)];
    return m;
}

int buttonSoundSlot(uint16_t event) {
    switch (event) {
    case kOverUpToIdle:
    case kOutDownToIdle:
    case kOverDownToIdle:
        return kSoundOverUpToIdle;
    case kIdleToOverUp:
    case kOverDownToOutDown: // shows its over state again
        return kSoundIdleToOverUp;
    case kOverUpToOverDown:
    case kOutDownToOverDown:
    case kIdleToOverDown:
        return kSoundOverUpToOverDown;
    case kOverDownToOverUp:
        return kSoundOverDownToOverUp;
    default:
        return -1;
    }
}

ButtonStateBit ButtonStateMachine::shownState() const {
    switch (phase_) {
    case ButtonPhase::OverUp:
    case ButtonPhase::OutDown:
        return kButtonOver;
    case ButtonPhase::OverDown:
        return kButtonDown;
    case ButtonPhase::Idle:
        break;
    }
    return kButtonUp;
}

void ButtonStateMachine::enter(ButtonPhase to, uint16_t event, ButtonChange& change) {
    phase_ = to;
    if (change.count < int(change.events.size()))
        change.events[size_t(change.count++)] = event;
    change.sound = buttonSoundSlot(event);
}

void ButtonStateMachine::reset(bool mouseDown) {
    phase_ = ButtonPhase::Idle;
    mouseDown_ = mouseDown;
}

ButtonChange ButtonStateMachine::update(bool over, bool down) {
    ButtonChange change;
    // The move, with the left button as it was.
    switch (phase_) {
    case ButtonPhase::Idle:
        // Pressed elsewhere and dragged over: only a menu button takes the press.
        if (over && !mouseDown_)
            enter(ButtonPhase::OverUp, kIdleToOverUp, change);
        else if (over && menu_)
            enter(ButtonPhase::OverDown, kIdleToOverDown, change);
        break;
    case ButtonPhase::OverUp:
        if (!over)
            enter(ButtonPhase::Idle, kOverUpToIdle, change);
        break;
    case ButtonPhase::OverDown:
        if (!over && menu_)
            enter(ButtonPhase::Idle, kOverDownToIdle, change);
        else if (!over)
            enter(ButtonPhase::OutDown, kOverDownToOutDown, change);
        break;
    case ButtonPhase::OutDown:
        if (over)
            enter(ButtonPhase::OverDown, kOutDownToOverDown, change);
        break;
    }
    // Then the press or release, where the pointer now is.
    if (down != mouseDown_) {
        mouseDown_ = down;
        switch (phase_) {
        case ButtonPhase::Idle:
            if (over && !down)
                enter(ButtonPhase::OverUp, kIdleToOverUp, change); // released after dragging over
            break;
        case ButtonPhase::OverUp:
            if (down)
                enter(ButtonPhase::OverDown, kOverUpToOverDown, change);
            break;
        case ButtonPhase::OverDown:
            if (!down)
                enter(ButtonPhase::OverUp, kOverDownToOverUp, change);
            break;
        case ButtonPhase::OutDown:
            if (!down)
                enter(ButtonPhase::Idle, kOutDownToIdle, change);
            break;
        }
    }
    return change;
}

} // namespace vexlo::swf::runtime
