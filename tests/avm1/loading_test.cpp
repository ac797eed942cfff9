// Loading from scripts: movies into levels and clips (they run their own scripts and
// are drawn), MovieClipLoader's events in order, LoadVars and the form encoding.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "swf/avm1/loading.h"
#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "swf/render/renderer.h"
#include "tests/media/encode.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf::avm1 {
namespace {

using swfwriter::Bytes;

// Action records: pushes of strings, GetURL, GetURL2 and trace.
struct Code {
    Bytes b;
    Code& record(uint8_t op, const Bytes& body) {
        b.push_back(op);
        b.push_back(uint8_t(body.size()));
        b.push_back(uint8_t(body.size() >> 8));
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
    static void add(Bytes& v, const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
    }
    Code& push(const std::string& s) {
        Bytes v{0};
        add(v, s);
        return record(0x96, v);
    }
    Code& trace(const std::string& s) {
        push(s);
        b.push_back(0x26);
        return *this;
    }
    Code& getUrl(const std::string& url, const std::string& target) {
        Bytes v;
        add(v, url);
        add(v, target);
        return record(0x83, v);
    }
    Code& getUrl2(const std::string& url, const std::string& target, uint8_t flags) {
        push(url).push(target);
        return record(0x9A, {flags});
    }
    Bytes block() const {
        Bytes out = b;
        out.push_back(0);
        return out;
    }
};

constexpr uint16_t kDoAction = 12;

class LoadingTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        static std::atomic<int> n{0};
        dir = std::filesystem::temp_directory_path() /
              ("vexlo-loading-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(dir);
        // The child traces, and shows a rectangle.
        swfwriter::SwfWriter child;
        child.defineRectShape(1, {0, 200, 0, 200}, {255, 0, 0, 255});
        child.place(1, 1);
        child.raw(kDoAction, Code().trace("child").block());
        child.showFrame();
        write("child.swf", child.bytes());
        write("vars.txt", {'a', '=', '1', '&', 'b', '=', 'x', '+', 'y', '%', '2', '1'});
        write("not-a-movie.swf", {'h', 'e', 'l', 'l', 'o'});
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A movie with an empty sprite named "holder" and `code` on its first frame.
    std::unique_ptr<ScriptPlayer> player(const Code& code, int frames = 3) {
        swfwriter::TimelineWriter sprite;
        sprite.showFrame();
        swfwriter::SwfWriter main;
        main.defineSprite(2, sprite);
        PlaceObject po;
        po.version = 2;
        po.depth = 1;
        po.characterId = 2;
        po.name = "holder";
        main.place(po);
        main.raw(kDoAction, code.block());
        main.showFrame(frames);
        write("main.swf", main.bytes());
        Movie m = loadFile((dir / "main.swf").string());
        EXPECT_TRUE(m.valid);
        RunOptions o;
        o.moviePath = (dir / "main.swf").string();
        return std::make_unique<ScriptPlayer>(std::move(m), o);
    }
};

TEST_F(LoadingTest, MoviesLoadIntoLevelsAndClipsRunTheirScriptsAndAreDrawn) {
    auto p = player(Code()
                        .trace("main")
                        .getUrl("child.swf", "_level1")
                        .getUrl2("child.swf", "holder", 0x40)
                        .getUrl("missing.swf", "_level2")
                        .getUrl("not-a-movie.swf", "_level3"));
    p->step();
    // Loads arrive after the frame that asked for them; what they load plays from the next.
    EXPECT_EQ(p->output(), "main\n");
    p->step();
    EXPECT_EQ(p->output(), "main\nchild\nchild\n");
    ASSERT_NE(p->levelClip(1), nullptr);
    EXPECT_EQ(targetPath(p->levelClip(1)), "_level1");
    EXPECT_EQ(p->levelClip(2), nullptr); // nothing came
    EXPECT_EQ(p->levelClip(3), nullptr); // not a movie
    runtime::Scene scene;
    p->snapshot(scene);
    ASSERT_EQ(scene.nodes.size(), 2u); // the main movie and _level1
    ASSERT_EQ(scene.nodes[1].children.size(), 1u);
    EXPECT_NE(scene.nodes[1].children[0].movie, nullptr); // drawn from the loaded movie's dictionary
    // The holder shows the child's rectangle too, from the child's dictionary.
    ASSERT_EQ(scene.nodes[0].children.size(), 1u);
    ASSERT_EQ(scene.nodes[0].children[0].children.size(), 1u);
    EXPECT_EQ(scene.nodes[0].children[0].children[0].characterId, 1);

    // unloadMovieNum and unloadMovie take effect after the frame.
    p->vm().currentClip = p->levelClip(0);
    p->getUrl("", "_level1", 0);
    p->getUrl("", "holder", 0x40);
    p->vm().currentClip = nullptr;
    EXPECT_NE(p->levelClip(1), nullptr);
    p->step();
    EXPECT_EQ(p->levelClip(1), nullptr);
    p->snapshot(scene);
    EXPECT_EQ(scene.nodes.size(), 1u);
    EXPECT_TRUE(scene.nodes[0].children[0].children.empty());
}

// Listeners record each event into the output, so that it interleaves with traces.
Value record(Vm& vm, CallArgs& c) {
    std::string line = c.callee ? vm.toString(vm.get(c.callee, "event")) : "?";
    for (const Value& a : c.args)
        line += " " + vm.toString(a);
    vm.host.output(line);
    return Value();
}

TEST_F(LoadingTest, ClipLoaderEventsComeInOrderAndMissingFilesReportAnError) {
    auto p = player(Code().trace("main"));
    p->step();
    Vm& vm = p->vm();
    Value loader = vm.construct(vm.get(vm.global, "MovieClipLoader"), {});
    ASSERT_TRUE(loader.isObject());
    for (const char* e : {"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit", "onLoadError"}) {
        Function* f = vm.newNative(record);
        f->put("event", vm.str(e));
        vm.set(loader.asObject(), e, Value::object(f));
    }
    vm.currentClip = p->levelClip(0);
    struct Case {
        const char* url;
        Value target;
        Value returns;
    } cases[] = {
        {"child.swf", vm.str("holder"), Value::boolean(true)},
        {"missing.swf", vm.str("holder"), Value::boolean(true)},
        {"child.swf", vm.str("noSuchClip"), Value::boolean(false)},
        {"child.swf", Value::null(), Value::boolean(false)},
    };
    for (const Case& c : cases) {
        Value args[] = {vm.str(c.url), c.target};
        EXPECT_TRUE(vm.strictEquals(vm.callMethod(loader, "loadClip", args), c.returns)) << c.url;
    }
    vm.currentClip = nullptr;
    p->step();
    p->step();
    const size_t size = std::filesystem::file_size(dir / "child.swf");
    const std::string bytes = std::to_string(size);
    EXPECT_EQ(p->output(), "main\n"
                           "onLoadStart _level0.holder\n"
                           "onLoadProgress _level0.holder " +
                               bytes + " " + bytes +
                               "\n"
                               "onLoadComplete _level0.holder 0\n"
                               "onLoadError _level0.holder URLNotFound 0\n"
                               "child\n"
                               "onLoadInit _level0.holder\n");
}

// Loaded images are drawn as their clip's content from its origin, one pixel to a pixel,
// and measured at their size; one that cannot be read draws nothing and says so once.
TEST_F(LoadingTest, LoadedImagesAreDrawnAtTheirClipsOriginAndDamagedOnesAreNot) {
    Bytes red(size_t{8} * 6 * 4);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    Bytes png = test::encodePng(8, 6, red);
    write("red.png", png);
    write("green.jpg", test::encodeJpeg(10, 4, 0, 255, 0));
    // A PNG that names its size but whose pixels are garbage, and bytes that are no image.
    Bytes damaged(png.begin(), png.begin() + 33);
    damaged.insert(damaged.end(), 40, 0x5A);
    write("damaged.png", damaged);
    write("junk.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
    auto p = player(Code()
                        .getUrl2("red.png", "holder", 0x40)
                        .getUrl("green.jpg", "_level1")
                        .getUrl("damaged.png", "_level2")
                        .getUrl("junk.jpg", "_level3"));
    std::vector<std::string> diagnostics;
    p->onDiagnostic = [&](std::string_view line) { diagnostics.emplace_back(line); };
    p->step();
    Vm& vm = p->vm();
    Object* holder = p->levelClip(0)->child("holder", false)->object();
    vm.set(holder, "_x", Value::number(100));
    vm.set(holder, "_y", Value::number(50));
    p->step();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find("junk.jpg"), std::string::npos) << diagnostics[0];
    EXPECT_EQ(p->levelClip(3), nullptr);

    struct Size {
        Clip* clip;
        double width, height;
    } sizes[] = {
        {p->levelClip(0)->child("holder", false), 8, 6}, {p->levelClip(1), 10, 4}, {p->levelClip(2), 8, 6}};
    for (const Size& s : sizes) {
        ASSERT_NE(s.clip, nullptr);
        EXPECT_EQ(vm.toNumber(vm.get(s.clip->object(), "_width")), s.width);
        EXPECT_EQ(vm.toNumber(vm.get(s.clip->object(), "_height")), s.height);
        EXPECT_EQ(vm.toNumber(vm.callMethod(Value::object(s.clip->object()), "getSWFVersion", {})), -1);
    }

    runtime::Scene scene;
    p->snapshot(scene);
    render::FrameRenderer r;
    constexpr int W = 550, H = 400;
    std::vector<uint8_t> px(size_t{W} * H * 4);
    r.render(scene, px.data(), W, H, W * 4, 0, "", false);
    auto at = [&](int x, int y) {
        const uint8_t* q = &px[(size_t(y) * W + size_t(x)) * 4];
        return std::array<int, 3>{q[0], q[1], q[2]};
    };
    using C = std::array<int, 3>;
    EXPECT_EQ(at(100, 50), (C{255, 0, 0})); // the PNG, from the clip's origin
    EXPECT_EQ(at(107, 55), (C{255, 0, 0}));
    EXPECT_EQ(at(108, 55), (C{255, 255, 255})); // and no wider
    EXPECT_EQ(at(107, 56), (C{255, 255, 255}));
    EXPECT_EQ(at(99, 50), (C{255, 255, 255}));
    const C jpeg = at(0, 0), jpegEnd = at(9, 3);
    EXPECT_LT(jpeg[0], 16);
    EXPECT_GT(jpeg[1], 240);
    EXPECT_EQ(jpeg, jpegEnd);
    EXPECT_EQ(at(10, 0), (C{255, 255, 255}));
    EXPECT_EQ(at(0, 4), (C{255, 255, 255}));
    // The damaged PNG drew nothing, and the renderer said why once.
    r.render(scene, px.data(), W, H, W * 4, 0, "", false);
    ASSERT_EQ(r.diagnostics().size(), 1u);
    EXPECT_NE(r.diagnostics()[0].find("bitmap"), std::string::npos) << r.diagnostics()[0];
}

// A movie loaded into _level0 takes over the stage: the old movie's frames and what its
// scripts set go, the new one plays from its first frame as _level0.
TEST_F(LoadingTest, AMovieLoadedIntoLevelZeroReplacesTheMainMovie) {
    auto p = player(Code().trace("main").getUrl("child.swf", "_level0"), 5);
    Vm& vm = p->vm();
    vm.set(p->levelClip(0)->object(), "leftOver", Value::number(1));
    p->step();
    p->step();
    p->step();
    EXPECT_EQ(p->output(), "main\nchild\n"); // the main movie's first frame never comes back
    Clip* root = p->levelClip(0);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(vm.get(root->object(), "leftOver").isUndefined());
    EXPECT_EQ(root->child("holder", false), nullptr);
    runtime::Scene scene;
    p->snapshot(scene);
    ASSERT_EQ(scene.nodes.size(), 1u);
    ASSERT_EQ(scene.nodes[0].children.size(), 1u);
    EXPECT_EQ(scene.nodes[0].children[0].characterId, 1); // the child's rectangle
}

TEST(LoadForms, EncodeAndDecode) {
    EXPECT_EQ(escapeForm("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct {
        const char* text;
        Pairs pairs;
    } decodes[] = {
        {"a=1&b=x+y%21", {{"a", "1"}, {"b", "x y!"}}},
        {"flag&&c=", {{"flag", ""}, {"c", ""}}},
        {"%zz=50%", {{"%zz", "50%"}}},
        {"", {}},
    };
    for (const auto& d : decodes)
        EXPECT_EQ(decodeForm(d.text), d.pairs) << d.text;
    EXPECT_EQ(formForLog("baz=%5Bobject%20Object%5D&bar=1"), "baz=%5Bobject+Object%5D&bar=1");
}

Value onLoadTraced(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    vm.host.output("onLoad " + vm.toString(c.arg(0)) + " a=" + vm.toString(vm.get(self, "a")) + " b=" +
                   vm.toString(vm.get(self, "b")) + " total=" + vm.toString(vm.get(self, "_bytesTotal")));
    return Value();
}

TEST_F(LoadingTest, LoadVarsLoadsFilesAndReportsFailures) {
    auto p = player(Code());
    bool fetched = false;
    std::function<void(FetchResult)> answer;
    p->fetch = [&](const std::string& address, std::function<void(FetchResult)> done) {
        fetched = address == "https://example.com/v";
        answer = std::move(done);
    };
    p->step();
    Vm& vm = p->vm();
    for (const char* url : {"vars.txt", "missing.txt", "https://example.com/v", "ftp://example.com/v"}) {
        Value lv = vm.construct(vm.get(vm.global, "LoadVars"), {});
        vm.set(lv.asObject(), "onLoad", Value::object(vm.newNative(onLoadTraced)));
        Value arg = vm.str(url);
        EXPECT_TRUE(vm.toBoolean(vm.callMethod(lv, "load", std::span<const Value>(&arg, 1)))) << url;
        EXPECT_EQ(vm.toString(vm.get(lv.asObject(), "loaded")), "false");
    }
    p->step();
    EXPECT_TRUE(fetched);
    EXPECT_EQ(p->output(), "onLoad true a=1 b=x y! total=12\n"
                           "onLoad false a=undefined b=undefined total=undefined\n"
                           "onLoad false a=undefined b=undefined total=undefined\n");
    // The network answer comes later, between steps.
    FetchResult r;
    r.bytes = {'a', '=', '2'};
    answer(std::move(r));
    p->step();
    EXPECT_EQ(p->output().substr(p->output().rfind("onLoad")), "onLoad true a=2 b=undefined total=3\n");
}

} // namespace
} // namespace vexlo::swf::avm1
