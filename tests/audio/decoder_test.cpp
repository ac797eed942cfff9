// Decoders: the hand-written formats against known values and a reference
// encoder, the library formats against real data, and every decoder against
// short, lying and oversized input.
#include <gtest/gtest.h>
#include <speex/speex.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "swf/audio/decoder.h"
#include "swf/audio/id3.h"
#include "swf/audio/sound.h"
#include "swf/load.h"
#include "tests/audio/audio_test_util.h"
#include "tests/audio/nellymoser_fixture.h"
#include "tests/corpus/corpus.h"

namespace vexlo::swf::audio {
namespace {

using audiotest::AdpcmEncoder;
using audiotest::channel;
using audiotest::sineSnr;
using audiotest::tone;
using Bytes = std::vector<uint8_t>;

Format format(Codec codec, uint8_t rateCode, bool is16, bool stereo) {
    return Format{static_cast<uint8_t>(codec), rateCode, is16, stereo};
}

TEST(Pcm, FormatsDecodeToSigned16) {
    struct Case {
        Codec codec;
        bool is16;
        bool stereo;
        Bytes data;
        std::vector<int16_t> want;
    };
    const Case cases[] = {
        // 8-bit is unsigned around 128.
        {Codec::PcmLittle, false, false, {0x80, 0xff, 0x00}, {0, 127 * 256, -128 * 256}},
        {Codec::PcmNative, false, true, {0x81, 0x7f}, {256, -256}},
        {Codec::PcmLittle, true, false, {0x34, 0x12, 0x00, 0x80}, {0x1234, -32768}},
        {Codec::PcmNative, true, true, {0x01, 0x00, 0xff, 0xff, 0x09}, {1, -1}}, // partial sample dropped
    };
    for (const auto& c : cases) {
        std::string why;
        auto d = makeDecoder(format(c.codec, 3, c.is16, c.stereo), why);
        ASSERT_TRUE(d);
        Pcm out;
        d->decode(c.data, out, 1000);
        EXPECT_EQ(out.samples, c.want);
        EXPECT_EQ(out.channels, c.stereo ? 2 : 1);
        EXPECT_EQ(out.rate, 44100);
    }
}

TEST(Pcm, RatesFollowTheHeaderExceptForFixedRateCodecs) {
    EXPECT_EQ(format(Codec::PcmLittle, 0, true, false).sampleRate(), 5512.5);
    EXPECT_EQ(format(Codec::Adpcm, 1, true, true).sampleRate(), 11025);
    EXPECT_EQ(format(Codec::Mp3, 2, true, false).sampleRate(), 22050);
    EXPECT_EQ(format(Codec::ALaw, 1, false, false).sampleRate(), 8000);
    EXPECT_EQ(format(Codec::Speex, 0, true, true).sampleRate(), 16000);
    EXPECT_EQ(format(Codec::Speex, 0, true, true).channels(), 1);
    EXPECT_EQ(format(Codec::Nelly16k, 0, true, false).sampleRate(), 16000);
}

TEST(G711, KnownCodes) {
    // ITU-T G.711 expansions at the ends and the middle of each law.
    EXPECT_EQ(aLawToLinear(0xd5), 8);
    EXPECT_EQ(aLawToLinear(0x55), -8);
    EXPECT_EQ(aLawToLinear(0xaa), 32256);
    EXPECT_EQ(aLawToLinear(0x2a), -32256);
    EXPECT_EQ(muLawToLinear(0xff), 0);
    EXPECT_EQ(muLawToLinear(0x80), 32124);
    EXPECT_EQ(muLawToLinear(0x00), -32124);
    EXPECT_EQ(muLawToLinear(0x7e), -8);
}

// ---- ADPCM ----

TEST(Adpcm, HandComputedSteps) {
    // 4 bits, mono: header 0b10, sample 0, index 0 (step 7), then codes 7, 15, 0.
    //  7: 7 + 3 + 1 + 0 = 11, index 8 (step 16)
    // 15: -(16 + 8 + 4 + 2) = -19, index 16 (step 34)
    //  0: +34 >> 3 = 4 -> -15, index 15
    Bytes data;
    // bits: 10 | 0000000000000000 | 000000 | 0111 | 1111 | 0000
    std::string bits = "10" + std::string(16, '0') + "000000" + "0111" + "1111" + "0000";
    while (bits.size() % 8) {
        bits += '0';
    }
    for (size_t i = 0; i < bits.size(); i += 8) {
        data.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
    }
    Pcm out;
    ASSERT_TRUE(decodeAdpcm(data, 1, out, 100));
    // The last byte's padding makes one more code (0) that a declared count would cut.
    ASSERT_GE(out.samples.size(), 4u);
    EXPECT_EQ(std::vector<int16_t>(out.samples.begin(), out.samples.begin() + 4),
              (std::vector<int16_t>{0, 11, -19, -15}));
}

TEST(Adpcm, RoundTripsEveryCodeSizeAndLayout) {
    // 1.2 s at 22 kHz spans several 4096-sample packets.
    const double minSnr[] = {5, 12, 18, 24}; // dB, for 2..5 bits
    for (unsigned bits = 2; bits <= 5; ++bits) {
        for (int channels = 1; channels <= 2; ++channels) {
            auto src = tone(22050, channels, 440, 1.2, 0.5, 1.0);
            AdpcmEncoder enc(bits);
            DefineSound ds;
            ds.format = format(Codec::Adpcm, 2, true, channels == 2);
            Bytes data = enc.encode(src, channels);
            ds.data = data;
            ds.sampleCount = static_cast<uint32_t>(src.size() / static_cast<size_t>(channels));
            std::string problem;
            Pcm out = decodeSound(ds, problem);
            EXPECT_EQ(problem, "");
            ASSERT_EQ(out.samples.size(), src.size()) << bits << " bits, " << channels << " channels";
            for (int c = 0; c < channels; ++c) {
                auto x = channel(out.samples, channels, c);
                EXPECT_GT(sineSnr(x, 440, 22050), minSnr[bits - 2]) << bits << " bits, channel " << c;
            }
        }
    }
}

// ---- Nellymoser ----

// Least-squares sine and cosine weights of x at `frequency`, phase from sample `from`.
std::pair<double, double> sineWeights(const std::vector<double>& x, double frequency, double rate,
                                      size_t from) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double w = 2 * std::numbers::pi * frequency * static_cast<double>(i + from) / rate;
        double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    double det = ss * cc - sc * sc;
    return {(xs * cc - xc * sc) / det, (xc * ss - xs * sc) / det};
}

TEST(Nellymoser, ToneDecodesAsTheReferenceDecoderDoesAtEachFormatsRate) {
    // The same blocks under the three formats: the rate only stretches time.
    struct Case {
        Codec codec;
        uint8_t rateCode;
        bool stereo;
        double rate;
    };
    const Case cases[] = {
        {Codec::Nelly8k, 3, false, 8000},
        {Codec::Nelly16k, 0, true, 16000}, // the stereo bit means nothing: mono
        {Codec::Nelly, 2, true, 22050},
    };
    const auto& blocks = audiotest::kNellyTone440At8k;
    for (const auto& c : cases) {
        DefineSound ds;
        ds.format = format(c.codec, c.rateCode, true, c.stereo);
        ds.data = blocks;
        ds.sampleCount = 1536;
        std::string problem;
        Pcm out = decodeSound(ds, problem);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.channels, 1);
        ASSERT_EQ(out.frames(), 1536u);
        double f = 440 * c.rate / 8000;
        auto x = channel(out.samples, 1, 0, 256);
        EXPECT_NEAR(audiotest::zeroCrossingFrequency(x, c.rate), f, f * 0.001) << c.rate;
        EXPECT_NEAR(audiotest::rms(x), 0.3513, 0.002);
        EXPECT_GT(sineSnr(x, f, c.rate), 30);
        // Level, phase and delay all as the reference has them.
        auto [sinWeight, cosWeight] = sineWeights(x, f, c.rate, 256);
        EXPECT_NEAR(sinWeight, 0.4809, 0.003);
        EXPECT_NEAR(cosWeight, -0.1232, 0.003);
    }
}

