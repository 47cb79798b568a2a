// Device creation, the renderer it makes once, the start page, resource references and calls back
// into the console library.
#include <string>

#include "app/overlay_entries.h"
#include "gpu/d3d8.h"
#include "runtime/guest_heap.h"
#include "tests/gpu/d3d8_fixture.h"

namespace d3dtest {
namespace {

using Device = D3D;

int count_lines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST_F(Device, ZeroBlockGives640x480WithFrontAndOneBackBuffer) {
  const va out = alloc(4);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(create(params(0, 0, 0, 0, 0, 0, 0, 0), out), 0u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[QRVT] d3d: CreateDevice 640x480 format 0 buffers 1 depth 0 format 0 interval 0 flags 0 refresh 0\n"),
            std::string::npos)
      << err;
  const d3d::Device& dev = d3d::Dev();
  EXPECT_EQ(dev.buffer_count, 2u);
  EXPECT_NE(dev.buffers[0], 0u);
  EXPECT_NE(dev.buffers[1], 0u);
  EXPECT_EQ(dev.buffers[2], 0u);
  EXPECT_EQ(dev.depth, 0u);
  for (int i = 0; i < 2; i++) {
    const va h = dev.buffers[i];
    EXPECT_EQ(h % 16, 0u);
    EXPECT_EQ(ld<u32>(h + 0), 0x000D0001u);
    const u32 data = ld<u32>(h + 4);
    EXPECT_LT(data, 0x04000000u) << "a physical address";
    EXPECT_EQ(data % 0x1000, 0u);
    EXPECT_EQ(ld<u32>(h + 8), 0u);
    EXPECT_EQ(ld<u32>(h + 12), 0x1Eu << 8 | 0x00010021u);
    EXPECT_EQ(ld<u32>(h + 16), 639u | 479u << 12 | 39u << 24);  // pitch 2560
    EXPECT_EQ(ld<u32>(h + 20), 0u);
  }
  EXPECT_EQ(ld<u32>(out), d3d::cw::kDevice);
  EXPECT_EQ(ld<u32>(d3d::cw::kDevicePtr), d3d::cw::kDevice);
  EXPECT_EQ(ld<u32>(d3d::cw::kDevice), dev.scratch_push);
  EXPECT_EQ(ld<u32>(d3d::cw::kDevice + 4), dev.scratch_push + 0xF000);
  EXPECT_EQ(dev.scratch_push % 0x1000, 0u);
  EXPECT_EQ(ld<u32>(d3d::cw::kTarget), dev.buffers[1]);
  EXPECT_EQ(ld<u32>(d3d::cw::kDepth), 0u);
  EXPECT_EQ(ld<u32>(d3d::cw::kBackBuffer), dev.buffers[1]);
  EXPECT_EQ(ld<u32>(d3d::cw::kFrontBuffer), dev.buffers[0]);
  EXPECT_EQ(ld<u32>(d3d::cw::kDeviceDepth), 0u);
  EXPECT_EQ(ldf(d3d::cw::kZMax), 16777215.0f);
  EXPECT_EQ(ldf(d3d::cw::kOne0), 1.0f);
  EXPECT_EQ(ldf(d3d::cw::kOne1), 1.0f);
  // The state starts over, then the library's defaults run through the setters.
  EXPECT_EQ(state().viewport.width, 640u);
  EXPECT_EQ(state().viewport.height, 480u);
  EXPECT_EQ(state().viewport.max_z, 1.0f);
  EXPECT_EQ(state().render_target.resource, dev.buffers[1]);
  EXPECT_EQ(state().depth_stencil.resource, 0u);
  EXPECT_EQ(state().z_scale, 16777215.0f);
  EXPECT_EQ(state().vs_constants[58][0], 320.0f);
  EXPECT_EQ(state().vs_constants[59][1], 240.0f);
  EXPECT_EQ(state_init->count(), 1u);
  ASSERT_EQ(log().count(Op::kInit), 1u);
  EXPECT_EQ(log().of(Op::kInit)[0]->args, (std::vector<u32>{640, 480}));
  // The window stops drawing its own frame-buffer copy: the renderer presents.
  XboxPresenter p = xbox_FramebufferWindowPresenter();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p(nullptr, nullptr), 1);
}

TEST_F(Device, BufferCountDepthAndInterval) {
  struct Case {
    u32 count, depth_flag, depth_format, interval, frame_rate;
    u32 buffers, depth_pitch, interval_out;
  } cases[] = {
      {5, 0, 0, 1, 30, 3, 0, 1},
      {2, 1, 0x2C, 0x80000002, 30, 3, 1280, 2},   // 16-bit depth
      {1, 1, 0x2A, 3, 30, 2, 2560, 3},
      {1, 0, 0, 4, 30, 2, 0, 4},
      {1, 0, 0, 8, 30, 2, 0, 1},
      {1, 0, 0, 0x80000000, 30, 2, 0, 1},
      {1, 0, 0, 0x80000002, 60, 2, 0, 1},
      {1, 0, 0, 3, 120, 2, 0, 1},
  };
  for (const Case& c : cases) {
    world().frame_rate = c.frame_rate;
    ASSERT_EQ(create(params(640, 480, 6, c.count, c.depth_flag, c.depth_format, c.interval)), 0u);
    const d3d::Device& dev = d3d::Dev();
    EXPECT_EQ(dev.buffer_count, c.buffers) << c.count;
    EXPECT_EQ(dev.buffers[c.buffers - 1] != 0, true);
    EXPECT_EQ(dev.interval, c.interval_out) << std::hex << c.interval << " at " << std::dec << c.frame_rate;
    if (c.depth_flag) {
      ASSERT_NE(dev.depth, 0u);
      const u32 size = ld<u32>(dev.depth + 16);
      EXPECT_EQ((size >> 24) + 1, c.depth_pitch / 64);
      EXPECT_EQ(ld<u32>(d3d::cw::kDepth), dev.depth);
      EXPECT_EQ(ld<u32>(d3d::cw::kDeviceDepth), dev.depth);
      const bool d16 = c.depth_format == 0x2C;
      EXPECT_EQ(ldf(d3d::cw::kZMax), d16 ? 65535.0f : 16777215.0f);
      EXPECT_EQ(state().z_scale, d16 ? 65535.0f : 16777215.0f);
      EXPECT_EQ((ld<u32>(dev.depth + 12) >> 8) & 0xFF, d16 ? 0x30u : 0x2Eu);
    } else {
      EXPECT_EQ(dev.depth, 0u);
    }
  }
}

TEST_F(Device, SecondCallKeepsTheRendererAndShowsNoStartMenu) {
  device();
  const u32 first = d3d::Dev().buffers[1];
  gpu::Backend* renderer = d3d::Renderer();
  state().render_states[140] = 9;
  world().start_menu = true;
  world().window = this;
  device();
  EXPECT_EQ(d3d::Renderer(), renderer);
  EXPECT_EQ(log().count(Op::kInit), 1u);
  EXPECT_NE(d3d::Dev().buffers[1], first);
  EXPECT_EQ(state().render_states[140], 0u);
  EXPECT_EQ(state().render_target.resource, d3d::Dev().buffers[1]);
  EXPECT_TRUE(world().events.empty()) << "no start page";
  EXPECT_EQ(state_init->count(), 2u);
}

TEST_F(Device, RendererInitFailureIsLoggedAndTheRendererKept) {
  log().init_result = false;
  ::testing::internal::CaptureStderr();
  device();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[QRVT] error: d3d: renderer init failed\n"), std::string::npos);
  ASSERT_NE(d3d::Renderer(), nullptr);
  dcall(0x0026C850, 0, {});  // KickOff still reaches it
  EXPECT_EQ(log().count(Op::kFlush), 1u);
}

TEST_F(Device, TooLargeABackBufferFailsWithoutMakingSurfaces) {
  const u32 used = xbox_ContiguousAllocatedBytes();
  for (u32 dims : {0u, 1u}) {
    const u32 w = dims ? 640 : 4097, h = dims ? 4097 : 480;
    ::testing::internal::CaptureStderr();
    const u32 result = create(params(w, h, 6, 1, 1, 0x2A, 1));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_GE(result, 0x80000000u) << "a failure result";
    EXPECT_NE(err.find("[QRVT] error: d3d: CreateDevice"), std::string::npos) << err;
    EXPECT_EQ(d3d::Dev().buffers[0], 0u);
    EXPECT_EQ(d3d::Renderer(), nullptr);
    EXPECT_EQ(state_init->count(), 0u);
    EXPECT_EQ(xbox_ContiguousAllocatedBytes(), used);
  }
  EXPECT_EQ(create(params(4096, 16, 6, 0, 0, 0, 1)), 0u) << "the widest surface fits";
  EXPECT_EQ(ld<u32>(d3d::Dev().buffers[1] + 16), 4095u | 15u << 12 | 255u << 24);
  EXPECT_EQ(create(params(16, 4096, 6, 0, 0, 0, 1)), 0u) << "the tallest surface fits";
  EXPECT_EQ(ld<u32>(d3d::Dev().buffers[1] + 16), 15u | 4095u << 12 | 0u << 24);
}

TEST_F(Device, FailedAllocationsFailTheCallAndKeepNothing) {
  // Leave less contiguous memory than two 640 x 480 surfaces need.
  ASSERT_NE(xbox_ContiguousAlloc(0x83FE0000u - 0x80001000u - 0x180000u, 0x1000), 0u);
  ::testing::internal::CaptureStderr();
  const u32 result = create(params(640, 480, 6, 1, 0, 0, 1));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(result, 0x80000000u);
  EXPECT_NE(err.find("[QRVT] error: d3d: CreateDevice 640x480: out of console memory"), std::string::npos) << err;
  EXPECT_NE(xbox_ContiguousAlloc(0x10000 + 0x12C000, 0x1000), 0u) << "what was taken is given back";
  EXPECT_EQ(d3d::Dev().buffers[0], 0u);
  EXPECT_EQ(ld<u32>(d3d::cw::kTarget), 0u);
  EXPECT_EQ(d3d::Renderer(), nullptr);
}

TEST_F(Device, PresentParametersOutsideGuestMemoryAreRefused) {
  ::testing::internal::CaptureStderr();
  EXPECT_GE(create(0x10), 0x80000000u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("outside guest memory"), std::string::npos) << err;
  EXPECT_EQ(d3d::Renderer(), nullptr);
}

TEST_F(Device, StartPageOnlyWithAWindowAndAWorkingRenderer) {
  struct Case {
    bool setting, window, works, shown;
  } cases[] = {
      {false, true, true, false}, {true, false, true, false}, {true, true, false, false}, {true, true, true, true}};
  for (const Case& c : cases) {
    d3d::ResetForTests();
    world().log = std::make_shared<RecordLog>();
    world().events.clear();
    world().sleeps = 0;
    world().start_menu = c.setting;
    world().window = c.window ? this : nullptr;
    world().menu_presents_left = 3;
    log().init_result = c.works;
    ::testing::internal::CaptureStderr();
    device();
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!c.shown) {
      EXPECT_TRUE(world().events.empty());
      EXPECT_EQ(log().count(Op::kPresent), 0u);
      continue;
    }
    EXPECT_EQ(world().events, (std::vector<std::string>{"open_start_menu"}));
    EXPECT_NE(err.find("[QRVT] d3d: start menu up, the title waits for Start\n"), std::string::npos);
    ASSERT_EQ(log().count(Op::kPresent), 3u);
    EXPECT_EQ(log().of(Op::kPresent)[0]->src.resource, d3d::Dev().buffers[1]);
    EXPECT_EQ(world().sleep_total_ms, 48u);
    EXPECT_EQ(log().ops().back(), Op::kPresent) << "the state is made after the page closes";
  }
}

