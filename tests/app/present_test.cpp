// The window's presentation: frame conversion from guest memory, handed-over frames, the overlay
// and its flip rule, compositing, the blit rectangles and the BMP dumps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/fb_present.h"
#include "app/fb_window.h"
#include "app_fixture.h"
#include "guest/testing.h"
#include "host/desktop.h"
#include "runtime/guest_regs.h"

namespace {

namespace dk = kx::desktop;
using app::FbRect;

struct Blit {
  bool stretch;
  FbRect r;
  int sw, sh;
  uint32_t first;
};
std::vector<Blit> g_blits;
void rec_fill(void*, const FbRect& r) { g_blits.push_back({false, r, 0, 0, 0}); }
void rec_stretch(void*, const uint32_t* p, int w, int h, const FbRect& r) { g_blits.push_back({true, r, w, h, p[0]}); }

uint8_t* host(uint32_t va) { return reinterpret_cast<uint8_t*>(g_xbox_mem_offset + va); }

class PresentTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    unsetenv("RECOMP_FB_VA");
    app::fb_present_start();
    app::fb_present_reset();
    g_blits.clear();
    app::g_fb_canvas = {rec_fill, rec_stretch};
  }
  void TearDown() override {
    app::fb_present_reset();
    unsetenv("RECOMP_FB_VA");
    GuestTest::TearDown();
  }
  uint32_t* rgb() { return app::fb_rgb(); }
};

constexpr uint32_t kFb = 0x00100000;

TEST_F(PresentTest, GuestFrameByPitch) {
  // 32-bit rows at 2,560 bytes are copied.
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      uint32_t v = uint32_t(y) << 16 | uint32_t(x);
      memcpy(host(kFb + y * 2560 + x * 4), &v, 4);
    }
  xbox_FramebufferWindowSet(kFb, 2560);
  app::fb_present_round(nullptr, 0);
  EXPECT_EQ(rgb()[0], 0u);
  EXPECT_EQ(rgb()[479 * 640 + 639], 479u << 16 | 639u);
  EXPECT_EQ(rgb()[100 * 640 + 7], 100u << 16 | 7u);

  // 16-bit R5G6B5 rows at 1,280 bytes.
  const uint16_t px[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0841};
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 5; x++) memcpy(host(kFb + y * 1280 + x * 2), &px[x], 2);
  xbox_FramebufferWindowSet(kFb, 1280);
  app::fb_present_round(nullptr, 0);
  // 0x0841: R 1, G 2, B 1 -> 255 / 31 = 8, 510 / 63 = 8, 8.
  const uint32_t want[] = {0x00FFFFFF, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00080808};
  for (int x = 0; x < 5; x++) EXPECT_EQ(rgb()[479 * 640 + x], want[x]) << x;

  // Any other pitch shows black.
  xbox_FramebufferWindowSet(kFb, 1000);
  app::fb_present_round(nullptr, 0);
  for (int i : {0, 5, 640 * 240 + 320, 640 * 480 - 1}) EXPECT_EQ(rgb()[i], 0u) << i;
}

TEST_F(PresentTest, PitchZeroKeepsThePreviousPitch) {
  xbox_FramebufferWindowSet(kFb, 1280);
  xbox_FramebufferWindowSet(kFb + 0x1000, 0);
  EXPECT_EQ(app::fb_shown_va(), kFb + 0x1000);
  EXPECT_EQ(app::fb_shown_pitch(), 1280u);
}

TEST_F(PresentTest, ForcedFrameAddressWithBaseDetection) {
  struct {
    const char* text;
    uint32_t va;
  } cases[] = {{"4096", 4096}, {"0x200000", 0x200000}, {"010", 8}};
  for (auto& c : cases) {
    setenv("RECOMP_FB_VA", c.text, 1);
    xbox_FramebufferWindowSet(kFb, 2560);
    EXPECT_EQ(app::fb_shown_va(), c.va) << c.text;
  }
  // Handed-over frames are ignored while the switch is set.
  app::fb_hand_over(kFb, 2560);
  EXPECT_EQ(app::fb_present_index(), -1);
}

