#include "platform/win32/sound_output.h"

#include "platform/win32/system_library.h"

namespace vexlo::platform::win32 {

namespace {

// The wave functions, from winmm.dll when the sound first starts: it and the
// audio drivers it brings cost start-up time and memory in runs without sound.
struct Wave {
    template <class Fn> static Fn* get(const char* name) { return systemFunction<Fn>(L"winmm.dll", name); }
    decltype(&::waveOutGetNumDevs) getNumDevs = get<decltype(::waveOutGetNumDevs)>("waveOutGetNumDevs");
    decltype(&::waveOutOpen) open = get<decltype(::waveOutOpen)>("waveOutOpen");
    decltype(&::waveOutPrepareHeader) prepareHeader =
        get<decltype(::waveOutPrepareHeader)>("waveOutPrepareHeader");
    decltype(&::waveOutUnprepareHeader) unprepareHeader =
        get<decltype(::waveOutUnprepareHeader)>("waveOutUnprepareHeader");
    decltype(&::waveOutWrite) write = get<decltype(::waveOutWrite)>("waveOutWrite");
    decltype(&::waveOutGetPosition) getPosition = get<decltype(::waveOutGetPosition)>("waveOutGetPosition");
    decltype(&::waveOutReset) reset = get<decltype(::waveOutReset)>("waveOutReset");
    decltype(&::waveOutClose) close = get<decltype(::waveOutClose)>("waveOutClose");

    bool complete() const {
        return getNumDevs && open && prepareHeader && unprepareHeader && write && getPosition && reset &&
               close;
    }
};

// Looked up once; only used once start() found it complete.
const Wave& wave() {
    static const Wave api;
    return api;
}

} // namespace

SoundOutput::SoundOutput(swf::audio::Mixer& mixer) : mixer_(mixer) {}

SoundOutput::~SoundOutput() {
    stop();
}

bool SoundOutput::start() {
    if (wave_ != nullptr) {
        return true;
    }
    if (!wave().complete() || wave().getNumDevs() == 0) {
        return false;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = swf::audio::kOutputRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event_ == nullptr) {
        return false;
    }
    if (wave().open(&wave_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(event_), 0, CALLBACK_EVENT) !=
        MMSYSERR_NOERROR) {
        wave_ = nullptr;
        CloseHandle(event_);
        event_ = nullptr;
        return false;
    }
    for (int i = 0; i < kBlocks; ++i) {
        buffers_[i].assign(kBlockFrames * 2, 0);
        headers_[i] = WAVEHDR{};
        headers_[i].lpData = reinterpret_cast<LPSTR>(buffers_[i].data());
        headers_[i].dwBufferLength = kBlockFrames * 4;
        wave().prepareHeader(wave_, &headers_[i], sizeof(WAVEHDR));
    }
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void SoundOutput::fill(int block) {
    mixer_.mix(std::span<int16_t>(buffers_[block]));
    wave().write(wave_, &headers_[block], sizeof(WAVEHDR));
    frames_ += kBlockFrames;
    uint64_t audible = 0;
    for (int i = 0; i < kBlockFrames; ++i) {
        audible += buffers_[block][2 * i] != 0 || buffers_[block][2 * i + 1] != 0;
    }
    audible_ += audible;
}

void SoundOutput::run() {
    for (int i = 0; i < kBlocks; ++i) {
        fill(i);
    }
    while (!stopping_) {
        WaitForSingleObject(event_, 50);
        for (int i = 0; i < kBlocks && !stopping_; ++i) {
            if (headers_[i].dwFlags & WHDR_DONE) {
                headers_[i].dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
                fill(i);
            }
        }
    }
}

double SoundOutput::queuedSeconds() const {
    if (wave_ == nullptr) {
        return 0;
    }
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    if (wave().getPosition(wave_, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES) {
        return 0;
    }
    double ahead = static_cast<double>(frames_.load()) - static_cast<double>(t.u.sample);
    return ahead > 0 ? ahead / swf::audio::kOutputRate : 0;
}

void SoundOutput::stop() {
    if (wave_ == nullptr) {
        return;
    }
    stopping_ = true;
    SetEvent(event_);
    if (thread_.joinable()) {
        thread_.join();
    }
    wave().reset(wave_);
    for (int i = 0; i < kBlocks; ++i) {
        wave().unprepareHeader(wave_, &headers_[i], sizeof(WAVEHDR));
    }
    wave().close(wave_);
    wave_ = nullptr;
    CloseHandle(event_);
    event_ = nullptr;
}

} // namespace vexlo::platform::win32
