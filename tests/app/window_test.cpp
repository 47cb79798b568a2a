// The game window on the headless desktop: its thread, messages, keys, title and display modes,
// and the settings that drive it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/fb_window.h"
#include "app/settings_store.h"
#include "app_fixture.h"
#include "host/desktop_headless.h"

namespace {

namespace dk = kx::desktop;
namespace headless = kx::desktop::headless;
using app::FbAspect;
using app::WndAction;

// Waits (up to 3 s) for a condition the window thread brings about.
bool eventually_for(int tries, const std::function<bool()>& cond) {
  for (int i = 0; i < tries; i++) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}
bool eventually(const std::function<bool()>& cond) { return eventually_for(300, cond); }

// ---- pure decisions ----------------------------------------------------------------------------------

TEST(WindowRules, SizeAndAspectFromTheEnvironment) {
  struct Case {
    const char* size;
    const char* aspect;
    int w, h;
    FbAspect rule;
  } cases[] = {
      {"1280x720", nullptr, 1280, 720, FbAspect::kKeep4x3},
      {"100x720", nullptr, 640, 480, FbAspect::kKeep4x3},
      {"1280x100", nullptr, 640, 480, FbAspect::kKeep4x3},
      {"160x120", nullptr, 160, 120, FbAspect::kKeep4x3},
      {"wide", nullptr, 640, 480, FbAspect::kKeep4x3},
      {"1280", nullptr, 640, 480, FbAspect::kKeep4x3},
      {nullptr, "STRETCH", 640, 480, FbAspect::kStretch},
      {nullptr, "stretch", 640, 480, FbAspect::kStretch},
      {nullptr, "16:9", 640, 480, FbAspect::k16x9},
      {nullptr, "16:10", 640, 480, FbAspect::kKeep4x3},
      {nullptr, "4:3", 640, 480, FbAspect::kKeep4x3},
  };
  for (const Case& c : cases) {
    app::FbSize s = app::fb_window_size(c.size, c.aspect);
    EXPECT_EQ(s.w, c.w) << (c.size ? c.size : "-");
    EXPECT_EQ(s.h, c.h) << (c.size ? c.size : "-");
    EXPECT_EQ(s.aspect, c.rule) << (c.aspect ? c.aspect : "-");
  }
}

// The settings' aspect reaches the window's rule through its RECOMP_ASPECT text only.
TEST(WindowRules, SettingsAspectMapsThroughItsText) {
  apptest::TempDir dir;
  app::g_store.Reset(dir.path(), [] {});
  testing::internal::CaptureStderr();
  app::Get();
  testing::internal::GetCapturedStderr();
  apptest::Env keep("RECOMP_ASPECT", nullptr);
  struct Case {
    app::AspectMode mode;
    const char* text;
    FbAspect rule;
  } cases[] = {{app::AspectMode::k4x3, "4:3", FbAspect::kKeep4x3},
               {app::AspectMode::k16x9, "16:9", FbAspect::k16x9},
               {app::AspectMode::kStretch, "stretch", FbAspect::kStretch}};
  for (const Case& c : cases) {
    app::SetBootAspect(c.mode);
    EXPECT_EQ(app::BootAspect(), c.mode);
    EXPECT_STREQ(getenv("RECOMP_ASPECT"), c.text);
    EXPECT_EQ(app::fb_window_size(nullptr, getenv("RECOMP_ASPECT")).aspect, c.rule) << c.text;
  }
}

TEST(WindowRules, Title) {
  EXPECT_EQ(app::fb_title(u"Castwright"), u"(Castwright) Castwright");
  std::u16string long_title(200, u'x');
  EXPECT_EQ(app::fb_title(long_title).size(), 127u);
}

TEST(WindowRules, ProcedureDecisions) {
  struct Case {
    uint32_t msg;
    uint64_t wp;
    int64_t lp;
    WndAction action;
  } cases[] = {
      {dk::kWmDestroy, 0, 0, WndAction::kDestroyed},
      {dk::kWmKillFocus, 0, 0, WndAction::kReleaseKeys},
      {dk::kWmClose, 0, 0, WndAction::kClose},
      {dk::kWmKeyDown, 'W', 0, WndAction::kKeyDown},
      {dk::kWmSysKeyDown, 0x0D, 1 << 29, WndAction::kSysKeyDown},
      {dk::kWmKeyUp, 'W', 0, WndAction::kKeyUp},
      {dk::kWmSysKeyUp, 0x12, 0, WndAction::kSysKeyUp},
      {dk::kWmSysCommand, dk::kScKeyMenu, 0, WndAction::kSwallowKeyMenu},
      {dk::kWmSysCommand, dk::kScKeyMenu | 3, 0, WndAction::kSwallowKeyMenu},
      {dk::kWmSysCommand, dk::kScKeyMenu, 'f', WndAction::kDefault},
      {dk::kWmSysCommand, 0xF060, 0, WndAction::kDefault},  // SC_CLOSE
      {0x8001, 0, 0, WndAction::kApplyDisplay},
      {0x0005, 0, 0, WndAction::kDefault},
  };
  for (const Case& c : cases) EXPECT_EQ(app::fb_decide(c.msg, c.wp, c.lp), c.action) << std::hex << c.msg;
}

TEST(WindowRules, DisplayPlans) {
  dk::Monitor m{"\\\\.\\DISPLAY2", {1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 2560, 1440};
  dk::Rect frame{8, 31, 8, 8};
  struct Case {
    int mode, w, h;
    bool switch_mode, popup;
    dk::Rect rect;
    const char* report;
  } cases[] = {
      {2, 1920, 1080, true, true, m.rect, "  [FBWIN] display fullscreen 1920x1080\n"},
      {2, 2560, 1440, false, true, m.rect, "  [FBWIN] display fullscreen 2560x1440\n"},
      {2, 1920, 0, false, true, m.rect, "  [FBWIN] display fullscreen 1920x0\n"},
      {2, 0, 0, false, true, m.rect, "  [FBWIN] display fullscreen 0x0\n"},
      {1, 2560, 1440, false, true, m.rect, "  [FBWIN] display borderless 2560x1440\n"},
      // Windowed: the client size centred in the work area, frame added.
      {0, 1280, 720, false, false, {1920 + 632, 320, 1920 + 632 + 1296, 320 + 759}, "  [FBWIN] display windowed 1280x720\n"},
      {0, 0, 0, false, false, {1920 + 632, 200, 1920 + 632 + 1296, 200 + 999}, "  [FBWIN] display windowed 1280x960\n"},
  };
  for (const Case& c : cases) {
    app::DisplayPlan p = app::fb_plan_display(c.mode, c.w, c.h, m, frame);
    EXPECT_EQ(p.switch_mode, c.switch_mode) << c.report;
    EXPECT_EQ(p.popup, c.popup) << c.report;
    EXPECT_EQ(p.rect, c.rect) << c.report;
    EXPECT_EQ(p.report, c.report);
  }
}

// ---- the running window ------------------------------------------------------------------------------

const dk::Monitor kMonitor{"\\\\.\\DISPLAY1", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 2560, 1440};

class GameWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("RECOMP_FB_WINDOW", "0", 1);  // presence is what counts
    unsetenv("RECOMP_WINDOW_SIZE");
    unsetenv("RECOMP_DISPLAY_MODE");
    headless::set_screen(2560, 1440);
    headless::set_monitor(kMonitor);
    s_window = app::Window();
  }
  void SetUp() override { ASSERT_NE(s_window, nullptr); }
  static int client_w() {
    int w, h;
    dk::client_size(s_window, &w, &h);
    return w;
  }
  static int client_h() {
    int w, h;
    dk::client_size(s_window, &w, &h);
    return h;
  }
  static void post(uint32_t msg, uint64_t wp, int64_t lp = 0) { ASSERT_TRUE(dk::post_message(s_window, msg, wp, lp)); }
  // Requests a display mode and waits for the window thread to report it.
  static std::string request(int mode, int w, int h, const char* until) {
    // One capture around the request; the window thread counts each request it applied once its
    // report line is written out (up to 10 s on a loaded machine).
    unsigned applied = app::fb_display_applied();
    testing::internal::CaptureStdout();
    xbox_FramebufferWindowSetDisplay(mode, w, h);
    eventually_for(1000, [&] { return app::fb_display_applied() != applied; });
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(until), std::string::npos) << out;
    return out;
  }
  static inline void* s_window = nullptr;
};

