#include "tools/input_events.h"

#include <gtest/gtest.h>

namespace vexlo::tools {
namespace {

using Type = InputEvent::Type;

TEST(InputEvents, StepsAndTheirEvents) {
    const char* json = R"([
        {"type": "MouseMove", "pos": [270.5, 182]},
        {"type": "MouseDown", "pos": [270, 182], "btn": "Left"},
        {"type": "Wait"},
        {"type": "Wait"},
        {"type": "KeyDown", "key": {"Char": "a"}},
        {"type": "TextInput", "codepoint": "\u00e9"},
        {"type": "KeyUp", "key": "ArrowLeft"},
        {"type": "TextControl", "code": "Backspace"},
        {"type": "MouseWheel", "lines": -1},
        {"type": "ImePreedit", "text": "", "cursor": null},
        {"type": "SetClipboardText", "text": "a\"b"},
        {"type": "Wait"},
        {"type": "FocusLost"}
    ])";
    std::vector<InputStep> steps;
    std::string error;
    ASSERT_TRUE(parseInputEvents(json, steps, error)) << error;
    ASSERT_EQ(steps.size(), 4u);
    ASSERT_EQ(steps[0].size(), 2u);
    EXPECT_EQ(steps[0][0].type, Type::MouseMove);
    EXPECT_EQ(steps[0][0].x, 270.5);
    EXPECT_EQ(steps[0][0].y, 182);
    EXPECT_EQ(steps[0][1].type, Type::MouseDown);
    EXPECT_EQ(steps[0][1].button, "Left");
    EXPECT_TRUE(steps[1].empty());
    ASSERT_EQ(steps[2].size(), 7u);
    EXPECT_EQ(steps[2][0].key, "Char");
    EXPECT_EQ(steps[2][0].text, "a");
    EXPECT_EQ(steps[2][1].text, "\xC3\xA9");
    EXPECT_EQ(steps[2][2].key, "ArrowLeft");
    EXPECT_EQ(steps[2][3].code, "Backspace");
    EXPECT_EQ(steps[2][4].wheelLines, -1);
    EXPECT_EQ(steps[2][5].type, Type::ImePreedit);
    EXPECT_EQ(steps[2][6].text, "a\"b");
    ASSERT_EQ(steps[3].size(), 1u);
    EXPECT_EQ(steps[3][0].type, Type::FocusLost);
}

TEST(InputEvents, BadInputIsNamed) {
    const std::string deep(100, '[');
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"[{\"type\": \"MouseMove\", \"pos\": [1, 2]", "bad JSON near byte"},
        {"{\"type\": \"Wait\"}", "not a list"},
        {"[{\"type\": \"Wait\"}, 3]", "event 2 is not an object"},
        {"[{\"type\": \"Teleport\"}]", "unknown type 'Teleport'"},
        {"[{\"type\": \"MouseDown\", \"pos\": [1]}]", "pos is not [x, y]"},
        {"[\"\\ud800\\u0041\"]", "bad JSON"},
        {deep.c_str(), "bad JSON"}, // nesting past the cap
    };
    for (const auto& c : cases) {
        std::vector<InputStep> steps;
        std::string error;
        EXPECT_FALSE(parseInputEvents(c.json, steps, error)) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::vector<InputStep> steps;
    std::string error;
    EXPECT_FALSE(loadInputEvents("/nonexistent/input.json", steps, error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos);
}

TEST(InputEvents, KeyCodesAndCharacters) {
    const struct {
        const char* key;
        const char* text;
        int code, ascii;
    } cases[] = {
        {"Char", "a", 65, 'a'},   {"Char", "Z", 90, 'Z'}, {"Char", "1", 49, '1'},   {"Char", "\"", 222, '"'},
        {"Numpad", "1", 97, '1'}, {"Enter", "", 13, 13},  {"ArrowLeft", "", 37, 0}, {"LeftShift", "", 16, 0},
        {"Delete", "", 46, 127},  {"Tab", "", 9, 9},      {"Hyper", "", 0, 0},
    };
    for (const auto& c : cases) {
        InputEvent e;
        e.type = Type::KeyDown;
        e.key = c.key;
        e.text = c.text;
        EXPECT_EQ(keyCodeOf(e), c.code) << c.key << " " << c.text;
        EXPECT_EQ(asciiOf(e), c.ascii) << c.key << " " << c.text;
    }
}

} // namespace
} // namespace vexlo::tools
