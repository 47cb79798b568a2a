// Fixture of the audio tests: a fresh guest space, no mixer thread (tests run passes themselves on a
// virtual clock), every switch and voice at its start.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/voice.h"
#include "guest/testing.h"

extern "C" void sub_002B8791();

namespace audiotest {

using namespace gx;

struct VirtualClock {
  static inline uint32_t tick = 1000;
  static inline uint64_t count = 0;
  static uint32_t Tick() { return tick; }
  static uint64_t Counter() { return count; }
  static uint64_t Frequency() { return 1000000; }
  static void Sleep(uint32_t ms) {
    tick += ms;
    count += 1000ull * ms;
  }
  static audio::MixerClock Clock() { return {&Tick, &Counter, &Frequency, &Sleep}; }
};

class AudioTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    for (const char* e : {"RECOMP_HLE_DSOUND", "RECOMP_DSOUND_TRACE", "RECOMP_AUDIO_LATENCY_MS", "RECOMP_DSOUND_WAV",
                          "RECOMP_SPEECH_TRACE"})
      unsetenv(e);
    audio::SetMixerSpawn(false);
    VirtualClock::tick = 1000;
    VirtualClock::count = 0;
    clock_ = VirtualClock::Clock();
    // No platform sink: a test must never open XAudio2 (wine has no sound device).
    audio::SetMixerFactory([]() -> std::unique_ptr<audio::AudioSink> { return nullptr; }, &clock_);
    audio::ResetDsoundForTests();
    audio::ResetSpeechForTests();
  }
  void TearDown() override {
    audio::ResetDsoundForTests();
    GuestTest::TearDown();
  }

  // A buffer descriptor: flags, bytes, wave format (tag, channels, rate, block align, bits) or none.
  va Desc(u32 flags, u32 bytes, bool fmt = false, u16 tag = 1, u16 ch = 1, u32 rate = 48000, u16 ba = 2, u16 bits = 16,
          va bins = 0) {
    va f = 0;
    if (fmt) {
      f = alloc(20);
      st<u16>(f, tag), st<u16>(f + 2, ch), st<u32>(f + 4, rate), st<u16>(f + 12, ba), st<u16>(f + 14, bits);
    }
    va d = alloc(20);
    st<u32>(d + 4, flags), st<u32>(d + 8, bytes), st<u32>(d + 12, f), st<u32>(d + 16, bins);
    return d;
  }
  // A mix-bin list of (bin, millibels) pairs.
  va Bins(std::initializer_list<std::pair<u32, i32>> pairs) {
    va p = alloc(8 * u32(pairs.size()) + 8);
    u32 k = 0;
    for (auto& [b, mb] : pairs) st<u32>(p + 8 * k, b), st<i32>(p + 8 * k + 4, mb), k++;
    va list = alloc(8);
    st<u32>(list, u32(pairs.size())), st<u32>(list + 4, p);
    return list;
  }
  // Creates a buffer through DirectSoundCreateBuffer; its guest object.
  u32 Create(va desc) {
    va out = alloc(4);
    EXPECT_EQ(call_std(sub_002B8791, desc, out), 0u);
    return ld<u32>(out);
  }
  audio::HostVoice* Voice(u32 obj) {
    for (audio::HostVoice* v : audio::g_voices)
      if (v && v->guest_obj == obj) return v;
    return nullptr;
  }
  // One mixing pass over the table at tick `now`, into `mix` (stereo unless oc is 6).
  std::vector<float> Pass(uint32_t now, int oc = 2) {
    std::vector<float> mix(audio::kBlockFrames * oc);
    std::lock_guard<std::mutex> lk(audio::VoiceLock());
    audio::MixPass(audio::g_voices, audio::kMaxVoices, oc, mix.data(), now);
    return mix;
  }

  audio::MixerClock clock_{};
};

}  // namespace audiotest
