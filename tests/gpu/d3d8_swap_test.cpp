// Swap: the copy, the present and the restored state; pacing; the frame statistics and hitch lines;
// timed captures; the display queries and the accessors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "gpu/renderer.h"
#include "kernel/kernel_irql.h"
#include "tests/gpu/d3d8_fixture.h"

namespace d3dtest {
namespace {

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class Swap : public D3D {
 protected:
  void SetUp() override {
    D3D::SetUp();
    world().counter_per_sleep = 0;
    world().vblank_per_sleep = 1;
  }
  void make_device(u32 interval) { ASSERT_EQ(create(params(640, 480, 6, 1, 1, 0x2A, interval)), 0u); }
  u32 swap(u32 flags) { return dcall(0x0026A610, 4, {flags}); }
  // Renders one frame of `ms` milliseconds and swaps it.
  u32 frame(double ms, u32 flags = 5) {
    world().counter += u64(ms * 1000.0);
    return swap(flags);
  }
};

TEST_F(Swap, CopyPresentAndRestore) {
  for (u32 flags : {0u, 5u}) {
    d3d::ResetForTests();
    world().log = std::make_shared<RecordLog>();
    make_device(1);
    const d3d::Device& dev = d3d::Dev();
    const u32 a = dev.buffers[1], b = dev.buffers[0], target = a, depth = dev.depth;
    const va tex0 = resource(0x00040001, 0x00123000), tex2 = resource(0x00040001, 0x00124000);
    dcall(0x00268400, 8, {0, tex0});
    dcall(0x00268400, 8, {2, tex2});
    const va vp = words({8, 8, 320, 200, 0, 0x3F800000});
    dcall(0x00267DB0, 4, {vp});
    const u32 commons[4] = {ld<u32>(a), ld<u32>(depth), ld<u32>(tex0), ld<u32>(tex2)};
    log().calls.clear();
    world().events.clear();
    EXPECT_EQ(swap(flags), 1u) << flags;
    ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kCopy, Op::kPresent})) << flags;
    const RecordedCall& copy = log().calls[0];
    EXPECT_EQ(copy.src.resource, a);
    EXPECT_EQ(copy.dst.resource, b);
    EXPECT_EQ(copy.args, (std::vector<u32>{0, 0, 0}));
    EXPECT_EQ(log().calls[1].src.resource, b) << "the copy is presented";
    EXPECT_EQ(log().calls[1].args[0], 0u);
    EXPECT_EQ(ld<u32>(d3d::cw::kTarget), target);
    EXPECT_EQ(ld<u32>(d3d::cw::kDepth), depth);
    EXPECT_EQ(state().render_target.resource, target);
    EXPECT_EQ(state().viewport.x, 8u);
    EXPECT_EQ(state().viewport.width, 320u);
    EXPECT_EQ(std::memcmp(hp(d3d::cw::kViewport), hp(vp), 24), 0);
    EXPECT_EQ(state().textures[0], tex0);
    EXPECT_EQ(state().textures[1], 0u);
    EXPECT_EQ(state().textures[2], tex2);
    EXPECT_EQ(ld<u32>(a), commons[0]) << "references balance";
    EXPECT_EQ(ld<u32>(depth), commons[1]);
    EXPECT_EQ(ld<u32>(tex0), commons[2]);
    EXPECT_EQ(ld<u32>(tex2), commons[3]);
    EXPECT_EQ(ld<u32>(d3d::cw::kPresentCount), 1u);
    EXPECT_EQ(kestr_SwapCount(), 1u);
    EXPECT_EQ(world().events, (std::vector<std::string>{"clock_on_swap", "turning_tick"}));
    EXPECT_EQ(destroy->count(), 0u);
  }
}

TEST_F(Swap, CopyWithoutFinishThenFinish) {
  make_device(1);
  const u32 a = d3d::Dev().buffers[1], b = d3d::Dev().buffers[0];
  log().calls.clear();
  EXPECT_EQ(swap(1), 0u) << "the old count";
  EXPECT_EQ(log().ops(), (std::vector<Op>{Op::kCopy}));
  EXPECT_EQ(ld<u32>(d3d::cw::kTarget), b) << "the state stays saved";
  EXPECT_EQ(state().textures[0], a);
  EXPECT_EQ(swap(1), 0u);
  EXPECT_EQ(swap(4), 1u);
  ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kCopy, Op::kCopy, Op::kPresent}));
  EXPECT_EQ(log().calls[2].src.resource, b);
  EXPECT_EQ(ld<u32>(d3d::cw::kTarget), a) << "the first saved state comes back";
  EXPECT_EQ(state().textures[0], 0u);
}

