#include "tests/gpu/d3d8_fixture.h"

#include <cstring>

namespace d3dtest {

World& world() {
  static World w;
  return w;
}

namespace {

u32 vblank_count() { return world().vblank; }
u64 counter() { return world().counter; }
u64 frequency() { return 1000000; }
u64 tick_ms() { return world().tick; }
void sleep_ms(u32 ms) {
  World& w = world();
  w.sleeps++;
  w.sleep_total_ms += ms;
  w.vblank += w.vblank_per_sleep;
  w.counter += w.counter_per_sleep * ms;
  w.tick += ms;
  if (w.menu_open && w.menu_presents_left > 0 && --w.menu_presents_left == 0) w.menu_open = false;
}
void* window() { return world().window; }
u32 frame_rate() { return world().frame_rate; }
bool start_menu() { return world().start_menu; }
u32 frame_limit() { return world().frame_limit; }
bool open_start_menu() {
  world().events.push_back("open_start_menu");
  bool was = world().menu_open;
  world().menu_open = true;
  return was;
}
bool start_menu_open() { return world().menu_open; }
void clock_on_swap() { world().events.push_back("clock_on_swap"); }
void turning_tick() { world().events.push_back("turning_tick"); }
bool sneaking() { return world().sneaking; }
void hitch_render_stats(double out[3]) {
  world().events.push_back("hitch_render_stats");
  std::memcpy(out, world().render, sizeof world().render);
}
void kernel_frame_stats(double* file_ms, double* other_ms, u32* file_calls, double* worst_ms, char* worst,
                        size_t worst_size, double* top_ms, char* top, size_t top_size) {
  World& w = world();
  *file_ms = w.file_ms;
  *other_ms = w.other_ms;
  *file_calls = w.file_calls;
  *worst_ms = w.worst_ms;
  *top_ms = w.top_ms;
  snprintf(worst, worst_size, "%s", w.worst.c_str());
  snprintf(top, top_size, "%s", w.top.c_str());
}

std::unique_ptr<gpu::Backend> recording() { return std::make_unique<RecordingBackend>(world().log); }

}  // namespace

void D3D::SetUp() {
  GuestTest::SetUp();
  unsetenv("RECOMP_HLE_D3D");
  unsetenv("RECOMP_CAPTURE_AFTER");
  world() = World{};
  world().log = std::make_shared<RecordLog>();
  d3d::ResetForTests();
  d3d::Seams& s = d3d::Hooks();
  s = d3d::Seams{vblank_count, counter,         frequency,     tick_ms,      sleep_ms,
                 window,       frame_rate,      start_menu,    frame_limit,  open_start_menu,
                 start_menu_open, clock_on_swap, turning_tick, sneaking,     hitch_render_stats,
                 kernel_frame_stats};
  d3d::SetBackendFactory(recording);
  state_init = &fake(d3d::kStateInit, 0);
  destroy = &fake(d3d::kDestroy, 4);
  // Each test calls the replacements themselves; a fake stands in only where it is placed later.
  g_recomp_override_hook = nullptr;
}

void D3D::TearDown() {
  d3d::ResetForTests();
  d3d::ResetSeams();
  d3d::SetBackendFactory(nullptr);
  unsetenv("RECOMP_HLE_D3D");
  GuestTest::TearDown();
}

u32 D3D::dcall(va addr, u32 pops, std::initializer_list<u32> args, u32 ecx, u32 edx) {
  recomp_fn fn = recomp_lookup(addr);
  EXPECT_NE(fn, nullptr) << std::hex << addr << " is not in the dispatch table";
  if (!fn) return 0;
  GuestRegisterFile& g = regs();
  const u32 base = g.esp;
  for (auto it = args.end(); it != args.begin();) push(*--it);
  push(kReturnSentinel);
  const u32 entry = g.esp;
  g.ecx = ecx;
  g.edx = edx;
  g.ebx = 0xB0B0B0B0;
  g.esi = 0x51515151;
  g.edi = 0xD1D1D1D1;
  g.ebp = 0xEBEBEB00;
  fn();
  EXPECT_EQ(g.esp, entry + 4 + pops) << std::hex << addr << ": wrong pops";
  EXPECT_EQ(g.ebx, 0xB0B0B0B0u) << std::hex << addr;
  EXPECT_EQ(g.esi, 0x51515151u) << std::hex << addr;
  EXPECT_EQ(g.edi, 0xD1D1D1D1u) << std::hex << addr;
  EXPECT_EQ(g.ebp, 0xEBEBEB00u) << std::hex << addr;
  g.esp = base;
  return g.eax;
}

va D3D::params(u32 width, u32 height, u32 format, u32 count, u32 depth_flag, u32 depth_format, u32 interval,
               u32 refresh) {
  return words({width, height, format, count, 0, 0, 0, 0, depth_flag, depth_format, 0, refresh, interval});
}

}  // namespace d3dtest
