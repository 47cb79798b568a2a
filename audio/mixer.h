// The host mixer: one pass mixes every playing voice into a block of 256 output frames at 48 kHz
// (stereo or 5.1), the block becomes 16-bit PCM, and an AudioSink carries it. The pass itself is
// pure (voices and guest memory in, floats out); pacing, sinks and clocks are injected.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "audio/voice.h"

namespace audio {

// Whether [address, address + size) lies in mapped guest RAM or the contiguous window.
bool GuestSpanOk(uint64_t address, uint64_t size);

// IMA ADPCM tables and one Xbox ADPCM block of `channels` channels (36 bytes each): 65 frames, the
// first `keep` (at most 8) channels stored at out[frame * 8 + channel].
extern const int16_t kAdpcmStep[89];
extern const int8_t kAdpcmIndex[16];
void DecodeAdpcmBlock(const uint8_t* block, int channels, int keep, int16_t* out);
// One channel of one block: its 4 header bytes, its first nibble bytes (groups of 4 bytes every
// `group_stride` bytes) and where its 65 samples go (every `out_stride` samples). Streams are decoded
// side by side (up to four at a time), each exactly as DecodeAdpcmBlock decodes it.
struct AdpcmStream {
  const uint8_t* header;
  const uint8_t* nibbles;
  int group_stride;
  int16_t* out;
  int out_stride;
};
// `frames` of each stream's 65 (64 leaves out the last sample, which no frame of a voice reads).
void DecodeAdpcmStreams(int count, const AdpcmStream* streams, int frames);

// `count` streams decoded side by side (32 at a time where the processor has AVX-512): the first 64
// samples of stream c at out[c * 64 + frame] (the streams' own `out` and `out_stride` are not used).
void DecodeAdpcmLanes(int count, const AdpcmStream* streams, int16_t* out);

// Sample frames of `bytes` bytes of the voice's data.
uint32_t FramesOf(const HostVoice& v, uint32_t bytes);

// Mixes one voice into `mix` (kBlockFrames x oc floats, interleaved), `oc` 2 or 6; `now` is the
// millisecond tick handed to the level update.
void MixVoice(HostVoice& v, int oc, float* mix, uint32_t now);
// One pass over the table (the caller holds the voice lock): zeroes the block and mixes every
// filled, playing, unpaused slot in order.
void MixPass(HostVoice* const* voices, int count, int oc, float* mix, uint32_t now);
// Test seam: false makes MixPass take MixVoice for every voice (the frame-by-frame form).
void SetMixerFastPath(bool on);
// Test seam: false keeps the pass to the baseline instructions even where AVX2 is available.
void SetMixerAvx2(bool allow);
// Test seam: false keeps the pass to AVX2 at most even where AVX-512 is available.
void SetMixerAvx512(bool allow);
// The block to signed 16-bit: below -1 gives -32767; otherwise the integer part of 32767 x min(x, 1);
// every sample below -1, above 1 or not a number (which gives 0) adds 1 to `clipped`.
void ConvertBlock(const float* in, int16_t* out, int samples, uint32_t* clipped);

// Where the mixed blocks go: XAudio2 on Windows, memory or nothing in tests.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Opens the output for `channels` channels at 48 kHz; false when it cannot.
  virtual bool Open(int channels) = 0;
  // Blocks submitted and not yet played.
  virtual int Queued() = 0;
  // Submits one block (`frames` x channels samples); the data stays valid until that slot of the
  // ring comes round again.
  virtual void Submit(const int16_t* samples, int frames) = 0;
};

// Clock and sleeps of the mixer thread (the host's by default; tests give a virtual one).
struct MixerClock {
  uint32_t (*tick_ms)();
  uint64_t (*counter)();
  uint64_t (*frequency)();
  void (*sleep_ms)(uint32_t);
};

// The platform sink (XAudio2 on Windows, none elsewhere).
std::unique_ptr<AudioSink> MakePlatformSink();

// The output loop's state and one pass of it; the thread repeats Pass forever.
class MixerOutput {
 public:
  MixerOutput(std::unique_ptr<AudioSink> sink, const MixerClock& clock, int channels);
  // Reads RECOMP_AUDIO_LATENCY_MS: (ms x 48) / 256 + 1 clamped to 3..16.
  static int QueueDepth(const char* latency_ms);
  void Pass();
  int out_bufs() const { return out_bufs_; }
  uint32_t mixed() const { return mixed_; }
  uint32_t dry() const { return dry_; }
  uint32_t clipped() const { return clipped_; }
  bool has_sink() const { return sink_ != nullptr; }
  const int16_t* slot(int i) const { return ring_[i]; }

 private:
  void Record(const int16_t* pcm);
  std::unique_ptr<AudioSink> sink_;
  MixerClock clock_;
  int oc_;
  int out_bufs_;
  uint32_t mixed_ = 0, dry_ = 0, clipped_ = 0, report_ms_ = 0;
  int slot_ = 0;
  uint64_t deadline_ = 0;
  float mix_[kBlockFrames * 6] = {};
  int16_t ring_[16][kBlockFrames * 6] = {};
  // WAV recording of the stereo mix.
  bool wav_read_ = false;
  FILE* wav_ = nullptr;
  uint32_t wav_frames_ = 0;
};

// Test seams: the clock and sink the mixer thread uses when it starts.
void SetMixerFactory(std::unique_ptr<AudioSink> (*make_sink)(), const MixerClock* clock);
// Whether starting the mixer starts a thread (tests drive MixerOutput themselves).
void SetMixerSpawn(bool spawn);
bool MixerStarted();
void ResetMixerForTests();
// The millisecond tick of the mixer's clock (the speech functions use it too).
uint32_t NowMs();

}  // namespace audio
