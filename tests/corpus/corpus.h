// The public SWF test corpus (index.json beside the files) as plain structs.
// The corpus lives outside the repository; tests that use it skip when absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::corpus {

struct Check {
    int tolerance = 0;   // per RGBA channel
    int maxOutliers = 0; // channel values allowed beyond the tolerance
};

struct Reference {
    std::string png;     // absolute path
    int afterFrames = 1; // frames shown before the comparison (1 = first frame)
    std::string quality; // "low" (aliased) or "high"
    std::vector<Check> checks;
    std::string note;
};

struct Viewport {
    int width = 0;
    int height = 0;
    double scaleFactor = 1;
};

// How numbers in a trace may differ from the expected text.
struct Approximations {
    bool bareNumbers = false;
    double epsilon = 2.2e-16;
    double maxRelative = 2.2e-16;
    std::vector<std::string> numberPatterns; // regular expressions with number groups
};

// The same movie run as another player version, with its own expected trace.
struct Subtest {
    std::string name;
    int playerVersion = 0;
    std::string trace; // absolute path
    bool knownFailureInOrigin = false;
};

// A bound on the loudest sample (0..1) of the sound mixed in each listed step.
struct AudioAssertion {
    std::string name;
    std::vector<int> steps;                // 1-based
    std::optional<double> maxAmplitude;    // at most this loud
    std::optional<double> minMaxAmplitude; // at least this loud
};

// A font the test expects installed as a device font (a file beside the test).
struct DeviceFont {
    std::string key; // the name font_sorts refers to it by
    std::string family;
    std::string file; // absolute path
    bool bold = false;
    bool italic = false;
};

struct Entry {
    std::string id;
    std::string swf; // absolute path
    std::string origin;
    int version = 0;
    std::string compression; // FWS, CWS or ZWS
    double stageWidth = 0;   // pixels
    double stageHeight = 0;
    double frameRate = 0;
    int headerFrames = 0;
    int showFrames = 0;
    std::vector<std::string> features;
    int runs = 0;
    std::string runsAre; // "frames" or "ticks"
    std::optional<double> tickRate;
    bool knownFailureInOrigin = false;
    bool needsInput = false;
    bool logFetch = false; // the trace also logs each request the movie makes
    std::optional<Viewport> viewport;
    std::vector<Reference> references;
    std::string trace;     // absolute path of the expected trace output, "" when none
    int playerVersion = 0; // player_options.version, 0 when not given
    std::optional<Approximations> approximations;
    std::vector<Subtest> subtests;
    bool withAudio = false; // player_options.with_audio: the test relies on sound playing
    std::vector<AudioAssertion> audioAssertions;

    std::vector<DeviceFont> deviceFonts;
    // Installed families standing for the generic fonts: "sans", "serif", "typewriter", ...
    std::map<std::string, std::vector<std::string>> defaultFonts;
    // For a family, the keys of deviceFonts in the order they are tried for missing glyphs.
    std::map<std::string, std::vector<std::string>> fontSorts;
    bool withDefaultFont = false; // player_options.with_default_font

    bool hasFeature(const std::string& f) const;
};

// The corpus folder: $VEXLO_CORPUS when set, else ../shared/corpus beside the
// source tree. nullopt when there is no index.json there.
std::optional<std::string> findCorpus();

// Reads dir/index.json. On failure returns false and says why in error.
bool readIndex(const std::string& dir, std::vector<Entry>& out, std::string& error);

} // namespace vexlo::corpus
