// The host voices behind the console DirectSound calls: one record per sound buffer the game
// creates, the table of 256 slots and the lock every reader and writer of a voice takes.
#pragma once
#include <cstdint>
#include <mutex>

namespace audio {

constexpr int kMaxVoices = 256;
constexpr int kBlockFrames = 256;      // one mixer block
constexpr int kOutRate = 48000;
constexpr uint16_t kTagPcm = 1, kTagXboxAdpcm = 0x69;
constexpr uint32_t kEFail = 0x80004005u;
constexpr uint32_t kInvalidCall = 0x88780032u;
constexpr float kCutHeadroom = 0.5011872f;  // 10^(-600/2000): 6 dB
constexpr uint32_t kFullHeadroomFlags = 0x382010u;

struct HostVoice {
  uint32_t guest_obj = 0;
  int32_t refs = 0;
  uint16_t tag = 0, channels = 0, bits = 0, block_align = 0;
  uint32_t rate = 0;
  uint32_t freq = 0;
  uint32_t data = 0, data_size = 0;
  uint32_t loop_start = 0, loop_len = 0;
  uint32_t owned = 0;
  uint32_t playing = 0, looping = 0, paused = 0;
  double pos = 0;
  float volume = 0, headroom = 0;
  uint8_t nbins = 0;
  uint8_t bins[8] = {};
  int32_t bin_mb[32] = {};
  float gains2[4] = {};   // [input row][output column], 2 x 2
  float gains6[36] = {};  // [input row][speaker], 6 x 6
  uint32_t gains_valid = 0;
  uint32_t stop_req = 0;
  uint32_t is3d = 0;
  float px = 0, py = 0, pz = 0;
  float min_dist = 0, max_dist = 0;
  double level_sum = 0;
  uint32_t level_count = 0;
  float level = 0;
  uint32_t new_since_arm = 0;
  uint32_t loud_since = 0;
  int64_t dec_addr = -1;
  int16_t decoded[65 * 8] = {};
};

// The table and its lock (a plain mutex: nothing under it calls back into a voice entry point).
extern HostVoice* g_voices[kMaxVoices];
std::mutex& VoiceLock();

// Trace flags of the DirectSound calls: the switch and the settings' audio trace.
extern int g_trace;
extern int g_trace_ui;

// Starts the mixer thread once (called under the voice lock).
void StartMixerLocked();

// Speech loudness (lip sync): the level update of one voice after its block, under the voice lock,
// and the level report once per pass, outside it. `now` is the millisecond tick.
void SpeechLevelUpdate(HostVoice& v, uint32_t now);
void SpeechLevelReport(uint32_t now);

// The attenuation factor of mix bin `b` of a 3D voice.
float Attenuation(const HostVoice& v, int b);
// The distance gain alone (used by the stop trace).
float DistanceGain(const HostVoice& v, float* d_out);

// Test seams: forget the path decision, the traces, the voices and the speech state.
void ResetDsoundForTests();
void ResetSpeechForTests();

}  // namespace audio
