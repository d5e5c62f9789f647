#pragma once

#include <memory>

// x42-dpl, the digital peak limiter of Debian's x42-plugins, run through lilv as a host would:
// the peer the limiter's speed is compared with. Benchmark only; the plug-in never links lilv.
// Stereo, defaults (threshold -1 dBFS, release 10 ms), true peak off unless asked for.
class Lv2Limiter
{
public:
    Lv2Limiter (double sampleRate, int maxBlockSize, bool truePeak = false);
    ~Lv2Limiter();

    // Limits `numFrames` (at most the maximum block size) into the limiter's own output buffers.
    void process (const float* left, const float* right, int numFrames);

private:
    struct Host;
    std::unique_ptr<Host> host;
};
