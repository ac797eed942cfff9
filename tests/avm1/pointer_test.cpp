// The pointer reaching scripts: movie clips with button handlers (own, inherited or as
// clip actions) take the pointer as buttons do, with the same transitions, and a
// disabled clip takes none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "swf/render/renderer.h"
#include "tests/swfwriter/actions.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf::avm1 {
namespace {

using swfwriter::ActionWriter;
using swfwriter::Bytes;

constexpr uint16_t kDoAction = 12;

ActionWriter traceOf(const std::string& text) {
    ActionWriter w;
    w.push({ActionWriter::str(text)}).op(swfwriter::op::Trace);
    return w;
}

// target.name = function () { trace(text) }
void setHandler(ActionWriter& w, const std::string& target, const std::string& name,
                const std::string& text) {
    w.push({ActionWriter::str(target)}).op(swfwriter::op::GetVariable);
    w.push({ActionWriter::str(name)});
    w.function("", {}, traceOf(text));
    w.op(swfwriter::op::SetMember);
}

// Clip actions of a PlaceObject (SWF 6 and later): one record for `flags`.
Bytes clipActions(uint32_t flags, const Bytes& code) {
    Bytes out{0, 0};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    u32(flags);
    u32(flags);
    u32(uint32_t(code.size() + 1));
    out.insert(out.end(), code.begin(), code.end());
    out.push_back(0);
    u32(0);
    return out;
}

// Four 100 px squares, each a sprite: `a` with every handler of its own, `b` with a handler
// but disabled, `c` with only the one MovieClip.prototype gives, `d` with on(press, release)
// clip actions.
struct Fixture {
    Bytes dActions = clipActions(0x400 | 0x800, traceOf("d.clipEvent").bytes());
    Bytes movie() const {
        swfwriter::HeaderOptions h;
        h.version = 8;
        h.stage = {0, 400 * 20, 0, 400 * 20};
        swfwriter::SwfWriter w(h);
        w.defineRectShape(1, {0, 2000, 0, 2000}, {255, 0, 0, 255});
        swfwriter::TimelineWriter sprite;
        sprite.place(1, 1);
        sprite.showFrame();
        w.defineSprite(2, sprite);
        const std::pair<const char*, std::pair<int, int>> clips[] = {
            {"a", {50, 50}}, {"b", {200, 50}}, {"c", {50, 200}}, {"d", {200, 200}}};
        uint16_t depth = 1;
        for (const auto& [name, at] : clips) {
            PlaceObject p;
            p.version = 2;
            p.depth = depth++;
            p.characterId = 2;
            p.matrix = Matrix{65536, 65536, 0, 0, at.first * 20, at.second * 20};
            p.name = name;
            if (std::string(name) == "d")
                p.clipActions = std::span<const uint8_t>(dActions);
            w.place(p);
        }
        ActionWriter code;
        for (const char* event : {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut",
                                  "onDragOver", "onDragOut"})
            setHandler(code, "a", event, std::string("a.") + event);
        setHandler(code, "b", "onPress", "b.onPress");
        code.push({ActionWriter::str("b")}).op(swfwriter::op::GetVariable);
        code.push({ActionWriter::str("enabled"), ActionWriter::integer(0)}).op(swfwriter::op::SetMember);
        // MovieClip.prototype.onRelease: every clip without its own takes it.
        code.push({ActionWriter::str("MovieClip")}).op(swfwriter::op::GetVariable);
        code.push({ActionWriter::str("prototype")}).op(swfwriter::op::GetMember);
        code.push({ActionWriter::str("onRelease")});
        code.function("", {}, traceOf("inherited onRelease"));
        code.op(swfwriter::op::SetMember);
        Bytes body = code.bytes();
        body.push_back(0);
        w.raw(kDoAction, body);
        w.showFrame();
        return w.bytes();
    }
};

TEST(ClipButtons, TakeThePointerAsButtonsDo) {
    Fixture f;
    ScriptPlayer player(load(f.movie()), {});
    auto renderer = std::make_shared<render::FrameRenderer>();
    player.setPicker([renderer](const runtime::Scene& scene, double x, double y) -> uint64_t {
        return renderer->pick(scene, 400 * 20, 400 * 20, 2, "", float(x * 20), float(y * 20));
    });
    ASSERT_TRUE(player.step());
    struct Move {
        double x, y;
        bool down;
        std::vector<std::string> traces;
        bool hand;
    };
    const Move moves[] = {
        {10, 10, false, {}, false},
        {60, 60, false, {"a.onRollOver"}, true},
        {60, 60, true, {"a.onPress"}, true},
        {60, 60, false, {"a.onRelease"}, true},
        {10, 10, false, {"a.onRollOut"}, false},
        {60, 60, false, {"a.onRollOver"}, true},
        {60, 60, true, {"a.onPress"}, true},
        {300, 390, true, {"a.onDragOut"}, false},
        {60, 60, true, {"a.onDragOver"}, true},
        {300, 390, true, {"a.onDragOut"}, false},
        {300, 390, false, {"a.onReleaseOutside"}, false},
        // Pressed elsewhere and dragged over: a clip not tracked as a menu takes nothing.
        {300, 390, true, {}, false},
        {60, 60, true, {}, true},
        {60, 60, false, {"a.onRollOver"}, true},
        {10, 10, false, {"a.onRollOut"}, false},
        // Disabled: neither events nor the hand.
        {210, 60, false, {}, false},
        {210, 60, true, {}, false},
        {210, 60, false, {}, false},
        // The prototype's handler makes c a button too.
        {60, 210, true, {}, true},
        {60, 210, false, {"inherited onRelease"}, true},
        // Clip actions run on the clip; the inherited handler follows them.
        {210, 210, true, {"d.clipEvent"}, true},
        {210, 210, false, {"d.clipEvent", "inherited onRelease"}, true},
    };
    size_t seen = 0;
    for (const Move& m : moves) {
        player.pointer(m.x, m.y, m.down);
        std::string want;
        for (const std::string& t : m.traces)
            want += t + "\n";
        const std::string& out = player.output();
        EXPECT_EQ(out.substr(seen), want) << m.x << "," << m.y << (m.down ? " down" : " up");
        seen = out.size();
        EXPECT_EQ(player.overButton(), m.hand) << m.x << "," << m.y;
    }
}

} // namespace
} // namespace vexlo::swf::avm1
