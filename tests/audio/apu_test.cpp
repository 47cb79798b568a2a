// The emulated audio processor on kernel fakes: registers, the interrupt line and its delivery, the
// voice processor's lists, buffers, streams and envelopes, the DSP mixdown and doorbells, and the
// register trap (decode failures and a real trap through the project's own accessors).
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <ucontext.h>
#endif

#include "audio/apu.h"
#include "runtime/xbox_memory_layout.h"
#include "guest/testing.h"
#include "host/vm.h"
#include "kernel/kernel_irql.h"
#include "runtime/crash.h"
#include "runtime/guest_heap.h"

namespace aputest {
namespace {

using namespace gx;
using namespace apu;

class ApuTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    for (const char* e : {"RECOMP_APU_TRACE", "RECOMP_APU_DSP_ACK", "RECOMP_APU_MIXDOWN_ALL"}) unsetenv(e);
    ResetDspForTests();
    ResetTrapForTests();
    s = Create(hp(0));
    ASSERT_NE(s, nullptr);
    for (uint32_t top : kListTop) s->set(top, 0xFFFF);
    descs = alloc(256 * 128, 128);
    notes = alloc(256 * 64, 64);
    pages = alloc(16 * 8, 8);
    segs = alloc(64 * 8, 8);
    s->set(kVPVADDR, descs);
    s->set(kFENADDR, notes);
    s->set(kVPSGEADDR, pages);
    s->set(kVPSSLADDR, segs);
  }
  void TearDown() override {
    TrapState() = nullptr;
    for (auto& c : g_connected_isr) c = 0;
    delete s;
    GuestTest::TearDown();
  }
  va D(u32 v) { return descs + v * 128; }
  // A mono 16-bit voice whose output 0 goes to bin `bin` at full volume, every other output silent.
  void Voice(u32 v, u32 fmt_bits, u32 bin = 0) {
    st<u32>(D(v) + 0, bin);
    st<u32>(D(v) + 4, 0x50000000u | fmt_bits);  // container 2 bytes, 16-bit samples
    st<u32>(D(v) + 96, 0xFFFF000Fu);
    st<u32>(D(v) + 100, 0xFFFFFFFFu);
    st<u32>(D(v) + 104, 0xFFFFFFFFu);
  }
  // A single buffer of `frames` frames, frame i holding (i + 1) / 1024, through page-table entry 0.
  void Buffer(u32 v, u32 frames, u32 end, u32 loop_start) {
    va data = alloc(4096, 4096);
    for (u32 i = 0; i < frames; i++) st<i16>(data + 2 * i, i16((i + 1) * 32));
    st<u32>(pages, data);
    st<u32>(D(v) + 32, 0);
    st<u32>(D(v) + 36, loop_start);
    st<u32>(D(v) + 92, end);
  }
  void On(u32 v, u32 states = 0) {
    VpWrite(s, 0x120, 0x10000);  // antecedent: top of list 0
    VpWrite(s, 0x124, v | states);
  }
  std::vector<float> Frame() {
    std::vector<float> mix(32 * 32);
    VpFrame(s, mix.data());
    return mix;
  }
  u32 Offset(u32 v) { return ld<u32>(D(v) + 88) & 0xFFFFFF; }
  bool Active(u32 v) { return ld<u32>(D(v) + 84) & (1u << 21); }
  u8 Note(u32 v, u32 i, u32 byte) { return ld<u8>(notes + v * 64 + i * 16 + 32 + byte); }

  MCPXAPUState* s = nullptr;
  va descs = 0, notes = 0, pages = 0, segs = 0;
};

TEST_F(ApuTest, StatusIsWriteOneToClearAndReevaluated) {
  s->set(kIEN, 0x21);
  s->set(kISTS, 0x20);
  EvaluateIrq(s);
  EXPECT_EQ(s->reg(kISTS), 0x21u);
  EXPECT_TRUE(s->irq_line.load());
  mcpx_apu_mmio_write(s, kISTS, 1, 4);  // clears bit 0 only until the evaluation sets it again
  EXPECT_EQ(s->reg(kISTS), 0x21u);
  EXPECT_TRUE(s->irq_line.load());
  mcpx_apu_mmio_write(s, kISTS, 0x20, 4);
  EXPECT_EQ(s->reg(kISTS), 0u);
  EXPECT_FALSE(s->irq_line.load());
  // Without IEN bit 0 nothing raises the line.
  s->set(kIEN, 0x20);
  s->set(kISTS, 0x20);
  EvaluateIrq(s);
  EXPECT_FALSE(s->irq_line.load());
  EXPECT_EQ(s->reg(kISTS), 0x20u);
}