TEST_F(PresentTest, FrameOutsideGuestMemoryIsNotRead) {
  for (int i = 0; i < 640 * 480; i++) rgb()[i] = 0x12345678;
  xbox_FramebufferWindowSet(0xFFFFF000u, 2560);
  app::fb_present_round(nullptr, 0);
  EXPECT_EQ(rgb()[0], 0x12345678u);
  EXPECT_TRUE(g_blits.empty());
  app::fb_hand_over(0xFFFFF000u, 2560);
  EXPECT_EQ(app::fb_present_index(), -1);
}

TEST_F(PresentTest, HandedOverFrameWinsOverTheGuestFrame) {
  memset(host(kFb), 0x11, 2560 * 480);
  memset(host(kFb + 0x200000), 0x22, 2560 * 480);
  xbox_FramebufferWindowSet(kFb, 2560);
  app::fb_hand_over(kFb + 0x200000, 2560);
  EXPECT_EQ(app::fb_present_index(), 0);
  app::fb_present_round(nullptr, 0);
  EXPECT_EQ(rgb()[1000], 0x22222222u);
  app::fb_hand_over(kFb, 2560);
  EXPECT_NE(app::fb_present_index(), 0);
  app::fb_present_round(nullptr, 0);
  EXPECT_EQ(rgb()[1000], 0x11111111u);
}

// A writer flooding numbered frames never shows the reader a mixed one.
TEST_F(PresentTest, FloodedFramesAreReadWhole) {
  constexpr int kFrames = 300;
  const uint32_t src[2] = {kFb, kFb + 0x200000};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int n = 1; n <= kFrames; n++) {
      uint32_t* p = reinterpret_cast<uint32_t*>(host(src[n & 1]));
      for (int i = 0; i < 640 * 480; i++) p[i] = uint32_t(n);
      app::fb_hand_over(src[n & 1], 2560);
    }
    done.store(true);
  });
  std::vector<uint32_t> got(640 * 480);
  int mixed = 0, reads = 0;
  while (!done.load() || reads == 0) {
    if (!app::fb_take_frame(got.data())) continue;
    reads++;
    for (int i = 1; i < 640 * 480; i++)
      if (got[i] != got[0]) {
        mixed++;
        break;
      }
  }
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  app::fb_take_frame(got.data());
  EXPECT_EQ(got[0], uint32_t(kFrames));
}

struct ReadBack {
  XboxPresentInfo info;
  int calls = 0;
};
void read_cb(const XboxPresentInfo* info, void* ctx) {
  auto* rb = static_cast<ReadBack*>(ctx);
  rb->info = *info;
  rb->calls++;
}
ReadBack read_overlay() {
  ReadBack rb{};
  xbox_FramebufferWindowOverlayRead(read_cb, &rb);
  return rb;
}

