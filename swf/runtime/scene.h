// What one frame shows, as the renderer reads it: the display tree at one
// moment, copied out of whoever plays the movie (the timeline alone, or the
// script player with the clips its scripts move, make and remove). The
// renderer draws a Scene and never sees how the tree behind it is kept or
// changed, so both players share one drawing path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "swf/movie.h"
#include "swf/text/edit_text.h"
#include "swf/text/html.h"

namespace vexlo::swf::runtime {

// A text field as scripts keep it: its flags, bounds and font, its formatted text, and
// where it is scrolled to and has its caret.
struct SceneText {
    text::EditText field;
    text::FormattedText content;
    int scroll = 1;    // the first line shown, 1-based
    float hscroll = 0; // twips
    int caret = -1;    // the caret stands before this unit; -1: none
};

struct SceneNode {
    // The dictionary `characterId` is looked up in; nullptr: the scene's movie
    // (another one for characters imported from other movies).
    const swf::Movie* movie = nullptr;
    // What this node draws itself: a shape, morph shape, static or edit text,
    // or 0 for a container (sprite instance, clip made by a script, button
    // state) that only draws its children.
    uint16_t characterId = 0;
    // A container made from a sprite or button: that character, whose scaling grid (if
    // it has one) shapes the container's own shapes; 0 otherwise.
    uint16_t definedBy = 0;
    int32_t depth = 0; // among its siblings, which are kept bottom first
    swf::Matrix matrix;
    swf::ColorTransform colorTransform;
    uint16_t ratio = 0;    // morph shapes: 0 start .. 65535 end
    int32_t clipDepth = 0; // > 0: a mask for the siblings above it up to this depth
    bool visible = true;
    uint8_t blendMode = 0; // as PlaceObject3 stores it (0 and 1 normal)
    bool cacheAsBitmap = false;
    std::vector<swf::Filter> filters;
    // Who this node is across frames, for the player's own use (hit tests
    // answer with it); 0: nobody asks.
    uint64_t key = 0;
    // What a script drew into this container (the drawing API), below its children: a
    // DefineShape4 body read from this node's movie; shared, the same object while the
    // drawing is unchanged (the renderer caches its outlines by it). Null: none.
    std::shared_ptr<const std::vector<uint8_t>> drawing;
    // A text field's live text, drawn in place of its character: shared, the same object
    // while the field is unchanged (the renderer caches its layout by it). Null: none.
    std::shared_ptr<const SceneText> text;
    std::vector<SceneNode> children;
    // Where a button takes the pointer (its hit state), in this node's
    // coordinates; empty for anything else. Never drawn.
    std::vector<SceneNode> hitArea;
};

struct Scene {
    const swf::Movie* movie = nullptr; // null: nothing to draw (the view is white)
    std::vector<SceneNode> nodes;      // the stage's display list, bottom first
    // Placements the player dropped to stay within its limits (the renderer
    // says so once per movie).
    bool objectsCapped = false;
};

} // namespace vexlo::swf::runtime
