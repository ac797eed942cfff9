#include "swf/audio/decoder.h"

#include <algorithm>

namespace vexlo::swf::audio {

// Library-backed decoders, each in its own file.
std::unique_ptr<Decoder> makeMp3Decoder();
std::unique_ptr<Decoder> makeSpeexDecoder();

namespace {

class PcmDecoder final : public Decoder {
public:
    PcmDecoder(bool is16Bit, int channels, double rate)
        : is16Bit_(is16Bit), channels_(channels), rate_(rate) {}
    void decode(std::span<const uint8_t> data, Pcm& out, size_t maxFrames) override {
        out.rate = rate_;
        out.channels = channels_;
        size_t frameBytes = (is16Bit_ ? 2u : 1u) * static_cast<size_t>(channels_);
        if (data.size() % frameBytes != 0) {
            noteProblem("uncompressed data ends inside a sample; the partial sample is dropped");
        }
        decodePcm(data, is16Bit_, channels_, out, maxFrames);
    }

private:
    bool is16Bit_;
    int channels_;
    double rate_;
};

class AdpcmDecoder final : public Decoder {
public:
    AdpcmDecoder(int channels, double rate) : channels_(channels), rate_(rate) {}
    void decode(std::span<const uint8_t> data, Pcm& out, size_t maxFrames) override {
        out.rate = rate_;
        out.channels = channels_;
        if (!decodeAdpcm(data, channels_, out, maxFrames) && !data.empty()) {
            noteProblem("ADPCM data ends before its first packet");
        }
    }

private:
    int channels_;
    double rate_;
};

class G711Decoder final : public Decoder {
public:
    explicit G711Decoder(bool aLaw) : aLaw_(aLaw) {}
    void decode(std::span<const uint8_t> data, Pcm& out, size_t maxFrames) override {
        out.rate = 8000;
        out.channels = 1;
        decodeG711(data, aLaw_, out, maxFrames);
    }

private:
    bool aLaw_;
};

} // namespace

std::unique_ptr<Decoder> makeDecoder(const Format& format, std::string& whyNot) {
    switch (static_cast<Codec>(format.codec)) {
    case Codec::PcmNative:
    case Codec::PcmLittle:
        return std::make_unique<PcmDecoder>(format.is16Bit, format.channels(), format.sampleRate());
    case Codec::Adpcm:
        return std::make_unique<AdpcmDecoder>(format.channels(), format.sampleRate());
    case Codec::ALaw:
        return std::make_unique<G711Decoder>(true);
    case Codec::MuLaw:
        return std::make_unique<G711Decoder>(false);
    case Codec::Mp3:
        if (auto d = makeMp3Decoder()) {
            return d;
        }
        break;
    case Codec::Speex:
        if (auto d = makeSpeexDecoder()) {
            return d;
        }
        break;
    case Codec::Nelly:
    case Codec::Nelly8k:
    case Codec::Nelly16k:
        return makeNellymoserDecoder(format.sampleRate());
    }
    whyNot = std::string("no decoder for ") + codecName(format.codec) + " sound";
    return nullptr;
}

Pcm decodeSound(const DefineSound& sound, std::string& problem) {
    Pcm pcm;
    pcm.rate = sound.format.sampleRate();
    pcm.channels = sound.format.channels();
    auto decoder = makeDecoder(sound.format, problem);
    if (!decoder) {
        return pcm;
    }
    std::span<const uint8_t> data = sound.data;
    bool mp3 = static_cast<Codec>(sound.format.codec) == Codec::Mp3;
    size_t seek = 0;
    if (mp3) {
        if (data.size() < 2) {
            problem = "MP3 sound without data";
            return pcm;
        }
        seek = static_cast<size_t>(
            std::max(0, static_cast<int>(static_cast<int16_t>(data[0] | (data[1] << 8)))));
        data = data.subspan(2);
    }
    decoder->decode(data, pcm, kMaxSoundFrames + seek);
    problem = decoder->takeProblem();
    size_t frames = pcm.frames();
    size_t channels = static_cast<size_t>(std::max(pcm.channels, 1));
    if (seek > 0 && seek < frames) {
        pcm.samples.erase(pcm.samples.begin(), pcm.samples.begin() + static_cast<ptrdiff_t>(seek * channels));
        frames -= seek;
    }
    size_t declared = sound.sampleCount;
    if (declared > 0 && frames > declared) {
        pcm.samples.resize(declared * channels);
    } else if (frames >= kMaxSoundFrames) {
        problem = "sound longer than ten minutes; cut there";
    } else if (frames < declared && problem.empty()) {
        // An MP3's last frame may be short of the declared count by its padding.
        size_t slack = mp3 ? 1152 : 0;
        if (declared - frames > slack) {
            problem = "data holds " + std::to_string(frames) + " of the " + std::to_string(declared) +
                      " samples declared; the sound ends there";
        }
    }
    pcm.samples.shrink_to_fit();
    return pcm;
}

Pcm decodeMp3File(std::span<const uint8_t> file, std::string& problem) {
    Pcm pcm;
    Format f;
    f.codec = static_cast<uint8_t>(Codec::Mp3);
    auto decoder = makeDecoder(f, problem);
    if (!decoder) {
        return pcm;
    }
    decoder->decode(file, pcm, kMaxSoundFrames);
    problem = decoder->takeProblem();
    if (pcm.frames() == 0) {
        problem = "no MP3 frames" + (problem.empty() ? std::string() : " (" + problem + ")");
        pcm.samples.clear();
    } else if (pcm.frames() >= kMaxSoundFrames) {
        problem = "sound longer than ten minutes; cut there";
    }
    pcm.samples.shrink_to_fit();
    return pcm;
}

} // namespace vexlo::swf::audio
