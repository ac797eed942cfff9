#include "swf/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace vexlo::swf::audio {

namespace {

// The interpolation filter: 16 taps of a Kaiser-windowed sinc, 256 phases
// with linear interpolation between them. Sources play at 44.1 kHz or below,
// so the cutoff sits just under the source's Nyquist frequency.
constexpr int kHalf = 8;
constexpr int kTaps = 2 * kHalf;
constexpr int kPhaseBits = 8;
constexpr int kPhases = 1 << kPhaseBits;
constexpr double kCutoff = 0.92;
constexpr double kKaiserBeta = 8.0;
constexpr int64_t kOne = int64_t{1} << 32;

struct Kernel {
    // value[p][k]: weight of source frame idx - kHalf + 1 + k at fraction p / kPhases.
    float value[kPhases][kTaps];
    float delta[kPhases][kTaps]; // to the next phase
};

double besselI0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

const Kernel& kernel() {
    static const Kernel k = [] {
        Kernel kr{};
        double rows[kPhases + 1][kTaps];
        for (int p = 0; p <= kPhases; ++p) {
            double frac = static_cast<double>(p) / kPhases;
            double sum = 0;
            for (int t = 0; t < kTaps; ++t) {
                double x = (t - (kHalf - 1)) - frac;
                double w = std::abs(x) >= kHalf
                               ? 0
                               : besselI0(kKaiserBeta * std::sqrt(1 - (x / kHalf) * (x / kHalf))) /
                                     besselI0(kKaiserBeta);
                double s =
                    x == 0 ? 1 : std::sin(std::numbers::pi * kCutoff * x) / (std::numbers::pi * kCutoff * x);
                rows[p][t] = s * w;
                sum += rows[p][t];
            }
            for (double& v : rows[p]) {
                v /= sum; // unity gain at DC for every phase
            }
        }
        for (int p = 0; p < kPhases; ++p) {
            for (int t = 0; t < kTaps; ++t) {
                kr.value[p][t] = static_cast<float>(rows[p][t]);
                kr.delta[p][t] = static_cast<float>(rows[p + 1][t] - rows[p][t]);
            }
        }
        return kr;
    }();
    return k;
}

} // namespace

SoundTransform SoundTransform::after(const SoundTransform& inner) const {
    SoundTransform t;
    t.leftToLeft = leftToLeft * inner.leftToLeft + rightToLeft * inner.leftToRight;
    t.leftToRight = leftToRight * inner.leftToLeft + rightToRight * inner.leftToRight;
    t.rightToLeft = leftToLeft * inner.rightToLeft + rightToLeft * inner.rightToRight;
    t.rightToRight = leftToRight * inner.rightToLeft + rightToRight * inner.rightToRight;
    t.volume = volume * inner.volume;
    return t;
}

struct Mixer::Voice {
    VoiceId id = 0;
    const void* key = nullptr;
    uint64_t group = 0;
    int channels = 1;
    double rate = 44100;
    int64_t step = kOne; // source frames per output frame, 32.32
    int64_t pos = 0;     // source frame, 32.32
    SoundTransform transform;

    // Event sounds.
    std::shared_ptr<const Pcm> pcm;
    const int16_t* data = nullptr;
    int64_t begin = 0; // the played range, in source frames
    int64_t end = 0;
    uint32_t loopsLeft = 1; // including the one playing
    bool looped = false;
    uint64_t elapsed = 0; // output frames since the start, for the envelope
    std::vector<EnvelopePoint> envelope;
    size_t envIndex = 0;

    // Stream sounds: buf holds frames from bufBase on.
    bool stream = false;
    bool streamEnded = false;
    std::vector<int16_t> buf;
    int64_t bufBase = 0;

    bool done = false;
    uint64_t starved = 0; // output frames a stream voice has waited for data

    int64_t streamEnd() const {
        return bufBase + static_cast<int64_t>(buf.size() / static_cast<size_t>(channels));
    }

    // One source sample of channel c at frame p, as the loop and range make it.
    float at(int64_t p, int c) const {
        if (stream) {
            if (p < bufBase || p >= streamEnd()) {
                return 0;
            }
            return buf[static_cast<size_t>((p - bufBase) * channels + c)];
        }
        int64_t len = end - begin;
        if (p >= end) {
            if (loopsLeft <= 1 || len <= 0) {
                return 0;
            }
            p = begin + (p - end) % len;
        } else if (p < begin) {
            if (!looped || len <= 0) {
                return 0;
            }
            p = end - 1 - (begin - 1 - p) % len;
        }
        return data[p * channels + c];
    }