TEST(Nellymoser, BitAllocationTiesGoAsTheReferenceDecoderHasThem) {
    std::string why;
    auto d = makeDecoder(format(Codec::Nelly16k, 0, true, false), why);
    ASSERT_TRUE(d) << why;
    Pcm out;
    d->decode(audiotest::kNellyMix16k, out, kMaxSoundFrames);
    ASSERT_EQ(out.frames(), 1024u);
    for (size_t i = 0; i < audiotest::kNellyMix16kEvery16th.size(); ++i) {
        EXPECT_NEAR(out.samples[8 + 16 * i], audiotest::kNellyMix16kEvery16th[i], 100)
            << "sample " << 8 + 16 * i;
    }
}

TEST(Nellymoser, SilenceStaysSilentAndPayloadsJoinSeamlessly) {
    std::string why;
    auto d = makeDecoder(format(Codec::Nelly8k, 0, true, false), why);
    ASSERT_TRUE(d) << why;
    Pcm silence;
    d->decode(audiotest::kNellySilence, silence, kMaxSoundFrames);
    ASSERT_EQ(silence.frames(), 256u);
    for (int16_t v : silence.samples) {
        EXPECT_LE(std::abs(v), 4);
    }

    // Stream blocks one by one carry the overlap across: the same samples as
    // the whole at once, and again after a reset.
    const auto& blocks = audiotest::kNellyTone440At8k;
    d->reset();
    Pcm whole;
    d->decode(blocks, whole, kMaxSoundFrames);
    for (int pass = 0; pass < 2; ++pass) {
        d->reset();
        Pcm pieces;
        for (size_t at = 0; at < blocks.size(); at += 64) {
            d->decode(std::span(blocks).subspan(at, 64), pieces, kMaxSoundFrames);
        }
        EXPECT_EQ(pieces.samples, whole.samples);
    }
    EXPECT_EQ(d->takeProblem(), "");
}

