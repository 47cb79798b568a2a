// The console controller calls through the guest stack: handles, states and packet numbers, stick
// compensation, the instant-step gate, capabilities, rumble, the port poller and the low-level path.
#include <cmath>

#include "input_fixture.h"
#include "tests/kernel/kcall_fixture.h"

extern "C" {
void sub_002BFC0C();
void sub_002C08DD();
void sub_002C08FF();
void sub_002C096C();
void sub_002C09C2();
void sub_002C09CE();
void sub_002C0BA6();
void sub_002C0C19();
void bridge_NtCreateEvent();
void bridge_NtQueryEvent();
void bridge_NtClearEvent();
}

namespace inputtest {
namespace {

using gx::ld;
using gx::st;
using gx::u32;

constexpr u32 kGamepads = 0x2BF9F4;

class XInputTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    settings().deadzone_left = settings().deadzone_right = 0;
    state_ = alloc(24);
  }
  u32 open(u32 port) { return call_std(sub_002C096C, kGamepads, port, 0u, 0u); }
  u32 get(u32 handle) { return call_std(sub_002C0BA6, handle, state_); }
  GuestGamepad pad() {
    GuestGamepad g;
    memcpy(&g, gx::hp(state_ + 4), sizeof g);
    return g;
  }
  u32 packet() { return ld<u32>(state_); }
  void plug(int port, input::XPad p = {}) {
    host_.connected[port] = true;
    host_.pads[port] = p;
  }
  input::XPad stick(int16_t x, int16_t y) {
    input::XPad p;
    p.lx = x;
    p.ly = y;
    return p;
  }
  u32 state_ = 0;
};

TEST_F(XInputTest, HandlesOpenAndClose) {
  EXPECT_EQ(open(0), 0x5ADE0010u);
  EXPECT_EQ(open(3), 0x5ADE0020u);
  EXPECT_EQ(open(4), 0u);
  EXPECT_EQ(call_std(sub_002C096C, kGamepads + 4, 0u, 0u, 0u), 0u);
  call_std(sub_002C09C2, 0x5ADE0010u);
  EXPECT_EQ(open(1), 0x5ADE0010u);  // the lowest free slot again
  call_std(sub_002C09C2, 0x12345678u);  // ignored
  for (u32 i = 2; i < 32; i++) EXPECT_EQ(open(2), 0x5ADE0010u + 16 * i);
  EXPECT_EQ(open(2), 0u);  // all 32 in use
  plug(0);
  for (u32 h : {0u, 0x5ADE0000u, 0x5ADE0011u, 0x5ADE0210u, 0x5ADE000Fu}) {
    st<u32>(state_, 0xAAAAAAAAu);
    EXPECT_EQ(get(h), 6u) << std::hex << h;
    EXPECT_EQ(ld<u32>(state_), 0xAAAAAAAAu);  // nothing written
  }
  call_std(sub_002C09C2, 0x5ADE0200u);
  EXPECT_EQ(get(0x5ADE0200u), 6u);
}

TEST_F(XInputTest, AbsentPadGivesNotConnectedAndWritesNothing) {
  settings().keyboard_mouse = false;
  u32 h = open(0);
  st<u32>(state_, 0x55555555u);
  EXPECT_EQ(get(h), 1167u);
  EXPECT_EQ(packet(), 0x55555555u);
  settings().keyboard_mouse = true;  // keyboard and mouse make port 0 present
  EXPECT_EQ(get(h), 0u);
  EXPECT_EQ(get(open(1)), 1167u);
}

