// libFuzzer target for the whole read path: container (FWS/CWS/ZWS), tags,
// timelines and dictionary (buttons parsed), then the clock and the viewport on the result, and a
// few frames drawn on a small surface (within the renderer's own budgets).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "swf/button.h"
#include "swf/clock.h"
#include "swf/load.h"
#include "swf/reader.h"
#include "swf/render/renderer.h"
#include "swf/viewport.h"

using namespace vexlo::swf;

namespace {

// Touches every record so that bad offsets and spans show up under ASan.
size_t walk(const Timeline& t) {
    size_t sum = t.showFrames;
    for (const Frame& f : t.frames) {
        sum += f.label.size();
        for (const ControlTag& c : f.tags) {
            for (uint8_t b : c.tag.body) {
                sum += b;
            }
            if (const auto* p = std::get_if<PlaceObject>(&c.parsed)) {
                sum += p->depth + p->characterId.value_or(0) + p->filters.size();
                for (const Filter& fl : p->filters) {
                    sum += fl.data.empty() ? 0 : fl.data.back();
                }
                if (p->clipActions && !p->clipActions->empty()) {
                    sum += p->clipActions->back();
                }
            }
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Smaller caps than the defaults keep each run fast; the paths are the same.
    LoadLimits limits;
    limits.maxUncompressedBytes = size_t{8} << 20;
    limits.maxTags = 100000;
    const std::span<const uint8_t> input(data, size);
    Movie m = load(input, limits);
    volatile size_t sink = walk(m.timeline);
    for (const auto& [id, sprite] : m.sprites) {
        sink = sink + walk(sprite.timeline) + id;
    }
    for (const auto& [id, ch] : m.dictionary) {
        Reader r(ch.tag.body);
        r.u16();
        r.rect();
        r.matrix();
        sink = sink + r.ub(7) + id;
        if (const auto button = loadButton(m, id)) {
            for (const ButtonCondAction& c : button->conditions) {
                sink = sink + c.conditions + (c.actions.empty() ? 0 : c.actions.back());
            }
            sink = sink + button->records.size() + button->sounds[3].info.size();
        }
    }
    for (const auto& e : m.errors) {
        sink = sink + e.text().size();
    }
    (void)viewportTransform(m.header.stage, 640, 360, m.header.frameCount % 5, "TL");

    if (m.valid) {
        render::FrameRenderer renderer(&m);
        std::vector<uint8_t> pixels(size_t{64} * 48 * 4);
        for (int frame = 0; frame < 3; ++frame) {
            renderer.render(pixels.data(), 64, 48, 64 * 4, frame % 4, "", frame != 1);
            renderer.step();
        }
        sink = sink + pixels[size / 7 % pixels.size()] + renderer.takeNotices().size();
    }

    Clock clock;
    if (clock.loadBytes(input, "fuzz")) {
        clock.advance(0.5);
        clock.goTo(static_cast<int32_t>(size) - 3);
        clock.play();
        clock.advance(1.0);
    }
    return 0;
}