TEST(Nellymoser, PartialBlocksAreDroppedAndReported) {
    const auto& blocks = audiotest::kNellyTone440At8k;
    struct Case {
        size_t keep;
        size_t frames;
        bool problem;
    };
    const Case cases[] = {
        {0, 0, false},
        {30, 0, true},
        {64, 256, false},
        {64 * 3 + 1, 768, true},
        {blocks.size() - 1, 1280, true},
    };
    for (const auto& c : cases) {
        std::string why;
        auto d = makeDecoder(format(Codec::Nelly, 1, true, false), why);
        ASSERT_TRUE(d) << why;
        Pcm out;
        d->decode(std::span(blocks).first(c.keep), out, kMaxSoundFrames);
        EXPECT_EQ(out.frames(), c.frames) << "keep " << c.keep;
        EXPECT_EQ(d->takeProblem() != "", c.problem) << "keep " << c.keep;
    }
}

TEST(Adpcm, ShortDataDecodesWhatIsThereAndSaysSo) {
    auto src = tone(11025, 1, 440, 1.0);
    Bytes data = AdpcmEncoder(4).encode(src, 1);
    struct Case {
        size_t keep;
        size_t frames; // SIZE_MAX: some, fewer than all
    };
    const Case cases[] = {
        {0, 0}, // nothing at all
        {1, 0}, // the code size only
        {2, 0}, // inside the first packet's header
        {4, 3}, // the header (24 bits) and two 4-bit codes
        {data.size() / 2, SIZE_MAX},
    };
    for (const auto& c : cases) {
        DefineSound ds;
        ds.format = format(Codec::Adpcm, 1, true, false);
        ds.data = std::span(data).first(c.keep);
        ds.sampleCount = static_cast<uint32_t>(src.size());
        std::string problem;
        Pcm out = decodeSound(ds, problem);
        if (c.frames == SIZE_MAX) {
            EXPECT_GT(out.frames(), 1000u);
            EXPECT_LT(out.frames(), src.size());
        } else {
            EXPECT_EQ(out.frames(), c.frames) << "keep " << c.keep;
        }
        EXPECT_NE(problem, "") << "keep " << c.keep;
    }
}

