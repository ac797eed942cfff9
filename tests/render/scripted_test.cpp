// Scripted movies drawn: the script player's scene shows what its scripts did (stops,
// gotos, moved, tinted, duplicated and removed clips) and keeps the placed look of clips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "swf/avm1/script_player.h"
#include "tests/render/fixture.h"

namespace vexlo::testing {
namespace {

// A few action records, enough for the movies below.
struct Actions {
    std::vector<uint8_t> b;
    Actions& op(uint8_t code) {
        b.push_back(code);
        return *this;
    }
    Actions& record(uint8_t code, const std::vector<uint8_t>& body) {
        b.push_back(code);
        b.push_back(uint8_t(body.size()));
        b.push_back(uint8_t(body.size() >> 8));
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
    Actions& push(const std::string& s) {
        std::vector<uint8_t> v{0};
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
        return record(0x96, v);
    }
    Actions& push(int32_t n) {
        std::vector<uint8_t> v{7};
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(uint32_t(n) >> (8 * i)));
        return record(0x96, v);
    }
    Actions& get(const std::string& name) { return push(name).op(0x1C); }
    // object.member = value, the object named by a variable.
    Actions& setMember(const std::string& object, const std::string& member, int32_t value) {
        return get(object).push(member).push(value).op(0x4F);
    }
    // object.method(args...), its result dropped.
    Actions& call(const std::string& object, const std::string& method, const std::vector<int32_t>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            push(*it);
        return push(int32_t(args.size())).get(object).push(method).op(0x52).op(0x17);
    }
    Actions& stop() { return op(0x07); }
    Actions& gotoLabel(const std::string& label) {
        std::vector<uint8_t> v(label.begin(), label.end());
        v.push_back(0);
        return record(0x8C, v);
    }
    std::vector<uint8_t> block() const {
        std::vector<uint8_t> out = b;
        out.push_back(0);
        return out;
    }
};

constexpr uint16_t kDoAction = 12;

struct Played {
    swf::avm1::ScriptPlayer player;
    swf::render::FrameRenderer renderer;
    swf::runtime::Scene scene;
    explicit Played(swf::Movie movie) : player(std::move(movie), swf::avm1::RunOptions{}) {}
    Pixels draw() {
        player.snapshot(scene);
        Pixels p;
        p.width = p.height = 100;
        p.rgba.assign(100 * 100 * 4, 0);
        renderer.render(scene, p.rgba.data(), 100, 100, 400, 0, "", false);
        return p;
    }
};

// Frame 1 places sprite "box" (a red square at 0..20) and duplicates it as "copy", 50
// pixels lower; frame 2 stops; frame 3 ("moved") moves box right, tints it green and
// removes the copy; frame 4 is never reached by playing.
swf::Movie stopAndJumpMovie() {
    auto w = movieWriter();
    w.header().version = 6;
    defineRect(w, 1, 0, 0, 20, 20, kRed);
    swfwriter::TimelineWriter sprite;
    sprite.place(1, 1);
    sprite.showFrame();
    w.defineSprite(2, sprite);
    swf::PlaceObject box;
    box.depth = 1;
    box.characterId = 2;
    box.name = "box";
    w.place(box);
    // box.duplicateMovieClip("copy", 10); copy._y = 50;
    w.raw(kDoAction, Actions()
                         .push(10)
                         .push("copy")
                         .push(2)
                         .get("box")
                         .push("duplicateMovieClip")
                         .op(0x52)
                         .op(0x17)
                         .setMember("copy", "_y", 50)
                         .block());
    w.showFrame();
    w.raw(kDoAction, Actions().stop().block());
    w.showFrame();
    w.label("moved");
    w.raw(kDoAction, Actions().setMember("box", "_x", 60).call("copy", "removeMovieClip", {}).block());
    w.showFrame();
    w.remove(1);
    w.showFrame();
    return load(w);
}

TEST(Scripted, StopsJumpsMovesTintsAndRemovesOnScreen) {
    Played p(stopAndJumpMovie());
    ASSERT_TRUE(p.player.movie().needsScriptPlayer());
    p.player.step();
    Pixels f1 = p.draw();
    EXPECT_EQ(f1.at(10, 10), kRed);
    EXPECT_EQ(f1.at(10, 60), kRed) << "the duplicate, moved by its script";
    for (int i = 0; i < 4; ++i)
        p.player.step();
    EXPECT_EQ(p.player.levelClip(0)->currentFrame(), 2) << "stop() on frame 2";
    EXPECT_EQ(p.draw().rgba, f1.rgba) << "frame 2 stays on screen";

    // What a button's handler would run: gotoAndStop("moved"), then a Color tint.
    Actions jump;
    jump.gotoLabel("moved").stop();
    p.player.vm().runBlock(jump.block(), p.player.levelClip(0), 6);
    p.player.runQueuedActions();
    Actions tint;
    tint.push(0x00FF00).push(1).get("box").push(1).push("Color").op(0x40).push("setRGB").op(0x52).op(0x17);
    p.player.vm().runBlock(tint.block(), p.player.levelClip(0), 6);
    for (int i = 0; i < 3; ++i)
        p.player.step();
    EXPECT_EQ(p.player.levelClip(0)->currentFrame(), 3);
    Pixels f3 = p.draw();
    EXPECT_EQ(f3.at(10, 10), kWhite) << "box left its place";
    EXPECT_EQ(f3.at(70, 10), kGreen) << "moved by _x and tinted by Color";
    EXPECT_EQ(f3.at(10, 60), kWhite) << "the removed copy is gone";
}

// The placed matrix is kept as is, skew included; _x moves only the translation and
// _xscale, _yscale and _rotation rebuild the rest from scale, rotation and the skew.
TEST(Scripted, ScriptsRebuildThePlacedMatrixKeepingSkew) {
    struct Case {
        const char* what;
        swf::Matrix placed;
        const char* property; // nullptr: none set
        int32_t value;
        double a, b, c, d, tx, ty; // expected, in units and pixels
    } cases[] = {
        {"as placed, skewed", {65536, 2 * 65536, 0, 32768, 200, 400}, nullptr, 0, 1, 0, 0.5, 2, 10, 20},
        {"_x keeps the rest", {65536, 2 * 65536, 0, 32768, 200, 400}, "_x", 30, 1, 0, 0.5, 2, 30, 20},
        {"_xscale", {65536, 65536, 0, 0, 0, 0}, "_xscale", 200, 2, 0, 0, 1, 0, 0},
        {"_yscale on a skewed matrix",
         {65536, 65536, 0, 32768, 0, 0},
         "_yscale",
         200,
         1,
         0,
         0.8944,
         1.7889,
         0,
         0},
        {"_rotation", {2 * 65536, 65536, 0, 0, 0, 0}, "_rotation", 90, 0, 2, -1, 0, 0, 0},
        {"_xscale of a mirrored matrix", {-65536, 65536, 0, 0, 0, 0}, "_xscale", 50, -0.5, 0, 0, 1, 0, 0},
    };
    for (const Case& k : cases) {
        auto w = movieWriter();
        w.header().version = 6;
        defineRect(w, 1, 0, 0, 20, 20, kRed);
        swfwriter::TimelineWriter sprite;
        sprite.place(1, 1);
        sprite.showFrame();
        w.defineSprite(2, sprite);
        swf::PlaceObject po;
        po.depth = 1;
        po.characterId = 2;
        po.name = "clip";
        po.matrix = k.placed;
        w.place(po);
        if (k.property)
            w.raw(kDoAction, Actions().setMember("clip", k.property, k.value).block());
        w.showFrame();
        Played p(load(w));
        p.player.step();
        p.player.snapshot(p.scene);
        ASSERT_EQ(p.scene.nodes.size(), 1u);
        ASSERT_EQ(p.scene.nodes[0].children.size(), 1u) << k.what;
        const swf::runtime::SceneNode& n = p.scene.nodes[0].children[0];
        EXPECT_EQ(n.characterId, 0) << "a sprite is a container";
        ASSERT_EQ(n.children.size(), 1u);
        EXPECT_EQ(n.children[0].characterId, 1);
        // The format stores a b c d as scaleX, rotateSkew0, rotateSkew1, scaleY.
        const double tol = 2.0 / 65536;
        EXPECT_NEAR(n.matrix.scaleX / 65536.0, k.a, tol) << k.what;
        EXPECT_NEAR(n.matrix.rotateSkew0 / 65536.0, k.b, 1e-3) << k.what;
        EXPECT_NEAR(n.matrix.rotateSkew1 / 65536.0, k.c, 1e-3) << k.what;
        EXPECT_NEAR(n.matrix.scaleY / 65536.0, k.d, 1e-3) << k.what;
        EXPECT_EQ(n.matrix.translateX, int32_t(std::lround(k.tx * 20))) << k.what;
        EXPECT_EQ(n.matrix.translateY, int32_t(std::lround(k.ty * 20))) << k.what;
    }
}

// setMask: the mask clips its maskee where the mask lies on the stage and is not drawn
// itself; setMask(null) undoes it.
TEST(Scripted, SetMaskClipsTheMaskeeAndHidesTheMask) {
    auto w = movieWriter();
    w.header().version = 6;
    defineRect(w, 1, 0, 0, 40, 40, kRed);
    defineRect(w, 2, 0, 0, 40, 40, kBlue);
    for (uint16_t id : {1, 2}) {
        swfwriter::TimelineWriter sprite;
        sprite.place(id, 1);
        sprite.showFrame();
        w.defineSprite(uint16_t(10 + id), sprite);
        swf::PlaceObject po;
        po.depth = id;
        po.characterId = uint16_t(10 + id);
        po.name = id == 1 ? "a" : "m";
        po.matrix = translate(id == 1 ? 0 : 20, id == 1 ? 0 : 20);
        w.place(po);
    }
    // a.setMask(m)
    w.raw(kDoAction, Actions().get("m").push(1).get("a").push("setMask").op(0x52).op(0x17).block());
    w.showFrame();
    Played p(load(w));
    p.player.step();
    Pixels masked = p.draw();
    EXPECT_EQ(masked.at(10, 10), kWhite) << "outside the mask";
    EXPECT_EQ(masked.at(30, 30), kRed) << "inside the mask";
    EXPECT_EQ(masked.at(50, 50), kWhite) << "the mask itself is not drawn";

    Actions unmask; // a.setMask(null)
    unmask.record(0x96, {2}).push(1).get("a").push("setMask").op(0x52).op(0x17);
    p.player.vm().runBlock(unmask.block(), p.player.levelClip(0), 6);
    Pixels plain = p.draw();
    EXPECT_EQ(plain.at(10, 10), kRed);
    EXPECT_EQ(plain.at(50, 50), kBlue);
}

// The drawing API: a filled square and a line drawn into an empty clip show where drawn,
// the line over the fill; clear() removes them.
TEST(Scripted, DrawingApiShowsFillsAndLines) {
    auto w = movieWriter();
    w.header().version = 6;
    Actions draw;
    // this.createEmptyMovieClip("d", 1)
    draw.push(1).push("d").push(2).get("this").push("createEmptyMovieClip").op(0x52).op(0x17);
    draw.call("d", "beginFill", {0x0000FF});
    draw.call("d", "moveTo", {10, 10}).call("d", "lineTo", {40, 10}).call("d", "lineTo", {40, 40});
    draw.call("d", "lineTo", {10, 40}).call("d", "endFill", {});
    draw.call("d", "lineStyle", {4, 0xFF0000}).call("d", "moveTo", {20, 25}).call("d", "lineTo", {90, 25});
    w.raw(kDoAction, draw.block());
    w.showFrame();
    Played p(load(w));
    p.player.step();
    Pixels drawn = p.draw();
    EXPECT_EQ(drawn.at(15, 15), kBlue) << "the fill";
    EXPECT_EQ(drawn.at(30, 25), kRed) << "the line lies on the fill";
    EXPECT_EQ(drawn.at(70, 25), kRed) << "the line";
    EXPECT_EQ(drawn.at(70, 70), kWhite);
    p.player.vm().runBlock(Actions().call("d", "clear", {}).block(), p.player.levelClip(0), 6);
    Pixels cleared = p.draw();
    EXPECT_EQ(cleared.at(15, 15), kWhite);
    EXPECT_EQ(cleared.at(70, 25), kWhite);
}

} // namespace
} // namespace vexlo::testing
