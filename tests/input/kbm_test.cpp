// Keyboard and mouse as the first controller, the controller settings on every port, key capture
// and the button prompt device.
#include <cmath>

#include "input_fixture.h"

namespace inputtest {
namespace {

constexpr uint32_t kKeyDown = 256, kKeyUp = 257, kInput = 255, kActivate = 6, kKillFocus = 8, kWheel = 522;

class KbmTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    settings().deadzone_left = settings().deadzone_right = 0;
  }
  void key(unsigned vk, bool down = true) { app::InputMessage(host_.window, down ? kKeyDown : kKeyUp, vk, 0); }
  GuestGamepad poll(int port = 0, GuestGamepad gp = {}) {
    app_InputPad(port, &gp);
    return gp;
  }
  void mouse(int32_t dx, int32_t dy) {
    static int64_t next = 1;
    host_.raw[next] = input::RawMouse{0, 0, dx, dy};
    app::InputMessage(host_.window, kInput, 0, next++);
  }
};

TEST_F(KbmTest, StickResponse) {
  struct Case {
    uint32_t dead, response;
    int16_t x, y;
    int16_t ex, ey;
  } cases[] = {
      {20, 100, 26214, 0, 24576, 0},         // 0.8 of travel past a 20 % dead zone
      {20, 100, 6553, 0, 0, 0},              // inside the dead zone
      {20, 100, 0, -6553, 0, 0},
      {0, 100, 32767, 32767, 23170, 23170},  // a corner stays on the unit circle
      {0, 200, 16384, 0, 32767, 0},          // double response at half travel
      {0, 50, 32767, 0, 16384, 0},           // half response: 0.5 x 32767 rounds to even
  };
  for (const Case& c : cases) {
    settings().deadzone_left = c.dead;
    settings().sensitivity_left = c.response;
    settings().deadzone_right = c.dead;
    settings().sensitivity_right = c.response;
    GuestGamepad in{};
    in.lx = in.rx = c.x;
    in.ly = in.ry = c.y;
    GuestGamepad out = poll(1, in);
    EXPECT_EQ(out.lx, c.ex) << c.dead << " " << c.response << " " << c.x;
    EXPECT_EQ(out.ly, c.ey) << c.dead << " " << c.response << " " << c.y;
    EXPECT_EQ(out.rx, c.ex);
    EXPECT_EQ(out.ry, c.ey);
  }
}

TEST_F(KbmTest, RemapsButtonsBothWays) {
  settings().pad_a = 6;   // A reads the left trigger
  settings().pad_up = 0;  // d-pad up reads A
  GuestGamepad in{};
  in.analog[0] = 40;   // A just above 30
  in.analog[6] = 123;  // left trigger
  in.buttons = 0x0100 | 0x10;  // a high bit and start
  GuestGamepad out = poll(2, in);
  EXPECT_EQ(out.analog[0], 123);
  EXPECT_EQ(out.analog[6], 123);
  EXPECT_EQ(out.buttons, 0x0100 | 0x10 | 0x01);
  in.analog[0] = 30;  // not above 30: up stays clear
  out = poll(2, in);
  EXPECT_EQ(out.buttons, 0x0100 | 0x10);
  settings().pad_b = 99;  // past 15 reads the right stick button
  in.buttons = 0x80;
  EXPECT_EQ(poll(2, in).analog[1], 255);
}

TEST_F(KbmTest, MovementKeys) {
  struct Case {
    int speed_steps;  // wheel steps back from "run"
    bool fwd, back, left, right;
    int16_t ex, ey;
    bool kbm_stick;
  } cases[] = {
      {0, true, false, false, false, 0, 32767, true},       {0, true, false, false, true, 23170, 23170, true},
      {2, true, false, false, false, 0, 22282, true},       {3, true, false, true, false, -11585, 11585, true},
      {0, true, true, false, false, 1234, -4321, false},  // opposite keys: the pad's stick stays
  };
  for (const Case& c : cases) {
    input::ResetForTests();
    for (int i = 0; i < c.speed_steps; i++) app::InputMessage(host_.window, kWheel, uint64_t(0xFF88) << 16, 0);
    if (c.fwd) key('W');
    if (c.back) key('S');
    if (c.left) key('A');
    if (c.right) key('D');
    GuestGamepad in{};
    in.lx = 1234;
    in.ly = -4321;
    GuestGamepad out = poll(0, in);
    EXPECT_EQ(out.lx, c.ex) << c.speed_steps;
    EXPECT_EQ(out.ly, c.ey) << c.speed_steps;
    EXPECT_EQ(app_KbmStick(), c.kbm_stick ? 1 : 0);
  }
}