TEST_F(GameWindow, OpensAtTheDefaultSizeWithItsTitle) {
  EXPECT_EQ(app::Window(), s_window);
  EXPECT_EQ(xbox_FramebufferWindowStart(), 1);
  EXPECT_TRUE(eventually([] { return headless::view(s_window).title.rfind(u"(Castwright) ", 0) == 0; }));
}

TEST_F(GameWindow, GameNameBecomesTheTitleForGood) {
  std::u16string before = app::fb_title_text();
  xbox_FramebufferWindowSetGameName(std::string(200, 'n').c_str());
  EXPECT_EQ(app::fb_title_text(), before);
  xbox_FramebufferWindowSetGameName("Tamblin Quorrel and the Warden of Drummoor");
  EXPECT_TRUE(eventually(
      [] { return headless::view(s_window).title == u"(Castwright) Tamblin Quorrel and the Warden of Drummoor"; }));
  const uint16_t cert[] = {'O', 't', 'h', 'e', 'r', 0};
  xbox_FramebufferWindowSetTitle(cert, 40);
  EXPECT_EQ(app::fb_title_text(), u"Tamblin Quorrel and the Warden of Drummoor");
}

TEST_F(GameWindow, KeysAreHeldUntilReleasedOrFocusLeaves) {
  post(dk::kWmKeyDown, 'W');
  EXPECT_TRUE(eventually([] { return xbox_FramebufferKeyDown('W') == 1; }));
  post(dk::kWmKeyUp, 'W');
  EXPECT_TRUE(eventually([] { return xbox_FramebufferKeyDown('W') == 0; }));
  post(dk::kWmSysKeyDown, 0x12);
  post(dk::kWmKeyDown, 'D');
  EXPECT_TRUE(eventually([] { return xbox_FramebufferKeyDown('D') == 1 && xbox_FramebufferKeyDown(0x12) == 1; }));
  post(dk::kWmKillFocus, 0);
  EXPECT_TRUE(eventually([] { return xbox_FramebufferKeyDown('D') == 0 && xbox_FramebufferKeyDown(0x12) == 0; }));
  EXPECT_EQ(xbox_FramebufferKeyDown(300), 0);
  EXPECT_EQ(xbox_FramebufferKeyDown(-1), 0);
}

