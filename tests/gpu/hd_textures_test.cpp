// Replacement pictures: file names, the folder index, `.bgra` files with their refusals, mip
// chains, and the drawn key caps, mice and their labels.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "gpu/hd_textures.h"
#include "input/input.h"

using namespace gpu;
namespace fs = std::filesystem;

namespace {

std::vector<u8> HdBytes(u32 magic, u32 w, u32 h, size_t pixel_bytes, u8 fill = 0x7F) {
  std::vector<u8> b(12 + pixel_bytes, fill);
  auto put = [&](size_t at, u32 v) {
    for (int i = 0; i < 4; i++) b[at + i] = u8(v >> (8 * i));
  };
  put(0, magic);
  put(4, w);
  put(8, h);
  return b;
}

class HdFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestr_hd_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::vector<u8>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  fs::path dir_;
};

TEST(HdNames, ThePatternYieldsFourNumbers) {
  struct {
    const char* name;
    bool ok;
    u32 format, width, height;
    u64 hash;
  } cases[] = {
      {"c_64x64_1a2b.bgra", true, 0xC, 64, 64, 0x1A2B},
      {"0C_512x64_CBF29CE484222325.bgra", true, 0xC, 512, 64, 0xCBF29CE484222325ull},
      {"12_8x4_ff-any-suffix", true, 0x12, 8, 4, 0xFF},
      {"c_64x64_.bgra", false, 0, 0, 0, 0},
      {"c_64_64_1.bgra", false, 0, 0, 0, 0},
      {"readme.txt", false, 0, 0, 0, 0},
      {"c_99999999999x1_1.bgra", false, 0, 0, 0, 0},            // width past 32 bits
      {"c_1x1_10000000000000000.bgra", false, 0, 0, 0, 0},      // hash past 64 bits
      {"c_-1x1_1.bgra", false, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    u32 f = 0, w = 0, h = 0;
    u64 x = 0;
    EXPECT_EQ(ParseHdName(c.name, f, w, h, x), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(f, c.format) << c.name;
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
    EXPECT_EQ(x, c.hash) << c.name;
  }
}

TEST(HdNames, FnvHashesOfKnownTexts) {
  const u8 a[] = {'a'};
  EXPECT_EQ(Fnv1a64(nullptr, 0), 0xCBF29CE484222325ull);
  EXPECT_EQ(Fnv1a64(a, 1), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(Fnv1a32(nullptr, 0), 0x811C9DC5u);
  EXPECT_EQ(Fnv1a32(a, 1), 0xE40C292Cu);
}

TEST_F(HdFolder, TheIndexTakesNamedFilesAndCountsThem) {
  Write("c_64x64_1a2b.bgra", HdBytes(kHdMagic, 1, 1, 4));
  Write("2_32x16_ff.bgra", HdBytes(kHdMagic, 1, 1, 4));
  Write("notes.txt", {});
  ::testing::internal::CaptureStderr();
  HdIndex index = BuildHdIndex(dir_, false);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(index.files.size(), 2u);
  EXPECT_EQ(index.files.count(0x1A2B), 1u);
  EXPECT_EQ(index.sizes.count(HdSizeKey(0xC, 64, 64)), 1u);
  EXPECT_EQ(index.sizes.count(HdSizeKey(2, 32, 16)), 1u);
  EXPECT_EQ(index.sizes.count(HdSizeKey(2, 16, 32)), 0u);
  EXPECT_NE(log.find("[HDTEX] 2 replacement textures in hd_textures\n"), std::string::npos) << log;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(BuildHdIndex(dir_ / "missing", false).files.empty());
  ::testing::internal::GetCapturedStderr();
}

TEST(HdFiles, HeadersAreCheckedBeforeThePixels) {
  Picture p;
  EXPECT_TRUE(ParseHdFile(HdBytes(kHdMagic, 1, 1, 4).data(), 16, p));
  EXPECT_EQ(p.width, 1u);
  EXPECT_EQ(p.bgra, std::vector<u8>(4, 0x7F));
  struct {
    std::vector<u8> bytes;
    const char* what;
  } bad[] = {
      {HdBytes(kHdMagic, 0, 4, 0), "width 0"},
      {HdBytes(kHdMagic, 16385, 1, 16385 * 4), "width above 16384"},
      {HdBytes(kHdMagic, 4, 4, 63), "one byte short"},
      {HdBytes(kHdMagic, 16384, 16384, 0), "a gigabyte claimed by a 12-byte file"},
      {HdBytes(0x31544449, 1, 1, 4), "magic"},
      {std::vector<u8>(11, 0), "short header"},
  };
  for (auto& b : bad) EXPECT_FALSE(ParseHdFile(b.bytes.data(), b.bytes.size(), p)) << b.what;
}

TEST_F(HdFolder, AFileOfAnotherSizeReplacesWithItsOwnSizeAndMips) {
  // Named for a 64 x 64 DXT1 texture, the picture is 256 x 256.
  Write("c_64x64_42.bgra", HdBytes(kHdMagic, 256, 256, 256 * 256 * 4));
  Write("c_64x64_43.bgra", HdBytes(kHdMagic, 256, 256, 100));
  ::testing::internal::CaptureStderr();
  HdIndex index = BuildHdIndex(dir_, false);
  Picture p;
  ASSERT_TRUE(LoadHdFile(index, 0x42, p));
  EXPECT_EQ(p.width, 256u);
  EXPECT_EQ(MipChain(p).size(), 9u);
  EXPECT_FALSE(LoadHdFile(index, 0x43, p));
  EXPECT_FALSE(LoadHdFile(index, 0x43, p));  // dropped: not tried again
  std::string log = ::testing::internal::GetCapturedStderr();
  std::string line = "[HDTEX] bad file " + (dir_ / "c_64x64_43.bgra").string() + ", left out\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "reported once";
  EXPECT_EQ(index.files.count(0x43), 0u);
  EXPECT_EQ(index.files.count(0x42), 1u);
}

TEST(HdMips, LevelsAndTheBoxFilter) {
  Picture one{1, 1, std::vector<u8>(4, 9)};
  EXPECT_EQ(MipChain(one).size(), 1u);
  // 3 x 2: levels 3 x 2 and 1 x 1; the 1 x 1 averages columns 0 and 1 of both rows.
  Picture p{3, 2, {}};
  const u8 blue[6] = {10, 20, 200, 30, 41, 250};
  for (u8 b : blue) p.bgra.insert(p.bgra.end(), {b, 0, 0, 255});
  auto mips = MipChain(p);
  ASSERT_EQ(mips.size(), 2u);
  EXPECT_EQ(mips[1].width, 1u);
  EXPECT_EQ(mips[1].height, 1u);
  EXPECT_EQ(mips[1].bgra[0], (10 + 20 + 30 + 41 + 2) / 4);
  EXPECT_EQ(mips[1].bgra[3], 255);
  // 1 x 4: the width stays 1.
  Picture tall{1, 4, std::vector<u8>(16, 0)};
  auto t = MipChain(tall);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].width, 1u);
  EXPECT_EQ(t[1].height, 2u);
}

// ---- drawn prompts ----

const u8* Px(const Picture& p, u32 x, u32 y) { return &p.bgra[(size_t(y) * p.width + x) * 4]; }

TEST(PromptOver, StraightAlphaSourceOver) {
  u8 px[4] = {0, 0, 0, 0};
  Over(px, 0.0f, 255, 255, 255);
  EXPECT_EQ(px[3], 0);
  Over(px, 1.0f, 10, 20, 30);
  EXPECT_EQ(px[0], 30);
  EXPECT_EQ(px[1], 20);
  EXPECT_EQ(px[2], 10);
  EXPECT_EQ(px[3], 255);
  u8 q[4] = {100, 100, 100, 255};
  Over(q, 0.5f, 200, 0, 0);  // o = 1: (100 * 0.5 + c * 0.5) + 0.5
  EXPECT_EQ(q[2], 150);
  EXPECT_EQ(q[0], 50);
  u8 h[4] = {0, 0, 200, 0};  // a transparent pixel takes the colour whatever it held
  Over(h, 0.25f, 40, 0, 0);
  EXPECT_EQ(h[2], 40);
  EXPECT_EQ(h[3], 64);
}

TEST(PromptLabels, ShortNamesAndSizes) {
  EXPECT_EQ(CapLabel("Escape"), "Esc");
  EXPECT_EQ(CapLabel("Backspace"), "Bksp");
  EXPECT_EQ(CapLabel("CapsLock"), "Caps");
  EXPECT_EQ(CapLabel("Mouse4"), "M4");
  EXPECT_EQ(CapLabel("Mouse5"), "M5");
  EXPECT_EQ(CapLabel("Space"), "Space");
  auto rows = [](const std::vector<u8>& m, u32 s) {
    int top = -1, bottom = -1;
    for (u32 y = 0; y < s; y++)
      for (u32 x = 0; x < s; x++)
        if (m[y * s + x] > 127) {
          if (top < 0) top = int(y);
          bottom = int(y);
        }
    return std::pair<int, int>(top, bottom);
  };
  auto big = rows(LabelMask("E", 128, 78, 60), 128), word = rows(LabelMask("Bksp", 128, 78, 34), 128);
  ASSERT_GE(big.first, 0) << "no text renderer";
  ASSERT_GE(word.first, 0);
  EXPECT_GT(big.second - big.first, word.second - word.first) << "one character is drawn larger";
  // Centred: the letter's middle row is near the box's middle.
  EXPECT_NEAR((big.first + big.second) / 2.0, 64.0, 6.0);
  // A long label shrinks to fit its width.
  auto wide = LabelMask("WWWWWWWW", 128, 78, 34);
  for (u32 y = 0; y < 128; y++)
    for (u32 x = 0; x < 128; x++)
      if (wide[y * 128 + x] > 127) {
        ASSERT_TRUE(x >= 64 - 45 && x <= 64 + 45) << x;
      }
}

class PromptPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = app::Get();
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    log_ = ::testing::internal::GetCapturedStderr();
    app::Get() = saved_;
  }
  app::Settings saved_;
  std::string log_;
};

