// Loading a movie from bytes or from a file. Loading never throws for bad
// input and never crashes: faults end up in Movie::errors, naming the offset.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "swf/movie.h"

namespace vexlo::swf {

struct LoadLimits {
    // Hard cap on the uncompressed movie, whatever the header declares.
    size_t maxUncompressedBytes = size_t{256} << 20;
    // A compressed movie may grow to at most this many times its compressed
    // size (zlib cannot exceed about 1032:1; the margin covers LZMA files).
    size_t maxExpansionRatio = 2048;
    // Largest file loadFile reads.
    size_t maxFileBytes = size_t{512} << 20;
    // Total tag records over all timelines: at most maxTags, and at most one
    // per input byte above a floor of minTagAllowance. A parsed tag costs a
    // few hundred bytes, so this keeps a small file of tiny compressed tags
    // from growing into hundreds of megabytes; real movies stay far below.
    size_t maxTags = size_t{1} << 20;
    size_t minTagAllowance = size_t{1} << 16;
    int maxSpriteNesting = kMaxSpriteNesting;
    // Set from another thread when the load is no longer wanted: decompression
    // and parsing stop soon after, keeping what was read (null: never).
    const std::atomic<bool>* cancel = nullptr;
};

// Parses an FWS, CWS or ZWS movie. The uncompressed size is capped at the
// smallest of the declared length, maxUncompressedBytes and
// maxExpansionRatio times the input size (but never below 1 MiB): a
// compressed bomb stops at the cap and says so in Movie::errors.
Movie load(std::span<const uint8_t> bytes, const LoadLimits& limits = {});

// The header (signature, version, declared length, stage, frame rate and
// frame count) from the first bytes of a movie, decompressing no more than it
// needs; nullopt when these bytes hold no whole header. A few hundred bytes
// of a file are enough, so a host can show a movie's size and length at once
// and leave the rest of the load to another thread.
std::optional<Header> readHeader(std::span<const uint8_t> start);

// Reads a file (UTF-8 path, see swf/file.h) and parses it.
Movie loadFile(const std::string& utf8Path, const LoadLimits& limits = {});

// Reads at most maxBytes from the start of a file. False when it cannot be read.
bool readFileStart(const std::string& utf8Path, size_t maxBytes, std::vector<uint8_t>& out);

// Reads a whole file into bytes. Returns false and sets error on failure.
bool readFile(const std::string& utf8Path, std::vector<uint8_t>& out, std::string& error,
              size_t maxBytes = size_t{512} << 20);

} // namespace vexlo::swf