// ---- every decoder ----

std::optional<std::string> corpusFile(const std::string& rel) {
    auto dir = corpus::findCorpus();
    if (!dir) {
        return std::nullopt;
    }
    std::string p = *dir + "/" + rel;
    return std::ifstream(p).good() ? std::optional(p) : std::nullopt;
}

Bytes speexFrames(const std::vector<int16_t>& pcm16k) {
    void* enc = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    int quality = 8;
    speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &quality);
    SpeexBits bits;
    speex_bits_init(&bits);
    Bytes out;
    std::vector<spx_int16_t> frame(320);
    for (size_t at = 0; at + 320 <= pcm16k.size(); at += 320) {
        std::copy(pcm16k.begin() + static_cast<ptrdiff_t>(at),
                  pcm16k.begin() + static_cast<ptrdiff_t>(at + 320), frame.begin());
        speex_bits_reset(&bits);
        speex_encode_int(enc, frame.data(), &bits);
        speex_bits_insert_terminator(&bits);
        char buf[200];
        int n = speex_bits_write(&bits, buf, sizeof buf);
        out.insert(out.end(), buf, buf + n);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(enc);
    return out;
}

TEST(Speex, ByteAlignedFramesDecodeToTheTone) {
    auto src = tone(16000, 1, 500, 1.0, 0.4);
    Bytes data = speexFrames(src);
    DefineSound ds;
    ds.format = format(Codec::Speex, 0, true, false);
    ds.data = data;
    ds.sampleCount = 16000;
    std::string problem;
    Pcm out = decodeSound(ds, problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(out.rate, 16000);
    ASSERT_EQ(out.frames(), 16000u); // 50 frames of 320
    auto x = channel(out.samples, 1, 0, 2000);
    EXPECT_NEAR(audiotest::zeroCrossingFrequency(x, 16000), 500, 5);
    EXPECT_NEAR(audiotest::rms(x), 0.4 / std::sqrt(2), 0.1);
}

TEST(Mp3, DefineSoundFromTheCorpusDecodesToItsDeclaredLength) {
    auto path = corpusFile("ruffle-trace/avm1__sound_start_stop/test.swf");
    if (!path) {
        GTEST_SKIP() << "corpus not present";
    }
    // 41 MP3 frames at 44.1 kHz mono, declared as 47232 samples (1.071 s).
    Movie movie = loadFile(*path);
    ASSERT_TRUE(movie.dictionary.contains(1));
    std::string problem;
    auto ds = parseDefineSound(movie.dictionary.at(1).tag.body, problem);
    ASSERT_TRUE(ds) << problem;
    Pcm a = decodeSound(*ds, problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(a.rate, 44100);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.frames(), 47232u);
    EXPECT_GT(audiotest::rms(channel(a.samples, 1, 0)), 0.1);

    // Fed in uneven pieces, as stream blocks split frames, the output is the same.
    auto frames = ds->data.subspan(2); // after the seek samples
    std::string why;
    auto pieces = makeDecoder(ds->format, why);
    ASSERT_TRUE(pieces) << why;
    Pcm b;
    for (size_t at = 0, n = 1; at < frames.size(); at += n, n = n * 3 % 1000 + 7) {
        pieces->decode(frames.subspan(at, std::min(n, frames.size() - at)), b, kMaxSoundFrames);
    }
    EXPECT_EQ(b.samples, std::vector<int16_t>(a.samples.begin(),
                                              a.samples.begin() + static_cast<ptrdiff_t>(std::min(
                                                                      a.samples.size(), b.samples.size()))));
    EXPECT_NEAR(static_cast<double>(b.frames()), static_cast<double>(a.frames()), 1152);

    // A truncated last frame: decoded up to there, one line, nothing more.
    DefineSound cut = *ds;
    cut.data = ds->data.first(ds->data.size() - 100);
    Pcm c = decodeSound(cut, problem);
    EXPECT_LT(c.frames(), a.frames());
    EXPECT_GT(c.frames(), a.frames() - 1152 * 3);
}

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An ID3v2 tag of `version` around frames of (id, body), sizes written as that version writes them.
Bytes id3v2(uint8_t version, const std::vector<std::pair<std::string, Bytes>>& frames) {
    auto size4 = [&](Bytes& out, size_t n, bool syncsafe) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(syncsafe ? static_cast<uint8_t>((n >> (shift / 8 * 7)) & 0x7f)
                                   : static_cast<uint8_t>(n >> shift));
        }
    };
    Bytes body;
    for (const auto& [id, data] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        size4(body, data.size(), version == 4);
        body.insert(body.end(), {0, 0});
        body.insert(body.end(), data.begin(), data.end());
    }
    Bytes tag{'I', 'D', '3', version, 0, 0};
    size4(tag, body.size(), true);
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

