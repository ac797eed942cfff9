// Buttons as DefineButton and DefineButton2 define them: the records each state
// shows, the actions their transitions run, and what DefineButtonCxform and
// DefineButtonSound add to a button by its id. Spans point into the movie's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/types.h"

namespace vexlo::swf {

// The states a button record shows in, as the record's flags store them.
enum ButtonStateBit : uint8_t { kButtonUp = 1, kButtonOver = 2, kButtonDown = 4, kButtonHit = 8 };

// Transitions of a button under the pointer, as bits of ButtonCondAction::conditions. The
// values are those of DefineButton2's condition field read as a little-endian UI16.
enum ButtonEvent : uint16_t {
    kIdleToOverUp = 1 << 0,
    kOverUpToIdle = 1 << 1,
    kOverUpToOverDown = 1 << 2,
    kOverDownToOverUp = 1 << 3,
    kOverDownToOutDown = 1 << 4,
    kOutDownToOverDown = 1 << 5,
    kOutDownToIdle = 1 << 6,
    kIdleToOverDown = 1 << 7,
    kOverDownToIdle = 1 << 8,
};
constexpr uint16_t kButtonEventMask = 0x1FF;

struct ButtonRecord {
    uint8_t states = 0; // ButtonStateBit
    uint16_t characterId = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform; // DefineButton2's own, or DefineButtonCxform's
    std::vector<Filter> filters;   // DefineButton2, when the record says so
    uint8_t blendMode = 0;         // as PlaceObject3 stores it; 0: none given

    bool shows(ButtonStateBit state) const { return (states & state) != 0; }
};

// One BUTTONCONDACTION: the transitions (ButtonEvent bits) and the key that run its actions.
struct ButtonCondAction {
    uint16_t conditions = 0;
    // 0: none. 1 left, 2 right, 3 home, 4 end, 5 insert, 6 delete, 8 backspace, 13 enter,
    // 14 up, 15 down, 16 page up, 17 page down, 18 tab, 19 escape, 32..126 that character.
    uint8_t keyCode = 0;
    std::span<const uint8_t> actions; // action records, up to the next condition or the tag's end
};

// A sound of DefineButtonSound: the sound character (0: none) and its SOUNDINFO record,
// kept raw for the sound code to read.
struct ButtonSoundRef {
    uint16_t soundId = 0;
    std::span<const uint8_t> info;
};

// The order of ButtonDef::sounds, as DefineButtonSound stores them.
enum ButtonSoundSlot : int {
    kSoundOverUpToIdle = 0,
    kSoundIdleToOverUp = 1,
    kSoundOverUpToOverDown = 2,
    kSoundOverDownToOverUp = 3,
};

struct ButtonDef {
    uint16_t id = 0;
    int version = 1; // 1 DefineButton, 2 DefineButton2
    bool trackAsMenu = false;
    std::vector<ButtonRecord> records; // in file order
    // DefineButton: the actions run when the button is released over it (OverDownToOverUp).
    std::span<const uint8_t> actions;
    std::vector<ButtonCondAction> conditions; // DefineButton2
    bool hasSounds = false;
    std::array<ButtonSoundRef, 4> sounds; // by ButtonSoundSlot
};

// 1 for DefineButton, 2 for DefineButton2, 0 for any other tag.
int buttonVersion(uint16_t tagCode);

// Parses a DefineButton (version 1) or DefineButton2 (2) body. A damaged body keeps the
// records and conditions read before the fault, and `error` says what was wrong. False
// only when not even the id could be read.
bool parseButton(std::span<const uint8_t> body, int version, ButtonDef& out, std::string* error = nullptr);

// DefineButtonCxform: the colour transform of every record of a DefineButton (DefineButton2
// records carry their own, which it leaves alone). False when the body is too short.
bool applyButtonCxform(std::span<const uint8_t> body, ButtonDef& def, std::string* error = nullptr);
// DefineButtonSound: the four transition sounds. False when the body is damaged; the
// sounds read before the fault are kept.
bool applyButtonSound(std::span<const uint8_t> body, ButtonDef& def, std::string* error = nullptr);
// The button id a DefineButtonCxform or DefineButtonSound body names (0 when too short).
uint16_t buttonIdOf(std::span<const uint8_t> body);

// The button character `id` of `movie` with the DefineButtonCxform and DefineButtonSound
// tags that name it (the first of each); nullopt when the id is no button. Faults are
// reported in `diagnostic`, one line, and what was read before them is kept.
std::optional<ButtonDef> loadButton(const Movie& movie, uint16_t id, std::string* diagnostic = nullptr);

} // namespace vexlo::swf