    void envelopeAt(float& left, float& right) {
        size_t n = envelope.size();
        while (envIndex + 1 < n && elapsed >= envelope[envIndex + 1].pos44) {
            ++envIndex;
        }
        const EnvelopePoint& a = envelope[envIndex];
        if (envIndex + 1 == n || elapsed < a.pos44) {
            left = a.left / 32768.0f;
            right = a.right / 32768.0f;
            return;
        }
        const EnvelopePoint& b = envelope[envIndex + 1];
        float t = static_cast<float>(elapsed - a.pos44) / static_cast<float>(b.pos44 - a.pos44);
        left = (a.left + t * (b.left - a.left)) / 32768.0f;
        right = (a.right + t * (b.right - a.right)) / 32768.0f;
    }

    // Moves a position past the range's end back by whole loops. False when
    // the loops are used up.
    bool wrap() {
        int64_t idx = pos >> 32;
        if (idx < end) {
            return true;
        }
        int64_t len = end - begin;
        if (len <= 0) {
            return false;
        }
        int64_t wraps = (idx - begin) / len;
        if (static_cast<uint64_t>(wraps) >= loopsLeft) {
            return false;
        }
        pos -= wraps * len * kOne;
        loopsLeft -= static_cast<uint32_t>(wraps);
        looped = true;
        return true;
    }

    template <int C, bool Stream> void mixInto(float* out, size_t frames, const float g[4]) {
        const Kernel& k = kernel();
        const bool direct = step == kOne;
        for (size_t i = 0; i < frames; ++i) {
            int64_t idx = pos >> 32;
            if constexpr (Stream) {
                int64_t have = streamEnd();
                if (idx + kHalf >= have && !streamEnded) {
                    // Waits for the next block; a stream nobody feeds for a
                    // second (its clip gone, its timeline stopped) ends.
                    starved += frames - i;
                    if (starved > static_cast<uint64_t>(kOutputRate)) {
                        done = true;
                    }
                    return;
                }
                starved = 0;
                if (idx >= have) {
                    done = true;
                    return;
                }
            } else if (idx >= end) {
                if (!wrap()) {
                    done = true;
                    return;
                }
                idx = pos >> 32;
            }
            uint32_t frac = static_cast<uint32_t>(pos);
            float s[2];
            if (direct && frac == 0 && (Stream ? idx >= bufBase : idx >= begin)) {
                const int16_t* src = Stream ? &buf[static_cast<size_t>((idx - bufBase) * C)] : &data[idx * C];
                s[0] = src[0];
                s[1] = src[C - 1];
            } else {
                uint32_t phase = frac >> (32 - kPhaseBits);
                float t = static_cast<float>(frac & ((1u << (32 - kPhaseBits)) - 1)) *
                          (1.0f / static_cast<float>(1u << (32 - kPhaseBits)));
                // The common rates (5.5, 11, 22 kHz) land on table phases exactly.
                float lerped[kTaps];
                const float* c = k.value[phase];
                if (t != 0) {
                    for (int j = 0; j < kTaps; ++j) {
                        lerped[j] = k.value[phase][j] + t * k.delta[phase][j];
                    }
                    c = lerped;
                }
                int64_t first = idx - (kHalf - 1);
                int64_t lo = Stream ? bufBase : begin;
                int64_t hi = Stream ? streamEnd() : end;
                float acc[2] = {0, 0};
                if (first >= lo && first + kTaps <= hi) {
                    const int16_t* src =
                        Stream ? &buf[static_cast<size_t>((first - bufBase) * C)] : &data[first * C];
                    // Four partial sums per channel: sixteen adds in one chain
                    // would wait on each other.
                    float part[C][4] = {};
                    for (int j = 0; j < kTaps; j += 4) {
                        for (int q = 0; q < 4; ++q) {
                            for (int ch = 0; ch < C; ++ch) {
                                part[ch][q] += c[j + q] * static_cast<float>(src[(j + q) * C + ch]);
                            }
                        }
                    }
                    for (int ch = 0; ch < C; ++ch) {
                        acc[ch] = (part[ch][0] + part[ch][1]) + (part[ch][2] + part[ch][3]);
                    }
                } else {
                    for (int j = 0; j < kTaps; ++j) {
                        for (int ch = 0; ch < C; ++ch) {
                            acc[ch] += c[j] * at(first + j, ch);
                        }
                    }
                }
                s[0] = acc[0];
                s[1] = acc[C - 1];
            }
            float l = s[0];
            float r = s[1];
            if (!envelope.empty()) {
                float el = 1;
                float er = 1;
                envelopeAt(el, er);
                l *= el;
                r *= er;
            }
            out[2 * i] += l * g[0] + r * g[1];
            out[2 * i + 1] += l * g[2] + r * g[3];
            pos += step;
            ++elapsed;
        }
    }
};

