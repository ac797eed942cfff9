// The display list of a timeline (the main movie or a sprite instance) and how it
// changes from frame to frame.
//
// Playing follows the SWF rules: entering a frame runs its PlaceObject/RemoveObject tags
// in file order; sprite instances on the list play their own looping timelines, one
// frame per frame of their parent, starting at their frame 0 in the frame they are
// placed. Wrapping from the last frame to the first keeps the instances that frame 0
// itself placed and that were never removed or replaced since (so a sprite placed in
// frame 0 keeps playing across loops) and resets their placement to frame 0's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/runtime/scene.h"

namespace vexlo::swf::runtime {

class TimelineInstance;

// What lives under one root, shared by all its sprite instances: a sprite that places
// itself many times would otherwise multiply at every level of nesting.
struct Census {
    int64_t sprites = 0;
    int64_t objects = 0;        // display list entries of every timeline
    bool objectsCapped = false; // a placement was dropped for kMaxDisplayObjects
};

struct DisplayObject {
    uint16_t characterId = 0;
    swf::Matrix matrix;
    swf::ColorTransform colorTransform;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0; // > 0: a mask for the objects above it up to this depth
    bool visible = true;
    // PlaceObject3's look: blend mode as stored (0 and 1 normal), bitmap caching, filters.
    uint8_t blendMode = 0;
    bool cacheAsBitmap = false;
    std::vector<swf::Filter> filters;
    std::string name;
    int32_t createdFrame = 0;                 // the parent's frame whose tag made this instance
    std::unique_ptr<TimelineInstance> sprite; // when the character is a sprite
};

class TimelineInstance {
public:
    // `movie` and `timeline` must outlive the instance. `nesting` counts the sprites
    // around this one; deeper than the engine's limit, sprites are left empty.
    TimelineInstance(const swf::Movie& movie, const swf::Timeline& timeline, int32_t frameCount,
                     int nesting = 0, std::shared_ptr<Census> census = nullptr);
    ~TimelineInstance();
    TimelineInstance(const TimelineInstance&) = delete;
    TimelineInstance& operator=(const TimelineInstance&) = delete;

    // Back to frame 0 with a fresh display list.
    void reset();
    // One frame forward (children first, then this timeline's tags), wrapping at the end.
    void step();
    // The display list as if played from the start to `frame` (clamped), without
    // rendering anything in between. Going backwards replays from frame 0.
    void goTo(int32_t frame);

    int32_t frame() const { return frame_; }
    int32_t frameCount() const { return frameCount_; }
    // By depth, bottom first.
    const std::map<uint16_t, DisplayObject>& objects() const { return objects_; }
    const Census& census() const { return *census_; }
    // What this timeline shows, for the renderer: the movie, the display list as scene
    // nodes (sprites as containers of their own lists) and whether placements were
    // dropped. Overwrites `out` in place, so a scene kept between frames reuses its storage.
    void snapshot(Scene& out) const;
    void snapshot(std::vector<SceneNode>& out) const;

private:
    void runFrame(int32_t frame);
    void place(const swf::PlaceObject& po, int32_t frame);
    void rewind();
    std::unique_ptr<TimelineInstance> instantiate(uint16_t characterId) const;

    const swf::Movie& movie_;
    const swf::Timeline& timeline_;
    int32_t frameCount_;
    int nesting_;
    int32_t frame_ = 0;
    std::map<uint16_t, DisplayObject> objects_;
    std::shared_ptr<Census> census_;
};

// At most this many sprite instances live under one root; further ones stay empty.
inline constexpr int64_t kMaxSpriteInstances = 10000;
// At most this many display list entries live under one root; further placements of new
// depths are dropped (each entry costs memory and drawing time, sprite or not).
inline constexpr int64_t kMaxDisplayObjects = 50000;

// The frame count a sprite plays: its header count, else the frames it holds, at least 1.
int32_t spriteFrameCount(const swf::Sprite& sprite);

} // namespace vexlo::swf::runtime