TEST_F(GameWindow, LoneAltOpensNoSystemMenu) {
  int menus = headless::view(s_window).system_menus;
  post(dk::kWmSysKeyDown, 0x12, 1 << 29);
  post(dk::kWmSysKeyUp, 0x12, 1 << 29);
  post(dk::kWmKeyDown, 'Z');  // a marker: everything before it has been handled
  EXPECT_TRUE(eventually([] { return xbox_FramebufferKeyDown('Z') == 1; }));
  EXPECT_EQ(headless::view(s_window).system_menus, menus);
  // A menu accelerator (Alt with a letter) still reaches the system.
  post(dk::kWmSysCommand, dk::kScKeyMenu, 'f');
  EXPECT_TRUE(eventually([&] { return headless::view(s_window).system_menus == menus + 1; }));
  post(dk::kWmKeyUp, 'Z');
}

TEST_F(GameWindow, MessageHookSeesMessagesFirst) {
  static std::atomic<int> seen{0};
  seen = 0;
  xbox_FramebufferWindowSetMsgHook([](void*, uint32_t msg, uint64_t wp, int64_t) -> int {
    if (msg == dk::kWmKeyDown && wp == 'K') {
      seen++;
      return 1;
    }
    return 0;
  });
  post(dk::kWmKeyDown, 'K');
  post(dk::kWmKeyDown, 'J');
  EXPECT_TRUE(eventually([] { return xbox_FramebufferKeyDown('J') == 1; }));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(xbox_FramebufferKeyDown('K'), 0);  // consumed by the hook
  xbox_FramebufferWindowSetMsgHook(nullptr);
  post(dk::kWmKeyUp, 'J');
}