Mixer::Mixer() {
    kernel(); // built once, before any output thread needs it
}

Mixer::~Mixer() = default;

Mixer::Voice* Mixer::find(VoiceId id) {
    for (auto& v : voices_) {
        if (v->id == id) {
            return v.get();
        }
    }
    return nullptr;
}

const Mixer::Voice* Mixer::find(VoiceId id) const {
    return const_cast<Mixer*>(this)->find(id);
}

VoiceId Mixer::play(std::shared_ptr<const Pcm> pcm, const void* key, const PlayOptions& options) {
    if (!pcm || pcm->frames() == 0 || pcm->rate <= 0 || pcm->channels < 1 || pcm->channels > 2) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    if (voices_.size() >= kMaxVoices) {
        return 0;
    }
    auto v = std::make_unique<Voice>();
    v->rate = pcm->rate;
    v->channels = pcm->channels;
    v->data = pcm->samples.data();
    int64_t frames = static_cast<int64_t>(pcm->frames());
    double toSource = pcm->rate / kOutputRate;
    auto convert = [&](uint64_t p44) {
        return std::min<int64_t>(
            frames, static_cast<int64_t>(std::min<double>(static_cast<double>(p44) * toSource, 1e15)));
    };
    v->begin = convert(options.inPoint44);
    v->end = options.outPoint44 ? convert(*options.outPoint44) : frames;
    if (v->end <= v->begin) {
        return 0;
    }
    v->pcm = std::move(pcm);
    v->step = static_cast<int64_t>(std::llround(toSource * static_cast<double>(kOne)));
    v->pos = v->begin * kOne;
    v->loopsLeft = std::max<uint32_t>(options.loops, 1);
    v->envelope = options.envelope;
    v->transform = options.transform;
    v->group = options.group;
    v->key = key;
    v->id = nextId_++;
    VoiceId id = v->id;
    voices_.push_back(std::move(v));
    return id;
}

VoiceId Mixer::startStream(double rate, int channels, const void* key, uint64_t group) {
    if (rate <= 0 || channels < 1 || channels > 2) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    if (voices_.size() >= kMaxVoices) {
        return 0;
    }
    auto v = std::make_unique<Voice>();
    v->stream = true;
    v->rate = rate;
    v->channels = channels;
    v->step = static_cast<int64_t>(std::llround(rate / kOutputRate * static_cast<double>(kOne)));
    // Starting a filter's half-width early means the filter never waits for
    // the block after the one playing.
    v->pos = -(kHalf + 1) * kOne;
    v->key = key;
    v->group = group;
    v->id = nextId_++;
    VoiceId id = v->id;
    voices_.push_back(std::move(v));
    return id;
}

bool Mixer::feedStream(VoiceId id, std::span<const int16_t> samples) {
    std::lock_guard lock(mutex_);
    Voice* v = find(id);
    if (v == nullptr || !v->stream) {
        return false;
    }
    // Keep the filter's history; drop what is behind it once it is worth a move.
    int64_t keepFrom = (v->pos >> 32) - kHalf;
    int64_t drop = keepFrom - v->bufBase;
    if (drop > 4096) {
        size_t n = static_cast<size_t>(drop) * static_cast<size_t>(v->channels);
        n = std::min(n, v->buf.size());
        v->buf.erase(v->buf.begin(), v->buf.begin() + static_cast<ptrdiff_t>(n));
        v->bufBase += static_cast<int64_t>(n / static_cast<size_t>(v->channels));
    }
    size_t whole = samples.size() - samples.size() % static_cast<size_t>(v->channels);
    v->buf.insert(v->buf.end(), samples.begin(), samples.begin() + static_cast<ptrdiff_t>(whole));
    return true;
}

void Mixer::endStream(VoiceId id) {
    std::lock_guard lock(mutex_);
    if (Voice* v = find(id)) {
        v->streamEnded = true;
    }
}

double Mixer::streamSeconds(VoiceId id) const {
    std::lock_guard lock(mutex_);
    const Voice* v = find(id);
    if (v == nullptr || v->pos <= 0) {
        return 0;
    }
    return static_cast<double>(v->pos) / static_cast<double>(kOne) / v->rate;
}

