// The DirectSound calls on host voices: creation, lookups, releases, loop regions, cursors, the
// console path, and the lip-sync and sound-class traces that sit beside them.
#include <string>

#include "audio/audio.h"
#include "tests/audio/audio_fixture.h"

extern "C" {
void sub_002B874A();
void sub_002B7508();
void sub_002B8560();
void sub_002B6978();
void sub_002B7FAE();
void sub_002B75A3();
void sub_002B75DF();
void sub_002B7603();
void sub_002B761F();
void sub_002B763F();
void sub_002B765B();
void sub_002B767B();
void sub_002B7A60();
void sub_002B7A7C();
void sub_002B7587();
void sub_002B754F();
void sub_002B756B();
void sub_001624A0();
void sub_00162670();
}

namespace audiotest {
namespace {

using audio::HostVoice;

class DsoundTest : public AudioTest {
 protected:
  u32 Status(u32 obj) {
    va out = alloc(4);
    EXPECT_EQ(call_std(sub_002B763F, obj, out), 0u);
    return ld<u32>(out);
  }
};

TEST_F(DsoundTest, DescriptorWithoutFormatMakesMono16BitPcm) {
  u32 obj = Create(Desc(0, 1000));
  HostVoice* v = Voice(obj);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->tag, 1);
  EXPECT_EQ(v->channels, 1);
  EXPECT_EQ(v->bits, 16);
  EXPECT_EQ(v->rate, 48000u);
  EXPECT_EQ(v->block_align, 2);
  EXPECT_EQ(v->data_size, 1000u);
  EXPECT_EQ(v->loop_len, 1000u);
  EXPECT_NE(v->owned, 0u);
  EXPECT_TRUE(audio::MixerStarted());
}

TEST_F(DsoundTest, DescriptorFormatAndMixBins) {
  va bins = Bins({{2, -600}, {0x25, -300}});  // 0x25: only its low five bits, bin 5
  u32 obj = Create(Desc(0x10, 0, true, 0x69, 0, 22050, 0, 4, bins));
  HostVoice* v = Voice(obj);
  EXPECT_EQ(v->tag, 0x69);
  EXPECT_EQ(v->channels, 1);     // 0 reads as 1
  EXPECT_EQ(v->block_align, 1);  // 0 reads as 1
  EXPECT_EQ(v->rate, 22050u);
  EXPECT_EQ(v->nbins, 2);
  EXPECT_EQ(v->bins[0], 2);
  EXPECT_EQ(v->bins[1], 5);
  EXPECT_EQ(v->bin_mb[2], -600);
  EXPECT_EQ(v->bin_mb[5], -300);
  EXPECT_EQ(v->is3d, 1u);
  EXPECT_FLOAT_EQ(v->headroom, 1.0f);  // 0x10 is one of the full-headroom bits
  EXPECT_EQ(v->data, 0u);
}

TEST_F(DsoundTest, UnknownBufferGetsEFailAndNothingIsWritten) {
  va out = alloc(8);
  st<u32>(out, 0x1234), st<u32>(out + 4, 0x5678);
  const u32 bad = 0xCAFE0000;
  struct Case {
    const char* name;
    u32 result;
  } cases[] = {
      {"Release", call_std(sub_002B6978, bad)},
      {"SetBufferData", call_std(sub_002B7FAE, bad, 0u, 16u)},
      {"Play", call_std(sub_002B75A3, bad, 0u, 0u, 0u)},
      {"StopEx", call_std(sub_002B75DF, bad, 0u, 0u, 0u)},
      {"Pause", call_std(sub_002B7603, bad, 1u)},
      {"SetLoopRegion", call_std(sub_002B761F, bad, 0u, 0u)},
      {"GetStatus", call_std(sub_002B763F, bad, out)},
      {"GetCurrentPosition", call_std(sub_002B765B, bad, out, out + 4)},
      {"SetCurrentPosition", call_std(sub_002B767B, bad, 0u)},
      {"SetFrequency", call_std(sub_002B7A60, bad, 0u)},
      {"SetMixBins", call_std(sub_002B7A7C, bad, 0u)},
      {"SetMixBinVolumes", call_std(sub_002B7587, bad, 0u)},
      {"SetEG", call_std(sub_002B754F, bad, 0u)},
      {"SetFilter", call_std(sub_002B756B, bad, 0u)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, audio::kEFail) << c.name;
  EXPECT_EQ(ld<u32>(out), 0x1234u);
  EXPECT_EQ(ld<u32>(out + 4), 0x5678u);
}

TEST_F(DsoundTest, The257thBufferIsRefused) {
  for (int k = 0; k < 256; k++) Create(Desc(0, 0));
  va out = alloc(4);
  st<u32>(out, 0x77);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call_std(sub_002B8791, Desc(0, 0), out), audio::kEFail);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[DSOUND] out of voices (256)"), std::string::npos);
  EXPECT_EQ(ld<u32>(out), 0x77u);
}

TEST_F(DsoundTest, ReleaseCountsDownThenFrees) {
  u32 obj = Create(Desc(0, 64));
  Voice(obj)->refs = 2;
  EXPECT_EQ(call_std(sub_002B6978, obj), 1u);
  EXPECT_NE(Voice(obj), nullptr);
  EXPECT_EQ(call_std(sub_002B6978, obj), 0u);
  EXPECT_EQ(Voice(obj), nullptr);
  EXPECT_EQ(call_std(sub_002B6978, obj), audio::kEFail);
}

TEST_F(DsoundTest, AHeapThatCannotSupplyTheDataMakesNothing) {
  va out = alloc(4);
  st<u32>(out, 0x55);
  EXPECT_EQ(call_std(sub_002B8791, Desc(0, 0xF0000000u), out), audio::kEFail);
  EXPECT_EQ(ld<u32>(out), 0x55u);
  for (HostVoice* v : audio::g_voices) EXPECT_EQ(v, nullptr);
  // SetBufferData that needs a block it cannot get changes nothing either.
  u32 obj = Create(Desc(0, 64));
  u32 before = Voice(obj)->data;
  EXPECT_EQ(call_std(sub_002B7FAE, obj, 0u, 0xF0000000u), audio::kEFail);
  EXPECT_EQ(Voice(obj)->data, before);
  EXPECT_EQ(Voice(obj)->data_size, 64u);
}

TEST_F(DsoundTest, LoopRegionTable) {
  u32 obj = Create(Desc(0, 1000));
  struct Case {
    u32 start, len, result, want_start, want_len;
  } cases[] = {
      {100, 0, 0, 100, 900},    {0, 1000, 0, 0, 1000},  {500, 501, audio::kInvalidCall, 0, 1000},
      {1001, 0, audio::kInvalidCall, 0, 1000}, {1000, 0, 0, 1000, 0}, {200, 300, 0, 200, 300},
  };
  for (const Case& c : cases) {
    HostVoice* v = Voice(obj);
    v->loop_start = 0, v->loop_len = 1000;
    EXPECT_EQ(call_std(sub_002B761F, obj, c.start, c.len), c.result) << c.start << "+" << c.len;
    EXPECT_EQ(v->loop_start, c.want_start) << c.start << "+" << c.len;
    EXPECT_EQ(v->loop_len, c.want_len) << c.start << "+" << c.len;
  }
}

TEST_F(DsoundTest, CursorsForPcmAndAdpcm) {
  u32 pcm = Create(Desc(0, 4000, true, 1, 2, 48000, 4, 16));
  u32 adpcm = Create(Desc(0, 36 * 2 * 10, true, 0x69, 2, 48000, 72, 4));
  u32 empty = Create(Desc(0, 0));
  va out = alloc(8);
  struct Case {
    u32 obj;
    double pos;
    u32 play, write;
  } cases[] = {
      {pcm, 10.7, 40, (40 + 1024) % 4000},
      {pcm, 900, 3600, (3600 + 1024) % 4000},
      {adpcm, 130, 2 * 72, (144 + 288) % 720},
      {empty, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Voice(c.obj)->pos = c.pos;
    EXPECT_EQ(call_std(sub_002B765B, c.obj, out, out + 4), 0u);
    EXPECT_EQ(ld<u32>(out), c.play) << c.pos;
    EXPECT_EQ(ld<u32>(out + 4), c.write) << c.pos;
  }
  // Only the cursors asked for are written.
  st<u32>(out, 0xAAAA);
  EXPECT_EQ(call_std(sub_002B765B, pcm, 0u, out + 4), 0u);
  EXPECT_EQ(ld<u32>(out), 0xAAAAu);
  // SetCurrentPosition in whole frames and whole ADPCM blocks.
  EXPECT_EQ(call_std(sub_002B767B, pcm, 4003u), 0u);
  EXPECT_EQ(Voice(pcm)->pos, 1000.0);
  EXPECT_EQ(call_std(sub_002B767B, adpcm, 150u), 0u);
  EXPECT_EQ(Voice(adpcm)->pos, 128.0);
}

TEST_F(DsoundTest, PlayStopAndStatus) {
  u32 obj = Create(Desc(0, 48000));
  EXPECT_EQ(Status(obj), 0u);
  EXPECT_EQ(call_std(sub_002B75A3, obj, 0u, 0u, 1u), 0u);
  EXPECT_EQ(Status(obj), 5u);
  EXPECT_EQ(call_std(sub_002B75A3, obj, 0u, 0u, 0u), 0u);
  EXPECT_EQ(Status(obj), 1u);
  Pass(2000);
  double pos = Voice(obj)->pos;
  EXPECT_DOUBLE_EQ(pos, 256.0);
  // StopEx without bit 1: fades out over the next block, then stops; the position stays.
  EXPECT_EQ(call_std(sub_002B75DF, obj, 0u, 0u, 0u), 0u);
  EXPECT_EQ(Status(obj), 0u);
  EXPECT_EQ(Voice(obj)->playing, 1u);
  Pass(2005);
  EXPECT_EQ(Voice(obj)->playing, 0u);
  // Pause wins: the voice neither sounds nor advances.
  EXPECT_EQ(call_std(sub_002B75A3, obj, 0u, 0u, 2u), 0u);
  EXPECT_EQ(Voice(obj)->pos, 0.0);
  EXPECT_EQ(call_std(sub_002B7603, obj, 1u), 0u);
  Pass(2010);
  EXPECT_EQ(Voice(obj)->pos, 0.0);
  EXPECT_EQ(call_std(sub_002B7603, obj, 2u), 0u);
  EXPECT_EQ(Voice(obj)->paused, 0u);
}

TEST_F(DsoundTest, EmptyVoiceStopsInItsFirstPass) {
  u32 obj = Create(Desc(0, 0));
  EXPECT_EQ(call_std(sub_002B75A3, obj, 0u, 0u, 0u), 0u);
  EXPECT_EQ(Voice(obj)->playing, 1u);
  Pass(2000);
  EXPECT_EQ(Voice(obj)->playing, 0u);
}

TEST_F(DsoundTest, SetBufferDataKeepsOrReplaces) {
  u32 obj = Create(Desc(0, 64));
  HostVoice* v = Voice(obj);
  u32 owned = v->data;
  v->pos = 10;
  EXPECT_EQ(call_std(sub_002B7FAE, obj, owned, 64u), 0u);
  EXPECT_EQ(v->pos, 10.0);  // same address and size: nothing changes
  va mine = alloc(256);
  EXPECT_EQ(call_std(sub_002B7FAE, obj, mine, 256u), 0u);
  EXPECT_EQ(v->data, mine);
  EXPECT_EQ(v->owned, 0u);
  EXPECT_EQ(v->pos, 0.0);
  EXPECT_EQ(v->loop_len, 256u);
  EXPECT_EQ(call_std(sub_002B7FAE, obj, 0u, 128u), 0u);
  EXPECT_NE(v->data, 0u);
  EXPECT_EQ(v->owned, v->data);
  EXPECT_EQ(v->data_size, 128u);
}

TEST_F(DsoundTest, MixBinVolumesLeaveTheListAlone) {
  u32 obj = Create(Desc(0, 64));
  EXPECT_EQ(call_std(sub_002B7A7C, obj, Bins({{4, -100}, {5, -200}})), 0u);
  EXPECT_EQ(call_std(sub_002B7587, obj, Bins({{0, -300}, {5, -400}})), 0u);
  HostVoice* v = Voice(obj);
  EXPECT_EQ(v->nbins, 2);
  EXPECT_EQ(v->bins[0], 4);
  EXPECT_EQ(v->bin_mb[0], -300);
  EXPECT_EQ(v->bin_mb[4], -100);
  EXPECT_EQ(v->bin_mb[5], -400);
  EXPECT_EQ(call_std(sub_002B7A7C, obj, 0u), 0u);
  EXPECT_EQ(v->nbins, 0);
}

TEST_F(DsoundTest, CreateAndEffectsImageAnswerTheGame) {
  va out = alloc(8);
  EXPECT_EQ(call_std(sub_002B874A, 0u, out, 0u), 0u);
  u32 ds = ld<u32>(out);
  EXPECT_NE(ds, 0u);
  EXPECT_EQ(call_std(sub_002B874A, 0u, out + 4, 0u), 0u);
  EXPECT_EQ(ld<u32>(out + 4), ds);
  va desc = alloc(4);
  EXPECT_EQ(call_std(sub_002B7508, ds, 0u, 100u, 0u, desc), 0u);
  EXPECT_NE(ld<u32>(desc), 0u);
  EXPECT_EQ(call_std(sub_002B8560, ds, Desc(0, 32), out, 0u), 0u);
  EXPECT_NE(Voice(ld<u32>(out)), nullptr);
}

TEST_F(DsoundTest, TheConsolePathRunsTheLibraryAndMakesNoVoice) {
  setenv("RECOMP_HLE_DSOUND", "0", 1);
  audio::ResetDsoundForTests();
  auto& f = fake(0x002B8791, 8);
  f.result = 0x1234;
  va out = alloc(4);
  // The fake stands in for the twin: the entry point decides the path first, then forwards.
  g_recomp_override_hook = nullptr;
  EXPECT_EQ(call_std(sub_002B8791, Desc(0, 64), out), 0x1234u);
  EXPECT_EQ(f.count(), 1u);
  for (HostVoice* v : audio::g_voices) EXPECT_EQ(v, nullptr);
  EXPECT_FALSE(audio::MixerStarted());
  unsetenv("RECOMP_HLE_DSOUND");
}

TEST_F(DsoundTest, TraceLinesOfBufferCalls) {
  setenv("RECOMP_DSOUND_TRACE", "1", 1);
  audio::ResetDsoundForTests();
  ::testing::internal::CaptureStderr();
  u32 obj = Create(Desc(0, 64));
  call_std(sub_002B75A3, obj, 0u, 0u, 1u);
  call_std(sub_002B75DF, obj, 0u, 0u, 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  char want[128];
  snprintf(want, sizeof want, "[DSOUND] Buffer_Play(%08X, 00000000, 00000000) = 00000000", obj);
  EXPECT_NE(err.find(want), std::string::npos) << err;
  snprintf(want, sizeof want, "[DSOUND] StopEx gains: voice %08X bytes 00000040 vol 1.000 headroom 0.501", obj);
  EXPECT_NE(err.find(want), std::string::npos) << err;
  EXPECT_LT(err.find("StopEx gains"), err.find("Buffer_StopEx"));
  unsetenv("RECOMP_DSOUND_TRACE");
}

// ---- speech loudness -----------------------------------------------------------------------------

class SpeechTest : public AudioTest {
 protected:
  // A loud looping voice (level 0.5) made while quiet.
  u32 Loud() {
    u32 obj = Create(Desc(0x2000, 4096));
    HostVoice* v = Voice(obj);
    for (u32 k = 0; k < 2048; k++) st<i16>(v->data + 2 * k, 16384);
    return obj;
  }
  void Start(u32 obj) { call_std(sub_002B75A3, obj, 0u, 0u, 1u); }
};

TEST_F(SpeechTest, TheVoiceMustBecomeLoudWithin1499MsAndStay200Ms) {
  struct Case {
    uint32_t loud_after;
    bool chosen;
  } cases[] = {{1499, true}, {1500, false}, {0, true}};
  for (const Case& c : cases) {
    audio::ResetDsoundForTests();
    audio::ResetSpeechForTests();
    u32 obj = Loud();
    VirtualClock::tick = 10000;
    EXPECT_EQ(kestr_SpeechSilentMs(), -1);
    kestr_SpeechArm();
    EXPECT_EQ(kestr_SpeechSilentMs(), -1);
    Start(obj);
    uint32_t t0 = 10000 + c.loud_after;
    Pass(t0);
    Pass(t0 + 199);
    EXPECT_EQ(kestr_SpeechSilentMs(), -1) << c.loud_after;
    Pass(t0 + 200);
    VirtualClock::tick = t0 + 200;
    if (c.chosen) EXPECT_EQ(kestr_SpeechSilentMs(), 0) << c.loud_after;
    else EXPECT_EQ(kestr_SpeechSilentMs(), -1) << c.loud_after;
  }
}

TEST_F(SpeechTest, ABriefSoundIsNeverChosenAndSilenceGrowsOnceChosen) {
  u32 obj = Loud();
  VirtualClock::tick = 5000;
  kestr_SpeechArm();
  Start(obj);
  Pass(5000);
  Pass(5150);
  call_std(sub_002B7603, obj, 1u);  // paused: not measured
  call_std(sub_002B75DF, obj, 0u, 0u, 0u);
  call_std(sub_002B7603, obj, 0u);
  Pass(5155);  // fades out and stops
  Pass(5400);
  EXPECT_EQ(kestr_SpeechSilentMs(), -1);
  // A new line spoken by another voice, quiet when the line starts.
  obj = Loud();
  VirtualClock::tick = 6000;
  kestr_SpeechArm();
  Start(obj);
  Pass(6000);
  Pass(6300);
  VirtualClock::tick = 6300;
  EXPECT_EQ(kestr_SpeechSilentMs(), 0);
  call_std(sub_002B75DF, obj, 0u, 0u, 0u);
  Pass(6305);  // the fade-out block still measures loud
  Pass(6310);
  VirtualClock::tick = 6700;
  EXPECT_EQ(kestr_SpeechSilentMs(), 395);
}

TEST_F(SpeechTest, AVoiceLoudBeforeTheLineNeverQualifies) {
  u32 obj = Loud();
  Start(obj);
  Pass(1000);
  VirtualClock::tick = 1100;
  kestr_SpeechArm();
  Pass(1100);
  Pass(1500);
  EXPECT_EQ(kestr_SpeechSilentMs(), -1);
}

// ---- the sound classes' traces ---------------------------------------------------------------------

class SfxTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    audio::ResetSfxForTests();
    result_ = 0;
    audio::SfxTranslation().format_check = [] {
      g_sfx_fmt = 0xF1A6;
      g_esp += 4 + 8;  // the check pops its two stack words
      g_eax = result_;
    };
    audio::SfxTranslation().prepare = [] {
      g_esp += 4 + 12;
      g_eax = 0x101;
    };
  }
  void TearDown() override {
    audio::ResetSfxForTests();
    AudioTest::TearDown();
  }
  std::string Check(u32 source, u32 index, u32 result) {
    result_ = result;
    va rec = alloc(4);
    st<u16>(rec, 22050), st<u8>(rec + 2, 2), st<u8>(rec + 3, 1);
    // The check takes its stream in ESI, which the checked calls keep for themselves.
    u32 esp = g_esp;
    push(rec), push(index), push(kReturnSentinel);
    g_ecx = source, g_esi = stream_;
    ::testing::internal::CaptureStderr();
    sub_001624A0();
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_esp, esp);
    g_esp = esp;
    return out;
  }
  static inline u32 result_ = 0;
  u32 stream_ = 0;
};