TEST_F(PromptPictureTest, AKeyCapHasRimRingButtonAndLabel) {
  app::Get().key_b = 'E';
  Picture p;
  ASSERT_TRUE(BuildPromptPicture(1, nullptr, 0, 0, p));  // B, red
  ASSERT_EQ(p.width, 128u);
  EXPECT_EQ(Px(p, 0, 0)[3], 0) << "corners stay transparent";
  const u8* rim = Px(p, 64, 3);  // 60.5 from the centre: inside the rim only
  EXPECT_EQ(rim[2], 32);
  EXPECT_EQ(rim[1], 28);
  const u8* ring = Px(p, 64, 10);  // 53.5: the beige ring
  EXPECT_EQ(ring[2], 232);
  EXPECT_EQ(ring[0], 176);
  // The button disc at its rim, away from the highlight: the row's colour.
  const u8* edge = Px(p, 64 + 30, 64 + 35);
  EXPECT_EQ(edge[2], 208);
  EXPECT_EQ(edge[1], 44);
  // Red's luma is below 160: a white label with a dark shadow.
  int white = 0;
  for (u32 y = 30; y < 98; y++)
    for (u32 x = 30; x < 98; x++)
      if (Px(p, x, y)[0] == 255 && Px(p, x, y)[1] == 255 && Px(p, x, y)[2] == 255) white++;
  EXPECT_GT(white, 50);
}

