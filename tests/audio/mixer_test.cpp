// The mixing pass, the 16-bit conversion, the output loop's queue and reports, and the WAV recording.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/audio/audio_fixture.h"

extern "C" void sub_002B75A3();  // Play
extern "C" void sub_002B7A7C();  // SetMixBins
extern "C" void sub_002B7FAE();  // SetBufferData

namespace audiotest {
namespace {

using audio::HostVoice;

class MixerTest : public AudioTest {
 protected:
  // A 16-bit voice of `frames` frames of `channels` channels whose sample (frame, channel) is given.
  u32 Pcm(u32 flags, u16 channels, u32 frames, double (*sample)(u32, u32), u32 rate = 48000) {
    u32 obj = Create(Desc(flags, frames * channels * 2, true, 1, channels, rate, u16(channels * 2), 16));
    HostVoice* v = Voice(obj);
    for (u32 i = 0; i < frames; i++)
      for (u32 c = 0; c < channels; c++) st<i16>(v->data + 2 * (i * channels + c), i16(std::lround(sample(i, c) * 32768)));
    return obj;
  }
  void Play(u32 obj, u32 flags) { EXPECT_EQ(call_std(sub_002B75A3, obj, 0u, 0u, flags), 0u); }
};

TEST_F(MixerTest, FirstBlockFadesInOver256FramesAtTheHeadroomCut) {
  u32 obj = Pcm(0, 1, 1024, [](u32, u32) { return 0.5; });
  Play(obj, 0);
  auto mix = Pass(2000);
  const float g = 0.5011872f * 0.5f;
  for (int fr : {0, 1, 127, 255}) {
    EXPECT_NEAR(mix[2 * fr], g * (fr + 1) / 256.0f, 1e-5) << fr;
    EXPECT_NEAR(mix[2 * fr + 1], g * (fr + 1) / 256.0f, 1e-5) << fr;
  }
  mix = Pass(2005);
  EXPECT_NEAR(mix[0], g, 1e-6);
  EXPECT_NEAR(mix[511], g, 1e-6);
}

TEST_F(MixerTest, HeadroomFlagsTable) {
  struct Case {
    u32 flags;
    float headroom;
  } cases[] = {{0, 0.5011872f}, {0x2000, 1.0f}, {0x80000, 1.0f}, {0x200000, 1.0f}, {0x1, 0.5011872f}};
  for (const Case& c : cases) {
    u32 obj = Create(Desc(c.flags, 64));
    EXPECT_FLOAT_EQ(Voice(obj)->headroom, c.headroom) << std::hex << c.flags;
  }
}

TEST_F(MixerTest, SixChannelsFoldDownToStereo) {
  // Channel c holds 0.1 x (c + 1): L 0.1, R 0.2, C 0.3, LFE 0.4, LS 0.5, RS 0.6.
  u32 obj = Pcm(0x2000, 6, 1024, [](u32, u32 c) { return 0.1 * (c + 1); });
  Play(obj, 0);
  Pass(2000);
  auto mix = Pass(2005);
  // Default bins 0 and 1; m = min(2, max(2, 2 / 3)) = 2: row 0 bin 0 left, row 1 bin 1 right.
  EXPECT_NEAR(mix[0], 0.1 + 0.7071 * 0.3 + 0.7071 * 0.5, 1e-4);
  EXPECT_NEAR(mix[1], 0.2 + 0.7071 * 0.3 + 0.7071 * 0.6, 1e-4);
}

TEST_F(MixerTest, OnlyTheLowFrequencyBinAudibleIsHeardOnBothSides) {
  u32 obj = Pcm(0x2000, 1, 1024, [](u32, u32) { return 0.25; });
  va list = Bins({{0, -10000}, {1, -10000}, {3, 0}});
  EXPECT_EQ(call_std(sub_002B7A7C, obj, list), 0u);
  Play(obj, 0);
  Pass(2000);
  auto mix = Pass(2005);
  EXPECT_NEAR(mix[0], 0.25, 1e-6);
  EXPECT_NEAR(mix[1], 0.25, 1e-6);
  // With bin 1 audible as well, bin 3 is skipped and only the right side sounds.
  EXPECT_EQ(call_std(sub_002B7A7C, obj, Bins({{0, -10000}, {1, 0}, {3, 0}})), 0u);
  Pass(2010);
  mix = Pass(2015);
  EXPECT_NEAR(mix[0], 0.0, 1e-6);
  EXPECT_NEAR(mix[1], 0.25, 1e-6);
}

TEST_F(MixerTest, SurroundCentreAndBackChannelsGoToTheirSpeakers) {
  u32 obj = Pcm(0x2000, 6, 1024, [](u32, u32 c) { return 0.1 * (c + 1); });
  Play(obj, 0);
  Pass(2000, 6);
  auto mix = Pass(2005, 6);
  // K > 2: channel k uses bin k (the default list names 0 and 1), speaker k.
  for (int k = 0; k < 6; k++) EXPECT_NEAR(mix[k], 0.1 * (k + 1), 1e-4) << k;
}

TEST_F(MixerTest, SurroundMonoAndStereoVoicesFollowTheirBins) {
  u32 mono = Pcm(0x2000, 1, 1024, [](u32, u32) { return 0.25; });
  u32 stereo = Pcm(0x2000, 2, 1024, [](u32, u32 c) { return c ? -0.5 : 0.125; });
  EXPECT_EQ(call_std(sub_002B7A7C, stereo, Bins({{2, 0}, {3, 0}})), 0u);
  Play(mono, 1);
  Play(stereo, 1);
  Pass(2000, 6);
  auto mix = Pass(2005, 6);
  // Mono, default bins 0 and 1: front left and right. Stereo: left input on bin 2 (centre, no
  // 0.707 on 5.1), right input on bin 3 (low frequency).
  const double want[6] = {0.25, 0.25, 0.125, -0.5, 0, 0};
  for (int fr : {0, 255})
    for (int k = 0; k < 6; k++) EXPECT_NEAR(mix[fr * 6 + k], want[k], 1e-5) << fr << " speaker " << k;
}

TEST_F(MixerTest, ConversionClampsAndCountsClips) {
  struct Case {
    float in;
    int16_t out;
    uint32_t clipped;
  } cases[] = {{-1.0f, -32767, 0}, {1.5f, 32767, 1}, {-1.5f, -32767, 1}, {NAN, 0, 1},
               {0.5f, 16383, 0},   {1.0f, 32767, 0}, {-0.25f, -8191, 0}};
  for (const Case& c : cases) {
    int16_t out = 1;
    uint32_t clipped = 0;
    audio::ConvertBlock(&c.in, &out, 1, &clipped);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(clipped, c.clipped) << c.in;
  }
}

TEST_F(MixerTest, LoopRegionWrapsToItsStartAndInterpolatesAcrossTheWrap) {
  // Frames 0..7 hold 0.01 x frame; the region is frames 2..5; half speed.
  u32 obj = Pcm(0x2000, 1, 8, [](u32 i, u32) { return 0.01 * i; }, 24000);
  HostVoice* v = Voice(obj);
  v->loop_start = 4, v->loop_len = 8;
  Play(obj, 1);
  v->gains_valid = 1;
  v->gains2[0] = 1, v->gains2[1] = 1;
  auto mix = Pass(2000);
  // Output frame k plays position k / 2 until it reaches 6, then 2 + (k / 2 - 6) mod 4.
  for (int k = 0; k < 24; k++) {
    double pos = k / 2.0;
    if (pos >= 6) pos = 2 + std::fmod(pos - 6, 4.0);
    int i = int(pos);
    int j = i + 1 >= 6 ? 2 : i + 1;
    double want = 0.01 * i + (0.01 * j - 0.01 * i) * (pos - i);
    EXPECT_NEAR(mix[2 * k], want, 1e-4) << k;
  }
}

TEST_F(MixerTest, AnUnboundedFrequencyNeverReadsOutsideTheData) {
  // The 16 frames hold 0.5 + 0.01 x (frame mod 12); the guest memory after the data holds -0.9: any
  // read outside the data shows in the mix.
  u32 obj = Create(Desc(0x2000, 0));
  va data = alloc(32 + 128);
  for (u32 k = 0; k < 80; k++) st<i16>(data + 2 * k, k < 16 ? i16(std::lround((0.5 + 0.01 * (k % 12)) * 32768)) : -29491);
  EXPECT_EQ(call_std(sub_002B7FAE, obj, data, 32u), 0u);
  HostVoice* v = Voice(obj);
  v->loop_start = 8, v->loop_len = 16;
  v->freq = 0xFFFFFFFFu;
  Play(obj, 1);
  v->gains_valid = 1;
  v->gains2[0] = 1;
  auto mix = Pass(2000);
  EXPECT_TRUE(v->playing);
  for (int k = 0; k < 256; k++) {
    EXPECT_GE(mix[2 * k], 0.499) << k;
    EXPECT_LE(mix[2 * k], 0.611) << k;
  }
}

TEST_F(MixerTest, NonLoopingVoiceStopsAtItsEndAndRewinds) {
  u32 obj = Pcm(0x2000, 1, 100, [](u32, u32) { return 0.5; });
  Play(obj, 0);
  Pass(2000);
  HostVoice* v = Voice(obj);
  EXPECT_EQ(v->playing, 0u);
  EXPECT_EQ(v->pos, 0.0);
}

TEST_F(MixerTest, AdpcmDecodesWithTheImaTables) {
  // One mono block: predictor 100, index 0; the first byte's nibbles 4 then 7, the second's 12 then 0.
  uint8_t block[36] = {100, 0, 0, 0, 0x74, 0x0C};
  int16_t out[65 * 8] = {};
  audio::DecodeAdpcmBlock(block, 1, 1, out);
  // Worked by hand from the step table 7, 8, 9, ..., 19, ... and the index table.
  // n=4: step 7, diff 0 + 7 = 7 -> 107, index 2 (step 9).
  // n=7: diff 1 + 2 + 4 + 9 = 16 -> 123, index 10 (step 19).
  // n=12: diff 2 + 19 = 21, negative -> 102, index 12 (step 23).
  // n=0: diff 2 -> 104, index 11.
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[8], 107);
  EXPECT_EQ(out[16], 123);
  EXPECT_EQ(out[24], 102);
  EXPECT_EQ(out[32], 104);
}

TEST_F(MixerTest, AdpcmVoiceReadsItsDecodedBlock) {
  u32 obj = Create(Desc(0x2000, 72, true, 0x69, 1, 48000, 36, 4));
  HostVoice* v = Voice(obj);
  st<i16>(v->data, 16384);  // predictor of block 0: frame 0 = 0.5
  st<i16>(v->data + 36, -8192);  // block 1 starts at -0.25
  Play(obj, 0);
  v->gains_valid = 1;
  v->gains2[0] = 1;
  auto mix = Pass(2000);
  EXPECT_NEAR(mix[0], 0.5, 1e-4);
  EXPECT_NEAR(mix[2 * 64], -0.25, 1e-4);
  EXPECT_EQ(v->playing, 0u);  // 128 frames then its end
}

TEST_F(MixerTest, ThreeDVoiceAtTheOriginIsNotAttenuated) {
  HostVoice v{};
  v.min_dist = 1, v.max_dist = 1e9f;
  for (int b = 0; b < 10; b++) EXPECT_FLOAT_EQ(audio::Attenuation(v, b), 1.0f) << b;
  v.px = 4;  // four units to the right: distance gain 1/4, pan 1
  EXPECT_FLOAT_EQ(audio::Attenuation(v, 1), 0.25f);
  EXPECT_FLOAT_EQ(audio::Attenuation(v, 0), 0.0f);
  EXPECT_FLOAT_EQ(audio::Attenuation(v, 2), 0.25f);
}

// ---- the output loop -------------------------------------------------------------------------

struct MemorySink : audio::AudioSink {
  static inline int queued = 0;
  static inline std::vector<int16_t> got;
  static inline int submits = 0;
  bool Open(int) override { return true; }
  int Queued() override { return queued; }
  void Submit(const int16_t* s, int frames) override {
    submits++;
    got.assign(s, s + frames * 2);
  }
};
std::unique_ptr<audio::AudioSink> MakeMemorySink() { return std::make_unique<MemorySink>(); }

TEST_F(MixerTest, QueueDepthFromTheLatencySwitch) {
  struct Case {
    const char* ms;
    int depth;
  } cases[] = {{nullptr, 7}, {"", 7}, {"0", 3}, {"1000", 16}, {"32", 7}, {"-50", 3}, {"100", 19 > 16 ? 16 : 19}};
  for (const Case& c : cases) EXPECT_EQ(audio::MixerOutput::QueueDepth(c.ms), c.depth) << (c.ms ? c.ms : "unset");
}

TEST_F(MixerTest, UnderrunsAreReportedOnTheInjectedClock) {
  MemorySink::queued = 0, MemorySink::submits = 0;
  audio::MixerOutput out(MakeMemorySink(), clock_, 2);
  ASSERT_TRUE(out.has_sink());
  for (int k = 0; k < 9; k++) out.Pass();
  // The queue is found empty once more than 7 blocks were submitted: passes 9 (mixed = 8).
  EXPECT_EQ(out.dry(), 1u);
  EXPECT_EQ(MemorySink::submits, 9);
  ::testing::internal::CaptureStderr();
  VirtualClock::tick += 10000;
  out.Pass();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[DSOUND] last 10s: 2 output underruns, 0 clipped samples"), std::string::npos) << err;
  EXPECT_EQ(out.dry(), 0u);
}

TEST_F(MixerTest, AFullQueueWaitsOneMillisecondAtATime) {
  MemorySink::queued = 6, MemorySink::submits = 0;
  struct Drain {
    static void Sleep(uint32_t ms) {
      VirtualClock::Sleep(ms);
      if (VirtualClock::tick >= 1003) MemorySink::queued = 5;
    }
  };
  audio::MixerClock c = clock_;
  c.sleep_ms = &Drain::Sleep;
  audio::MixerOutput out(MakeMemorySink(), c, 2);
  out.Pass();
  EXPECT_EQ(VirtualClock::tick, 1003u);
  EXPECT_EQ(MemorySink::submits, 1);
}

TEST_F(MixerTest, WithoutASinkPassesKeepTheWallClockPace) {
  audio::MixerOutput out(nullptr, clock_, 2);
  for (int k = 0; k < 3; k++) out.Pass();
  // 256 frames at 48 kHz are 5,333 counts of a 1 MHz counter; whole milliseconds are slept.
  EXPECT_GE(VirtualClock::count, 3u * 5333);
  EXPECT_LT(VirtualClock::count, 3u * 5333 + 1000);
}

TEST_F(MixerTest, TheMixIsRecordedToAWavFileFor180Seconds) {
  std::string path = (std::filesystem::temp_directory_path() / ("kestr_mix_" + std::to_string(getpid()) + ".wav")).string();
  setenv("RECOMP_DSOUND_WAV", path.c_str(), 1);
  u32 obj = Pcm(0x2000, 1, 4096, [](u32, u32) { return 0.5; });
  Play(obj, 1);
  audio::MixerOutput out(nullptr, clock_, 2);
  auto u32_at = [&](long at) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(at);
    uint8_t b[4] = {};
    f.read(reinterpret_cast<char*>(b), 4);
    return uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
  };
  for (int k = 0; k < 937; k++) out.Pass();
  EXPECT_EQ(u32_at(4), 0u);  // completed (and flushed) only at the 240,000-frame marks
  out.Pass();
  EXPECT_EQ(u32_at(0), 0x46464952u);  // "RIFF"
  EXPECT_EQ(u32_at(24), 48000u);
  EXPECT_EQ(u32_at(28), 192000u);
  EXPECT_EQ(u32_at(4), 4u * 240128 + 36);  // 938 blocks: 240,128 frames
  EXPECT_EQ(u32_at(40), 4u * 240128);
  ::testing::internal::CaptureStderr();
  for (int k = 938; k < 33750 + 5; k++) out.Pass();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[DSOUND] mix recording finished"), std::string::npos);
  EXPECT_EQ(u32_at(40), 4u * 8640000);
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 4u * 8640000);
  unsetenv("RECOMP_DSOUND_WAV");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace audiotest
