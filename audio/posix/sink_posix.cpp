// No sound device on Linux: the mixer paces itself on the wall clock and the processor's output
// goes nowhere.
#include "audio/apu_output.h"
#include "audio/mixer.h"

namespace audio {

std::unique_ptr<AudioSink> MakePlatformSink() { return nullptr; }
std::unique_ptr<AudioSink> MakeApuXAudio2Sink() { return nullptr; }
std::unique_ptr<AudioSink> MakeApuWaveOutSink() { return nullptr; }

}  // namespace audio