TEST(Id3, TextFramesAndCommentsInFileOrderFromEachTagVersion) {
    // Latin-1, UTF-16 with a byte order mark, UTF-8; a comment's description is not its text.
    Bytes latin = {0, 'C', 'a', 'f', 0xe9};
    Bytes utf16 = {1, 0xff, 0xfe, 'H', 0, 'i', 0, 0, 0};
    Bytes comm = {3, 'e', 'n', 'g', 'd', 0, 'n', 'o', 't', 'e'};
    Bytes url = {'h', 't', 't', 'p'};
    auto v3 = readId3(id3v2(3, {{"TIT2", latin}, {"WOAR", url}, {"COMM", comm}, {"TPE1", utf16}}));
    ASSERT_EQ(v3.size(), 3u);
    EXPECT_EQ(v3[0].id, "TIT2");
    EXPECT_EQ(v3[0].text, "Caf\xc3\xa9");
    EXPECT_EQ(v3[1].id, "COMM");
    EXPECT_EQ(v3[1].text, "note");
    EXPECT_EQ(v3[2].text, "Hi");
    // Version 4: syncsafe frame sizes (a 200-byte frame tells them apart).
    Bytes longText(200, 'x');
    longText[0] = 3;
    auto v4 = readId3(id3v2(4, {{"TALB", longText}, {"TYER", {0, '1', '9', '9', '9'}}}));
    ASSERT_EQ(v4.size(), 2u);
    EXPECT_EQ(v4[0].text.size(), 199u);
    EXPECT_EQ(v4[1].text, "1999");
    // Version 1.1 at the end, with a track number.
    Bytes v1(128, 0);
    std::string title = "Song";
    std::copy(title.begin(), title.end(), v1.begin() + 3);
    v1[0] = 'T', v1[1] = 'A', v1[2] = 'G', v1[126] = 7;
    Bytes file(500, 0xff);
    file.insert(file.end(), v1.begin(), v1.end());
    auto one = readId3(file);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].id, "TIT2");
    EXPECT_EQ(one[0].text, "Song");
    EXPECT_EQ(one[1].id, "TRCK");
    EXPECT_EQ(one[1].text, "7");
    // A frame that claims more than the tag holds ends the reading; no tag at all gives nothing.
    Bytes lying = id3v2(3, {{"TIT2", latin}});
    lying[17] = 0x7f;
    EXPECT_TRUE(readId3(lying).empty());
    EXPECT_TRUE(readId3(Bytes(64, 0)).empty());
}

