// Fixture of the Direct3D 8 replacement tests: a fresh front end over a fresh console address space,
// a recording renderer, seams that never wait, and calls through dispatch with the pops checked.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "gpu/d3d8.h"
#include "guest/testing.h"
#include "tests/support/recording_backend.h"

namespace d3dtest {

using namespace gx;
using kx::testing::Op;
using kx::testing::RecordedCall;
using kx::testing::RecordingBackend;
using kx::testing::RecordLog;

// The clocks and neighbours the front end sees in these tests.
struct World {
  u32 vblank = 0;
  u32 vblank_per_sleep = 0;  // vertical blanks that pass during each 1 ms sleep
  u64 counter = 0;           // in microseconds
  u64 counter_per_sleep = 1000;
  u64 tick = 100000;
  u32 sleeps = 0;
  u32 sleep_total_ms = 0;
  u32 frame_rate = 30;
  bool start_menu = false;
  u32 frame_limit = 0;
  void* window = nullptr;
  bool menu_open = false;
  int menu_presents_left = 0;  // the start page closes after this many sleeps
  bool sneaking = false;
  std::vector<std::string> events;  // hooks in call order
  double render[3] = {};
  double file_ms = 0, other_ms = 0, worst_ms = 0, top_ms = 0;
  u32 file_calls = 0;
  std::string worst, top;
  std::shared_ptr<RecordLog> log;
};
World& world();

class D3D : public gx::testing::GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  RecordLog& log() { return *world().log; }

  // Calls the function at console address `addr` through dispatch with the arguments on the guest
  // stack (ECX and EDX as given); fails the test when it pops other than `pops` bytes or changes
  // EBX, ESI, EDI or EBP. Returns EAX.
  u32 dcall(va addr, u32 pops, std::initializer_list<u32> args, u32 ecx = 0, u32 edx = 0);

  // A present-parameters block (13 words) and CreateDevice through dispatch.
  va params(u32 width, u32 height, u32 format, u32 count, u32 depth_flag, u32 depth_format, u32 interval,
            u32 refresh = 60);
  u32 create(va pp, va out = 0) { return dcall(0x00264DD0, 24, {0, 1, 0, 0, pp, out}); }
  // A device of 640 x 480, one back buffer, a 24-bit depth surface, interval 1.
  void device() { ASSERT_EQ(create(params(640, 480, 0x06, 1, 1, 0x2A, 1)), 0u); }

  // A resource header: Common, Data, Lock, Format, Size, Parent.
  va resource(u32 common, u32 data = 0, u32 format = 0, u32 size = 0) {
    return words({common, data, 0, format, size, 0});
  }
  // A 640 x 480 linear surface header (format number `fmt`).
  va surface(u32 fmt = 0x07, u32 data = 0x00200000, u32 w = 640, u32 h = 480) {
    u32 pitch = (w * 4 + 63) & ~63u;
    return resource(0x00050001, data, fmt << 8 | 0x00010021, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24);
  }

  gpu::State& state() { return d3d::St(); }
  gx::testing::Fake* destroy = nullptr;
  gx::testing::Fake* state_init = nullptr;
};

}  // namespace d3dtest