TEST_F(XInputTest, PacketNumberOnlyOnChange) {
  input::XPad p;
  p.buttons = 0x1000;  // A
  p.packet = 77;       // the host's own number is not used
  plug(1, p);
  u32 h = open(1);
  ASSERT_EQ(get(h), 0u);
  EXPECT_EQ(packet(), 1u);
  EXPECT_EQ(pad().analog[0], 255);
  ASSERT_EQ(get(h), 0u);
  EXPECT_EQ(packet(), 1u);
  host_.pads[1].right_trigger = 9;
  get(h);
  EXPECT_EQ(packet(), 2u);
  host_.pads[1].ry = -20000;
  get(h);
  EXPECT_EQ(packet(), 3u);
  host_.pads[1].buttons |= 0x0001;
  get(h);
  EXPECT_EQ(packet(), 4u);
  EXPECT_EQ(pad().buttons, 0x0001);
  u32 other = open(1);  // another handle counts its own
  get(other);
  EXPECT_EQ(packet(), 1u);
}

TEST_F(XInputTest, StickCompensation) {
  plug(1, stick(16384, 0));
  u32 h = open(1);
  get(h);
  EXPECT_EQ(pad().lx, int16_t(std::nearbyint(16384 / 32767.0 / 0.6 * 32767)));  // about 0.83
  host_.pads[1] = stick(29490, 0);  // 0.9 once
  get(h);
  EXPECT_EQ(pad().lx, 32767);
  get(h);
  EXPECT_EQ(pad().lx, 32767);  // 0.9 now reads full in this sector
  host_.pads[1] = stick(0, 16384);  // another sector is fresh
  get(h);
  EXPECT_EQ(pad().ly, int16_t(std::nearbyint(16384 / 32767.0 / 0.6 * 32767)));
  host_.pads[1] = stick(0, 0);
  get(h);
  EXPECT_EQ(pad().lx, 0);
  EXPECT_EQ(pad().ly, 0);
  // The right stick learns on its own table.
  input::XPad r;
  r.rx = 16384;
  host_.pads[1] = r;
  get(h);
  EXPECT_EQ(pad().rx, int16_t(std::nearbyint(16384 / 32767.0 / 0.6 * 32767)));
}

TEST_F(XInputTest, FixedStickRange) {
  struct Case {
    const char* range;
    int16_t in, out;
  } cases[] = {{"0.8", 26214, 32767}, {"0.8", 13107, 16384}, {"0.05", 16384, 27307}, {"1.5", 16384, 27307}};
  for (const Case& c : cases) {
    input::ResetForTests();
    env("RECOMP_STICK_RANGE", c.range);
    plug(1, stick(0, c.in));
    get(open(1));
    EXPECT_EQ(pad().ly, c.out) << c.range << " " << c.in;
  }
}

TEST_F(XInputTest, MovementKeysAreNotCompensated) {
  settings().keyboard_mouse = true;
  app::InputMessage(host_.window, 256, 'W', 0);
  app::InputMessage(host_.window, 0x20E, 0, 0);
  for (int i = 0; i < 2; i++) app::InputMessage(host_.window, 522, uint64_t(0xFF88) << 16, 0);  // "walk"
  get(open(0));
  EXPECT_EQ(pad().ly, 22282);
  EXPECT_EQ(g_stick_raw[1], 22282);
  EXPECT_EQ(g_stick_scaled[1], 22282);
}

TEST_F(XInputTest, StickButtonComboHidden) {
  input::XPad p;
  p.buttons = 0xC0 | 0x10;
  plug(0, p);
  get(open(0));
  EXPECT_EQ(pad().buttons, 0x10);
  EXPECT_EQ(kestr_PadComboHeld(), 1);
  plug(1, p);
  get(open(1));
  EXPECT_EQ(pad().buttons, 0xC0 | 0x10);  // only port 0
  answers().pad_menu_combo = 0;
  get(open(0));
  EXPECT_EQ(pad().buttons, 0xC0 | 0x10);
  EXPECT_EQ(kestr_PadComboHeld(), 0);
  answers().pad_menu_combo = 1;
  host_.pads[0].buttons = 0x40;
  EXPECT_EQ(kestr_PadComboHeld(), 0);
}