TEST_F(KbmTest, WheelStepsSpeedAndReportsOnlyChanges) {
  testing::internal::CaptureStderr();
  app::InputMessage(host_.window, kWheel, uint64_t(120) << 16, 0);  // forward at "run": nothing
  std::string forward = testing::internal::GetCapturedStderr();
  EXPECT_EQ(forward, "");
  testing::internal::CaptureStderr();
  app::InputMessage(host_.window, kWheel, uint64_t(0xFF88) << 16, 0);  // back once
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INPUT] movement keys: slow run\n");
  answers().menu_open = true;  // not while an overlay is open
  app::InputMessage(host_.window, kWheel, uint64_t(0xFF88) << 16, 0);
  answers().menu_open = false;
  key('W');
  EXPECT_EQ(poll().ly, int16_t(std::nearbyint(0.86 * 32767)));
}

TEST_F(KbmTest, ButtonsFromKeysAndMouseButtons) {
  key(0x20);  // Space: A
  app::InputMessage(host_.window, 513, 0, 0);  // left button: X
  app::InputMessage(host_.window, 523, uint64_t(2) << 16, 0);  // second extra button: code 6
  settings().key_start = 6;
  GuestGamepad out = poll();
  EXPECT_EQ(out.analog[0], 255);
  EXPECT_EQ(out.analog[2], 255);
  EXPECT_EQ(out.buttons & 0x10, 0x10);
  app::InputMessage(host_.window, 514, 0, 0);
  app::InputMessage(host_.window, 524, uint64_t(2) << 16, 0);
  out = poll();
  EXPECT_EQ(out.analog[2], 0);
  EXPECT_EQ(out.buttons & 0x10, 0);
  app::InputMessage(host_.window, kKeyDown, 300, 0);  // past 255: ignored
  settings().key_b = 300;                             // binds nothing
  EXPECT_EQ(poll().analog[1], 0);
}

TEST_F(KbmTest, MouseSmoothingFollowsTheCounter) {
  // 2000 counts per second at sensitivity 50 is full deflection; each update keeps 0.35 of the last.
  double expect = 0;
  int16_t last = 0;
  for (int i = 0; i < 6; i++) {
    host_.counter += 16000;  // 16 ms
    mouse(32, 0);
    expect = (32 / 0.016) * (50.0 / 50 / 2000) * 0.65 + expect * 0.35;
    last = poll().rx;
    EXPECT_NEAR(last, std::min(expect, 1.0) * 32767, 2) << i;
  }
  EXPECT_GT(last, 32767 * 0.99);  // a few updates reach full deflection
  mouse(32, 0);
  host_.counter += 7000;
  EXPECT_EQ(poll().rx, last);  // within 8 ms of the last update: unchanged, the motion kept
  host_.counter += 9000;
  expect = (32 / 0.016) * (1.0 / 2000) * 0.65 + expect * 0.35;
  EXPECT_NEAR(poll().rx, expect * 32767, 2);
  // Once the mouse stops, the value decays by 0.35 an update until it is below 0.01.
  int steps = 0;
  while (true) {
    host_.counter += 16000;
    GuestGamepad out = poll();
    expect *= 0.35;
    steps++;
    if (expect < 0.01) {
      EXPECT_EQ(out.rx, 0) << steps;
      break;
    }
    EXPECT_NEAR(out.rx, expect * 32767, 2) << steps;
  }
  EXPECT_EQ(steps, 5);  // 0.35^5 < 0.01 < 0.35^4
}