TEST_F(PromptPictureTest, AYellowCapGetsADarkLabelWithoutShadow) {
  app::Get().key_y = 'T';
  Picture p;
  ASSERT_TRUE(BuildPromptPicture(3, nullptr, 0, 0, p));
  int white = 0, dark = 0;
  for (u32 y = 30; y < 98; y++)
    for (u32 x = 30; x < 98; x++) {
      const u8* c = Px(p, x, y);
      if (c[0] == 255 && c[1] == 255 && c[2] == 255) white++;
      if (c[2] == 34 && c[1] == 30 && c[0] == 24) dark++;
    }
  EXPECT_EQ(white, 0);
  EXPECT_GT(dark, 50);
}

TEST_F(PromptPictureTest, TheLeftMouseButtonIsAMouseWithItsLeftHalfTinted) {
  app::Get().key_x = 1;  // left mouse button on X (blue)
  Picture p;
  ASSERT_TRUE(BuildPromptPicture(2, nullptr, 0, 0, p));
  // u = 0.6: local (lx, ly) = ((x - 64) / 0.6 + 64, (y - 64) / 0.6 + 64).
  const u8* left = Px(p, 52, 45);   // lx ~ 45, ly ~ 33: the left button
  const u8* right = Px(p, 76, 45);  // lx ~ 85: the right button
  EXPECT_EQ(right[2], 255);
  EXPECT_EQ(right[1], 252);
  EXPECT_EQ(right[0], 244);
  EXPECT_LT(left[2], 200) << "tinted towards blue (44, 88, 208)";
  EXPECT_GT(left[0], left[2]);
  const u8* line = Px(p, 64, 55);  // the centre line above the divider (ly ~ 50)
  EXPECT_EQ(line[2], 32);
  for (u32 y = 0; y < 128; y++)
    for (u32 x = 0; x < 128; x++) {
      const u8* c = Px(p, x, y);
      ASSERT_FALSE(c[0] == 255 && c[1] == 255 && c[2] == 255) << "no label on a mouse";
    }
}