TEST_F(GameWindow, DisplayRequestsAreAppliedOnTheWindowThread) {
  std::string out = request(1, 0, 0, "display borderless");
  EXPECT_EQ(out, "  [FBWIN] display borderless 0x0\n");
  EXPECT_TRUE(headless::view(s_window).popup);
  EXPECT_EQ(headless::view(s_window).rect, kMonitor.rect);

  // The monitor's own mode: no switch.
  size_t switches = headless::mode_log().size();
  out = request(2, 2560, 1440, "display fullscreen");
  EXPECT_EQ(out, "  [FBWIN] display fullscreen 2560x1440\n");
  EXPECT_EQ(headless::mode_log().size(), switches);

  // Another size switches the monitor, covered by the window; the next request restores it first.
  out = request(2, 1920, 1080, "display fullscreen");
  EXPECT_EQ(out, "  [FBWIN] display fullscreen 1920x1080\n");
  ASSERT_EQ(headless::mode_log().size(), switches + 1);
  EXPECT_EQ(headless::mode_log().back(), "\\\\.\\DISPLAY1 1920x1080");
  EXPECT_EQ(headless::view(s_window).rect, (dk::Rect{0, 0, 1920, 1080}));

  out = request(0, 1280, 720, "display windowed");
  EXPECT_EQ(out, "  [FBWIN] display windowed 1280x720\n");
  EXPECT_EQ(headless::mode_log().back(), "\\\\.\\DISPLAY1 restored");
  EXPECT_FALSE(headless::view(s_window).popup);
  EXPECT_FALSE(headless::view(s_window).topmost);
  EXPECT_EQ(client_w(), 1280);
  EXPECT_EQ(client_h(), 720);
  dk::Rect frame = dk::overlapped_frame();
  int ow = 1280 + frame.left + frame.right, oh = 720 + frame.top + frame.bottom;
  EXPECT_EQ(headless::view(s_window).rect.left, (2560 - ow) / 2);
  EXPECT_EQ(headless::view(s_window).rect.top, (1400 - oh) / 2);

  // A size the monitor refuses keeps the desktop mode and still covers the monitor.
  headless::refuse_mode(1600, 900);
  switches = headless::mode_log().size();
  out = request(2, 1600, 900, "display fullscreen");
  EXPECT_EQ(out,
            "  [FBWIN] 1600x900 not available on \\\\.\\DISPLAY1, desktop mode kept\n"
            "  [FBWIN] display fullscreen 1600x900\n");
  EXPECT_EQ(headless::mode_log().size(), switches);
  EXPECT_EQ(headless::view(s_window).rect, kMonitor.rect);
}

// The settings' display goes to the window: a size of 0 by 0 windowed is three quarters of the
// screen, and an outside edit of the file reaches the window through a poll.
TEST_F(GameWindow, SettingsDriveTheDisplay) {
  apptest::TempDir dir;
  app::g_store.Reset(dir.path());
  testing::internal::CaptureStderr();
  app::Settings& s = app::Get();
  testing::internal::GetCapturedStderr();
  s.width = 0;
  s.height = 0;
  s.display_mode = 0;
  testing::internal::CaptureStdout();
  app::ApplyDisplay();
  EXPECT_TRUE(eventually([] { return client_w() == 1920 && client_h() == 1080; }));
  testing::internal::GetCapturedStdout();

  testing::internal::CaptureStderr();
  app::Save();
  testing::internal::GetCapturedStderr();
  std::string text = apptest::read_text(dir.toml());
  text.replace(text.find("display_mode = 'windowed'"), 25, "display_mode = 'borderless'");
  apptest::edit(dir.toml(), text);
  headless::set_tick(dk::tick_ms() + 1000000);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  app::Poll();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[QRVT] settings: kestr.toml changed, applied\n");
  EXPECT_TRUE(eventually([] { return headless::view(s_window).popup; }));
  testing::internal::GetCapturedStdout();
  headless::set_tick(std::nullopt);
  EXPECT_EQ(headless::view(s_window).rect, kMonitor.rect);
}