TEST_F(KbmTest, CameraKeyAgainstMouseAndDoubleInversion) {
  poll();  // first update
  host_.counter += 20000;
  mouse(-20, 0);  // 1000 counts/s left: half deflection x 0.65
  key(0x27);      // camera right
  GuestGamepad out = poll();
  double mx = (-20 / 0.02) * (1.0 / 2000) * 0.65;
  EXPECT_NEAR(out.rx, (1 + mx) * 32767, 2);
  key(0x27, false);

  input::ResetForTests();
  settings().mouse_invert_y = true;
  settings().invert_camera_y = true;
  poll();
  host_.counter += 20000;
  mouse(0, -20);  // mouse up
  out = poll();
  EXPECT_GT(out.ry, 0);  // inverted twice: up stays up
  host_.counter += 1000000;
  poll();
  poll();
  key(0x26);  // camera up key: inverted once
  host_.counter += 1000000;
  for (int i = 0; i < 8; i++) {
    host_.counter += 20000;
    out = poll();
  }
  EXPECT_EQ(out.ry, -32767);
  GuestGamepad pad{};
  pad.ry = 10000;
  settings().keyboard_mouse = false;
  EXPECT_EQ(poll(1, pad).ry, -10000);  // the pad's once too
}

TEST_F(KbmTest, ForegroundOverlayAndFocus) {
  key('W');
  host_.foreground = nullptr;  // game window in the background: held keys do nothing
  GuestGamepad pad{};
  pad.analog[0] = 200;  // the pad plays: the controller is noted
  GuestGamepad out = poll(0, pad);
  EXPECT_EQ(out.ly, 0);
  EXPECT_FALSE(app::PromptsKbmNow());
  host_.foreground = host_.window;
  answers().menu_open = true;
  EXPECT_EQ(poll().ly, 0);
  answers().menu_open = false;
  EXPECT_EQ(poll().ly, 32767);
  EXPECT_TRUE(app::PromptsKbmNow());  // keys alone: keyboard noted
  app::InputMessage(host_.window, kActivate, 0, 0);  // deactivated: released for good
  EXPECT_EQ(poll().ly, 0);
  app::InputMessage(host_.window, kActivate, 1, 0);
  EXPECT_EQ(poll().ly, 0);
  key('W');
  EXPECT_EQ(poll().ly, 32767);
  app::InputMessage(host_.window, kKillFocus, 0, 0);
  EXPECT_EQ(poll().ly, 0);
}

TEST_F(KbmTest, MotionWhileOverlayOpenArrivesAsOneSmallPush) {
  poll();
  answers().menu_open = true;
  mouse(100, 0);
  host_.counter += 1000000;  // one second with the overlay open
  poll();
  answers().menu_open = false;
  GuestGamepad out = poll();
  EXPECT_NEAR(out.rx, (100 / 1.0) * (1.0 / 2000) * 0.65 * 32767, 2);
}

TEST_F(KbmTest, FocusLossDropsMouseMotion) {
  poll();
  mouse(500, 0);
  app::InputMessage(host_.window, kKillFocus, 0, 0);
  host_.counter += 20000;
  EXPECT_EQ(poll().rx, 0);
  app::InputMessage(host_.window, 523, uint64_t(1) << 16, 0);  // first extra button: code 5
  settings().key_y = 5;
  EXPECT_EQ(poll().analog[3], 255);
}

TEST_F(KbmTest, RawRecordsThatAreNotRelativeMouseMotionAreSkipped) {
  poll();
  host_.raw[7] = input::RawMouse{1, 0, 500, 0};  // keyboard record
  host_.raw[8] = input::RawMouse{0, 1, 500, 0};  // absolute motion
  app::InputMessage(host_.window, kInput, 0, 7);
  app::InputMessage(host_.window, kInput, 0, 8);
  app::InputMessage(host_.window, kInput, 0, 9);  // unreadable
  host_.counter += 20000;
  EXPECT_EQ(poll().rx, 0);
}

TEST_F(KbmTest, RawRegistrationRetriedUntilItTakes) {
  host_.register_ok = false;
  app::InputMessage(host_.window, 0x0F, 0, 0);
  app::InputMessage(nullptr, 0x0F, 0, 0);  // no window: not tried
  app::InputMessage(host_.window, 0x0F, 0, 0);
  EXPECT_EQ(host_.registrations, 2);
  host_.register_ok = true;
  app::InputMessage(host_.window, 0x0F, 0, 0);
  app::InputMessage(host_.window, 0x0F, 0, 0);
  EXPECT_EQ(host_.registrations, 3);
}

