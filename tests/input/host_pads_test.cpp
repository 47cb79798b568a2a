// Host pads read as console gamepads, and the RECOMP_KEYBOARD keys as pad 0.
#include "input_fixture.h"

namespace inputtest {
namespace {

class HostPadsTest : public InputTest {};

TEST_F(HostPadsTest, ConvertsXInputState) {
  input::XPad p;
  p.packet = 42;
  p.buttons = 0x1000 | 0x8000 | 0x0200 | 0x0100 | 0x0001 | 0x0080 | 0x0400;  // A Y RB LB up RS and a high bit
  p.left_trigger = 17;
  p.right_trigger = 200;
  p.lx = -5;
  p.ly = 6;
  p.rx = -32768;
  p.ry = 32767;
  host_.connected[1] = true;
  host_.pads[1] = p;
  HostPadState s;
  memset(&s, 0xCC, sizeof s);
  ASSERT_EQ(xbox_InputGetState(1, &s), 0u);
  EXPECT_EQ(s.packet, 42u);
  EXPECT_EQ(s.pad.buttons, 0x0081);
  const uint8_t analog[8] = {255, 0, 0, 255, 255, 255, 17, 200};
  EXPECT_EQ(memcmp(s.pad.analog, analog, 8), 0);
  EXPECT_EQ(s.pad.lx, -5);
  EXPECT_EQ(s.pad.ly, 6);
  EXPECT_EQ(s.pad.rx, -32768);
  EXPECT_EQ(s.pad.ry, 32767);
  EXPECT_EQ(s.zero, 0);
  EXPECT_EQ(xbox_InputIsConnected(1), 1);
}

TEST_F(HostPadsTest, UnpluggedPadAndBadArguments) {
  host_.connected[2] = true;
  HostPadState s{};
  ASSERT_EQ(xbox_InputGetState(2, &s), 0u);
  host_.connected[2] = false;
  s.packet = 99;
  EXPECT_EQ(xbox_InputGetState(2, &s), 1167u);
  EXPECT_EQ(s.packet, 99u);  // left as it was
  EXPECT_EQ(xbox_InputIsConnected(2), 0);
  host_.connected[2] = true;
  xbox_InputGetState(2, &s);
  EXPECT_EQ(xbox_InputIsConnected(2), 1);
  int reads = host_.pad_reads;
  EXPECT_EQ(xbox_InputGetState(4, &s), 1167u);
  EXPECT_EQ(xbox_InputGetState(0, nullptr), 1167u);
  EXPECT_EQ(host_.pad_reads, reads);  // XInput never asked
  EXPECT_EQ(xbox_InputIsConnected(4), 0);
  uint16_t motors[2] = {1, 2};
  EXPECT_EQ(xbox_InputSetState(4, motors), 1167u);
  EXPECT_EQ(xbox_InputSetState(0, nullptr), 1167u);
  host_.rumble_result = 5;
  EXPECT_EQ(xbox_InputSetState(3, motors), 5u);
  ASSERT_EQ(host_.rumbles.size(), 1u);
  EXPECT_EQ(host_.rumbles[0].left, 1);
  EXPECT_EQ(host_.rumbles[0].right, 2);
}

TEST_F(HostPadsTest, InitAndCapabilities) {
  host_.connected[3] = true;
  xbox_InputInit();
  EXPECT_EQ(xbox_InputIsConnected(3), 1);
  EXPECT_EQ(xbox_InputIsConnected(0), 0);
  uint8_t caps[26];
  memset(caps, 0xEE, sizeof caps);
  EXPECT_EQ(xbox_InputGetCapabilities(3, 0, caps), 0u);
  const uint8_t expect[26] = {1, 1, 4, 0};
  EXPECT_EQ(memcmp(caps, expect, 26), 0);
  EXPECT_EQ(xbox_InputGetCapabilities(0, 0, caps), 1167u);
  EXPECT_EQ(xbox_InputGetCapabilities(9, 0, caps), 1167u);
  EXPECT_EQ(xbox_InputGetCapabilities(3, 0, nullptr), 1167u);
}

TEST_F(HostPadsTest, KeyboardAsPadZero) {
  env("RECOMP_KEYBOARD", "1");
  HostPadState s{};
  ASSERT_EQ(xbox_InputGetState(0, &s), 0u);
  EXPECT_EQ(s.packet, 1u);
  EXPECT_EQ(xbox_InputGetState(1, &s), 1167u);
  struct Case {
    int vk;
    uint16_t buttons;
    int analog;  // index set to 255, -1 none
    int16_t lx, ly, rx, ry;
  } cases[] = {
      {0x26, 0x01, -1, 0, 0, 0, 0},      {0x28, 0x02, -1, 0, 0, 0, 0},     {0x25, 0x04, -1, 0, 0, 0, 0},
      {0x27, 0x08, -1, 0, 0, 0, 0},      {0x0D, 0x10, -1, 0, 0, 0, 0},     {0x08, 0x20, -1, 0, 0, 0, 0},
      {0x10, 0x40, -1, 0, 0, 0, 0},      {0x11, 0x80, -1, 0, 0, 0, 0},     {'Z', 0, 0, 0, 0, 0, 0},
      {'X', 0, 1, 0, 0, 0, 0},           {'A', 0, 2, 0, 0, 0, 0},          {'S', 0, 3, 0, 0, 0, 0},
      {'E', 0, 4, 0, 0, 0, 0},           {'Q', 0, 5, 0, 0, 0, 0},          {'1', 0, 6, 0, 0, 0, 0},
      {'3', 0, 7, 0, 0, 0, 0},           {0x64, 0, -1, -32767, 0, 0, 0},   {0x66, 0, -1, 32767, 0, 0, 0},
      {0x62, 0, -1, 0, -32767, 0, 0},    {0x68, 0, -1, 0, 32767, 0, 0},    {'J', 0, -1, 0, 0, -32767, 0},
      {'L', 0, -1, 0, 0, 32767, 0},      {'K', 0, -1, 0, 0, 0, -32767},    {'I', 0, -1, 0, 0, 0, 32767},
  };
  uint32_t packet = 1;
  for (const Case& c : cases) {
    host_.keys[c.vk] = true;
    ASSERT_EQ(xbox_InputGetState(0, &s), 0u);
    host_.keys[c.vk] = false;
    EXPECT_EQ(s.packet, ++packet);
    EXPECT_EQ(s.pad.buttons, c.buttons) << c.vk;
    for (int i = 0; i < 8; i++) EXPECT_EQ(s.pad.analog[i], i == c.analog ? 255 : 0) << c.vk << " " << i;
    EXPECT_EQ(s.pad.lx, c.lx) << c.vk;
    EXPECT_EQ(s.pad.ly, c.ly) << c.vk;
    EXPECT_EQ(s.pad.rx, c.rx) << c.vk;
    EXPECT_EQ(s.pad.ry, c.ry) << c.vk;
  }
  host_.keys['J'] = host_.keys['L'] = true;  // both keys of a pair
  xbox_InputGetState(0, &s);
  EXPECT_EQ(s.pad.rx, 0);
}

TEST_F(HostPadsTest, KeyboardMergedWithARealPad) {
  env("RECOMP_KEYBOARD", "1");
  input::XPad p;
  p.packet = 500;
  p.buttons = 0x0001;
  p.left_trigger = 100;
  p.lx = 12000;
  p.ry = -300;
  host_.connected[0] = true;
  host_.pads[0] = p;
  host_.keys['Z'] = true;     // A from the keyboard while the pad's A is up
  host_.keys['1'] = true;     // left trigger: the larger wins
  host_.keys[0x0D] = true;    // start
  host_.keys['I'] = true;     // right Y replaced
  HostPadState s{};
  ASSERT_EQ(xbox_InputGetState(0, &s), 0u);
  EXPECT_EQ(s.pad.buttons, 0x11);
  EXPECT_EQ(s.pad.analog[0], 255);
  EXPECT_EQ(s.pad.analog[6], 255);
  EXPECT_EQ(s.pad.lx, 12000);  // survives while the axis keys are up
  EXPECT_EQ(s.pad.ry, 32767);
  EXPECT_EQ(s.packet, 1u);  // the keyboard's counter
  xbox_InputGetState(0, &s);
  EXPECT_EQ(s.packet, 2u);
  env("RECOMP_KEYBOARD", "0");  // read once: stays on
  xbox_InputGetState(0, &s);
  EXPECT_EQ(s.packet, 3u);
}

}  // namespace
}  // namespace inputtest