TEST_F(SfxTest, FormatCheckReportsFailuresAtItsCadence) {
  u32 source = object(0x2C0000, 16);
  stream_ = object(0x2C1000, 16);
  int lines = 0;
  std::vector<int> reported;
  for (int n = 1; n <= 1200; n++) {
    std::string out = Check(source, 3, 0);
    if (out.find("[SNDFMT]") != std::string::npos) reported.push_back(n), lines++;
    if (n == 1) {
      char want[200];
      snprintf(want, sizeof want,
               "BAD source %08X vt 002C0000 index 00000003 stream %08X vt 002C1000 bits 0000F1A6 rate 22050 ch 2 type 1 "
               "fails 1 from",
               source, stream_);
      EXPECT_NE(out.find(want), std::string::npos) << out;
    }
  }
  EXPECT_EQ(reported, (std::vector<int>{1, 2, 3, 600, 1200}));
  // The first success is reported once, whatever failed before.
  EXPECT_NE(Check(source, 3, 1).find("[SNDFMT]"), std::string::npos);
  EXPECT_EQ(Check(source, 3, 1).find("[SNDFMT]"), std::string::npos);
}

TEST_F(SfxTest, The65thPairIsNeverReported) {
  u32 source = object(0x2C0000, 16);
  stream_ = object(0x2C1000, 16);
  for (u32 k = 0; k < 64; k++) EXPECT_NE(Check(source, k, 1).find("[SNDFMT]"), std::string::npos) << k;
  EXPECT_EQ(Check(source, 64, 0).find("[SNDFMT]"), std::string::npos);
}