size_t Mixer::streamQueuedFrames(VoiceId id) const {
    std::lock_guard lock(mutex_);
    const Voice* v = find(id);
    if (v == nullptr || !v->stream) {
        return 0;
    }
    int64_t left = v->streamEnd() - std::max<int64_t>(v->pos >> 32, 0);
    return left > 0 ? static_cast<size_t>(left) : 0;
}

void Mixer::stop(VoiceId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [&](const auto& v) { return v->id == id; });
}

void Mixer::stopSound(const void* key) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [&](const auto& v) { return v->key == key; });
}

void Mixer::stopGroup(uint64_t group) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [&](const auto& v) { return v->group == group; });
}

void Mixer::stopAll() {
    std::lock_guard lock(mutex_);
    voices_.clear();
}

bool Mixer::isPlaying(VoiceId id) const {
    std::lock_guard lock(mutex_);
    return find(id) != nullptr;
}

bool Mixer::isSoundPlaying(const void* key) const {
    std::lock_guard lock(mutex_);
    return std::any_of(voices_.begin(), voices_.end(), [&](const auto& v) { return v->key == key; });
}

size_t Mixer::voiceCount() const {
    std::lock_guard lock(mutex_);
    return voices_.size();
}

double Mixer::position(VoiceId id) const {
    std::lock_guard lock(mutex_);
    const Voice* v = find(id);
    if (v == nullptr || v->pos <= 0) {
        return 0;
    }
    return static_cast<double>(v->pos) / static_cast<double>(kOne) / v->rate;
}

void Mixer::setVoiceTransform(VoiceId id, const SoundTransform& t) {
    std::lock_guard lock(mutex_);
    if (Voice* v = find(id)) {
        v->transform = t;
    }
}

void Mixer::setGroupTransform(uint64_t group, const SoundTransform& t) {
    std::lock_guard lock(mutex_);
    for (auto& g : groups_) {
        if (g.first == group) {
            g.second = t;
            return;
        }
    }
    groups_.emplace_back(group, t);
}

void Mixer::clearGroupTransform(uint64_t group) {
    std::lock_guard lock(mutex_);
    std::erase_if(groups_, [&](const auto& g) { return g.first == group; });
}

void Mixer::setMasterVolume(double volume) {
    std::lock_guard lock(mutex_);
    master_ = std::max(0.0, volume);
}

std::vector<VoiceId> Mixer::takeFinished() {
    std::lock_guard lock(mutex_);
    return std::exchange(finished_, {});
}

void Mixer::mixLocked(float* out, size_t frames) {
    for (auto& v : voices_) {
        SoundTransform t = v->transform;
        if (v->group != 0) {
            for (const auto& g : groups_) {
                if (g.first == v->group) {
                    t = g.second.after(t);
                }
            }
        }
        float scale = static_cast<float>(t.volume * master_ / 32768.0);
        const float g[4] = {
            static_cast<float>(t.leftToLeft) * scale, static_cast<float>(t.rightToLeft) * scale,
            static_cast<float>(t.leftToRight) * scale, static_cast<float>(t.rightToRight) * scale};
        if (v->channels == 2) {
            v->stream ? v->mixInto<2, true>(out, frames, g) : v->mixInto<2, false>(out, frames, g);
        } else {
            v->stream ? v->mixInto<1, true>(out, frames, g) : v->mixInto<1, false>(out, frames, g);
        }
        // Nobody may be collecting: keep the latest few hundred only.
        if (v->done && finished_.size() < 256) {
            finished_.push_back(v->id);
        }
    }
    std::erase_if(voices_, [](const auto& v) { return v->done; });
}

void Mixer::mix(std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    std::lock_guard lock(mutex_);
    mixLocked(out.data(), out.size() / 2);
}

void Mixer::mix(std::span<int16_t> out) {
    constexpr size_t kChunk = 1024;
    std::lock_guard lock(mutex_);
    scratch_.resize(2 * kChunk);
    for (size_t at = 0; at + 1 < out.size(); at += 2 * kChunk) {
        size_t frames = std::min(kChunk, (out.size() - at) / 2);
        std::fill(scratch_.begin(), scratch_.end(), 0.0f);
        mixLocked(scratch_.data(), frames);
        for (size_t i = 0; i < 2 * frames; ++i) {
            float s = std::clamp(scratch_[i] * 32768.0f, -32768.0f, 32767.0f);
            out[at + i] = static_cast<int16_t>(std::lrint(s));
        }
    }
}

} // namespace vexlo::swf::audio