TEST_F(Device, ReleaseDropsOneInternalReferenceAndDestroysTheDead) {
  struct Case {
    u32 common, after;
    bool destroyed;
  } cases[] = {{0x00080001, 0x00000001, false}, {0x00080000, 0, true}, {0x00100000, 0x00080000, false},
               {0x00050000 | 0x00080000, 0x00050000, true}};
  for (const Case& c : cases) {
    destroy->calls.clear();
    const va r = resource(c.common);
    d3d::Release(r);
    EXPECT_EQ(ld<u32>(r), c.after) << std::hex << c.common;
    ASSERT_EQ(destroy->count(), c.destroyed ? 1u : 0u) << std::hex << c.common;
    if (c.destroyed) {
      EXPECT_EQ(destroy->calls[0].arg(0), r);
    }
  }
  d3d::Release(0);
  EXPECT_EQ(destroy->count(), 1u);
}

TEST_F(Device, ReferencesNeverWrapAndTheFirstRefusalIsReported) {
  const va none = resource(0x00000001), full = resource(0x00780001);
  ::testing::internal::CaptureStderr();
  d3d::Release(none);
  d3d::Release(none);
  d3d::AddRef(full);
  d3d::AddRef(full);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ld<u32>(none), 0x00000001u);
  EXPECT_EQ(ld<u32>(full), 0x00780001u);
  EXPECT_EQ(destroy->count(), 0u);
  EXPECT_EQ(count_lines(err, "released with no internal reference left"), 1);
  EXPECT_EQ(count_lines(err, "already holds 15 internal references"), 1);
}

TEST_F(Device, CallGuestKeepsRegistersAndReportsMissingFunctions) {
  gx::testing::Fake& fk = fake(0x00265000, 8);
  fk.body = [](gx::testing::Fake&, gx::testing::FakeCall&) {
    regs().ebx = regs().esi = regs().edi = 0;
  };
  regs().ebx = 1;
  regs().esi = 2;
  regs().edi = 3;
  const u32 esp = regs().esp;
  d3d::CallGuest(0x00265000, {5, 6});
  ASSERT_EQ(fk.count(), 1u);
  EXPECT_EQ(fk.calls[0].args, (std::vector<u32>{5, 6}));
  EXPECT_EQ(fk.calls[0].ret, 0u) << "a zero return address";
  EXPECT_EQ(regs().esp, esp);
  EXPECT_EQ(regs().ebx, 1u);
  EXPECT_EQ(regs().esi, 2u);
  EXPECT_EQ(regs().edi, 3u);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10; i++) d3d::CallGuest(0x00264C94, {1});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines(err, "[QRVT] d3d: no recompiled function at 00264C94\n"), 8);
  EXPECT_EQ(regs().esp, esp);
}

}  // namespace
}  // namespace d3dtest
