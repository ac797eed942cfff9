// Text fields scripts make and change: drawn from their live state (border, background,
// size), their text and formats as scripts read them, and typing into input fields with
// maxChars, restrict and variable binding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "swf/avm1/script_player.h"
#include "swf/text/device_fonts.h"
#include "tests/render/fixture.h"

namespace vexlo::testing {
namespace {

using swf::avm1::Object;
using swf::avm1::Value;

struct Field {
    swf::avm1::ScriptPlayer player;
    swf::render::FrameRenderer renderer;
    swf::runtime::Scene scene;
    Object* root = nullptr;
    Object* t = nullptr;

    // A SWF 8 movie whose root makes field "t" at (10, 10), 50 x 30 pixels.
    static swf::Movie movie() {
        auto w = movieWriter();
        w.header().version = 8;
        w.showFrame();
        return load(w);
    }
    Field() : player(movie(), swf::avm1::RunOptions{}) {
        // No device fonts: what is measured and drawn does not hang on the machine's fonts.
        auto none = std::make_shared<swf::text::DeviceFonts>();
        player.setDeviceFonts(none);
        renderer.setDeviceFonts(none);
        player.step();
        root = player.levelClip(0)->object();
        swf::avm1::Vm& vm = player.vm();
        const Value args[] = {vm.str("t"),       Value::number(1),  Value::number(10),
                              Value::number(10), Value::number(50), Value::number(30)};
        vm.callMethod(Value::object(root), "createTextField", args);
        t = vm.get(root, "t").asObject();
    }
    void set(const char* name, Value v) { player.vm().set(t, name, v); }
    Value get(const char* name) { return player.vm().get(t, name); }
    std::string text(const char* name) { return player.vm().toString(get(name)); }
    Pixels draw() {
        player.snapshot(scene);
        Pixels p;
        p.width = p.height = 100;
        p.rgba.assign(100 * 100 * 4, 0);
        renderer.render(scene, p.rgba.data(), 100, 100, 400, 0, "", false);
        return p;
    }
};

TEST(ScriptedText, CreatedFieldShowsItsBorderAndBackgroundAndTakesANewSize) {
    Field f;
    ASSERT_NE(f.t, nullptr) << "createTextField made the field and named it";
    EXPECT_EQ(f.player.vm().typeOf(Value::object(f.t)), "object") << "a field is no movie clip";
    EXPECT_EQ(f.draw().at(30, 25), kWhite) << "no border, no background yet";
    f.set("border", Value::boolean(true));
    f.set("background", Value::boolean(true));
    f.set("backgroundColor", Value::number(0x0000FF));
    Pixels boxed = f.draw();
    EXPECT_EQ(boxed.at(30, 25), kBlue);
    EXPECT_EQ(boxed.at(10, 25), kBlack) << "the left border";
    EXPECT_EQ(boxed.at(70, 25), kWhite) << "past the right edge";
    f.set("_width", Value::number(80));
    EXPECT_EQ(f.player.vm().toNumber(f.get("_width")), 80);
    EXPECT_EQ(f.draw().at(70, 25), kBlue) << "wider bounds, not a scale";
    f.set("background", Value::boolean(false));
    EXPECT_EQ(f.draw().at(30, 25), kWhite);
}

TEST(ScriptedText, TextHtmlAndFormatsReadBackAsSet) {
    Field f;
    swf::avm1::Vm& vm = f.player.vm();
    f.set("text", vm.str("one\ntwo"));
    EXPECT_EQ(f.text("text"), "one\rtwo") << "line breaks are kept as carriage returns";
    EXPECT_EQ(vm.toNumber(f.get("length")), 7);
    EXPECT_EQ(f.text("htmlText"), "one\rtwo") << "a plain field's htmlText is its text";

    f.set("html", Value::boolean(true));
    f.set("htmlText", vm.str("<b>bold</b> <font color=\"#ff0000\">red</font>"));
    EXPECT_EQ(f.text("text"), "bold red");
    EXPECT_EQ(f.text("htmlText"),
              "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
              "LETTERSPACING=\"0\" KERNING=\"0\"><B>bold</B> <FONT "
              "COLOR=\"#FF0000\">red</FONT></FONT></P>");
    auto format = [&](std::vector<Value> args) {
        return vm.callMethod(Value::object(f.t), "getTextFormat", args).asObject();
    };
    Object* bold = format({Value::number(0), Value::number(4)});
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(vm.get(bold, "bold").asBool());
    EXPECT_EQ(vm.toNumber(vm.get(bold, "size")), 12);
    EXPECT_TRUE(vm.get(format({}), "bold").isNull()) << "mixed over the whole text";
    EXPECT_TRUE(vm.get(format({}), "color").isNull());

    // setTextFormat(5, 8, {color: 0x00FF00, align: "center"}): the colour for the range,
    // the alignment for its whole paragraph.
    Object* tf = vm.construct(vm.get(vm.global, "TextFormat"), {}).asObject();
    vm.set(tf, "color", Value::number(0x00FF00));
    vm.set(tf, "align", vm.str("center"));
    const Value args[] = {Value::number(5), Value::number(8), Value::object(tf)};
    vm.callMethod(Value::object(f.t), "setTextFormat", args);
    EXPECT_EQ(vm.toNumber(vm.get(format({Value::number(6)}), "color")), 0x00FF00);
    EXPECT_EQ(vm.toString(vm.get(format({Value::number(0)}), "align")), "center");
    EXPECT_EQ(vm.toNumber(vm.get(format({Value::number(0)}), "color")), 0);
}

TEST(ScriptedText, TypingReachesTheFocusedInputFieldWithinItsLimits) {
    Field f;
    swf::avm1::Vm& vm = f.player.vm();
    f.set("variable", vm.str("typed"));
    f.set("maxChars", Value::number(4));
    f.set("restrict", vm.str("a-z0-9"));
    f.player.textInput(U'x');
    EXPECT_EQ(f.text("text"), "") << "no field has the keyboard yet";
    f.player.pointer(20, 20, true);
    f.player.pointer(20, 20, false);
    f.player.textInput(U'a');
    EXPECT_EQ(f.text("text"), "") << "a dynamic field takes no typing";

    f.set("type", vm.str("input"));
    f.player.pointer(20, 20, true);
    f.player.pointer(20, 20, false);
    ASSERT_TRUE(f.player.textFocused());
    for (char32_t c : U"aB1-cde")
        if (c)
            f.player.textInput(c);
    EXPECT_EQ(f.text("text"), "a1cd") << "restrict drops B and -, maxChars stops at four";
    f.player.editKey(37); // left
    f.player.editKey(8);  // backspace: the c goes
    f.player.textInput(U'z');
    EXPECT_EQ(f.text("text"), "a1zd");
    EXPECT_EQ(vm.toString(vm.get(f.root, "typed")), "a1zd") << "typing sets the bound variable";

    // The variable shows in the field once the step's scripts ran.
    vm.set(f.root, "typed", vm.str("set"));
    f.player.step();
    EXPECT_EQ(f.text("text"), "set");
    f.player.pointer(90, 90, true); // away from the field: it loses the keyboard
    EXPECT_FALSE(f.player.textFocused());
}

} // namespace
} // namespace vexlo::testing
