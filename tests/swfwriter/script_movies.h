// Scripted movies made on demand for the script machine's benchmarks and
// tests: a busy script loop, a particle effect over many clips, and a movie
// that makes many short-lived objects every frame. SWF 8, uncompressed.
#pragma once

#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swfwriter::scripts {

// Two frames whose scripts each call work(iterations): a loop of arithmetic,
// member reads and writes on an object, and a call of a two-argument function.
// registers: DefineFunction2 with locals in registers (as compilers of the
// later versions emit); otherwise DefineFunction with named locals.
Bytes scriptLoop(int iterations, bool registers);

// The first frame makes `clips` empty clips, each with its own velocity, and
// stops; every frame then moves each clip (_x, _y, _rotation, _alpha from its
// velocity, wrapping at the stage's edges). perClip: each clip's onEnterFrame
// moves it; otherwise the root's onEnterFrame loops over an array of them.
Bytes particles(int clips, bool perClip);

// The root's onEnterFrame makes `perFrame` objects of two properties every
// frame and keeps only the last one.
Bytes objectChurn(int perFrame);

} // namespace vexlo::swfwriter::scripts