TEST_F(PresentTest, OverlayStaysUntilTheFlipAfterItWasSwitchedOff) {
  std::vector<uint32_t> px(4 * 2, 0xAABBCCDD);
  xbox_FramebufferWindowOverlay(px.data(), 4, 2, 10, 20, 0, -5);
  ReadBack rb = read_overlay();
  EXPECT_EQ(rb.calls, 1);
  EXPECT_EQ(rb.info.frame_width, 640u);
  EXPECT_EQ(rb.info.frame_height, 480u);
  ASSERT_EQ(rb.info.overlay, 1);
  EXPECT_EQ(rb.info.overlay_width, 4u);
  EXPECT_EQ(rb.info.overlay_height, 2u);
  EXPECT_EQ(rb.info.x, 10);
  EXPECT_EQ(rb.info.y, 20);
  EXPECT_EQ(rb.info.dest_width, 640);
  EXPECT_EQ(rb.info.dest_height, 480);
  EXPECT_EQ(rb.info.version, 1u);
  EXPECT_EQ(static_cast<const uint32_t*>(rb.info.pixels)[7], 0xAABBCCDDu);

  xbox_FramebufferWindowOverlayOff();
  EXPECT_EQ(read_overlay().info.overlay, 1);
  xbox_FramebufferWindowOverlay(px.data(), 4, 2, 0, 0, 8, 8);  // again before the flip
  xbox_FramebufferWindowFlipped();
  EXPECT_EQ(read_overlay().info.overlay, 1);
  EXPECT_EQ(read_overlay().info.version, 2u);

  xbox_FramebufferWindowOverlayOff();
  xbox_FramebufferWindowFlipped();
  ReadBack off = read_overlay();
  EXPECT_EQ(off.info.overlay, 0);
  EXPECT_EQ(off.info.pixels, nullptr);
  EXPECT_EQ(off.info.overlay_width, 0u);

  // A handed-over frame is a flip too.
  xbox_FramebufferWindowOverlay(px.data(), 4, 2, 0, 0, 8, 8);
  xbox_FramebufferWindowOverlayOff();
  app::fb_hand_over(kFb, 2560);
  EXPECT_EQ(read_overlay().info.overlay, 0);
}

TEST_F(PresentTest, OverlaySizesThatCannotBeAllocatedAreRefused) {
  uint32_t px[4] = {1, 2, 3, 4};
  struct {
    int w, h;
  } bad[] = {{0, 2}, {2, 0}, {-2, 2}, {2, -2}, {-65536, -65536}, {-1, -1}, {0x7FFFFFFF, 0x7FFFFFFF}};
  for (auto& b : bad) {
    xbox_FramebufferWindowOverlay(px, b.w, b.h, 0, 0, 0, 0);
    EXPECT_EQ(read_overlay().info.overlay, 0) << b.w << " x " << b.h;
  }
  xbox_FramebufferWindowOverlay(nullptr, 2, 2, 0, 0, 0, 0);
  EXPECT_EQ(read_overlay().info.overlay, 0);
}

TEST_F(PresentTest, CompositingFollowsTheAspectRule) {
  uint32_t px[2] = {0xFF0000FF, 0xFF00FF00};  // 2 x 1: left blue, right green
  xbox_FramebufferWindowOverlay(px, 2, 1, 0, 100, 640, 10);
  std::vector<uint32_t> frame(640 * 480, 7);
  // 16:9: x 0, width 640 -> x 80, width 480.
  app::ov_composite(frame.data(), 2);
  uint32_t* row = frame.data() + 100 * 640;
  EXPECT_EQ(row[79], 7u);
  EXPECT_EQ(row[80], 0xFF0000FFu);
  EXPECT_EQ(row[319], 0xFF0000FFu);
  EXPECT_EQ(row[320], 0xFF00FF00u);
  EXPECT_EQ(row[559], 0xFF00FF00u);
  EXPECT_EQ(row[560], 7u);
  EXPECT_EQ(frame[99 * 640 + 200], 7u);
  EXPECT_EQ(frame[109 * 640 + 200], 0xFF0000FFu);
  EXPECT_EQ(frame[110 * 640 + 200], 7u);
  // 4:3: the whole width.
  std::vector<uint32_t> plain(640 * 480, 7);
  app::ov_composite(plain.data(), 0);
  EXPECT_EQ(plain[100 * 640], 0xFF0000FFu);
  EXPECT_EQ(plain[100 * 640 + 639], 0xFF00FF00u);

  struct {
    int x, w, ox, ow;
  } cases[] = {{0, 640, 80, 480}, {320, 100, 320, 75}, {-40, 8, 50, 6}};
  for (auto& c : cases) {
    int ox, ow;
    app::ov_dest_x(2, c.x, c.w, &ox, &ow);
    EXPECT_EQ(ox, c.ox) << c.x;
    EXPECT_EQ(ow, c.ow) << c.w;
  }
}

