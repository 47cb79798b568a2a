// The emulated audio processor's host output: the DSP mixdown, 256 stereo frames per group of 8
// processor frames, carried at the processor's own rate through an AudioSink.
#pragma once
#include <memory>

#include "audio/mixer.h"

namespace audio {

// XAudio2 for the processor (2 channels, 48 kHz; a full queue drops the block).
std::unique_ptr<AudioSink> MakeApuXAudio2Sink();
// waveOut through the wave mapper: 4 buffers of 2,048 frames, filled 256 frames at a time; a buffer
// the device still owns is never refilled.
std::unique_ptr<AudioSink> MakeApuWaveOutSink();

}  // namespace audio
