#include <gtest/gtest.h>

#include <fstream>

#include "tests/swfwriter/swf_writer.h"
#include "tools/commands.h"

namespace vexlo::tools {
namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

ToolRun info(std::vector<std::string> args) {
    args.insert(args.begin(), "info");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = runInfo(static_cast<int>(argv.size()), argv.data());
    std::string out = ::testing::internal::GetCapturedStdout();
    return {status, out, ::testing::internal::GetCapturedStderr()};
}

std::string writeTemp(const std::string& name, const swfwriter::Bytes& bytes) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

swfwriter::SwfWriter sample() {
    swfwriter::HeaderOptions h;
    h.version = 9;
    h.stage = {0, 2026, 0, 4000};
    h.frameRate88 = 0x1DF8; // 29.96875
    h.frameCount = 5;
    swfwriter::SwfWriter w(h);
    w.background({0xF5, 0xF5, 0xF5, 255});
    w.label("intro");
    w.showFrame();
    w.label("say \"hi\"", true);
    w.raw(swf::tag::DoAction, std::vector<uint8_t>(80, 0));
    w.showFrame();
    return w;
}

TEST(InfoTool, JsonHasTheHeaderFactsLabelsAndTagCounts) {
    const std::string path = writeTemp("info_sample.swf", sample().bytes(swf::Compression::Zlib));
    ToolRun r = info({path, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* expected :
         {"\"version\": 9", "\"compression\": \"CWS\"", "\"stage_px\": [101.3, 200]",
          "\"frame_rate\": 29.96875", "\"header_frames\": 5", "\"show_frames\": 2",
          "\"background\": \"#F5F5F5\"",
          "\"labels\": [{\"frame\": 0, \"name\": \"intro\"}, {\"frame\": 1, \"name\": \"say \\\"hi\\\"\", "
          "\"anchor\": true}]",
          "\"DoAction\": 1", "\"ShowFrame\": 2", "\"error\": null"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
    ToolRun text = info({path});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("5 in the header, 2 ShowFrame tags (they differ)"), std::string::npos)
        << text.out;
}

TEST(InfoTool, BrokenFilesSayWhatIsWrong) {
    const swfwriter::Bytes good = sample().bytes();
    const swfwriter::Bytes cws = sample().bytes(swf::Compression::Zlib);
    struct Case {
        const char* name;
        swfwriter::Bytes bytes;
        int status;
        const char* where; // text expected in stdout (JSON error) or stderr
    };
    const std::vector<Case> cases = {
        {"truncated", swfwriter::truncated(good, good.size() - 30), 3, "\"error\": \"at offset "},
        {"corrupt", swfwriter::overwritten(cws, 20, std::vector<uint8_t>(8, 0xAA)), 3, "corrupt"},
        {"text", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}, 1, "not an SWF file"},
        {"empty", {}, 1, "too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTemp(std::string("info_") + c.name + ".swf", c.bytes);
        ToolRun r = info({path, "--json"});
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        } else {
            EXPECT_NE(r.out.find(c.where), std::string::npos) << r.out;
            EXPECT_NE(r.err.find("at offset "), std::string::npos) << r.err;
        }
    }
    ToolRun missing = info({::testing::TempDir() + "does_not_exist.swf"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
    EXPECT_EQ(info({}).status, 2);
}

} // namespace
} // namespace vexlo::tools