TEST_F(Swap, FinishAlonePresentsTheBackBuffer) {
  make_device(1);
  log().calls.clear();
  EXPECT_EQ(swap(4), 1u);
  ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kPresent}));
  EXPECT_EQ(log().calls[0].src.resource, d3d::Dev().buffers[1]);
  EXPECT_EQ(swap(4), 2u);
}

TEST_F(Swap, PacingWaitsForVerticalBlanks) {
  struct Case {
    u32 interval;
    bool sneaking;
    u32 vblanks_per_sleep;
    u32 frame_limit;
    u32 sleeps;  // for the second frame
  } cases[] = {
      {2, false, 1, 0, 2}, {1, true, 1, 0, 2}, {1, false, 1, 0, 1}, {3, false, 1, 0, 3},
      {1, false, 0, 0, 200}, {2, false, 1, 1000, 0}, {1, false, 1, 30, 2},
  };
  for (const Case& c : cases) {
    d3d::ResetForTests();
    make_device(c.interval);
    world().sneaking = c.sneaking;
    world().vblank_per_sleep = c.vblanks_per_sleep;
    world().frame_limit = c.frame_limit;
    swap(4);
    world().sleeps = 0;
    const u32 vb = world().vblank;
    swap(4);
    EXPECT_EQ(world().sleeps, c.sleeps) << c.interval << " " << c.sneaking << " " << c.frame_limit;
    if (c.vblanks_per_sleep && !c.frame_limit) {
      EXPECT_EQ(world().vblank - vb, c.sleeps);
    }
  }
}

TEST_F(Swap, BlockUntilVerticalBlank) {
  make_device(1);
  world().sleeps = 0;
  dcall(0x00267470, 0, {});
  EXPECT_EQ(world().sleeps, 1u);
  world().vblank_per_sleep = 0;
  world().sleeps = 0;
  dcall(0x00267470, 0, {});
  EXPECT_EQ(world().sleeps, 200u) << "gives up";
  world().frame_limit = 1000;
  world().sleeps = 0;
  dcall(0x00267470, 0, {});
  EXPECT_EQ(world().sleeps, 0u);
}