TEST_F(KbmTest, CursorConfinedWhileKeyboardPlays) {
  app::InputFrame();
  app::InputFrame();
  host_.foreground = nullptr;
  app::InputFrame();
  app::InputFrame();  // already released
  host_.foreground = host_.window;
  host_.client_ok = false;
  app::InputFrame();  // rectangle unreadable: nothing changes
  host_.client_ok = true;
  app::InputFrame();
  settings().keyboard_mouse = false;
  app::InputFrame();
  EXPECT_EQ(host_.clips, (std::vector<bool>{true, true, false, true, false}));
}

TEST_F(KbmTest, ControllerOffAndRumble) {
  settings().controller = false;
  GuestGamepad pad{};
  pad.analog[0] = 255;
  pad.lx = 20000;
  key('E');  // key_b
  GuestGamepad out = poll(0, pad);
  EXPECT_EQ(out.analog[0], 0);
  EXPECT_EQ(out.lx, 0);
  EXPECT_EQ(out.analog[1], 255);
  uint16_t l = 65535, r = 1000;
  app_InputRumble(&l, &r);
  EXPECT_EQ(l, 0);
  settings().controller = true;
  struct Case {
    bool on;
    uint32_t strength;
    uint16_t in, out;
  } cases[] = {{true, 50, 65535, 32767}, {true, 100, 65535, 65535}, {true, 150, 1000, 1000}, {false, 100, 1000, 0},
               {true, 33, 100, 33}};
  for (const Case& c : cases) {
    settings().vibration = c.on;
    settings().vibration_strength = c.strength;
    uint16_t a = c.in, b = c.in;
    app_InputRumble(&a, &b);
    EXPECT_EQ(a, c.out) << c.strength;
    EXPECT_EQ(b, c.out);
  }
}

TEST_F(KbmTest, BindingLookups) {
  EXPECT_EQ(app_KeyBinding(0), 0x20u);
  EXPECT_EQ(app_KeyBinding(23), 0x27u);
  EXPECT_EQ(app_KeyBinding(24), 0u);
  EXPECT_EQ(app_PadInputKey(15), 0x04u);
  EXPECT_EQ(app_PadInputKey(16), 0u);
  EXPECT_EQ(app_KbmOn(), 1);
  settings().keyboard_mouse = false;
  EXPECT_EQ(app_KbmOn(), 0);
  EXPECT_STREQ(app::kPadInputNames[14], "LThumb");
  EXPECT_STREQ(app::kKeyBindNames[14], "Left stick click");
}

// ---- key capture ---------------------------------------------------------------------------------

