// What the script machine needs from the display tree: movie clips with a
// timeline, a name, a parent, children and display properties. The runtime
// implements it; the machine never sees how clips are stored or drawn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "swf/avm1/value.h"
#include "swf/types.h"

namespace vexlo::swf::avm1 {

class Drawing;
class Object;
class TextField;
class Vm;

// Display properties by their GetProperty/SetProperty index.
enum class ClipProp : int {
    X = 0,
    Y,
    XScale,
    YScale,
    CurrentFrame,
    TotalFrames,
    Alpha,
    Visible,
    Width,
    Height,
    Rotation,
    Target,
    FramesLoaded,
    Name,
    DropTarget,
    Url,
    HighQuality,
    FocusRect,
    SoundBufTime,
    Quality,
    XMouse,
    YMouse,
    Count
};
// "_x" -> X ...; Count when the name is none of them (case-insensitive).
ClipProp clipPropByName(std::string_view name);

class Clip {
public:
    virtual ~Clip() = default;
    virtual Object* object() = 0; // the clip's script object
    virtual Clip* parentClip() = 0;
    virtual Clip* child(std::string_view name, bool caseSensitive) = 0;
    virtual void childNames(std::vector<std::string>& out) = 0;
    virtual std::string name() = 0;
    virtual int level() = 0; // for a root: its _levelN; -1 otherwise
    virtual int swfVersion() = 0;
    // Whether the clip shows a loaded image (JPEG, PNG, GIF) rather than a movie.
    virtual bool showsImage() { return false; }
    // A sprite or a clip scripts made; other display objects (buttons, text,
    // shapes) that scripts can name are plain objects to typeof.
    virtual bool isMovieClip() { return true; }

    // Timeline control. Frames are 1-based here, as scripts count them.
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void gotoFrame(int frame, bool andPlay) = 0;
    virtual bool gotoLabel(std::string_view label, bool andPlay) = 0;
    virtual int currentFrame() = 0;
    virtual int totalFrames() = 0;
    virtual int framesLoaded() = 0;

    virtual Value getProperty(Vm& vm, ClipProp p) = 0;
    virtual void setProperty(Vm& vm, ClipProp p, Value v) = 0;
    // The colour transform the clip is drawn with (Color objects set it; its
    // alpha multiplier is _alpha).
    virtual ColorTransform colorTransform() = 0;
    virtual void setColorTransform(const ColorTransform& ct) = 0;

    // The display list as scripts change it. Depths are the scripts' depths
    // (timeline depths start at -16384). Each returns nullptr or false when
    // the clip cannot do it.
    virtual int depth() = 0;
    virtual Clip* childAtDepth(int depth) = 0;
    virtual int nextHighestDepth() = 0;
    virtual Clip* createEmptyChild(std::string_view name, int depth) = 0;
    // `init`'s properties are copied onto the new clip before its class's constructor runs.
    virtual Clip* attachChild(std::string_view symbol, std::string_view name, int depth, Object* init) = 0;
    virtual Clip* duplicate(std::string_view name, int depth, Object* init) = 0;
    virtual bool removeFromParent() = 0;
    virtual bool swapDepthWith(int depth) = 0;
    // setMask: `mask` (nullptr: none) clips this clip and is no longer drawn itself.
    virtual void setMask(Clip* mask) { (void)mask; }
    // This clip is masked by something not drawn as a clip (a text field): it is hidden.
    virtual void maskUndrawn() {}
    // The clip's drawing API state, made on first use; nullptr when it cannot draw.
    virtual Drawing* drawing() { return nullptr; }
    // The text field this display object is; nullptr for anything else.
    virtual TextField* textField() { return nullptr; }
    // A new text field child at `depth` (pixels: its place and size); nullptr when none can be made.
    virtual Clip* createTextField(std::string_view name, int depth, double x, double y, double width,
                                  double height) {
        (void)name, (void)depth, (void)x, (void)y, (void)width, (void)height;
        return nullptr;
    }

    // Geometry as scripts see it. What the clip shows, children included, in twips of
    // `space`'s coordinates (nullptr: the stage's); `edges` leaves strokes out where the
    // character says how far they reach. False when the clip shows nothing.
    virtual bool bounds(Clip* space, bool edges, Rect& out) {
        (void)space, (void)edges, (void)out;
        return false;
    }
    // A point in pixels from this clip's coordinates to the stage's (`back`: the other way).
    virtual void mapToStage(double& x, double& y, bool back) { (void)x, (void)y, (void)back; }
    // Whether a stage point (pixels) lies within the clip's bounds, or (`shape`) on what it draws.
    virtual bool hitsPoint(double x, double y, bool shape) {
        (void)x, (void)y, (void)shape;
        return false;
    }
    // The clip follows the pointer until stopDrag (its origin on it with `lockCenter`),
    // its place kept within `limits` (left, top, right, bottom, in its parent's pixels) when given.
    virtual void startDrag(bool lockCenter, const double* limits) { (void)lockCenter, (void)limits; }
    // Ends whatever drag there is.
    virtual void stopDrag() {}
};

// "_level0.a.b" for a clip.
std::string targetPath(Clip* c);
// "/a/b" ("/" for a root).
std::string slashPath(Clip* c);

} // namespace vexlo::swf::avm1