TEST_F(Swap, HitchLineForASlowFrame) {
  make_device(1);
  world().tick = 777;
  world().render[0] = 2;
  world().render[1] = 4;
  world().render[2] = 6;
  world().file_ms = 5;
  world().other_ms = 3;
  world().file_calls = 7;
  world().worst_ms = 1.5;
  world().worst = "D:\\data\\a.pkg";
  world().top_ms = 0.5;
  ::testing::internal::CaptureStderr();
  frame(30.0);  // the first frame has no previous one
  frame(30.0);
  frame(20.0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[HITCH]"), 1) << err;
  EXPECT_NE(err.find("[HITCH] 30.0 ms (work 30.0) | game thread: code 20.0, file calls 5.0 (7, slowest 1.5 "
                     "D:\\data\\a.pkg), other kernel 3.0 (most 0.5 -), waits on render thread 2.0 | render thread: exec "
                     "4.0, present 6.0 | Swap: present 0.0, pacing 0.0 | t="),
            std::string::npos)
      << err;
  EXPECT_EQ(std::count(world().events.begin(), world().events.end(), "hitch_render_stats"), 2)
      << "fetched every frame after the first";
}

TEST_F(Swap, NoHitchAtIntervalTwo) {
  make_device(2);
  world().vblank_per_sleep = 100;
  ::testing::internal::CaptureStderr();
  frame(30.0);
  frame(30.0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[HITCH]"), 0);
}

TEST_F(Swap, The3001stHitchIsSilent) {
  make_device(1);
  world().vblank_per_sleep = 100;
  ::testing::internal::CaptureStderr();
  frame(30.0);
  for (int i = 0; i < 3001; i++) frame(30.0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[HITCH]"), 3000);
}

TEST_F(Swap, FrameStatisticsEveryFiveSeconds) {
  make_device(1);
  world().vblank_per_sleep = 100;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 11; i++) frame(i == 0 ? 0.0 : 500.0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[FRAME]"), 1);
  EXPECT_NE(err.find("[FRAME] 2.2 fps, slowest 500.0 ms, 10 frames late (tid "), std::string::npos) << err;
}

TEST_F(Swap, TimedCaptures) {
  struct Case {
    const char* value;
    std::vector<int> seconds;
  } cases[] = {{"10:2:3", {10, 12, 14, 16}}, {"3", {3}}, {"x", {}}, {"0:1:2", {}}, {"-1:1:2", {}}, {"2.5:0.5:1", {3, 4}}};
  for (const Case& c : cases) {
    d3d::ResetForTests();
    setenv("RECOMP_CAPTURE_AFTER", c.value, 1);
    make_device(1);
    world().vblank_per_sleep = 100;
    std::vector<int> seen;
    ::testing::internal::CaptureStderr();
    for (int s = 0; s <= 20; s++) {
      gpu::g_capture.store(0);
      swap(4);
      if (gpu::g_capture.load()) {
        seen.push_back(s);
        EXPECT_TRUE(d3d::HudOn());
        EXPECT_EQ(d3d::g_hud_n.load(), 0u);
      }
      world().tick += 1000;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, c.seconds) << c.value;
    EXPECT_EQ(count_of(err, "[D3D] timed capture\n"), int(c.seconds.size()));
    if (!c.seconds.empty()) {
      EXPECT_GE(count_of(err, "[HUD] end\n"), 1);
    }
  }
  unsetenv("RECOMP_CAPTURE_AFTER");
  gpu::g_capture.store(0);
}

TEST_F(Swap, MillisecondsSinceSwapAndCounts) {
  EXPECT_EQ(kestr_MsSinceSwap(), 0xFFFFFFFFu);
  EXPECT_EQ(kestr_SwapCount(), 0u);
  make_device(1);
  world().vblank_per_sleep = 100;
  world().tick = 5000;
  swap(1);
  EXPECT_EQ(kestr_MsSinceSwap(), 0xFFFFFFFFu) << "no present yet";
  swap(4);
  world().tick = 5042;
  EXPECT_EQ(kestr_MsSinceSwap(), 42u);
  EXPECT_EQ(kestr_SwapCount(), 1u);
  kestr_SetCutsceneBars(7);
  EXPECT_EQ(state().cutscene_bars, 1u);
  kestr_SetCutsceneBars(0);
  EXPECT_EQ(state().cutscene_bars, 0u);
}

TEST_F(Swap, DisplayModeAndRasterStatus) {
  make_device(1);
  const double hz = xbox_VblankHz();
  const va mode = alloc(20);
  dcall(0x00267650, 4, {mode});
  EXPECT_EQ(ld<u32>(mode), 640u);
  EXPECT_EQ(ld<u32>(mode + 4), 480u);
  EXPECT_EQ(ld<u32>(mode + 8), u32(hz + 0.5));
  EXPECT_EQ(ld<u32>(mode + 12), 0u);
  EXPECT_EQ(ld<u32>(mode + 16), 30u);

  const va status = alloc(8);
  struct Case {
    double rate;
    u32 visible, total;
  } rates[] = {{50.0, 576, 625}, {59.94, 480, 525}};
  for (const Case& c : rates) {
    xbox_SetVblankHz(c.rate);
    if (std::fabs(xbox_VblankHz() - c.rate) > 0.001) GTEST_SKIP() << "RECOMP_VBLANK_HZ fixes the rate";
    // A sweep over two frames: lines stay below the visible count, the blank reports line 0.
    const u64 period_us = u64(1e6 / c.rate);
    u32 blanks = 0, top = 0;
    for (u64 t = 0; t < 2 * period_us; t += 37) {
      world().counter = 1000000000ull + t;
      dcall(0x002679F0, 4, {status});
      const u32 in_blank = ld<u32>(status), line = ld<u32>(status + 4);
      EXPECT_LT(line, c.visible);
      if (in_blank) {
        blanks++;
        EXPECT_EQ(line, 0u);
      }
      top = line > top ? line : top;
    }
    EXPECT_GT(blanks, 0u);
    EXPECT_GE(top, c.visible - 2);
    // Half a frame in: the middle line.
    world().counter = u64(std::llround(1e6 * 1000.5 / c.rate));
    dcall(0x002679F0, 4, {status});
    EXPECT_NEAR(double(ld<u32>(status + 4)), c.total / 2.0, 1.0);
  }
  xbox_SetVblankHz(hz);
}

}  // namespace
}  // namespace d3dtest