TEST_F(PromptPictureTest, MovementKeysNeedAllFourBindings) {
  Picture p;
  ASSERT_TRUE(BuildPromptPicture(16, nullptr, 0, 0, p));
  for (auto [x, y] : {std::pair<u32, u32>{64, 44}, {28, 84}, {64, 84}, {100, 84}}) {
    EXPECT_EQ(Px(p, x, y - 17)[2], 32) << "rim of the cap at " << x << "," << y;  // 16.5 from its centre
  }
  app::Get().key_move_left = 0;
  EXPECT_FALSE(BuildPromptPicture(16, nullptr, 0, 0, p)) << "the game's own icon comes back";
  app::Get().key_a = 0;
  EXPECT_FALSE(BuildPromptPicture(0, nullptr, 0, 0, p));
  EXPECT_FALSE(BuildPromptPicture(19, nullptr, 0, 0, p));
}

TEST_F(PromptPictureTest, TheMessageNamesTheKeyOnceUntilItChanges) {
  app::Get().key_a = 'G';
  Picture p;
  BuildPromptPicture(4, nullptr, 0, 0, p);
  BuildPromptPicture(4, nullptr, 0, 0, p);
  app::Get().key_a = 'H';
  BuildPromptPicture(4, nullptr, 0, 0, p);
  std::string log = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  std::string g = "[PROMPTS] HUD button " + std::string(app::kPadInputNames[0]) + " drawn as G\n";
  std::string h = "[PROMPTS] HUD button " + std::string(app::kPadInputNames[0]) + " drawn as H\n";
  EXPECT_NE(log.find(g), std::string::npos) << log;
  EXPECT_EQ(log.find(g), log.rfind(g));
  EXPECT_NE(log.find(h), std::string::npos) << log;
}

TEST_F(PromptPictureTest, PressStartKeepsAStripOfTheGameAndAddsTheCap) {
  app::Get().key_start = 0x1B;
  Picture p;
  std::vector<u8> src(2048 * 64, 0);
  EXPECT_FALSE(BuildPromptPicture(18, src.data(), 2048, 63, p)) << "too few rows";
  // The game's picture: opaque grey from column 150 on.
  for (u32 y = 0; y < 64; y++)
    for (u32 x = 150; x < 512; x++) {
      u8* c = &src[size_t(y) * 2048 + x * 4];
      c[0] = c[1] = c[2] = 100;
      c[3] = 255;
    }
  ASSERT_TRUE(BuildPromptPicture(18, src.data(), 2048, 64, p));
  ASSERT_EQ(p.width, 2048u);
  ASSERT_EQ(p.height, 256u);
  // Source column sx = (X + 0.5) / 4 - 0.5 - 18.258133: X = 800 gives about 181.9, inside the strip.
  EXPECT_EQ(Px(p, 800, 128)[2], 100);
  EXPECT_EQ(Px(p, 800, 128)[3], 255);
  // X = 600 gives about 131.6, left of the strip: transparent.
  EXPECT_EQ(Px(p, 600, 128)[3], 0);
  // X = 1300: past column 222, transparent.
  EXPECT_EQ(Px(p, 1300, 128)[3], 0);
  // The cap's rim at its top: output row 21 + a little, column 1064 (the cap's middle column 96).
  bool rim = false;
  for (u32 y = 21; y < 40; y++) rim = rim || (Px(p, 1064, y)[2] == 32 && Px(p, 1064, y)[3] == 255);
  EXPECT_TRUE(rim);
  EXPECT_EQ(Px(p, 1300, 88)[3], 0) << "nothing right of the cap";
}

}  // namespace