TEST_F(XInputTest, OverlayClearsAndQuitPromptSeesTheRecord) {
  input::XPad p;
  p.buttons = 0x1000;
  plug(1, p);
  u32 h = open(1);
  answers().menu_open = true;
  get(h);
  EXPECT_EQ(pad().analog[0], 0);
  answers().menu_open = false;
  answers().quit_body = [](uint32_t, uint32_t rec) { gx::fill(rec, 0, 18); };
  get(h);
  EXPECT_EQ(pad().analog[0], 0);
  ASSERT_EQ(answers().quit_calls.size(), 2u);
  EXPECT_EQ(answers().quit_calls[1].first, 1u);
  EXPECT_EQ(answers().quit_calls[1].second, state_ + 4);
  answers().quit_body = nullptr;
  get(h);
  EXPECT_EQ(pad().analog[0], 255);
}

TEST_F(XInputTest, InstantStepGate) {
  answers().instant_step = 1;
  answers().in_game = 1;
  plug(0, stick(0, 0));
  settings().keyboard_mouse = false;
  u32 h = open(0);
  // Learned reach full everywhere first, so the values pass unstretched.
  host_.pads[0] = stick(0, 32767);
  get(h);
  host_.pads[0] = stick(0, 0);
  get(h);
  struct Case {
    uint32_t tick;
    int16_t y;
    int16_t expect;
  } cases[] = {
      {1000, 0, 0},          {1010, 13107, 0},  // 0.4 from rest: the game sees the stick centred
      {1020, 16384, 0},                         // 0.5, still rising by more than 0.02
      {1030, 16500, 16500},                     // rising by less than 0.02: passes, gating ends
      {1040, 19000, 19000},                     // passes until the stick drops below 0.3
      {1050, 0, 0},          {1060, 13107, 0},  // from rest again
      {1110, 16384, 16384},                     // 50 ms after the gate began: passes
      {1120, 0, 0},          {1130, 24000, 24000},  // 0.73 at once: above 0.675, passes
  };
  for (const Case& c : cases) {
    host_.tick = c.tick;
    host_.pads[0] = stick(0, c.y);
    get(h);
    EXPECT_EQ(pad().ly, c.expect) << c.tick;
    EXPECT_EQ(g_stick_scaled[1], c.expect) << c.tick;
    EXPECT_EQ(g_stick_raw[1], c.y) << c.tick;
  }
  // Outside the game proper nothing is gated.
  answers().in_game = 0;
  host_.tick = 2000;
  host_.pads[0] = stick(0, 0);
  get(h);
  host_.pads[0] = stick(0, 13107);
  get(h);
  EXPECT_EQ(pad().ly, 13107);
}

TEST_F(XInputTest, Capabilities) {
  u32 caps = alloc(26);
  gx::fill(caps, 0xAB, 26);
  settings().keyboard_mouse = false;
  u32 h1 = open(1);
  EXPECT_EQ(call_std(sub_002C09CE, h1, caps), 1167u);
  EXPECT_EQ(ld<uint8_t>(caps), 0xAB);
  EXPECT_EQ(call_std(sub_002C09CE, 0x5ADE0300u, caps), 6u);
  plug(1);
  xbox_InputInit();
  EXPECT_EQ(call_std(sub_002C09CE, h1, caps), 0u);
  const uint8_t expect[26] = {1,    0,    0,    0,    0xFF, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(memcmp(gx::hp(caps), expect, 26), 0);
  settings().keyboard_mouse = true;  // port 0 with keyboard and mouse
  gx::fill(caps, 0, 26);
  EXPECT_EQ(call_std(sub_002C09CE, open(0), caps), 0u);
  EXPECT_EQ(ld<uint8_t>(caps), 1);
}

TEST_F(XInputTest, RumbleSentOnceEventSignalledTwice) {
  u32 out = alloc(4);
  ASSERT_EQ(kx_test::kcall32(bridge_NtCreateEvent, out, 0u, 0u, 0u), 0u);
  u32 event = ld<u32>(out);
  u32 fb = alloc(72);
  st<u32>(fb, 0xFFFFFFFFu);
  st<u32>(fb + 4, event);
  st<uint16_t>(fb + 66, 0x8000);
  st<uint16_t>(fb + 68, 0x4000);
  settings().vibration_strength = 50;
  plug(2);
  u32 h = open(2);
  u32 info = alloc(8);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(call_std(sub_002C0C19, h, fb), 997u);
    EXPECT_EQ(ld<u32>(fb), 0u);
    ASSERT_EQ(kx_test::kcall32(bridge_NtQueryEvent, event, info), 0u);
    EXPECT_EQ(ld<u32>(info + 4), 1u) << i;
    kx_test::kcall32(bridge_NtClearEvent, event, 0u);
    st<u32>(fb, 0xFFFFFFFFu);
  }
  ASSERT_EQ(host_.rumbles.size(), 1u);
  EXPECT_EQ(host_.rumbles[0].pad, 2u);
  EXPECT_EQ(host_.rumbles[0].left, 0x4000);
  EXPECT_EQ(host_.rumbles[0].right, 0x2000);
  st<uint16_t>(fb + 66, 0);
  call_std(sub_002C0C19, h, fb);
  ASSERT_EQ(host_.rumbles.size(), 2u);
  EXPECT_EQ(call_std(sub_002C0C19, 0u, 0u), 997u);  // no record, no handle: still 997
  call_std(sub_002C0C19, 0x12345670u, fb);           // an unknown handle drives port 0
  EXPECT_EQ(host_.rumbles.back().pad, 0u);
}

