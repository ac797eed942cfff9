#include "swf/audio/movie_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "swf/reader.h"

namespace vexlo::swf::audio {

struct MovieSound::Entry {
    bool tried = false;
    std::shared_ptr<const Pcm> pcm;
};

struct MovieSound::Stream {
    std::optional<SoundStreamHead> head;
    std::unique_ptr<Decoder> decoder;
    VoiceId voice = 0;
    int64_t lastFrame = -2;
    uint32_t startFrame = 0;
};

namespace {

PlayOptions optionsFrom(const SoundInfo& info, uint64_t group) {
    PlayOptions o;
    o.inPoint44 = info.inPoint.value_or(0);
    o.outPoint44 = info.outPoint;
    o.loops = info.loops;
    o.envelope = info.envelope;
    o.group = group;
    return o;
}

} // namespace

MovieSound::MovieSound(Mixer& mixer, const Movie& movie, Diagnostic diagnostic)
    : mixer_(mixer), bytes_(movie.bytes), diagnostic_(std::move(diagnostic)) {
    for (const auto& [id, ch] : movie.dictionary) {
        if (ch.tag.code == tag::DefineSound) {
            soundTags_.emplace(id, ch.tag);
        }
    }
    for (const TagRecord& t : movie.tags) {
        if (t.code == tag::ExportAssets || t.code == tag::SymbolClass) {
            for (ExportedName& e : readExportedNames(t.body))
                names_.emplace(std::move(e.name), e.id);
        } else if (t.code == tag::DefineButtonSound) {
            std::string problem;
            if (auto b = parseDefineButtonSound(t.body, problem)) {
                buttonSounds_.emplace(b->buttonId, *b);
            } else {
                say(problem);
            }
        }
    }
}

MovieSound::~MovieSound() {
    for (auto& [key, s] : streams_) {
        mixer_.stop(s->voice);
    }
    for (auto& [id, e] : cache_) {
        mixer_.stopSound(e.get());
    }
    for (auto& [id, e] : loaded_) {
        mixer_.stopSound(e.get());
    }
}

void MovieSound::say(const std::string& line) {
    // One line per distinct problem: a looping movie must not repeat itself.
    if (said_.size() > 1000 || !said_.insert(line).second) {
        return;
    }
    if (diagnostic_) {
        diagnostic_(line);
    } else {
        std::fprintf(stderr, "vexlo: %s\n", line.c_str());
    }
}

MovieSound::Entry& MovieSound::entry(uint16_t id) {
    auto& e = cache_[id];
    if (!e) {
        e = std::make_unique<Entry>();
    }
    return *e;
}

const void* MovieSound::soundKey(uint16_t id) {
    return &entry(id);
}

std::shared_ptr<const Pcm> MovieSound::sound(uint16_t id) {
    Entry& e = entry(id);
    if (e.tried) {
        return e.pcm;
    }
    e.tried = true;
    auto it = soundTags_.find(id);
    if (it == soundTags_.end()) {
        say("sound " + std::to_string(id) + ": no DefineSound with this id");
        return nullptr;
    }
    std::string problem;
    auto def = parseDefineSound(it->second.body, problem);
    if (!def) {
        say("sound " + std::to_string(id) + ": " + problem);
        return nullptr;
    }
    auto pcm = std::make_shared<Pcm>(decodeSound(*def, problem));
    if (!problem.empty()) {
        say("sound " + std::to_string(id) + " (" + codecName(def->format.codec) + "): " + problem);
    }
    if (pcm->frames() == 0) {
        return nullptr;
    }
    if (cachedSamples_ + pcm->samples.size() > kMaxCachedSamples) {
        say("sound " + std::to_string(id) + ": decoded sounds exceed the memory allowed; skipped");
        return nullptr;
    }
    cachedSamples_ += pcm->samples.size();
    e.pcm = std::move(pcm);
    return e.pcm;
}

uint16_t MovieSound::soundByName(const std::string& name) const {
    auto it = names_.find(name);
    return it == names_.end() ? 0 : it->second;
}

VoiceId MovieSound::startSound(uint16_t id, const SoundInfo& info, uint64_t group) {
    const void* key = soundKey(id);
    if (info.stop) {
        mixer_.stopSound(key);
        return 0;
    }
    if (info.noMultiple && mixer_.isSoundPlaying(key)) {
        return 0;
    }
    auto pcm = sound(id);
    if (!pcm) {
        return 0;
    }
    return mixer_.play(std::move(pcm), key, optionsFrom(info, group));
}

VoiceId MovieSound::startScripted(uint16_t id, double offsetSeconds, int loops, uint64_t group) {
    auto pcm = sound(id);
    if (!pcm) {
        return 0;
    }
    PlayOptions o;
    o.inPoint44 = offsetSeconds > 0 ? static_cast<uint64_t>(std::min(offsetSeconds, 1e6) * kOutputRate) : 0;
    o.loops = static_cast<uint32_t>(std::clamp(loops, 1, 65535));
    o.group = group;
    return mixer_.play(std::move(pcm), soundKey(id), o);
}

uint64_t MovieSound::addLoaded(std::span<const uint8_t> file, double& durationMs) {
    durationMs = 0;
    std::string problem;
    auto pcm = std::make_shared<Pcm>(decodeMp3File(file, problem));
    if (!problem.empty()) {
        say("loaded sound: " + problem);
    }
    if (pcm->frames() == 0) {
        return 0;
    }
    // Voices hold their own reference: a sound given up here plays to its end.
    while (!loaded_.empty() && cachedSamples_ + pcm->samples.size() > kMaxCachedSamples) {
        auto oldest = loaded_.begin();
        cachedSamples_ -= oldest->second->pcm->samples.size();
        loaded_.erase(oldest);
    }
    if (cachedSamples_ + pcm->samples.size() > kMaxCachedSamples) {
        say("loaded sound: decoded sounds exceed the memory allowed; skipped");
        return 0;
    }
    cachedSamples_ += pcm->samples.size();
    durationMs = std::round(pcm->seconds() * 1000);
    auto e = std::make_unique<Entry>();
    e->tried = true;
    e->pcm = std::move(pcm);
    uint64_t handle = nextLoaded_++;
    loaded_.emplace(handle, std::move(e));
    return handle;
}

VoiceId MovieSound::startLoaded(uint64_t handle, double offsetSeconds, int loops, uint64_t group) {
    auto it = loaded_.find(handle);
    if (it == loaded_.end()) {
        return 0;
    }
    PlayOptions o;
    o.inPoint44 = offsetSeconds > 0 ? static_cast<uint64_t>(std::min(offsetSeconds, 1e6) * kOutputRate) : 0;
    o.loops = static_cast<uint32_t>(std::clamp(loops, 1, 65535));
    o.group = group;
    return mixer_.play(it->second->pcm, it->second.get(), o);
}

double MovieSound::durationMs(uint16_t id) const {
    auto it = soundTags_.find(id);
    if (it == soundTags_.end()) {
        return 0;
    }
    std::string problem;
    auto def = parseDefineSound(it->second.body, problem);
    return def ? std::floor(def->sampleCount * 1000.0 / def->format.sampleRate()) : 0;
}

void MovieSound::buttonTransition(uint16_t buttonId, int transition) {
    auto it = buttonSounds_.find(buttonId);
    if (it == buttonSounds_.end() || transition < 0 || transition > 3) {
        return;
    }
    const ButtonSound& b = it->second.sounds[static_cast<size_t>(transition)];
    if (b.soundId != 0) {
        startSound(b.soundId, b.info, 0);
    }
}

bool MovieSound::controlTag(const TagRecord& t, uint64_t timeline, uint32_t frame) {
    std::string problem;
    switch (t.code) {
    case tag::StartSound:
        if (auto s = parseStartSound(t.body, problem)) {
            startSound(s->soundId, s->info, timeline);
        } else {
            say(problem);
        }
        return true;
    case tag::StartSound2:
        if (auto s = parseStartSound2(t.body, problem)) {
            if (uint16_t id = soundByName(s->className)) {
                startSound(id, s->info, timeline);
            } else {
                say("StartSound2: no sound named " + s->className);
            }
        } else {
            say(problem);
        }
        return true;
    case tag::SoundStreamHead:
    case tag::SoundStreamHead2: {
        if (streams_.size() >= 64 && !streams_.contains(timeline)) {
            // Clips that left without a word keep entries: drop the silent ones.
            std::erase_if(streams_, [&](const auto& e) { return !mixer_.isPlaying(e.second->voice); });
        }
        auto& s = streams_[timeline];
        if (!s) {
            s = std::make_unique<Stream>();
        }
        mixer_.stop(s->voice);
        s->voice = 0;
        s->lastFrame = -2;
        s->head = parseSoundStreamHead(t.body, problem);
        s->decoder.reset();
        if (!s->head) {
            say(problem);
        } else if (s->head->samplesPerBlock > 0) {
            s->decoder = makeDecoder(s->head->stream, problem);
            if (!s->decoder) {
                say("stream sound: " + problem);
            }
        }
        return true;
    }
    case tag::SoundStreamBlock:
        streamBlock(t.body, timeline, frame);
        return true;
    default:
        return false;
    }
}

void MovieSound::streamBlock(std::span<const uint8_t> body, uint64_t timeline, uint32_t frame) {
    auto it = streams_.find(timeline);
    if (it == streams_.end() || !it->second->head) {
        say("SoundStreamBlock without a SoundStreamHead; skipped");
        return;
    }
    Stream& s = *it->second;
    if (!s.decoder) {
        return;
    }
    const Format& f = s.head->stream;
    bool mp3 = static_cast<Codec>(f.codec) == Codec::Mp3;
    bool restart =
        s.voice == 0 || static_cast<int64_t>(frame) != s.lastFrame + 1 || !mixer_.isPlaying(s.voice);
    s.lastFrame = frame;
    size_t seek = 0;
    if (mp3) {
        if (body.size() < 4) {
            say("MP3 stream block shorter than its header; skipped");
            return;
        }
        seek = static_cast<size_t>(
            std::max(0, static_cast<int>(static_cast<int16_t>(body[2] | (body[3] << 8)))));
        body = body.subspan(4);
    }
    if (restart) {
        mixer_.stop(s.voice);
        s.voice = 0;
        s.decoder->reset();
        s.startFrame = frame;
    } else if (mixer_.streamQueuedFrames(s.voice) > static_cast<size_t>(kMaxStreamAhead * f.sampleRate())) {
        // Nobody is playing what we queue (no output running): drop, don't grow.
        return;
    }
    Pcm block;
    block.rate = f.sampleRate();
    block.channels = f.channels();
    // A block is a frame's worth; ten seconds is far beyond any real one.
    s.decoder->decode(body, block, static_cast<size_t>(kOutputRate) * 10);
    if (std::string p = s.decoder->takeProblem(); !p.empty()) {
        say(std::string("stream sound (") + codecName(f.codec) + "): " + p);
    }
    size_t channels = static_cast<size_t>(std::max(block.channels, 1));
    if (static_cast<Codec>(f.codec) == Codec::Adpcm && !body.empty()) {
        // The zero bits that pad a block to whole bytes read as up to three
        // more codes; beyond the block's sample count they are padding.
        size_t codeBits = ((body[0] >> 6) + 2u) * channels;
        size_t frames = block.frames();
        size_t want = s.head->samplesPerBlock;
        if (frames > want && frames - want <= 7 / codeBits) {
            block.samples.resize(want * channels);
        }
    }
    if (restart && seek > 0) {
        // Playback that begins at this block drops the samples before its start.
        size_t drop = std::min(seek * channels, block.samples.size());
        block.samples.erase(block.samples.begin(), block.samples.begin() + static_cast<ptrdiff_t>(drop));
    }
    if (s.voice == 0) {
        // The decoder knows the true rate (an MP3 stream's frames say it).
        s.voice = mixer_.startStream(block.rate, block.channels, &s, timeline);
    }
    mixer_.feedStream(s.voice, block.samples);
}

void MovieSound::streamAhead(uint64_t key, const Timeline& timeline, uint32_t frame, uint32_t ahead) {
    uint32_t from = frame;
    auto it = streams_.find(key);
    if (it != streams_.end()) {
        Stream& s = *it->second;
        bool continues = s.voice != 0 && mixer_.isPlaying(s.voice) && frame >= s.startFrame &&
                         static_cast<int64_t>(frame) <= s.lastFrame + 1;
        if (continues) {
            from = static_cast<uint32_t>(std::max<int64_t>(frame, s.lastFrame + 1));
        } else {
            mixer_.stop(s.voice);
            s.voice = 0;
            s.lastFrame = -2;
        }
    }
    uint64_t last = std::min<uint64_t>(uint64_t{frame} + ahead, timeline.frames.size());
    for (uint64_t f = from; f <= last && f < timeline.frames.size(); ++f) {
        for (const ControlTag& t : timeline.frames[f].tags) {
            if (isStreamTag(t.tag.code)) {
                controlTag(t.tag, key, static_cast<uint32_t>(f));
            }
        }
    }
}

bool MovieSound::hasStream(uint64_t timeline) const {
    auto it = streams_.find(timeline);
    return it != streams_.end() && it->second->voice != 0 && mixer_.isPlaying(it->second->voice);
}

std::optional<double> MovieSound::streamFrame(uint64_t timeline, double frameRate) const {
    if (!hasStream(timeline)) {
        return std::nullopt;
    }
    const Stream& s = *streams_.at(timeline);
    // A few frames short of the end the filter is waiting for data that will not come.
    if (mixer_.streamQueuedFrames(s.voice) < 32) {
        return std::nullopt;
    }
    return s.startFrame + mixer_.streamSeconds(s.voice) * frameRate;
}

void MovieSound::timelineRemoved(uint64_t timeline) {
    auto it = streams_.find(timeline);
    if (it != streams_.end()) {
        mixer_.stop(it->second->voice);
        streams_.erase(it);
    }
    if (timeline != 0) {
        mixer_.stopGroup(timeline);
        // The clip's address may come back as another clip's key.
        mixer_.clearGroupTransform(timeline);
    }
}

void MovieSound::stopStreams() {
    for (auto& [key, s] : streams_) {
        mixer_.stop(s->voice);
        s->voice = 0;
        s->lastFrame = -2;
    }
}

void MovieSound::stopAll() {
    stopStreams();
    for (auto& [id, e] : cache_) {
        mixer_.stopSound(e.get());
    }
    for (auto& [id, e] : loaded_) {
        mixer_.stopSound(e.get());
    }
}

} // namespace vexlo::swf::audio
