// Pad scripts, live lines, synthesised presses and the emulated USB gamepad's control requests.
#include "input_fixture.h"

namespace inputtest {
namespace {

class PadScriptTest : public InputTest {
 protected:
  // The report of pad `pad` at script time `t` (the first call starts the clock at t = 0).
  PadReport at(uint32_t t, int pad = 0) {
    host_.tick = 10000 + t;
    PadReport r{};
    input::pad_script_apply(pad, &r);
    return r;
  }
  std::string run_script(const char* text) {
    env("RECOMP_PAD_SCRIPT", text);
    testing::internal::CaptureStderr();
    at(0);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(PadScriptTest, TimedPress) {
  run_script("500:a");
  EXPECT_EQ(at(499).analog[0], 0);
  EXPECT_EQ(at(500).analog[0], 255);
  EXPECT_EQ(at(649).analog[0], 255);
  EXPECT_EQ(at(650).analog[0], 0);
  EXPECT_EQ(at(500, 1).analog[0], 0);  // pad 0 only
}

TEST_F(PadScriptTest, PadPrefixStickAndDuration) {
  run_script("1000:p2-start+lup:2000");
  PadReport r = at(1500, 1);
  EXPECT_EQ(r.buttons, 0x10);
  EXPECT_EQ(r.ly, 32767);
  EXPECT_EQ(at(2999, 1).buttons, 0x10);
  EXPECT_EQ(at(3000, 1).buttons, 0);
  EXPECT_EQ(at(1500, 0).buttons, 0);
}

TEST_F(PadScriptTest, NamesAndTheirBits) {
  run_script("0:A+X,0:UP+rthumb+black+white+lt+rt:50 0:lleft+lright+rup+rdown:50\t0:ldown+lup+rleft+rright+b+y");
  PadReport r = at(10);
  EXPECT_EQ(r.buttons, 0x81);
  const uint8_t analog[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(memcmp(r.analog, analog, 8), 0);
  EXPECT_EQ(r.lx, 32767);   // lright wins
  EXPECT_EQ(r.ly, -32767);  // ldown wins
  EXPECT_EQ(r.rx, 32767);   // rright wins
  EXPECT_EQ(r.ry, -32767);  // rdown wins
}

TEST_F(PadScriptTest, UnknownNameAndMissingStart) {
  std::string log = run_script("100:jump+b 200:x letters:a 300:y");
  EXPECT_NE(log.find("  PAD: unknown button \"jump\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  PAD: script entry without <ms>: at \"letters:a 300:y\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  PAD: script of 2 step(s)\n"), std::string::npos) << log;
  EXPECT_EQ(at(150).analog[1], 255);  // the entry keeps its other names
  EXPECT_EQ(at(300).analog[3], 0);    // nothing after the bad entry

  input::ResetForTests();
  log = run_script("100:jump");
  EXPECT_NE(log.find("script of 1 step(s)"), std::string::npos);  // an empty step all the same
  input::ResetForTests();
  log = run_script("abc:a");
  EXPECT_NE(log.find("  PAD: script entry without <ms>: at \"abc:a\"\n"), std::string::npos);
  EXPECT_NE(log.find("script of 0 step(s)"), std::string::npos);
}

TEST_F(PadScriptTest, NumberForms) {
  run_script("0x10:a:0x10 010:b:010");
  EXPECT_EQ(at(15).analog[0], 0);    // 0x10 = 16
  EXPECT_EQ(at(16).analog[0], 255);  // ... lasting 16 ms
  EXPECT_EQ(at(31).analog[0], 255);
  EXPECT_EQ(at(32).analog[0], 0);
  EXPECT_EQ(at(8).analog[1], 255);  // octal 010 = 8, for 8 ms
  EXPECT_EQ(at(16).analog[1], 0);
}

TEST_F(PadScriptTest, ScriptFileAndTableLimit) {
  fs::path f = dir() / "script.txt";
  std::string text;
  for (int i = 0; i < 300; i++) text += std::to_string(i * 1000) + ":a\n";
  write_file(f, text);
  std::string log = run_script(("@" + f.string()).c_str());
  EXPECT_NE(log.find("script of 256 step(s)"), std::string::npos) << log;
  input::ResetForTests();
  log = run_script(("@" + (dir() / "none.txt").string()).c_str());
  EXPECT_NE(log.find("  PAD: cannot open script "), std::string::npos);
}

TEST_F(PadScriptTest, LiveLinesPlayOneAfterAnother) {
  fs::path f = dir() / "live.txt";
  write_file(f, "");
  env("RECOMP_PAD_LIVE", f.string().c_str());
  at(0);
  write_file(f, "a\nb\r\np2-x:400\n");
  testing::internal::CaptureStderr();
  at(100);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("  PAD: live \"a\" at t=100 ms\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  PAD: live \"b\" at t=450 ms\n"), std::string::npos) << log;  // 150 + 200 later
  EXPECT_NE(log.find("  PAD: live \"p2-x:400\" at t=100 ms\n"), std::string::npos) << log;
  EXPECT_EQ(at(249).analog[0], 255);
  EXPECT_EQ(at(250).analog[0], 0);
  EXPECT_EQ(at(449).analog[1], 0);
  EXPECT_EQ(at(450).analog[1], 255);
  EXPECT_EQ(at(499, 1).analog[2], 255);
  EXPECT_EQ(at(500, 1).analog[2], 0);
  // A line without its end waits for it; polls come at most every 50 ms.
  std::ofstream(f, std::ios::app) << "y";
  at(2000);
  std::ofstream(f, std::ios::app) << "\n";
  at(2020);
  EXPECT_EQ(at(2030).analog[3], 0);  // not yet polled again
  EXPECT_EQ(at(2050).analog[3], 255);
}

TEST_F(PadScriptTest, GamepadRecordAndScriptPresence) {
  GuestGamepad gp{};
  EXPECT_EQ(xbox_PadScriptGamepad(0, &gp), 0);
  input::ResetForTests();
  env("RECOMP_PAD_SCRIPT", "0:lthumb+rt+rleft:1000");
  gp.buttons = 0x0101;
  gp.analog[0] = 7;
  gp.ly = 99;
  EXPECT_EQ(xbox_PadScriptGamepad(0, &gp), 1);
  EXPECT_EQ(gp.buttons, 0x0141);
  EXPECT_EQ(gp.analog[0], 7);
  EXPECT_EQ(gp.analog[7], 255);
  EXPECT_EQ(gp.rx, -32767);
  EXPECT_EQ(gp.ly, 99);
}

TEST_F(PadScriptTest, SynthesisedPresses) {
  struct Case {
    const char* value;
    uint32_t hold, period;
    const char* line;
  } cases[] = {
      {"0x10", 250, 2000, "  PAD: synthesising button mask 0x10 for 250 ms every 2000 ms\n"},
      {"0x10,100", 25, 100, "  PAD: synthesising button mask 0x10 for 25 ms every 100 ms\n"},
      {"0x110,0,0", 500, 2000, "  PAD: synthesising button mask 0x10 for 500 ms every 2000 ms\n"},
      {"16,300,300", 75, 300, "  PAD: synthesising button mask 0x10 for 75 ms every 300 ms\n"},
      {"16,1000,010", 8, 1000, "  PAD: synthesising button mask 0x10 for 8 ms every 1000 ms\n"},
  };
  for (const Case& c : cases) {
    input::ResetForTests();
    env("RECOMP_PAD_PRESS", c.value);
    host_.tick = 7000;
    uint8_t rep[20];
    testing::internal::CaptureStderr();
    ASSERT_EQ(usb_gamepad_report(0, rep, 20), 20);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(rep[2], 0x10) << c.value;
    host_.tick = 7000 + c.hold - 1;
    usb_gamepad_report(0, rep, 20);
    EXPECT_EQ(rep[2], 0x10) << c.value;
    host_.tick = 7000 + c.hold;
    usb_gamepad_report(0, rep, 20);
    EXPECT_EQ(rep[2], 0) << c.value;
    host_.tick = 7000 + c.period;
    usb_gamepad_report(0, rep, 20);
    EXPECT_EQ(rep[2], 0x10) << c.value;
    usb_gamepad_report(1, rep, 20);
    EXPECT_EQ(rep[2], 0) << "pad 0 only";
  }
  input::ResetForTests();
  env("RECOMP_PAD_PRESS", "0");
  testing::internal::CaptureStderr();
  uint8_t rep[20];
  usb_gamepad_report(0, rep, 20);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PadScriptTest, InputReportFromTheHostPad) {
  input::XPad p;
  p.buttons = 0x0010 | 0x2000;
  p.left_trigger = 5;
  p.lx = -1000;
  p.ry = 2000;
  host_.connected[1] = true;
  host_.pads[1] = p;
  uint8_t rep[32];
  memset(rep, 0xEE, sizeof rep);
  EXPECT_EQ(usb_gamepad_report(1, rep, 19), 0);
  EXPECT_EQ(rep[0], 0xEE);
  ASSERT_EQ(usb_gamepad_report(1, rep, 32), 20);
  const uint8_t expect[20] = {0, 20, 0x10, 0, 0, 255, 0, 0, 0, 0, 5, 0, 0x18, 0xFC, 0, 0, 0, 0, 0xD0, 0x07};
  EXPECT_EQ(memcmp(rep, expect, 20), 0);
  EXPECT_EQ(rep[20], 0xEE);
  ASSERT_EQ(usb_gamepad_report(2, rep, 20), 20);  // no pad: all zero but the length
  const uint8_t empty[20] = {0, 20};
  EXPECT_EQ(memcmp(rep, empty, 20), 0);
}

// ---- control requests ---------------------------------------------------------------------------

struct SetupPacket {
  uint8_t type, request;
  uint16_t value, index, length;
};
int control(int pad, SetupPacket s, uint8_t* data, int size) {
  uint8_t pkt[8] = {s.type,
                    s.request,
                    uint8_t(s.value),
                    uint8_t(s.value >> 8),
                    uint8_t(s.index),
                    uint8_t(s.index >> 8),
                    uint8_t(s.length),
                    uint8_t(s.length >> 8)};
  return usb_gamepad_control(pad, pkt, data, size);
}

TEST_F(PadScriptTest, ControlRequests) {
  uint8_t buf[64];
  struct Case {
    SetupPacket s;
    int size;
    int result;
    std::vector<uint8_t> data;
  } cases[] = {
      {{0x80, 6, 0x0100, 0, 64}, 64, 18, {0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08, 0x5E, 0x04, 0x89, 0x02, 0x21,
                                          0x01, 0x00, 0x00, 0x00, 0x01}},
      {{0x80, 6, 0x0200, 0, 9}, 64, 9, {0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32}},
      {{0x80, 6, 0x0200, 0, 255}, 64, 32, {}},
      {{0x80, 6, 0x0200, 0, 255}, 4, 4, {0x09, 0x02, 0x20, 0x00}},
      {{0x80, 6, 0x0300, 0, 255}, 64, -1, {}},  // string descriptor: stall
      {{0x80, 0, 0, 0, 2}, 64, 2, {0, 0}},
      {{0x80, 0, 0, 0, 2}, 1, -1, {}},
      {{0x00, 0, 0, 0, 2}, 64, -1, {}},
      {{0x00, 1, 0, 0, 0}, 64, 0, {}},
      {{0x00, 3, 0, 0, 0}, 64, 0, {}},
      {{0x01, 11, 0, 0, 0}, 64, 0, {}},
      {{0x00, 2, 0, 0, 0}, 64, -1, {}},
      {{0x00, 7, 0, 0, 0}, 64, -1, {}},
      {{0x00, 12, 0, 0, 0}, 64, -1, {}},
      {{0xC1, 6, 0x4200, 0, 16}, 64, 16, {0x10, 0x42, 0x00, 0x01, 0x01, 0x02, 0x14, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF}},
      {{0xC1, 6, 0x4100, 0, 16}, 64, -1, {}},
      {{0xC1, 1, 0x0100, 0, 20}, 64, 20, {0x00, 0x14, 0xFF, 0x00, 0xFF}},
      {{0xC1, 1, 0x0200, 0, 6}, 64, 6, {0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{0xC1, 1, 0x0300, 0, 6}, 64, -1, {}},
      {{0xC1, 5, 0, 0, 6}, 64, -1, {}},
      {{0x41, 9, 0, 0, 6}, 64, 0, {}},  // vendor host-to-device: accepted
      {{0xA1, 1, 0x0100, 0, 8}, 64, 8, {0x00, 0x14}},
      {{0xA1, 2, 0, 0, 8}, 64, -1, {}},
      {{0x21, 1, 0, 0, 8}, 64, -1, {}},
      {{0xE0, 0, 0, 0, 8}, 64, -1, {}},  // reserved type
  };
  for (const Case& c : cases) {
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(control(0, c.s, buf, c.size), c.result) << int(c.s.type) << " " << int(c.s.request) << " " << c.s.value;
    for (size_t i = 0; i < c.data.size(); i++) EXPECT_EQ(buf[i], c.data[i]) << int(c.s.type) << " byte " << i;
  }
}

TEST_F(PadScriptTest, AddressAndConfiguration) {
  uint8_t buf[8];
  EXPECT_EQ(usb_gamepad_address(1), 0);
  EXPECT_EQ(control(1, {0x00, 5, 0x0085, 0, 0}, buf, 8), 0);
  EXPECT_EQ(usb_gamepad_address(1), 5);
  EXPECT_EQ(usb_gamepad_address(5), 5);  // taken modulo 4
  EXPECT_EQ(usb_gamepad_configured(1), 0);
  EXPECT_EQ(control(1, {0x80, 8, 0, 0, 1}, buf, 8), 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(control(1, {0x00, 9, 0x0101, 0, 0}, buf, 8), 0);
  EXPECT_EQ(usb_gamepad_configured(1), 1);
  EXPECT_EQ(control(1, {0x80, 8, 0, 0, 1}, buf, 8), 1);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(control(1, {0x80, 8, 0, 0, 1}, buf, 0), -1);
  EXPECT_EQ(usb_gamepad_configured(0), 0);
}

}  // namespace
}  // namespace inputtest