TEST_F(XInputTest, InitClearsMasksAndPollerReportsPorts) {
  u32 type_rec = alloc(12);
  gx::fill(type_rec, 0x11, 12);
  u32 cls = alloc(8);
  st<u32>(cls + 4, type_rec);
  st<u32>(0x2BF924, cls);
  st<u32>(0x2BF928, 0);
  for (u32 a : {0x2BF9F4u, 0x2BF9F8u, 0x2BF9FCu}) st<u32>(a, 7);
  call_std(sub_002BFC0C, 0u, 0u);
  for (u32 a : {0x2BF9F4u, 0x2BF9F8u, 0x2BF9FCu, type_rec, type_rec + 4, type_rec + 8}) EXPECT_EQ(ld<u32>(a), 0u);

  settings().keyboard_mouse = false;
  plug(2);
  plug(0);
  testing::internal::CaptureStderr();
  input::PollPortsOnce();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INPUT] controller ports now 5 (was 0)\n");
  u32 ins = alloc(4), rem = alloc(4);
  EXPECT_EQ(call_std(sub_002C08FF, kGamepads, ins, rem), 1u);
  EXPECT_EQ(ld<u32>(ins), 5u);
  EXPECT_EQ(ld<u32>(rem), 0u);
  EXPECT_EQ(call_std(sub_002C08FF, kGamepads, ins, rem), 0u);
  host_.connected[2] = false;
  settings().keyboard_mouse = true;
  host_.connected[0] = false;  // keyboard and mouse keep port 0
  input::PollPortsOnce();
  EXPECT_EQ(call_std(sub_002C08DD, kGamepads), 1u);
  EXPECT_EQ(call_std(sub_002C08FF, kGamepads, ins, rem), 0u);  // XGetDevices consumed the change
  plug(3);
  input::PollPortsOnce();
  input::PollPortsOnce();  // no change: nothing more
  EXPECT_EQ(call_std(sub_002C08FF, kGamepads, ins, rem), 1u);
  EXPECT_EQ(ld<u32>(ins), 8u);
}

TEST_F(XInputTest, ScriptOnlyPadAnswers) {
  env("RECOMP_PAD_SCRIPT", "0:p3-start:100000");
  settings().keyboard_mouse = false;
  u32 h = open(2);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(get(h), 0u);
  EXPECT_EQ(pad().buttons, 0x10);
  EXPECT_EQ(get(open(1)), 0u);  // a script makes every port answer, on a zeroed record
  EXPECT_EQ(pad().buttons, 0);
}