TEST_F(GameWindow, AspectAndRenderScaleFollowTheClientArea) {
  apptest::TempDir dir;
  app::g_store.Reset(dir.path(), [] {});
  testing::internal::CaptureStderr();
  app::Settings& s = app::Get();
  testing::internal::GetCapturedStderr();
  apptest::Env keep("RECOMP_ASPECT", nullptr);

  request(0, 1280, 1024, "display windowed");
  app::SetBootAspect(app::AspectMode::kStretch);
  EXPECT_EQ(app::Aspect(), 1.3333334f);  // 1.25 is raised to 4:3
  request(0, 1920, 1080, "display windowed");
  EXPECT_EQ(app::Aspect(), 1920.0f / 1080.0f);
  app::SetBootAspect(app::AspectMode::k16x9);
  EXPECT_EQ(app::Aspect(), 1.7777778f);
  app::SetBootAspect(app::AspectMode::k4x3);
  EXPECT_EQ(app::Aspect(), 1.3333334f);

  s.internal_height = 0;
  s.render_percent = 150;
  s.render_max_height = 1440;
  EXPECT_EQ(app::RenderScale(480), 3.0f);
  s.render_max_height = 0;
  EXPECT_EQ(app::RenderScale(480), 3.375f);
  s.render_percent = 100;
  EXPECT_EQ(app::RenderScale(2160), 1.0f);
}

// ---- one process each --------------------------------------------------------------------------------

TEST(WindowProcess, StartNeedsTheSwitchToBePresent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsetenv("RECOMP_FB_WINDOW");
  EXPECT_EXIT(
      {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = xbox_FramebufferWindowStart() == 0 && app::Window() == nullptr && app::Window() == nullptr &&
                  xbox_FramebufferWindowHwnd() == nullptr;
        ok = ok && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500);
        exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A window thread that cannot create its window is not waited for, then or later.
TEST(WindowProcess, WindowThatGaveUpIsNotWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("RECOMP_FB_WINDOW", "", 1);
        headless::fail_next_create();
        auto t0 = std::chrono::steady_clock::now();
        bool ok = app::Window() == nullptr;
        ok = ok && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2);
        ok = ok && app::Window() == nullptr;  // a new thread would succeed: it is not started
        exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

void save_cache() { fputs("[TEST] pipeline cache saved\n", stderr); }

TEST(WindowProcess, ClosingSavesTheCacheAndExitsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("RECOMP_FB_WINDOW", "1", 1);
        app::g_window_close_save = save_cache;
        void* w = app::Window();
        if (w) dk::post_message(w, dk::kWmClose, 0, 0);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        exit(3);
      },
      testing::ExitedWithCode(0),
      "\\[EXIT\\] game window closed \\(Alt\\+F4 / close button\\)\n\\[TEST\\] pipeline cache saved\n");
}

TEST(WindowProcess, CertificateTitleIsCutAt95Characters) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        uint16_t t[120];
        for (int i = 0; i < 120; i++) t[i] = uint16_t('a' + i % 26);
        xbox_FramebufferWindowSetTitle(t, 120);
        bool ok = app::fb_title_text().size() == 95;
        xbox_FramebufferWindowSetTitle(t, 10);
        ok = ok && app::fb_title_text().size() == 10;
        const uint16_t empty[] = {0};
        xbox_FramebufferWindowSetTitle(empty, 10);
        ok = ok && app::fb_title_text().size() == 10;
        exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
