// Set-up for the controller tests: the image's pad vtables and constants placed by the test, the pad
// layer's per-port records driven by the test, and fakes for the pad layer, the controller library,
// the heaps, the start-up settings and the game clock.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/objects/pads.h"
#include "tests/game/core/core_fixture.h"

GX_DECL(002107B0);
GX_DECL(00210710);
GX_DECL(00210860);
GX_DECL(00210930);

namespace pads_test {

using namespace gx;
using namespace gx::testing;
using namespace game::objects;

class PadTest : public game_test::CoreTest {
 protected:
  static constexpr va kHeap = 0x00700000;   // the heap the getters name
  static constexpr va kClock = 0x00700100;  // the game clock: time at +4, step at +8
  // Test floats of the image.
  static constexpr float kOne = 1.0f, kRest = 0.5f, kQuantise = 100.0f, kDequantise = 0.01f;

  void SetUp() override {
    CoreTest::SetUp();
    r().fp_control_word = 0x007F;  // single precision, as the game's start-up sets it
    place_floats(0x2C87D4, {kOne});
    place_floats(0x2C87F8, {kRest});
    place_floats(0x2C8738, {0.0f});
    place_floats(0x2C87A0, {4294967296.0f});
    place_floats(0x2CBD70, {-1.0f});
    place_floats(0x2EA368, {200.0f});  // output value to motor speed
    place_floats(0x2EA36C, {0.005f});  // motor speed to output value
    place_floats(0x2CA1D8, {kQuantise});
    place_floats(0x2CA7F4, {kDequantise});
    place_str(0x2EA350, "rb");
    place_str(0x2EA354, "wb");
    place_str(0x2EA248, "padrec");  // 8 bytes before the manager vtable
    place_str(0x2EA23C, "padplay");
    place_str(0x2EA22C, "T:\\pad.rec");
    st<u8>(0x30CF68, 1);  // rumble on
    vtables();
    controls();
    heap_fakes();
    pad_layer();
    // The game clock.
    place_u32s(kClock, {0, 0, 0, 0, 0});
    fake(0x001A7540, 0, 0).result = kClock;
    fake(0x001A8C30, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
    // Start-up settings.
    fake(0x001A71D0, 0, 3).body = [this](Fake&, FakeCall& c) {
      auto it = settings.find(ldstr(c.arg(0)));
      regs().eax = 0;
      if (it == settings.end()) return;
      ststr(c.arg(1), it->second);
      regs().eax = 1;
    };
  }

  // ---- the image's vtables -------------------------------------------------------------------------
  void vtables() {
    place_u32s(0x2EA250, {0x210780});
    place_u32s(0x2EA26C, {0x210810, 0x210820, 0x210840});
    place_u32s(0x2EA284, {0, 0x2108B0, 0x2108E0, 0, 0x210900, 0x210920});
    place_u32s(0x2EA32C, {0x2111B0, 0x2110A0, 0x211100, 0x2110F0, 0x211090});
    place_u32s(0x2EA358, {0x211300, 0x211320, 0x211360});
    place_u32s(0x2EA370, {0x2113A0, 0x2113C0, 0x2114B0, 0x2114E0, 0x211500, 0x211570});
    place_u32s(0x2EA318, {0x211010, 0x2109C0, 0, 0x210DB0, 0x210E40});
    place_u32s(0x2EA30C, {0x210DC0, 0x210E00});
    place_u32s(0x2EA2F4, {0x210C00, 0x210EF0, 0x210F10, 0x210F30, 0x210C50, 0x210C70});
    place_u32s(0x2EA2E0, {0x210D60, 0x2109C0, 0, 0x210DB0, 0x2109D0});
    place_u32s(0x2EA2D4, {0x210B70, 0x210BB0});
    place_u32s(0x2EA2BC, {0x210C00, 0x210C10, 0x210F10, 0x210F30, 0x210C50, 0x210C70});
    place_u32s(0x2EA340, {0x2111E0, 0x211210, 0, 0x211250});
  }
  // Control table: ids 0-3 stick axes 0-3, 4-11 analog buttons 0-7, 12-19 digital buttons with
  // masks 1 << (id - 12), 20 no control. Remap table: id -> 19 - id.
  void controls() {
    for (u32 id = 0; id < 21; id++) {
      u32 kind = id < 4 ? 0 : id < 12 ? 1 : id < 20 ? 2 : 7;
      u32 p = id < 4 ? id : id < 12 ? id - 4 : id < 20 ? 1u << (id - 12) : 0;
      st<u32>(kControlTable + 8 * id, kind);
      st<u16>(kControlTable + 8 * id + 4, p);
      st<u32>(kRemapTable + 4 * id, 19 - id);
    }
  }

  // ---- heaps: a bump allocator; `fail_allocs` refuses the next allocations of those sizes -------------
  std::vector<u32> fail_sizes;
  std::vector<va> freed;
  void heap_fakes() {
    for (va getter : {0x001A6CB0u, 0x00215F60u}) {
      fake(getter, 0, 2).body = [](Fake&, FakeCall& c) {
        st<u32>(c.arg(0), kHeap);
        st<u32>(c.arg(0) + 4, c.arg(1));
        regs().eax = c.arg(0);
      };
    }
    fake(0x0001A4F0, 0, 2).body = [this](Fake&, FakeCall& c) {
      for (auto it = fail_sizes.begin(); it != fail_sizes.end(); ++it) {
        if (*it == c.arg(0)) {
          fail_sizes.erase(it);
          regs().eax = 0;
          return;
        }
      }
      regs().eax = alloc(c.arg(0) ? c.arg(0) : 1);
      fill(regs().eax, 0xCD, c.arg(0));  // fresh blocks hold garbage
    };
    fake(0x0001A530, 0, 1).body = [this](Fake&, FakeCall& c) {
      for (auto it = fail_sizes.begin(); it != fail_sizes.end(); ++it) {
        if (*it == c.arg(0)) {
          fail_sizes.erase(it);
          regs().eax = 0;
          return;
        }
      }
      regs().eax = alloc(c.arg(0) ? c.arg(0) : 1);
      fill(regs().eax, 0xCD, c.arg(0));
    };
    fake(0x0001A510, 0, 1).body = [this](Fake&, FakeCall& c) {
      if (c.arg(0)) freed.push_back(c.arg(0));
    };
  }

  // ---- the pad layer: ports the test opens, polls that run `on_poll` -----------------------------------
  bool open[4] = {false, false, false, false};
  std::function<void()> on_poll;
  std::map<std::string, std::string> settings;
  void pad_layer() {
    fake(0x00229F70, 0, 1).body = [this](Fake&, FakeCall& c) {
      u32 p = c.arg(0) & 0xFF;
      regs().eax = p < 4 && open[p] ? 1 : 0;
    };
    fake(0x00229F90, 0, 0).body = [this](Fake&, FakeCall&) {
      if (on_poll) on_poll();
    };
    fake(0x0022A1C0, 0, 0);
    fake(0x0022A250, 0, 0);
    fake(0x00147B60, 0, 1);
    fake(0x002C08D8, 8);
    fake(0x002C0C19, 8);
  }
  static va port(u32 p) { return port_record(p); }
  // The stick-axis jump table placed here: each entry leads to a body that answers the axis as the
  // port record holds it.
  void stick_table() {
    place_u32s(0x21149C, {0x00780000, 0x00780010, 0x00780020, 0x00780030});
    for (u32 axis = 0; axis < 4; axis++) {
      fake(0x00780000 + 16 * axis, 4).body = [axis](Fake&, FakeCall& c) {
        x87::push(ldf(port_record(ld<u8>(c.ecx + 4)) + 4 * axis));
      };
    }
  }
  // Sets a port's stick axes, digital buttons and analog buttons.
  void set_sticks(u32 p, float a, float b, float c, float d) { place_floats(port(p), {a, b, c, d}); }
  void set_buttons(u32 p, u16 bits) { st<u16>(port(p) + kPrButtons, bits); }
  void set_analog(u32 p, u32 n, u8 v) { st<u8>(port(p) + kPrAnalog + n, v); }

  // ---- calls -------------------------------------------------------------------------------------------
  va manager() { return call_cdecl(sub_002107B0); }
  void update() { call_this(sub_00210710, kPadManager); }
  va pad(u32 p) { return call_this(sub_00210860, kPadManager, p); }
  // A virtual call through `slot` (byte offset) of `obj`, checked for pops and x87 depth.
  template <class... A>
  u32 vcall(va obj, u32 slot, int fp_delta, A... a) {
    return checked(dispatch_target(obj, slot), true, obj, detail::total_bytes<A...>(), fp_delta, a...);
  }
  template <class... A>
  double vcall_f(va obj, u32 slot, A... a) {
    vcall(obj, slot, 1, a...);
    return x87::pop();
  }
  static fn_t dispatch_target(va obj, u32 slot) {
    va target = ld<u32>(ld<u32>(obj) + slot);
    fn_t fn = recomp_lookup_binary(target);
    EXPECT_NE(fn, nullptr) << std::hex << "no function at 0x" << target;
    return fn;
  }
  // A pad device's control value through its slot 1.
  double control(va pad, u32 id) { return vcall_f(pad, kPadValue, id); }
};

}  // namespace pads_test