TEST_F(ApuTest, RegisterReadsAndWrites) {
  mcpx_apu_mmio_write(s, 0x1234, 0xAABBCCDD, 4);
  EXPECT_EQ(mcpx_apu_mmio_read(s, 0x1234, 4), 0xAABBCCDDu);
  EXPECT_EQ(mcpx_apu_mmio_read(s, 0x1234, 1), 0xDDu);
  EXPECT_EQ(mcpx_apu_mmio_read(s, 0x1234, 2), 0xCCDDu);
  mcpx_apu_mmio_write(s, 0x1234, 0x11, 1);
  EXPECT_EQ(mcpx_apu_mmio_read(s, 0x1234, 4), 0xAABBCC11u);
  EXPECT_EQ(mcpx_apu_mmio_read(s, 0x30000, 4), 0u);
  mcpx_apu_mmio_write(s, 0x30000, 5, 4);
  EXPECT_EQ(mcpx_apu_mmio_read(s, 0x30000, 4), 0u);
  EXPECT_EQ(mcpx_apu_mmio_read(s, 0x20010, 4), 0x80u);
  EXPECT_EQ(mcpx_apu_mmio_read(s, 0x20014, 4), 0u);
  uint64_t a = mcpx_apu_mmio_read(s, kSECLOCK, 4), b = mcpx_apu_mmio_read(s, kSECLOCK, 4);
  EXPECT_LE(a, b);
  EXPECT_EQ(mcpx_apu_mmio_read(nullptr, 0x1234, 4), 0u);
}