TEST_F(PresentTest, BlitRectangles) {
  struct {
    int cw, ch, aspect;
    FbRect r;
  } cases[] = {
      {1920, 1080, 0, {240, 0, 1440, 1080}},  // pillarbox
      {1280, 1024, 0, {0, 32, 1280, 960}},    // letterbox
      {640, 480, 0, {0, 0, 640, 480}},
      {1920, 1080, 1, {0, 0, 1920, 1080}},     // stretch
      {1920, 1200, 2, {0, 60, 1920, 1080}},    // 16:9 letterbox
      {2560, 1080, 2, {320, 0, 1920, 1080}},  // 16:9 pillarbox
  };
  for (auto& c : cases) EXPECT_EQ(app::fb_blit_rect(c.cw, c.ch, c.aspect), c.r) << c.cw << "x" << c.ch;
  std::vector<FbRect> bars = app::fb_bars(1920, 1080, {240, 0, 1440, 1080});
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0], (FbRect{0, 0, 240, 1080}));
  EXPECT_EQ(bars[1], (FbRect{1680, 0, 240, 1080}));
}

TEST_F(PresentTest, WindowRoundDrawsIntoTheClient) {
  dk::Window w = dk::create_window("PresentTest", u"t", [](dk::Window, uint32_t, uint64_t, int64_t) -> int64_t { return 0; },
                                   1920, 1080);
  ASSERT_NE(w, nullptr);
  memset(host(kFb), 0x33, 2560 * 480);
  xbox_FramebufferWindowSet(kFb, 2560);
  EXPECT_FALSE(app::fb_present_round(w, 0));
  ASSERT_EQ(g_blits.size(), 3u);
  EXPECT_EQ(g_blits[2].r, (FbRect{240, 0, 1440, 1080}));
  EXPECT_EQ(g_blits[2].sw, 640);
  EXPECT_EQ(g_blits[2].first, 0x33333333u);

  // 16:9 with a whole-frame overlay: the overlay alone, at 4:3 inside the 16:9 picture.
  g_blits.clear();
  std::vector<uint32_t> px(8 * 6, 0xFFABCDEF);
  xbox_FramebufferWindowOverlay(px.data(), 8, 6, 0, 0, 640, 480);
  app::fb_present_round(w, 2);
  ASSERT_FALSE(g_blits.empty());
  const Blit& s = g_blits.back();
  EXPECT_TRUE(s.stretch);
  EXPECT_EQ(s.r, (FbRect{240, 0, 1440, 1080}));
  EXPECT_EQ(s.sw, 8);
  EXPECT_EQ(s.first, 0xFFABCDEFu);
  EXPECT_EQ(rgb()[0], 0x33333333u) << "the game frame is not composited that round";
  int fills = 0;
  for (auto& b : g_blits) fills += !b.stretch;
  EXPECT_EQ(fills, 2);

  // A smaller overlay is composited into the frame instead.
  g_blits.clear();
  xbox_FramebufferWindowOverlay(px.data(), 8, 6, 0, 0, 320, 240);
  app::fb_present_round(w, 2);
  EXPECT_EQ(g_blits.back().sw, 640);
  EXPECT_EQ(g_blits.back().r, (FbRect{0, 0, 1920, 1080}));
  EXPECT_EQ(rgb()[0 * 640 + 80], 0xFFABCDEFu);
  EXPECT_EQ(rgb()[0 * 640 + 79], 0x33333333u);
  dk::destroy_window(w);
}

int presenter_calls = 0;
XboxPresentInfo presenter_info;
int record_presenter(void*, const XboxPresentInfo* info) {
  presenter_calls++;
  presenter_info = *info;
  return 1;
}