TEST(Mp3, AFileDecodesPastItsTagsToItsFramesLength) {
    auto path = corpusFile("ruffle-trace/avm1__sound_id3/id3.mp3");
    if (!path) {
        GTEST_SKIP() << "corpus not present";
    }
    Bytes file = readAll(*path);
    auto tags = readId3(file);
    ASSERT_EQ(tags.size(), 19u); // text frames and comments; the URL frame is not text
    EXPECT_EQ(tags.front().id, "TPE1");
    EXPECT_EQ(tags.front().text, "Some Artist");
    EXPECT_EQ(tags[9].id, "TIT3");
    EXPECT_EQ(tags[9].text, "Some Description"); // UTF-16
    EXPECT_EQ(tags.back().id, "TCON");
    std::string problem;
    Pcm pcm = decodeMp3File(file, problem);
    EXPECT_GT(pcm.frames(), 0u);
    EXPECT_EQ(pcm.frames() % 576, 0u) << "whole MP3 frames";
    // Not an MP3 at all: empty, with one line.
    Pcm none = decodeMp3File(Bytes(3000, 0x55), problem);
    EXPECT_EQ(none.frames(), 0u);
    EXPECT_NE(problem, "");
}

TEST(Decoders, NeverExceedTheFrameLimitNorFailOnNoise) {
    // Noise is a valid payload for most formats (for Nellymoser, wild
    // envelopes that clip) and garbage for MP3 and Speex;
    // either way each decoder stays inside its limit.
    Bytes noise(20000);
    uint32_t seed = 12345;
    for (auto& b : noise) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    const Format formats[] = {
        format(Codec::PcmLittle, 3, true, true), format(Codec::PcmNative, 0, false, false),
        format(Codec::Adpcm, 2, true, true),     format(Codec::Adpcm, 2, true, false),
        format(Codec::ALaw, 1, false, false),    format(Codec::MuLaw, 1, false, false),
        format(Codec::Mp3, 3, true, true),       format(Codec::Speex, 0, true, false),
        format(Codec::Nelly, 3, true, true),     format(Codec::Nelly8k, 0, true, false),
    };
    for (const auto& f : formats) {
        std::string why;
        auto d = makeDecoder(f, why);
        ASSERT_TRUE(d) << codecName(f.codec) << ": " << why;
        for (size_t limit : {size_t{0}, size_t{1}, size_t{777}}) {
            Pcm out;
            d->decode(noise, out, limit);
            EXPECT_LE(out.frames(), limit) << codecName(f.codec);
            d->takeProblem();
            d->reset();
        }
    }
}

TEST(DecodeSound, LyingSampleCountsAreCutOrReported) {
    Bytes data(200, 0x80); // 200 frames of 8-bit silence
    DefineSound ds;
    ds.format = format(Codec::PcmLittle, 1, false, false);
    ds.data = data;

    ds.sampleCount = 50; // says less: cut to it
    std::string problem;
    EXPECT_EQ(decodeSound(ds, problem).frames(), 50u);
    EXPECT_EQ(problem, "");

    ds.sampleCount = 4000000000u; // says more: what is there, and one line why
    Pcm pcm = decodeSound(ds, problem);
    EXPECT_EQ(pcm.frames(), 200u);
    EXPECT_NE(problem.find("200 of the 4000000000"), std::string::npos) << problem;

    ds.format.codec = 9; // a format nobody defined
    EXPECT_EQ(decodeSound(ds, problem).frames(), 0u);
    EXPECT_NE(problem, "");
}