TEST_F(SfxTest, ObjectMethodsReportOnlyWhileTracingWithTheirCallChain) {
  u32 obj = object(0x2C2000, 80);
  st<u32>(obj + 64, 0xF00D);
  // A call site in the game's code: E8 five bytes before the return address 0x00100005.
  st<u8>(0x00100000, 0xE8);
  ::testing::internal::CaptureStderr();
  call_this(sub_00162670, obj, 7u, 8u, 9u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  audio::g_trace = 1;
  // The guest stack above the call holds a return address into the game (after a call) and one
  // that no call precedes.
  u32 esp = g_esp;
  st<u32>(esp - 4, 0x00100005);
  st<u8>(0x00110000, 0x90);
  st<u32>(esp - 8, 0x00110005);
  g_esp = esp - 8;
  ::testing::internal::CaptureStderr();
  call_this(sub_00162670, obj, 7u, 8u, 9u);
  std::string out = ::testing::internal::GetCapturedStderr();
  g_esp = esp;
  char want[160];
  snprintf(want, sizeof want, "prepare obj %08X vt 002C2000 flags 0000F00D +8 00000000 -> AL 1 args 00000007 00000008 00000009 from 00100005\n", obj);
  EXPECT_NE(out.find(want), std::string::npos) << out;
  audio::g_trace = 0;
}

}  // namespace
}  // namespace audiotest