TEST_F(ApuTest, SampleClockKeepsCountingPast31Minutes) {
  struct Case {
    uint64_t counter, frequency;
    uint32_t value;
  } cases[] = {
      {10000000ull * 60, 10000000, 600000000u},                  // one minute at 10 MHz
      {10000000ull * 60 * 40, 10000000, 2525163520u},            // 40 minutes: 24,000,000,000 mod 2^32
      {3000000000ull * 3600, 3000000000ull, 1640261632u},        // an hour at 3 GHz: 36,000,000,000 mod 2^32
      {12345, 0, 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(SampleClock(c.counter, c.frequency), c.value) << c.counter;
}

struct CountingSink : audio::AudioSink {
  static inline std::vector<int16_t> got;
  static inline int submits = 0;
  bool Open(int) override { return true; }
  int Queued() override { return 0; }
  void Submit(const int16_t* samples, int frames) override {
    submits++;
    got.assign(samples, samples + 2 * frames);
  }
};

TEST_F(ApuTest, EveryEightFramesCarryTheirMixdownToTheOutput) {
  CountingSink::submits = 0;
  s->out = std::make_unique<CountingSink>();
  s->set(kSECTL, 0x08);
  Voice(100, 1u << 25);
  Buffer(100, 40, 39, 8);
  On(100);
  std::unique_lock<std::mutex> lk(s->lock);
  for (int k = 0; k < 7; k++) FrameStep(s, lk);
  EXPECT_EQ(CountingSink::submits, 0);
  FrameStep(s, lk);
  ASSERT_EQ(CountingSink::submits, 1);
  ASSERT_EQ(CountingSink::got.size(), 512u);
  // Frame 0's first sample: (0 + 1) / 1024 on both sides (bin 0 left; the mix-down sums even bins).
  EXPECT_EQ(CountingSink::got[0], int16_t(32767.0f * (1 / 1024.0f)));
  EXPECT_EQ(CountingSink::got[1], 0);
  EXPECT_EQ(s->se_frames, 8ul);
  for (int k = 0; k < 8; k++) FrameStep(s, lk);
  EXPECT_EQ(CountingSink::submits, 2);
  s->out.reset();
}

TEST_F(ApuTest, TheTitleStartsTheProcessor) {
  EXPECT_TRUE(s->waiting);
  mcpx_apu_mmio_write(s, kFECTL, 0x80, 4);  // front end in state 4: not yet
  mcpx_apu_mmio_write(s, kSECTL, 0x08, 4);
  EXPECT_TRUE(s->waiting);
  mcpx_apu_mmio_write(s, kFECTL, 0x00, 4);
  EXPECT_FALSE(s->waiting);
}

TEST_F(ApuTest, FrontEndMemoryDataLandsInTheContiguousWindow) {
  u32 block = xbox_ContiguousAlloc(0x2000, 4096);
  ASSERT_NE(block, 0u);
  u32 phys = block - 0x80000000u + 8;
  mcpx_apu_mmio_write(s, kFEMEMADDR, phys, 4);
  mcpx_apu_mmio_write(s, kFEMEMDATA, 0x12345678, 4);
  EXPECT_EQ(ld<u32>(block + 8), 0x12345678u);
  EXPECT_EQ(mcpx_apu_mmio_read(s, kFEMEMDATA, 4), 0x12345678u);
}

TEST_F(ApuTest, VoiceOnWithListSelectorGoesToTheTopAndLinksTheOldTop) {
  s->set(kListTop[0], 7);
  VpWrite(s, 0x120, 0x10000);
  VpWrite(s, 0x124, 100);
  EXPECT_EQ(s->reg(kListTop[0]), 100u);
  EXPECT_EQ(ld<u32>(D(100) + 124) & 0xFFFF, 7u);
  EXPECT_TRUE(Active(100));
  // Without a selector the voice goes after the antecedent voice.
  VpWrite(s, 0x120, 100);
  VpWrite(s, 0x124, 101);
  EXPECT_EQ(ld<u32>(D(100) + 124) & 0xFFFF, 101u);
  EXPECT_EQ(ld<u32>(D(101) + 124) & 0xFFFF, 7u);
  EXPECT_EQ(s->vp.voice_ons.load(), 2);
}

TEST_F(ApuTest, LoopingBufferWrapsToItsLoopStart) {
  Voice(100, 1u << 25);
  Buffer(100, 40, 39, 8);
  On(100);
  Frame();
  EXPECT_EQ(Offset(100), 32u);  // 32 frames per processor frame
  auto mix = Frame();
  EXPECT_EQ(Offset(100), 32u);  // 32..39, then 8..31
  EXPECT_NEAR(mix[0], 33 / 1024.0, 1e-6);
  EXPECT_NEAR(mix[7], 40 / 1024.0, 1e-6);
  EXPECT_NEAR(mix[8], 9 / 1024.0, 1e-6);
  EXPECT_TRUE(Active(100));
}

TEST_F(ApuTest, NonLoopingBufferStopsWithItsNotification) {
  Voice(100, 0);
  Buffer(100, 40, 39, 0);
  On(100);
  Frame();
  auto mix = Frame();
  EXPECT_FALSE(Active(100));
  EXPECT_EQ(Offset(100), 39u);
  EXPECT_EQ(Note(100, 0, 14), 1);
  EXPECT_EQ(Note(100, 0, 15), 1);
  EXPECT_EQ(s->reg(kISTS) & 0x60, 0x60u);
  EXPECT_TRUE(s->recheck.load());
  for (float x : mix) EXPECT_EQ(x, 0.0f);  // stopped during the frame: nothing of it is heard
}

TEST_F(ApuTest, AmplitudeEnvelopeInStateSevenStopsTheVoice) {
  Voice(100, 0);
  Buffer(100, 40, 39, 0);
  On(100, 7u << 28);
  Frame();
  EXPECT_FALSE(Active(100));
  // A zero release time ends the release in the frame it starts.
  Voice(101, 0);
  On(101, 6u << 28);
  Frame();
  EXPECT_FALSE(Active(101));
}

TEST_F(ApuTest, PersistingStreamPlaysListAThenB) {
  Voice(100, (1u << 24) | (1u << 23));
  va data = alloc(256);
  for (u32 k = 0; k < 3; k++) st<u32>(segs + 8 * k, data), st<u32>(segs + 8 * k + 4, 40);
  VpWrite(s, 0x2F8, 100);
  VpWrite(s, 0x320, (0 << 8) | 2);
  VpWrite(s, 0x35C, (2 << 8) | 1);
  On(100);
  Frame();
  Frame();
  EXPECT_EQ(s->vp.v[100].seg, 1u);
  EXPECT_EQ(Note(100, 0, 14), 0);
  Frame();
  EXPECT_EQ(Note(100, 0, 14), 1);
  EXPECT_EQ(Note(100, 1, 14), 0);
  EXPECT_EQ(s->vp.v[100].list, 1u);
  EXPECT_EQ(Offset(100), 16u);
  Frame();
  EXPECT_EQ(Note(100, 1, 14), 1);
  EXPECT_EQ(s->vp.v[100].list, 0u);
  EXPECT_TRUE(Active(100));
  // Without the persist bit a stream voice stops at once unless its envelope is in release.
  Voice(101, 1u << 24);
  On(101);
  Frame();
  EXPECT_FALSE(Active(101));
}

TEST_F(ApuTest, AListedVoiceThatIsNotActiveIsSkipped) {
  s->set(kListTop[0], 100);
  st<u32>(D(100) + 124, 0xFFFF);
  Frame();
  EXPECT_EQ(s->reg(kFEDECMETH), 0x8000u);
  EXPECT_EQ(s->reg(kListTop[0]), 100u);
  // With bit 15 of the front end's state register the front end stops.
  s->set(kFESESTATE, 0x8000);
  Frame();
  EXPECT_EQ(s->reg(kFECTL) & 0xFE0, 0xFE0u);
}

TEST_F(ApuTest, MixdownOfBinsZeroAndOne) {
  setenv("RECOMP_APU_MIXDOWN_ALL", "0", 1);
  std::vector<float> mix(32 * 32, 0.0f);
  mix[0] = -1.5f, mix[32] = 2.0f, mix[2 * 32] = 0.5f, mix[1] = 0.5f, mix[33] = -0.25f;
  s->frame_count = 3;
  DspFrame(s, mix.data());
  EXPECT_EQ(s->monitor[3 * 64 + 0], -32767);
  EXPECT_EQ(s->monitor[3 * 64 + 1], 32767);
  EXPECT_EQ(s->monitor[3 * 64 + 2], 16383);
  EXPECT_EQ(s->monitor[3 * 64 + 3], -8191);
  unsetenv("RECOMP_APU_MIXDOWN_ALL");
  ResetDspForTests();
  DspFrame(s, mix.data());  // every even bin left: -1.5 + 0.5
  EXPECT_EQ(s->monitor[3 * 64 + 0], -32767);
}

TEST_F(ApuTest, DoorbellsFromTheSwitch) {
  struct Case {
    const char* text;
    int count;
  } cases[] = {{"0x1000,0,0x2000", 2}, {"0x1000;0x2000", 1}, {"1,2,3,4,5,6,7,8,9", 8}, {" 010, 0x20", 2}, {"", 0}};
  for (const Case& c : cases) {
    ResetDspForTests();
    setenv("RECOMP_APU_DSP_ACK", c.text, 1);
    ::testing::internal::CaptureStderr();
    DspPollDoorbells(s);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.count) {
      char want[64];
      snprintf(want, sizeof want, "[APU] DSP doorbell ack: %d address(es)", c.count);
      EXPECT_NE(err.find(want), std::string::npos) << c.text << ": " << err;
    } else {
      EXPECT_EQ(err.find("doorbell ack"), std::string::npos) << c.text;
    }
  }
  // Commands are acknowledged within a frame; three messages, then silently.
  ResetDspForTests();
  va bell = alloc(4);
  char text[32];
  snprintf(text, sizeof text, "0x%X,0xFFFFFFF0", bell);
  setenv("RECOMP_APU_DSP_ACK", text, 1);
  ::testing::internal::CaptureStderr();
  for (int k = 0; k < 5; k++) {
    st<u32>(bell, 0x100 + k);
    DspPollDoorbells(s);
    EXPECT_EQ(ld<u32>(bell), 0u);
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  size_t n = 0;
  for (size_t at = 0; (at = err.find("acknowledged", at)) != std::string::npos; at++) n++;
  EXPECT_EQ(n, 3u);
  EXPECT_NE(err.find("[APU] DSP doorbell 0xFFFFFFF0 lies outside guest RAM; ignored"), std::string::npos);
  unsetenv("RECOMP_APU_DSP_ACK");
}

TEST_F(ApuTest, InterruptDeliveryOnAWorkerStack) {
  va obj = words({0x00123450, 0xC0C0});
  g_connected_isr[5] = obj;
  auto& isr = fake(0x00123450, 8);
  u32 seen_edi = 1, seen_esi = 1, seen_ebx = 1;
  g_esi = g_edi = g_ebx = 0x5555;
  isr.body = [&](gx::testing::Fake&, gx::testing::FakeCall&) {
    seen_edi = g_edi, seen_esi = g_esi, seen_ebx = g_ebx;
    g_eax = 1;
  };
  s->set(kIEN, 0x21);
  s->set(kISTS, 0x20);
  EvaluateIrq(s);
  std::unique_lock<std::mutex> lk(s->lock);
  ::testing::internal::CaptureStderr();
  DeliverIrq(s, lk);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(isr.count(), 1u);
  EXPECT_EQ(isr.calls[0].ret, 0xDEADBEEFu);
  EXPECT_EQ(isr.calls[0].arg(0), obj);
  EXPECT_EQ(isr.calls[0].arg(1), 0xC0C0u);
  EXPECT_EQ(seen_edi, 0u);
  EXPECT_EQ(seen_esi, 0u);
  EXPECT_EQ(seen_ebx, 0u);
  EXPECT_NE(err.find("[APU] interrupt delivered to 0x00123450 -> claimed"), std::string::npos) << err;
  EXPECT_EQ(s->irq_delivered, 1ul);
  // A routine that does not clear its status is called again on the next frame.
  DeliverIrq(s, lk);
  EXPECT_EQ(isr.count(), 2u);
  // Without a connected object nothing is delivered.
  g_connected_isr[5] = 0;
  DeliverIrq(s, lk);
  EXPECT_EQ(isr.count(), 2u);
}

TEST_F(ApuTest, TrapDecodeFailureIsReportedAndLeftToTheCrashReport) {
  TrapState() = s;
#ifdef _WIN32
  CONTEXT native{};
#else
  ucontext_t native{};
#endif
  kx::fault::Context ctx;
  ctx.native = &native;
  uint8_t code[16] = {0x01, 0x08, 0x90, 0x90, 0x90, 0x90};  // add [rax], ecx
  ctx.ip() = reinterpret_cast<uint64_t>(code);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(apu_hook_handle_mmio(&ctx, 0, 0xFE802000u, true));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("offset=0x2000: 01 08 90 90 90 90"), std::string::npos) << err;
  EXPECT_EQ(ctx.ip(), reinterpret_cast<uint64_t>(code));
  TrapState() = nullptr;
  EXPECT_FALSE(apu_hook_handle_mmio(&ctx, 0, 0xFE802000u, true));
}

// Guest accesses the compiler may neither merge nor drop.
template <class T>
void poke(va a, T v) {
  *reinterpret_cast<volatile T*>(hp(a)) = v;
}
template <class T>
T peek(va a) {
  return *reinterpret_cast<volatile T*>(hp(a));
}

TEST_F(ApuTest, ARealTrapRoundTripThroughTheCrashHandler) {
  TrapState() = s;
  g_apu_mmio_trapped = true;  // as start-up marks a trapped window: the runtime's ack pass keeps off it
  ASSERT_TRUE(kx::vm::protect(hp(kBase), 0x30000, kx::vm::kNone));
  kx::fault::install();
  void* token = kx::fault::add(veh_handler, true);
  poke<u32>(kBase + kSECTL, 0x18);
  st<u32>(kBase + kIEN, 0x21);  // through the helper library's own accessor
  u32 ien = ld<u32>(kBase + kIEN);
  u8 low = peek<u8>(kBase + kSECTL);
  u16 half = ld<u16>(kBase + kIEN);
  kx::fault::remove(token);
  kx::vm::protect(hp(kBase), 0x30000, kx::vm::kRW);
  g_apu_mmio_trapped = false;
  EXPECT_EQ(s->reg(kSECTL), 0x18u);
  EXPECT_FALSE(s->waiting);
  EXPECT_EQ(ien, 0x21u);
  EXPECT_EQ(low, 0x18);
  EXPECT_EQ(half, 0x21);
}

}  // namespace
}  // namespace aputest