TEST(G711, CorpusMoviesHoldA440HzTone) {
    for (const char* id : {"audio__g711_event_alaw", "audio__g711_event_mulaw"}) {
        auto path = corpusFile(std::string("ruffle-trace/") + id + "/test.swf");
        if (!path) {
            GTEST_SKIP() << "corpus not present";
        }
        Movie movie = loadFile(*path);
        ASSERT_TRUE(movie.dictionary.contains(1)) << id;
        std::string problem;
        auto ds = parseDefineSound(movie.dictionary.at(1).tag.body, problem);
        ASSERT_TRUE(ds) << problem;
        // The header says 11 kHz; G.711 is 8 kHz whatever it says.
        Pcm pcm = decodeSound(*ds, problem);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(pcm.rate, 8000);
        EXPECT_EQ(pcm.frames(), 800u);
        EXPECT_NEAR(audiotest::zeroCrossingFrequency(channel(pcm.samples, 1, 0), 8000), 440, 2) << id;
    }
}

// ---- sound tags ----

TEST(SoundTags, SoundInfoWithEveryField) {
    // StartSound id 7: stop 0, noMultiple 1, envelope, loops, out and in points.
    Bytes body = {7, 0, 0x1f, 10, 0, 0, 0,    200,  0,    0, 0, 0xff, 0xff, 2, 0,
                  0, 0, 0,    0,  0, 0, 0x80, 0x44, 0xac, 0, 0, 0,    0x80, 0, 0};
    std::string problem;
    auto s = parseStartSound(body, problem);
    ASSERT_TRUE(s) << problem;
    EXPECT_EQ(s->soundId, 7);
    EXPECT_FALSE(s->info.stop);
    EXPECT_TRUE(s->info.noMultiple);
    EXPECT_EQ(s->info.inPoint, 10u);
    EXPECT_EQ(s->info.outPoint, 200u);
    EXPECT_EQ(s->info.loops, 65535);
    ASSERT_EQ(s->info.envelope.size(), 2u);
    EXPECT_EQ(s->info.envelope[0].right, 32768);
    EXPECT_EQ(s->info.envelope[1].pos44, 44100u);
    EXPECT_EQ(s->info.envelope[1].left, 32768);
    EXPECT_EQ(s->info.envelope[1].right, 0);

    // The same record cut inside the envelope: refused with a reason.
    EXPECT_FALSE(parseStartSound(std::span(body).first(body.size() - 3), problem));
    EXPECT_NE(problem, "");

    Bytes named = {'b', 'e', 'e', 'p', 0, 0x20};
    auto s2 = parseStartSound2(named, problem);
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->className, "beep");
    EXPECT_TRUE(s2->info.stop);
}

TEST(SoundTags, StreamHeadAndButtonSounds) {
    // Playback 44 kHz 16-bit stereo; stream MP3 22 kHz 16-bit mono, 1152 per block, latency 576.
    Bytes head = {0x0f, 0x2a, 0x80, 0x04, 0x40, 0x02};
    std::string problem;
    auto h = parseSoundStreamHead(head, problem);
    ASSERT_TRUE(h) << problem;
    EXPECT_EQ(h->playback.rateCode, 3);
    EXPECT_TRUE(h->playback.stereo);
    EXPECT_EQ(h->stream.codec, static_cast<uint8_t>(Codec::Mp3));
    EXPECT_EQ(h->stream.rateCode, 2);
    EXPECT_FALSE(h->stream.stereo);
    EXPECT_EQ(h->samplesPerBlock, 1152);
    EXPECT_EQ(h->latencySeek, 576);

    // Button 3: idle-to-over plays sound 9; the writer left out the last transition.
    Bytes button = {3, 0, 0, 0, 9, 0, 0x00, 0, 0};
    auto b = parseDefineButtonSound(button, problem);
    ASSERT_TRUE(b) << problem;
    EXPECT_EQ(b->buttonId, 3);
    EXPECT_EQ(b->sounds[0].soundId, 0);
    EXPECT_EQ(b->sounds[1].soundId, 9);
    EXPECT_EQ(b->sounds[2].soundId, 0);
    EXPECT_EQ(b->sounds[3].soundId, 0);
}

} // namespace
} // namespace vexlo::swf::audio