TEST_F(XInputTest, TraceLinesOnChange) {
  env("RECOMP_PAD_TRACE", "1");
  plug(1);
  u32 h = open(1);
  testing::internal::CaptureStderr();
  get(h);
  get(h);
  host_.pads[1].buttons = 0x1000;
  get(h);
  call_std(sub_002C09C2, h);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[PADTRACE] XInputGetState(5ADE0010) = 0 pkt=0 buttons=0000 ABXY=00000000\n"
            "[PADTRACE] XInputGetState(5ADE0010) = 0 pkt=1 buttons=0000 ABXY=000000FF\n"
            "[PADTRACE] XInputClose(5ADE0010)\n");
}

TEST_F(XInputTest, RumbleAndStickTraces) {
  env("RECOMP_RUMBLE_TRACE", "1");
  env("RECOMP_PAD_TRACE", "2");
  host_.tick = 12345;
  host_.counter = 2500000;  // 2.5 s at a 1 MHz counter
  plug(1, stick(-100, 200));
  u32 h = open(1);
  u32 fb = alloc(72);
  st<uint16_t>(fb + 66, 0x1234);
  st<uint16_t>(fb + 68, 0x00FF);
  host_.rumble_result = 1167;
  testing::internal::CaptureStderr();
  call_std(sub_002C0C19, h, fb);
  get(h);
  host_.tick += 5000;
  get(h);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[PADTRACE] XInputSetState(5ADE0010) rumble 1234 00FF\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[RUMBLE]     12.345 s from 0BADC0DE left 1234 right 00FF host 1167\n"), std::string::npos) << log;
  int16_t lx = int16_t(std::nearbyint(-100 / 32767.0 / 0.6 * 32767)), ly = int16_t(std::nearbyint(200 / 32767.0 / 0.6 * 32767));
  char stick_line[64];
  snprintf(stick_line, sizeof stick_line, "[STICK] 2500.0 %d %d pkt=1\n", lx, ly);
  EXPECT_NE(log.find(stick_line), std::string::npos) << log;
  EXPECT_NE(log.find("[PADTRACE] 2 XInputGetState calls in 5000 ms; handle 5ADE0010\n"), std::string::npos) << log;
}

TEST_F(XInputTest, LowLevelPathRunsTheConsoleLibrary) {
  env("RECOMP_HLE_XINPUT", "0");
  gx::testing::Fake& gs = fake(0x002C0BA6, 8);
  gs.result = 1167;
  gx::testing::Fake& op = fake(0x002C096C, 16);
  op.result = 0x00345678;
  gx::testing::Fake& init = fake(0x002BFC0C, 8);
  gx::testing::Fake& close = fake(0x002C09C2, 4);
  gx::testing::Fake& caps = fake(0x002C09CE, 8);
  caps.result = 6;
  // The fakes stand only for the console library's code the replacements hand over to, not for the
  // replacements themselves.
  g_recomp_override_hook = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(call_std(sub_002C096C, kGamepads, 0u, 0u, 0u), 0x00345678u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INPUT] XInput through the emulated USB\n");
  EXPECT_EQ(call_std(sub_002C0BA6, 0x00345678u, state_), 1167u);
  call_std(sub_002BFC0C, 0u, 0u);
  EXPECT_EQ(gs.count(), 1u);
  EXPECT_EQ(gs.calls[0].arg(0), 0x00345678u);
  EXPECT_EQ(init.count(), 1u);
  EXPECT_EQ(call_std(sub_002C09CE, 0x00345678u, state_), 6u);
  call_std(sub_002C09C2, 0x00345678u);
  EXPECT_EQ(caps.count(), 1u);
  EXPECT_EQ(close.count(), 1u);
  EXPECT_EQ(close.calls[0].arg(0), 0x00345678u);
  // XInputSetState stays the host's and drives port 0.
  u32 fb = alloc(72);
  st<uint16_t>(fb + 66, 0x100);
  EXPECT_EQ(call_std(sub_002C0C19, 0x00345678u, fb), 997u);
  ASSERT_EQ(host_.rumbles.size(), 1u);
  EXPECT_EQ(host_.rumbles[0].pad, 0u);
}

}  // namespace
}  // namespace inputtest