TEST_F(PresentTest, PresenterGetsTheDescriptionAndNothingIsDrawn) {
  presenter_calls = 0;
  xbox_FramebufferWindowSetPresenter(record_presenter);
  memset(host(kFb), 0x44, 2560 * 480);
  xbox_FramebufferWindowSet(kFb, 2560);
  uint32_t px = 0x01020304;
  xbox_FramebufferWindowOverlay(&px, 1, 1, 3, 4, 5, 6);
  EXPECT_TRUE(app::fb_present_round(nullptr, 2));
  EXPECT_EQ(presenter_calls, 1);
  EXPECT_EQ(presenter_info.aspect, 2);
  EXPECT_EQ(presenter_info.overlay, 1);
  EXPECT_EQ(presenter_info.dest_height, 6);
  EXPECT_TRUE(g_blits.empty());
  EXPECT_EQ(rgb()[0], 0u);
  // A dump then writes a black picture.
  apptest::TempDir dir;
  std::string path = (dir.path() / "shot.bmp").string();
  ASSERT_EQ(xbox_FramebufferDumpBmp(path.c_str()), 0);
  std::string bytes = apptest::read_text(path);
  ASSERT_EQ(bytes.size(), 921654u);
  EXPECT_EQ(bytes.find_first_not_of('\0', 54), std::string::npos);
}

TEST_F(PresentTest, BmpBytes) {
  for (int i = 0; i < 640 * 480; i++) rgb()[i] = 0xFF000000u | uint32_t(i / 640);  // blue = row
  rgb()[0] = 0x00112233;
  std::vector<uint8_t> b = app::fb_bmp(rgb());
  ASSERT_EQ(b.size(), 921654u);
  auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(u32(2), 921654u);
  EXPECT_EQ(u32(6), 0u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 640u);
  EXPECT_EQ(u32(22), 480u);
  EXPECT_EQ(b[26] | b[27] << 8, 1);
  EXPECT_EQ(b[28] | b[29] << 8, 24);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 921600u);
  for (size_t at = 38; at < 54; at++) EXPECT_EQ(b[at], 0) << at;
  // First stored row is the bottom one (row 479), B G R.
  EXPECT_EQ(b[54], 479 & 0xFF);
  EXPECT_EQ(b[55], 479 >> 8);
  EXPECT_EQ(b[56], 0);
  // The top-left pixel is the first of the last stored row.
  size_t top = 54 + 479u * 640 * 3;
  EXPECT_EQ(b[top], 0x33);
  EXPECT_EQ(b[top + 1], 0x22);
  EXPECT_EQ(b[top + 2], 0x11);

  // No known frame address: -1.
  apptest::TempDir dir;
  std::string path = (dir.path() / "x.bmp").string();
  EXPECT_EQ(xbox_FramebufferDumpBmp(path.c_str()), -1);
  xbox_FramebufferWindowSet(kFb, 2560);
  EXPECT_EQ(xbox_FramebufferDumpBmp((dir.path() / "no" / "x.bmp").string().c_str()), -1);
}

TEST(PresentDump, Cadence) {
  struct {
    const char* path;
    const char* every;
    uint64_t round;
    bool due;
  } cases[] = {
      {"a.bmp", "60", 60, true},  {"a.bmp", "60", 120, true}, {"a.bmp", "60", 59, false},
      {nullptr, "60", 60, false}, {"a.bmp", nullptr, 600, true}, {"a.bmp", nullptr, 599, false},
      {"a.bmp", nullptr, 1200, false}, {"a.bmp", "0", 600, true}, {"a.bmp", "-3", 600, true},
      {"a.bmp", "-3", 3, false},  {nullptr, nullptr, 600, false},
  };
  for (auto& c : cases)
    EXPECT_EQ(app::fb_dump_due(c.round, c.path, c.every), c.due)
        << (c.path ? c.path : "-") << " " << (c.every ? c.every : "-") << " " << c.round;
}

}  // namespace
