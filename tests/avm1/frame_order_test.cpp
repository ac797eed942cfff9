// The frame loop's order, on small made movies: which scripts and clip events run
// when, how timelines with odd frame counts play, and placements at taken depths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf::avm1 {
namespace {

using swfwriter::Bytes;

constexpr uint16_t kDoAction = 12;

// trace("text"), ending with the End action.
Bytes traceBlock(const std::string& text) {
    Bytes b{0x96};
    const uint16_t size = uint16_t(text.size() + 2);
    b.push_back(uint8_t(size));
    b.push_back(uint8_t(size >> 8));
    b.push_back(0); // a string
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    b.push_back(0x26); // Trace
    b.push_back(0);
    return b;
}

// PlaceObject2 clip actions (SWF 6 and later): the declared events, then one handler per event.
Bytes clipActions(uint32_t declared, const std::vector<std::pair<uint32_t, std::string>>& handlers) {
    swfwriter::ByteWriter w;
    w.u16(0);
    w.u32(declared);
    for (const auto& [events, text] : handlers) {
        const Bytes code = traceBlock(text);
        w.u32(events);
        w.u32(uint32_t(code.size()));
        w.bytes(code);
    }
    w.u32(0);
    return w.data();
}

swfwriter::HeaderOptions swf8() {
    swfwriter::HeaderOptions h;
    h.version = 8;
    return h;
}

std::string run(const swfwriter::SwfWriter& movie, int steps) {
    const Bytes bytes = movie.bytes();
    Movie m = load(bytes);
    EXPECT_TRUE(m.valid);
    ScriptPlayer p(std::move(m), RunOptions{});
    for (int i = 0; i < steps; ++i)
        p.step();
    return p.output();
}

TEST(FrameOrder, EventsAndScriptsRunInTheReferenceOrder) {
    // A two-frame sprite placed with initialize, construct, load, enterFrame and unload
    // handlers; the root's script comes before the placement and removes it on frame 3.
    swfwriter::TimelineWriter sprite;
    sprite.raw(kDoAction, traceBlock("child 1"));
    sprite.showFrame();
    sprite.raw(kDoAction, traceBlock("child 2"));
    sprite.showFrame();
    swfwriter::SwfWriter main(swf8());
    main.defineSprite(2, sprite);
    main.raw(kDoAction, traceBlock("root 1"));
    const Bytes handlers =
        clipActions(0x40207 /* load, enterFrame, unload, initialize, construct */, {{0x01, "load"},
                                                                                    {0x02, "enterFrame"},
                                                                                    {0x04, "unload"},
                                                                                    {0x200, "initialize"},
                                                                                    {0x40000, "construct"}});
    PlaceObject po;
    po.version = 2;
    po.depth = 1;
    po.characterId = 2;
    po.name = "kid";
    po.clipActions = handlers;
    main.place(po);
    main.showFrame();
    main.raw(kDoAction, traceBlock("root 2"));
    main.showFrame();
    main.remove(1);
    main.raw(kDoAction, traceBlock("root 3"));
    main.showFrame();
    main.raw(kDoAction, traceBlock("stop"));
    main.raw(kDoAction, Bytes{0x07, 0}); // Stop
    main.showFrame();
    // Frame 1: initialize and construct come first, then the scripts in the order queued
    // (the clip's load event before its first frame). Later frames: the newer clip runs its
    // part first, its enterFrame event before its frame. A removed clip's queued enterFrame
    // and frame script (its loop back to frame 1) are dropped; its unload event still runs,
    // queued where the removal came in the frame's tags.
    EXPECT_EQ(run(main, 5), "initialize\nconstruct\nroot 1\nload\nchild 1\n"
                            "enterFrame\nchild 2\nroot 2\n"
                            "unload\nroot 3\n"
                            "stop\n");
}

TEST(FrameOrder, TimelinesPlayTheFramesTheFileHas) {
    struct Case {
        const char* what;
        uint16_t declared;
        bool closeLast; // a ShowFrame after the second frame's script
        bool end;       // an End tag closes the sprite
        const char* want;
    };
    const Case cases[] = {
        {"two whole frames loop, whatever the header says", 1, true, true, "a\nb\na\nb\n"},
        {"an unclosed last frame plays once, then the clip stays", 3, false, true, "a\nb\n"},
        {"without its End tag the sprite does not loop", 2, true, false, "a\nb\n"},
    };
    for (const Case& c : cases) {
        swfwriter::TimelineWriter body;
        body.raw(kDoAction, traceBlock("a"));
        body.showFrame();
        body.raw(kDoAction, traceBlock("b"));
        if (c.closeLast)
            body.showFrame();
        // DefineSprite by hand: the writer always adds an End tag.
        swfwriter::ByteWriter sprite;
        sprite.u16(2);
        sprite.u16(c.declared);
        sprite.bytes(body.tags());
        if (c.end)
            sprite.u16(0);
        swfwriter::SwfWriter main(swf8());
        main.raw(39, sprite.data());
        main.place(2, 1);
        main.raw(kDoAction, Bytes{0x07, 0}); // the root stops: only the sprite plays
        main.showFrame();
        EXPECT_EQ(run(main, 4), c.want) << c.what;
    }
}

TEST(FrameOrder, APlacementAtATakenDepthFailsAndKeepsTheClipThere) {
    swfwriter::TimelineWriter first, second;
    first.raw(kDoAction, traceBlock("first"));
    first.showFrame();
    second.raw(kDoAction, traceBlock("second"));
    second.showFrame();
    swfwriter::SwfWriter main(swf8());
    main.defineSprite(2, first);
    main.defineSprite(3, second);
    main.place(2, 1);
    main.place(3, 1);
    main.raw(kDoAction, Bytes{0x07, 0});
    main.showFrame();
    EXPECT_EQ(run(main, 2), "Warning: Failed to place object at depth 1.\nfirst\n");
}

} // namespace
} // namespace vexlo::swf::avm1
