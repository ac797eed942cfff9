// Sound as scripts and clips own it, on movies made here: a loaded MP3 that
// streams and says when it is done, a missing one, one over the network;
// onSoundComplete after the loops; a clip's sounds ending with the clip
// while a button's click sound plays on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "swf/audio/mixer.h"
#include "swf/audio/movie_sound.h"
#include "swf/audio/output.h"
#include "swf/audio/wav.h"
#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "swf/script_sound.h"
#include "tests/audio/audio_test_util.h"
#include "tests/corpus/corpus.h"
#include "tests/swfwriter/swf_writer.h"
#include "tools/commands.h"

namespace vexlo::swf::audio {
namespace {

using audiotest::channel;
using audiotest::defineSound;
using audiotest::le16;
using audiotest::rms;
using audiotest::tone;
using swfwriter::Bytes;
using swfwriter::ByteWriter;

// A tiny assembler for the scripts of these movies.
struct Asm {
    Bytes b;
    Asm& push(const std::string& s) {
        size_t n = s.size() + 2;
        b.insert(b.end(), {0x96, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0});
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    Asm& push(int32_t v) {
        b.insert(b.end(), {0x96, 5, 0, 7});
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        }
        return *this;
    }
    Asm& pushTrue() {
        b.insert(b.end(), {0x96, 2, 0, 5, 1});
        return *this;
    }
    Asm& op(uint8_t code) {
        b.push_back(code);
        return *this;
    }
    Asm& get(const std::string& name) { return push(name).op(0x1c); }
    Asm& member(const std::string& name) { return push(name).op(0x4e); }
    Asm& add() { return op(0x47); }
    Asm& trace() { return op(0x26); }
    // An anonymous function (DefineFunction) with these parameters and body.
    Asm& function(const std::vector<std::string>& params, const Asm& body) {
        ByteWriter w;
        w.u8(0);
        w.u16(static_cast<uint16_t>(params.size()));
        for (const std::string& p : params) {
            w.string(p);
        }
        w.u16(static_cast<uint16_t>(body.b.size()));
        Bytes record = w.data();
        b.push_back(0x9b);
        b.push_back(static_cast<uint8_t>(record.size()));
        b.push_back(static_cast<uint8_t>(record.size() >> 8));
        b.insert(b.end(), record.begin(), record.end());
        b.insert(b.end(), body.b.begin(), body.b.end());
        return *this;
    }
    // name = new Sound(target pushed by `target`, or none).
    Asm& newSound(const std::string& name, bool withThis = false) {
        push(name);
        if (withThis) {
            get("this").push(1);
        } else {
            push(0);
        }
        return push("Sound").op(0x40).op(0x1d);
    }
    // obj.method(args): args pushed by `args` (last first), `count` of them; the result dropped.
    Asm& call(const std::string& obj, const std::string& method, const Asm& args, int32_t count) {
        b.insert(b.end(), args.b.begin(), args.b.end());
        return push(count).get(obj).push(method).op(0x52).op(0x17);
    }
    // obj.name = function(params) { body }
    Asm& handler(const std::string& obj, const std::string& name, const std::vector<std::string>& params,
                 const Asm& body) {
        return get(obj).push(name).function(params, body).op(0x4f);
    }
    Bytes done() const {
        Bytes out = b;
        out.push_back(0);
        return out;
    }
};

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<double> span(const std::vector<double>& x, double from, double to) {
    return std::vector<double>(x.begin() + static_cast<ptrdiff_t>(from * 44100),
                               x.begin() + static_cast<ptrdiff_t>(to * 44100));
}

class Collect final : public Output {
public:
    void write(std::span<const int16_t> s) override { samples.insert(samples.end(), s.begin(), s.end()); }
    std::vector<int16_t> samples;
};

TEST(ScriptSound, LoadedMp3StreamsReportsItsLengthAndCompletes) {
    auto dir = corpus::findCorpus();
    if (!dir) {
        GTEST_SKIP() << "corpus not present";
    }
    // 1.045 s of MP3 (40 frames at 44.1 kHz) behind an ID3 tag.
    Bytes mp3 = readAll(*dir + "/ruffle-trace/avm1__sound_duration_position_props/sound.mp3");
    ASSERT_GT(mp3.size(), 1000u);
    auto tmp = std::filesystem::temp_directory_path() / "vexlo_script_sound";
    std::filesystem::create_directories(tmp);
    writeAll((tmp / "tone.mp3").string(), mp3);

    // s streams tone.mp3; m asks for a file that is not there; n for an address.
    Asm onLoad;
    onLoad.push("load ").get("ok").add().push(" ").add().get("this").member("duration").add().trace();
    Asm onComplete;
    onComplete.push("complete ").get("this").member("position").add().push(" ").add().op(0x34).add().trace();
    Asm missing;
    missing.push("missing ").get("ok").add().trace();
    Asm net;
    net.push("net ").get("ok").add().push(" ").add().get("this").member("duration").add().trace();
    Asm a;
    a.newSound("s").handler("s", "onLoad", {"ok"}, onLoad).handler("s", "onSoundComplete", {}, onComplete);
    a.call("s", "loadSound", Asm().pushTrue().push("tone.mp3"), 2);
    a.newSound("m").handler("m", "onLoad", {"ok"}, missing);
    a.call("m", "loadSound", Asm().push(0).push("missing.mp3"), 2);
    a.newSound("n").handler("n", "onLoad", {"ok"}, net);
    a.call("n", "loadSound", Asm().push(0).push("http://example.test/tone.mp3"), 2);
    a.op(0x07); // stop

    swfwriter::HeaderOptions h;
    h.frameRate88 = 20 * 256;
    h.version = 8;
    swfwriter::SwfWriter w(h);
    w.raw(tag::DoAction, a.done());
    w.showFrame();
    std::string moviePath = (tmp / "load.swf").string();
    writeAll(moviePath, w.bytes());

    avm1::RunOptions options;
    options.moviePath = moviePath;
    avm1::ScriptPlayer player(loadFile(moviePath), options);
    Mixer mixer;
    MovieSound sound(mixer, player.movie(), [](const std::string&) {});
    ScriptSound control(player, sound);
    std::string address;
    std::function<void(FetchResult)> answer;
    player.fetch = [&](const std::string& a2, std::function<void(FetchResult)> done) {
        address = a2;
        answer = std::move(done);
    };
    Collect out;
    StepMixer steps(mixer, &out);
    for (int i = 1; i <= 30; ++i) {
        player.step();
        steps.step(0.05);
        if (i == 2) {
            // The network answers between steps, as a host's fetcher does.
            ASSERT_TRUE(answer);
            FetchResult r;
            r.bytes = mp3;
            answer(std::move(r));
        }
    }
    EXPECT_EQ(address, "http://example.test/tone.mp3");
    // Loads answer after the step that asked; the sound ends in step 21's
    // sound (at 1.045 s) and the next step says so.
    EXPECT_EQ(player.output(), "load true 1045\nmissing false\nnet true 1045\ncomplete 1045 1050\n");
    auto left = channel(out.samples, 2, 0);
    EXPECT_GT(rms(span(left, 0.05, 1.0)), 0.05);
    EXPECT_LT(rms(span(left, 1.1, 1.5)), 0.001);
    std::filesystem::remove_all(tmp);
}

TEST(ScriptSound, ClipSoundsEndWithTheClipAndScriptsHearOfTheEnd) {
    // 20 fps. Sounds: "beep" 0.25 s of 440 Hz, "chirp" 0.25 s of 700 Hz.
    // A clip placed on frame 1 starts beep four times over, from its
    // timeline and from its own Sound object, and goes on frame 6 (0.25 s).
    // The movie's Sound plays chirp twice (0.5 s) and traces when it is done.
    swfwriter::HeaderOptions h;
    h.frameRate88 = 20 * 256;
    h.version = 8;
    swfwriter::SwfWriter w(h);
    auto a440 = tone(22050, 1, 440, 0.25, 0.3);
    auto a700 = tone(22050, 1, 700, 0.25, 0.4);
    w.raw(tag::DefineSound, defineSound(1, 3, 2, false, static_cast<uint32_t>(a440.size()), le16(a440)));
    w.raw(tag::DefineSound, defineSound(2, 3, 2, false, static_cast<uint32_t>(a700.size()), le16(a700)));
    ByteWriter exports;
    exports.u16(2);
    exports.u16(1);
    exports.string("beep");
    exports.u16(2);
    exports.string("chirp");
    w.raw(tag::ExportAssets, exports.data());

    swfwriter::TimelineWriter clip;
    clip.raw(tag::StartSound, Bytes{1, 0, 0x04, 4, 0}); // four loops
    Asm inClip;
    inClip.newSound("u", true).call("u", "attachSound", Asm().push("beep"), 1);
    inClip.call("u", "start", Asm().push(4).push(0), 2).op(0x07);
    clip.raw(tag::DoAction, inClip.done());
    clip.showFrame();
    w.defineSprite(5, clip);

    Asm main;
    main.newSound("t").call("t", "attachSound", Asm().push("chirp"), 1);
    main.handler("t", "onSoundComplete", {}, Asm().push("complete ").op(0x34).add().trace());
    main.call("t", "start", Asm().push(2).push(0), 2);
    w.raw(tag::DoAction, main.done());
    w.place(5, 1);
    w.showFrame(5);
    w.remove(1);
    w.showFrame(20);

    auto tmp = std::filesystem::temp_directory_path();
    std::string moviePath = (tmp / "vexlo_script_sound_clip.swf").string();
    std::string wavPath = (tmp / "vexlo_script_sound_clip.wav").string();
    writeAll(moviePath, w.bytes());
    avm1::ScriptPlayer player(loadFile(moviePath), {});
    Mixer mixer;
    MovieSound sound(mixer, player.movie(), [](const std::string&) {});
    ScriptSound control(player, sound);
    Collect out;
    StepMixer steps(mixer, &out);
    for (int i = 0; i < 20; ++i) {
        player.step();
        steps.step(0.05);
    }
    // chirp's second loop ends with step 10's sound; step 12 hears of it (its clock reads 550 ms), once.
    EXPECT_EQ(player.output(), "complete 550\n");
    auto left = channel(out.samples, 2, 0);
    EXPECT_GT(rms(span(left, 0.01, 0.24)), 0.35); // both
    EXPECT_NEAR(audiotest::zeroCrossingFrequency(span(left, 0.27, 0.48), 44100), 700, 2);
    EXPECT_NEAR(rms(span(left, 0.27, 0.48)), 0.4 / std::sqrt(2), 0.01);
    EXPECT_LT(rms(span(left, 0.51, 0.95)), 0.001);
    std::filesystem::remove(moviePath);
    std::filesystem::remove(wavPath);
}

TEST(RunWav, AButtonsClickSoundPlaysOnAfterTheButtonGoes) {
    // 20 fps. A button covering the stage's corner clicks with 0.25 s of
    // 440 Hz when pressed (over-up to over-down); frame 4 takes the button away.
    swfwriter::HeaderOptions h;
    h.frameRate88 = 20 * 256;
    swfwriter::SwfWriter w(h);
    auto a440 = tone(22050, 1, 440, 0.25, 0.5);
    w.raw(tag::DefineSound, defineSound(1, 3, 2, false, static_cast<uint32_t>(a440.size()), le16(a440)));
    w.defineRectShape(8, Rect{0, 2000, 0, 2000}, Rgba{255, 0, 0, 255});
    swfwriter::ButtonRecordSpec record;
    record.states = 0x0f;
    record.characterId = 8;
    w.raw(tag::DefineButton2, swfwriter::defineButton2Body(7, false, {record}, {}));
    w.raw(tag::DefineButtonSound, Bytes{7, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    w.place(7, 1);
    w.showFrame(3);
    w.remove(1);
    w.showFrame(20);
    auto tmp = std::filesystem::temp_directory_path();
    std::string moviePath = (tmp / "vexlo_run_button_sound.swf").string();
    std::string inputPath = (tmp / "vexlo_run_button_sound.json").string();
    std::string wavPath = (tmp / "vexlo_run_button_sound.wav").string();
    writeAll(moviePath, w.bytes());
    // After step 1 the pointer comes over the button; after step 2 it
    // presses, so the click sounds from step 2's sound on (0.05 s).
    std::string events = R"([{"type":"MouseMove","pos":[10,10]},{"type":"Wait"},
        {"type":"MouseDown","pos":[10,10],"btn":"Left"},{"type":"Wait"},
        {"type":"MouseUp","pos":[10,10],"btn":"Left"},{"type":"Wait"}])";
    writeAll(inputPath, Bytes(events.begin(), events.end()));
    std::vector<std::string> args = {"run",     moviePath, "--steps", "12",
                                     "--input", inputPath, "--wav",   wavPath};
    std::vector<char*> argv;
    for (auto& s : args) {
        argv.push_back(s.data());
    }
    ASSERT_EQ(tools::runRun(static_cast<int>(argv.size()), argv.data()), 0);
    WavData wav;
    std::string error;
    ASSERT_TRUE(readWav(wavPath, wav, error)) << error;
    auto left = channel(wav.samples, 2, 0);
    EXPECT_LT(rms(span(left, 0, 0.049)), 0.001);
    EXPECT_NEAR(audiotest::zeroCrossingFrequency(span(left, 0.06, 0.29), 44100), 440, 1);
    EXPECT_NEAR(rms(span(left, 0.06, 0.29)), 0.5 / std::sqrt(2), 0.01);
    EXPECT_LT(rms(span(left, 0.31, 0.59)), 0.001);
    std::filesystem::remove(moviePath);
    std::filesystem::remove(inputPath);
    std::filesystem::remove(wavPath);
}

} // namespace
} // namespace vexlo::swf::audio