TEST_F(KbmTest, KeyCapture) {
  unsigned code = 77;
  EXPECT_FALSE(app::TakeCapturedKey(&code));
  EXPECT_EQ(code, 77u);
  app::StartKeyCapture(3);
  EXPECT_EQ(app::KeyCaptureBinding(), 3);
  key(121);  // F10: not captured
  EXPECT_FALSE(app::TakeCapturedKey(&code));
  EXPECT_EQ(app::KeyCaptureBinding(), 3);
  key(27);  // Escape binds "none"
  ASSERT_TRUE(app::TakeCapturedKey(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(app::KeyCaptureBinding(), -1);
  app::StartKeyCapture(5);
  app::InputMessage(host_.window, 516, 0, 0);  // right button
  ASSERT_TRUE(app::TakeCapturedKey(&code));
  EXPECT_EQ(code, 2u);
  app::StartKeyCapture(6);
  key('Q');
  key('K');  // the second press wins
  ASSERT_TRUE(app::TakeCapturedKey(&code));
  EXPECT_EQ(code, unsigned('K'));
  app::StartKeyCapture(7);
  app::CancelKeyCapture();
  key('J');
  EXPECT_FALSE(app::TakeCapturedKey(&code));
  EXPECT_EQ(app::KeyCaptureBinding(), -1);
}

TEST(KeyLabels, PromptLabels) {
  struct Case {
    unsigned code;
    const char* label;
  } cases[] = {{1, "Left click"}, {2, "Right click"}, {4, "Middle click"}, {5, "Mouse 4"},
               {6, "Mouse 5"},    {0, "none"},       {3, "0x03"},         {0x20, "Space"}};
  for (const Case& c : cases) EXPECT_EQ(app::PromptKeyLabel(c.code), c.label) << c.code;
}

// ---- the button prompt device -------------------------------------------------------------------

class PromptDeviceTest : public InputTest {
 protected:
  std::string decide() {
    testing::internal::CaptureStderr();
    bool kbm = app::PromptsKbm();
    std::string line = testing::internal::GetCapturedStderr();
    return std::string(kbm ? "kbm|" : "pad|") + line;
  }
  fs::path device_file() { return dir() / "input_device.txt"; }
};

TEST_F(PromptDeviceTest, StartDecision) {
  struct Case {
    uint32_t prompts;
    bool kbm_on, controller_on;
    const char* file;  // null: none
    bool pad;
    const char* expect;
  } cases[] = {
      {1, true, true, "keyboard\n", false, "pad|[PROMPTS] button prompts: controller (F10)\n"},
      {2, false, true, nullptr, true, "kbm|[PROMPTS] button prompts: keyboard and mouse (F10)\n"},
      {0, false, true, "keyboard\n", false, "pad|[PROMPTS] button prompts: controller (keyboard play is off)\n"},
      {0, true, false, "controller\n", true, "kbm|[PROMPTS] button prompts: keyboard and mouse (the controller is off)\n"},
      {0, true, true, "keyboard and more", true, "kbm|[PROMPTS] button prompts: keyboard and mouse, played with last\n"},
      {0, true, true, "controller\n", false, "pad|[PROMPTS] button prompts: controller, played with last\n"},
      {0, true, true, "Keyboard\n", true, "pad|[PROMPTS] button prompts: controller (one connected)\n"},
      {0, true, true, nullptr, false, "kbm|[PROMPTS] button prompts: keyboard and mouse (no controller)\n"},
      {0, true, true, nullptr, true, "pad|[PROMPTS] button prompts: controller (one connected)\n"},
  };
  for (const Case& c : cases) {
    input::ResetForTests();
    std::error_code ec;
    fs::remove(device_file(), ec);
    if (c.file) write_file(device_file(), c.file);
    settings().button_prompts = c.prompts;
    settings().keyboard_mouse = c.kbm_on;
    settings().controller = c.controller_on;
    host_.connected[2] = c.pad;
    EXPECT_EQ(decide(), c.expect);
    EXPECT_EQ(decide(), std::string(c.expect).substr(0, 4));  // made once
  }
}

TEST_F(PromptDeviceTest, FollowsTheDevicePlayedWithLast) {
  write_file(device_file(), "keyboard\n");
  EXPECT_TRUE(app::PromptsKbmNow());
  GuestGamepad pad{};
  pad.buttons = 0x10;  // a pad button while no key is held
  app_InputPad(0, &pad);
  EXPECT_FALSE(app::PromptsKbmNow());
  EXPECT_EQ(app_PromptsKbm(), 0);
  EXPECT_EQ(read_file(device_file()), "controller\n");
  EXPECT_TRUE(app::PromptsKbm());  // the start-up decision stays
  settings().button_prompts = 2;
  EXPECT_TRUE(app::PromptsKbmNow());
  settings().button_prompts = 1;
  EXPECT_FALSE(app::PromptsKbmNow());
  app::NoteDevice(true);
  EXPECT_FALSE(app::PromptsKbmNow());
  settings().button_prompts = 0;
  EXPECT_TRUE(app::PromptsKbmNow());
  EXPECT_EQ(read_file(device_file()), "keyboard\n");
}

TEST_F(PromptDeviceTest, NotingTheSameDeviceWritesNothing) {
  app::NoteDevice(true);
  EXPECT_EQ(read_file(device_file()), "keyboard\n");
  write_file(device_file(), "marker");
  app::NoteDevice(true);
  EXPECT_EQ(read_file(device_file()), "marker");
  // Only the file itself is left behind, never a temporary.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir())) files += e.path().filename().string().rfind("input_device", 0) == 0;
  EXPECT_EQ(files, 1);
}

TEST_F(PromptDeviceTest, ExeDirFile) {
#ifdef _WIN32
  EXPECT_EQ(app::ExeDirFile("x.txt"), dir().string() + "\\x.txt");
#else
  EXPECT_EQ(app::ExeDirFile("x.txt"), dir().string() + "/x.txt");
#endif
  host_.exe_dir = "";
  EXPECT_EQ(app::ExeDirFile("x.txt"), "x.txt");
}

}  // namespace
}  // namespace inputtest
