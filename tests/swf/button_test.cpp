#include <gtest/gtest.h>

#include "swf/button.h"
#include "swf/load.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf {
namespace {

using swfwriter::ButtonCondSpec;
using swfwriter::ButtonRecordSpec;
using swfwriter::Bytes;
using swfwriter::ByteWriter;
using swfwriter::SwfWriter;

bool within(std::span<const uint8_t> inner, const std::vector<uint8_t>& outer) {
    return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

// A blur filter list: one filter, kind 1, blur x/y 16.16, passes.
Bytes blurList() {
    ByteWriter w;
    w.u8(1);
    w.u8(1);
    w.u32(4 << 16);
    w.u32(2 << 16);
    w.u8(1 << 3);
    return w.data();
}

std::vector<ButtonRecordSpec> twoRecords() {
    ButtonRecordSpec up{kButtonUp | kButtonOver, 1, 2, Matrix{65536, 65536, 0, 0, 100, -40}, {}, {}, {}};
    ButtonRecordSpec hit{kButtonDown | kButtonHit,
                         3,
                         5,
                         Matrix{2 << 16, 65536, 0, 0, 0, 0},
                         ColorTransform{128, 256, 256, 64, 10, 0, 0, -5},
                         blurList(),
                         uint8_t{3}};
    return {up, hit};
}

// Everything a DefineButton2 carries, read back through a loaded movie so that the
// spans are seen to point into the movie's own bytes.
TEST(Button, DefineButton2RecordsConditionsAndSounds) {
    SwfWriter w;
    const Bytes release{0x07, 0x00}; // Stop, End
    const Bytes key{0x06, 0x00};     // Play, End
    w.raw(tag::DefineButton2,
          defineButton2Body(7, true, twoRecords(),
                            {{kOverDownToOverUp | kOverDownToIdle, 0, release}, {0, 'a', key}}));
    // DefineButtonSound: a sound for idle to over-up only, with in and out points.
    ByteWriter s;
    s.u16(7);
    s.u16(0);
    s.u16(9);
    s.u8(0x03);
    s.u32(100);
    s.u32(2000);
    s.u16(0);
    s.u16(0);
    w.raw(tag::DefineButtonSound, s.data());
    w.showFrame();
    const Movie movie = load(w.bytes());
    ASSERT_TRUE(movie.ok()) << movie.errorText();

    std::string diagnostic;
    const std::optional<ButtonDef> def = loadButton(movie, 7, &diagnostic);
    ASSERT_TRUE(def);
    EXPECT_EQ(diagnostic, "");
    EXPECT_EQ(def->version, 2);
    EXPECT_TRUE(def->trackAsMenu);
    ASSERT_EQ(def->records.size(), 2u);
    const ButtonRecord& a = def->records[0];
    EXPECT_EQ(a.states, kButtonUp | kButtonOver);
    EXPECT_TRUE(a.shows(kButtonOver));
    EXPECT_FALSE(a.shows(kButtonHit));
    EXPECT_EQ(a.characterId, 1);
    EXPECT_EQ(a.depth, 2);
    EXPECT_EQ(a.matrix, (Matrix{65536, 65536, 0, 0, 100, -40}));
    EXPECT_TRUE(a.filters.empty());
    EXPECT_EQ(a.blendMode, 0);
    const ButtonRecord& b = def->records[1];
    EXPECT_EQ(b.states, kButtonDown | kButtonHit);
    EXPECT_EQ(b.matrix.scaleX, 2 << 16);
    EXPECT_EQ(b.colorTransform, (ColorTransform{128, 256, 256, 64, 10, 0, 0, -5}));
    ASSERT_EQ(b.filters.size(), 1u);
    EXPECT_EQ(b.filters[0].id, 1);
    EXPECT_EQ(b.filters[0].data.size(), 9u);
    EXPECT_EQ(b.blendMode, 3);

    ASSERT_EQ(def->conditions.size(), 2u);
    EXPECT_EQ(def->conditions[0].conditions, kOverDownToOverUp | kOverDownToIdle);
    EXPECT_EQ(def->conditions[0].keyCode, 0);
    EXPECT_EQ(Bytes(def->conditions[0].actions.begin(), def->conditions[0].actions.end()), release);
    EXPECT_EQ(def->conditions[1].conditions, 0);
    EXPECT_EQ(def->conditions[1].keyCode, 'a');
    EXPECT_EQ(Bytes(def->conditions[1].actions.begin(), def->conditions[1].actions.end()), key);
    EXPECT_TRUE(within(def->conditions[1].actions, *movie.bytes));

    EXPECT_TRUE(def->hasSounds);
    EXPECT_EQ(def->sounds[kSoundOverUpToIdle].soundId, 0);
    EXPECT_EQ(def->sounds[kSoundIdleToOverUp].soundId, 9);
    EXPECT_EQ(def->sounds[kSoundIdleToOverUp].info.size(), 9u); // flags and two points
    EXPECT_TRUE(within(def->sounds[kSoundIdleToOverUp].info, *movie.bytes));
    EXPECT_EQ(def->sounds[kSoundOverDownToOverUp].soundId, 0);

    EXPECT_FALSE(loadButton(movie, 8)); // no such character
}

// DefineButton: records without colour transforms, filters or blend modes (whatever the
// flags say), its actions, and DefineButtonCxform colouring every record; the first
// DefineButtonCxform naming the button wins.
TEST(Button, DefineButtonActionsAndCxform) {
    SwfWriter w;
    w.defineRectShape(1, {0, 200, 0, 200}, {255, 0, 0, 255});
    std::vector<ButtonRecordSpec> records = twoRecords();
    const Bytes actions{0x07, 0x00};
    w.raw(tag::DefineButton, defineButtonBody(4, records, actions));
    for (int16_t add : {30, 60}) {
        ByteWriter c;
        c.u16(4);
        c.cxform(ColorTransform{256, 256, 256, 256, add, 0, 0, 0}, false);
        w.raw(tag::DefineButtonCxform, c.data());
    }
    w.showFrame();
    const Movie movie = load(w.bytes());
    ASSERT_TRUE(movie.ok()) << movie.errorText();

    EXPECT_FALSE(loadButton(movie, 1)); // a shape
    std::string diagnostic;
    const std::optional<ButtonDef> def = loadButton(movie, 4, &diagnostic);
    ASSERT_TRUE(def);
    EXPECT_EQ(diagnostic, "");
    EXPECT_EQ(def->version, 1);
    EXPECT_FALSE(def->trackAsMenu);
    ASSERT_EQ(def->records.size(), 2u);
    for (const ButtonRecord& r : def->records) {
        EXPECT_EQ(r.colorTransform, (ColorTransform{256, 256, 256, 256, 30, 0, 0, 0}));
        EXPECT_TRUE(r.filters.empty());
        EXPECT_EQ(r.blendMode, 0);
    }
    EXPECT_EQ(def->records[1].characterId, 3);
    EXPECT_EQ(Bytes(def->actions.begin(), def->actions.end()), actions);
    EXPECT_TRUE(def->conditions.empty());
    EXPECT_FALSE(def->hasSounds);
}

// Damaged bodies keep what was read before the fault and say what it was.
TEST(Button, DamagedBodiesKeepWhatWasRead) {
    const Bytes good =
        defineButton2Body(7, false, twoRecords(), {{kIdleToOverUp, 0, {0x07, 0x00}}, {0, 13, {0x00}}});
    std::vector<ButtonRecordSpec> records = twoRecords();
    records[1].filters = {1, 9, 0, 0};
    const Bytes unknownFilter = defineButton2Body(7, false, records, {});
    const size_t firstCondition = 2 + 1 + 2 + size_t(good[3] | good[4] << 8) - 2;
    struct Case {
        const char* name;
        Bytes body;
        size_t records, conditions;
        const char* error;
    } cases[] = {
        {"records cut", swfwriter::truncated(good, 20), 1, 0, "record at byte"},
        {"no end of records", swfwriter::truncated(good, firstCondition - 1), 2, 0, "records run past"},
        {"offset into the records", swfwriter::overwritten(good, 3, std::vector<uint8_t>{3, 0}), 2, 0,
         "into its records"},
        {"offset past the tag", swfwriter::overwritten(good, 3, std::vector<uint8_t>{0xFF, 0x7F}), 2, 0,
         "past its tag"},
        {"condition too short", swfwriter::overwritten(good, firstCondition, std::vector<uint8_t>{2, 0}), 2,
         0, "2 bytes long"},
        {"next condition past the tag",
         swfwriter::overwritten(good, firstCondition, std::vector<uint8_t>{0x40, 0}), 2, 1, "points past"},
        {"unknown filter kind", unknownFilter, 1, 0, "unknown kind 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonDef def;
        std::string error;
        EXPECT_TRUE(parseButton(c.body, 2, def, &error));
        EXPECT_EQ(def.records.size(), c.records);
        EXPECT_EQ(def.conditions.size(), c.conditions);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Every shorter body parses without reading past it (ASan watches).
    for (size_t n = 0; n < good.size(); ++n) {
        ButtonDef def;
        std::string error;
        parseButton(std::span(good.data(), n), 2, def, &error);
        parseButton(std::span(good.data(), n), 1, def, &error);
        applyButtonSound(std::span(good.data(), n), def, &error);
        applyButtonCxform(std::span(good.data(), n), def, &error);
    }
    ButtonDef def;
    std::string error;
    EXPECT_FALSE(parseButton(Bytes{7}, 2, def, &error));
    error.clear();
    EXPECT_FALSE(
        applyButtonSound(Bytes{7, 0, 9, 0, 0x08, 3, 0}, def, &error)); // envelope of 3 points, none there
    EXPECT_EQ(error, "DefineButtonSound runs past the end of its tag");
}

} // namespace
} // namespace vexlo::swf
