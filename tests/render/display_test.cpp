// The display list: placing, moving, replacing and removing objects, depth order, sprite
// timelines, looping, seeking and clip layers.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/render/fixture.h"

namespace vexlo::testing {
namespace {

swf::PlaceObject placement(uint16_t depth, std::optional<uint16_t> id, bool move = false) {
    swf::PlaceObject p;
    p.version = 2;
    p.depth = depth;
    p.characterId = id;
    p.move = move;
    return p;
}

// Colours of the pixel at (50, 50) over `frames` frames, played from the start.
std::vector<swf::Rgba> play(const swf::Movie& movie, int frames, int x = 50, int y = 50) {
    swf::render::FrameRenderer r(&movie);
    std::vector<swf::Rgba> out;
    for (int i = 0; i < frames; ++i) {
        if (i > 0)
            r.step();
        out.push_back(render(r).at(x, y));
    }
    return out;
}

TEST(DisplayList, PlaceMoveReplaceRemoveOverFrames) {
    auto w = movieWriter();
    defineRect(w, 1, 40, 40, 60, 60, kRed);
    defineRect(w, 2, 40, 40, 60, 60, kBlue);
    w.place(1, 5);
    w.showFrame(); // 0: red
    auto move = placement(5, std::nullopt, true);
    move.matrix = translate(30, 0);
    w.place(move);
    w.showFrame(); // 1: moved away
    auto back = placement(5, uint16_t{2}, true);
    back.matrix = swf::Matrix{};
    w.place(back);
    w.showFrame(); // 2: replaced by blue, back in place
    w.remove(5);
    w.showFrame(); // 3: empty
    swf::Movie movie = load(w);
    EXPECT_EQ(play(movie, 5), (std::vector<swf::Rgba>{kRed, kWhite, kBlue, kWhite, kRed}));
    EXPECT_EQ(play(movie, 2, 80, 50)[1], kRed);
}

TEST(DisplayList, HigherDepthsDrawOnTopWhateverThePlacingOrder) {
    auto w = movieWriter();
    defineRect(w, 1, 0, 0, 100, 100, kRed);
    defineRect(w, 2, 40, 40, 60, 60, kBlue);
    w.place(2, 9);
    w.place(1, 3);
    w.showFrame();
    swf::Movie movie = load(w);
    EXPECT_EQ(play(movie, 1)[0], kBlue);
}

// A sprite whose frame k shows colour k at (50, 50).
void defineCyclingSprite(swfwriter::TimelineWriter& w, uint16_t spriteId) {
    defineRect(w, 1, 40, 40, 60, 60, kRed);
    defineRect(w, 2, 40, 40, 60, 60, kGreen);
    defineRect(w, 3, 40, 40, 60, 60, kBlue);
    swfwriter::TimelineWriter sprite;
    for (uint16_t f = 1; f <= 3; ++f) {
        if (f > 1)
            sprite.remove(1);
        sprite.place(f, 1);
        sprite.showFrame();
    }
    w.defineSprite(spriteId, sprite);
}

TEST(DisplayList, SpritesLoopOneFramePerParentFrame) {
    auto w = movieWriter();
    defineCyclingSprite(w, 10);
    w.place(10, 1);
    w.showFrame();
    swf::Movie movie = load(w);
    EXPECT_EQ(play(movie, 5), (std::vector<swf::Rgba>{kRed, kGreen, kBlue, kRed, kGreen}));
}

TEST(DisplayList, MainLoopKeepsSpritesPlacedInFrameZeroPlaying) {
    auto w = movieWriter();
    defineCyclingSprite(w, 10);
    w.place(10, 1);
    w.showFrame(2);
    swf::Movie movie = load(w);
    // Frame 2 wraps to the main frame 0; the sprite is not restarted.
    EXPECT_EQ(play(movie, 4), (std::vector<swf::Rgba>{kRed, kGreen, kBlue, kRed}));
}

TEST(DisplayList, SpritePlacedLaterStartsAtItsFirstFrameAndRestartsWhenPlacedAgain) {
    auto w = movieWriter();
    defineCyclingSprite(w, 10);
    w.showFrame();  // 0: nothing
    w.place(10, 1); // 1: sprite frame 0
    w.showFrame(2); // 2: sprite frame 1
    swf::Movie movie = load(w);
    // 3 wraps: frame 0 removes what later frames placed; 4 places a fresh instance.
    EXPECT_EQ(play(movie, 6), (std::vector<swf::Rgba>{kWhite, kRed, kGreen, kWhite, kRed, kGreen}));
}

TEST(DisplayList, GoToMatchesPlayingThere) {
    auto w = movieWriter();
    defineCyclingSprite(w, 10);
    w.showFrame();
    w.place(10, 1);
    for (int f = 0; f < 20; ++f) {
        auto m = placement(1, std::nullopt, true);
        m.matrix = translate(f % 3, 0);
        w.place(m);
        w.showFrame();
    }
    swf::Movie movie = load(w);
    swf::render::FrameRenderer played(&movie);
    for (int target : {0, 7, 20, 3, 13}) {
        swf::render::FrameRenderer seeker(&movie);
        seeker.goTo(17); // from elsewhere, forwards and backwards
        seeker.goTo(target);
        played.goTo(0);
        for (int i = 0; i < target; ++i)
            played.step();
        EXPECT_EQ(seeker.frame(), target);
        EXPECT_EQ(render(seeker).rgba, render(played).rgba) << "frame " << target;
    }
    swf::render::FrameRenderer r(&movie);
    r.goTo(1000);
    EXPECT_EQ(r.frame(), 20);
}

TEST(DisplayList, SpritesPlacingThemselvesStayBounded) {
    // Ten copies of itself at every level would be 10^8 instances at the nesting limit.
    auto w = movieWriter();
    defineRect(w, 1, 49, 49, 51, 51, kRed);
    swfwriter::TimelineWriter sprite;
    sprite.place(1, 1);
    for (uint16_t d = 2; d < 12; ++d)
        sprite.place(10, d);
    sprite.showFrame(2);
    w.defineSprite(10, sprite);
    w.place(10, 1);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    for (int i = 0; i < 3; ++i)
        r.step();
    EXPECT_EQ(render(r).at(50, 50), kRed);
}

TEST(DisplayList, ClipDepthMasksTheLayersUpToIt) {
    auto w = movieWriter();
    defineRect(w, 1, 0, 0, 50, 100, kBlack); // mask: the left half
    defineRect(w, 2, 0, 0, 100, 30, kRed);
    defineRect(w, 3, 0, 35, 100, 65, kGreen);
    defineRect(w, 4, 0, 70, 100, 100, kBlue);
    auto clip = placement(1, uint16_t{1});
    clip.clipDepth = 3;
    w.place(clip);
    w.place(2, 2);
    w.place(3, 3);
    w.place(4, 4);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    Pixels p = render(r);
    EXPECT_EQ(p.at(25, 15), kRed);
    EXPECT_EQ(p.at(75, 15), kWhite); // clipped
    EXPECT_EQ(p.at(75, 50), kWhite); // depth 3 is still inside the clip layer
    EXPECT_EQ(p.at(25, 50), kGreen);
    EXPECT_EQ(p.at(75, 85), kBlue);  // depth 4 is above it
    EXPECT_EQ(p.at(75, 32), kWhite); // the mask itself is not drawn
}

TEST(DisplayList, NestedTransformsAndColourTransforms) {
    auto w = movieWriter();
    defineRect(w, 1, 0, 0, 10, 10, kRed);
    swfwriter::TimelineWriter sprite;
    auto inner = placement(1, uint16_t{1});
    inner.matrix = translate(10, 0);
    sprite.place(inner);
    sprite.showFrame();
    w.defineSprite(10, sprite);
    auto outer = placement(1, uint16_t{10});
    outer.matrix = translate(20, 40);
    outer.matrix->scaleX = outer.matrix->scaleY = 2 * 65536; // content x 10..20 -> 40..60 after scaling
    swf::ColorTransform half;
    half.alphaMult = 128;
    outer.colorTransform = half;
    w.place(outer);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    Pixels p = render(r);
    swf::Rgba c = p.at(50, 50);
    EXPECT_EQ(c.r, 255);
    EXPECT_NEAR(c.g, 127, 2); // half-transparent red over white
    EXPECT_EQ(p.at(35, 50), kWhite);
    EXPECT_EQ(p.at(50, 35), kWhite);
}

} // namespace
} // namespace vexlo::testing
