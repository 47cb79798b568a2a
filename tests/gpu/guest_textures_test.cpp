// Guest textures on the recording device: one check per frame, the content hash with its dirty
// epoch and palette, block-compressed sizes, HD files and drawn prompts in place of the guest
// picture, fall-back and eviction.
#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "gpu/dirty.h"
#include "gpu/hd_textures.h"
#include "tests/gpu/draw_path_fixture.h"

using namespace gpu;
using namespace gpu::draw_testing;
namespace fs = std::filesystem;

namespace {

class GuestTextures : public DrawPathTest {
 protected:
  void NextFrame() { Frame(); }
};

TEST_F(GuestTextures, ATextureOnSeveralStagesIsUploadedOncePerFrame) {
  gx::va t = Texture(FormatWord(6, 4, 4, 1), 16 * 16 * 4);  // A8R8G8B8 16 x 16
  DrawTextures dt;
  DevHandle a = Bind(t, dt, 0), b = Bind(t, dt, 1);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Uploads(), 1u);
  EXPECT_EQ(dt.view[1].format, dxgi::kB8G8R8A8Unorm);
  EXPECT_EQ(b_->textures.size(), 1u);
  NextFrame();
  Bind(t, dt, 2);
  EXPECT_EQ(Uploads(), 1u) << "an unchanged picture is not uploaded again";
  gx::hp(Desc(t).address)[5] ^= 0xFF;
  Bind(t, dt, 0);
  EXPECT_EQ(Uploads(), 1u) << "checked once per frame";
  NextFrame();
  Bind(t, dt, 0);
  EXPECT_EQ(Uploads(), 2u) << "a changed picture is uploaded at its next frame";
}

TEST_F(GuestTextures, CpuWritesToSampledOutPagesStillReupload) {
  // 256 x 128 x 4 = 128 KiB: hashed by 64 samples of 64 bytes.
  gx::va data = 0;
  gx::va t = Texture(FormatWord(6, 8, 7, 1), 256 * 128 * 4, &data);
  DrawTextures dt;
  Bind(t, dt);
  ASSERT_EQ(Uploads(), 1u);
  // Sample j starts at j x (size - 64) / 63: byte 100 lies between the first two samples.
  gx::hp(data)[100] ^= 0x55;
  Frame();
  Bind(t, dt);
  EXPECT_EQ(Uploads(), 1u) << "a write between the samples goes unseen by the hash alone";
  MarkDirty(t);
  Frame();
  Bind(t, dt);
  EXPECT_EQ(Uploads(), 2u) << "the dirty epoch makes it change";
}

TEST_F(GuestTextures, AnotherPaletteIsAnotherEntry) {
  gx::va t = Texture(FormatWord(0x0B, 3, 3, 1), 64);  // P8 8 x 8
  gx::va pal1 = alloc(1024), pal2 = alloc(1024);
  DrawTextures dt;
  DevHandle a = Bind(t, dt, 0, pal1), b = Bind(t, dt, 0, pal2);
  EXPECT_NE(a, b);
  EXPECT_EQ(b_->textures.size(), 2u);
  EXPECT_TRUE(b_->textures.count(TextureKey(pal1, Desc(t).address)));
  EXPECT_TRUE(b_->textures.count(TextureKey(pal2, Desc(t).address)));
}

TEST_F(GuestTextures, ABlockCompressedTextureOfOddSizeIsRoundedUpWithOneLevel) {
  gx::va data = alloc(256);
  TextureDesc d;
  d.address = data;
  d.format = 0x0C;  // DXT1
  d.width = d.height = 6;
  d.levels = 3;
  DrawTextures dt;
  ResetStage(dt, 0);
  ASSERT_NE(b_->BindGuestTexture(0, d, Format(0x0C), dt, 0), 0u);
  const Tex& tex = b_->textures.begin()->second;
  EXPECT_EQ(tex.levels, 1u);
  EXPECT_EQ(tex.host_width, 8u);
  EXPECT_EQ(tex.host_height, 8u);
  EXPECT_EQ(tex.format, dxgi::kBC1Unorm);
  EXPECT_EQ(gpu_->Count("CreateImage 8x8 fmt=71"), 1u);
  EXPECT_EQ(dt.view[0].levels, 1u);
}

TEST_F(GuestTextures, TexelsOutsideGuestMemoryLeaveTheStageEmpty) {
  TextureDesc d;
  d.address = 0xFFFFF000u;
  d.format = 6;
  d.width = d.height = 64;
  DrawTextures dt;
  ResetStage(dt, 0);
  EXPECT_EQ(b_->BindGuestTexture(0, d, Format(6), dt, 0), 0u);
  EXPECT_EQ(dt.resource[0], 0u);
  gx::va t = Texture(FormatWord(0x0B, 3, 3, 1), 64);
  EXPECT_EQ(Bind(t, dt, 0, 0xFFFFFF00u), 0u) << "a palette outside guest memory";
  EXPECT_EQ(Uploads(), 0u);
}

TEST_F(GuestTextures, TurningHdTexturesOnOrRebindingAPromptKeyReuploads) {
  gx::va t = Texture(FormatWord(6, 4, 4, 1), 16 * 16 * 4);
  DrawTextures dt;
  Bind(t, dt);
  g_answers.hd = true;
  Frame();
  Bind(t, dt);
  EXPECT_EQ(Uploads(), 2u);
  // A prompt candidate's shape (DXT5 32 x 32) that matches no icon: rebinding a key redraws it.
  gx::va icon = Texture(FormatWord(0x0F, 5, 5, 1), 1024);
  g_answers.kbm = true;
  app::Settings saved = app::Get();
  Bind(icon, dt);
  EXPECT_EQ(Uploads(), 3u);
  Frame();
  Bind(icon, dt);
  EXPECT_EQ(Uploads(), 3u);
  app::Get().key_a = app::Get().key_a == 'Q' ? 'W' : 'Q';
  Frame();
  Bind(icon, dt);
  EXPECT_EQ(Uploads(), 4u);
  app::Get() = saved;
}

class HdTextures : public GuestTextures {
 protected:
  void SetUp() override {
    GuestTextures::SetUp();
    dir_ = fs::temp_directory_path() / ("kestr_hdbind_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
    saved_ = Hd();
  }
  void TearDown() override {
    Hd() = saved_;
    fs::remove_all(dir_);
    GuestTextures::TearDown();
  }
  // Indexes a file for the texture's level 0 and returns its hash.
  u64 Index(gx::va header, const std::vector<u8>& file) {
    TextureDesc d = Desc(header);
    u64 h = Fnv1a64(gx::hp(d.address), LevelSize(d, 0));
    fs::path p = dir_ / "file.bgra";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    Hd().files[h] = p.string();
    Hd().sizes.insert(HdSizeKey(d.format, d.width, d.height));
    return h;
  }
  static std::vector<u8> File(u32 w, u32 h, size_t pixels) {
    std::vector<u8> b(12 + pixels, 0x40);
    u32 head[3] = {kHdMagic, w, h};
    std::memcpy(b.data(), head, 12);
    return b;
  }
  fs::path dir_;
  HdIndex saved_;
};

TEST_F(HdTextures, AFileReplacesTheTextureAtItsOwnSizeWithAFullChain) {
  g_answers.hd = true;
  gx::va t = Texture(FormatWord(0x0C, 6, 6, 1), 64 * 64 / 2);  // DXT1 64 x 64
  u64 h = Index(t, File(256, 256, 256 * 256 * 4));
  DrawTextures dt;
  ASSERT_NE(Bind(t, dt), 0u);
  const Tex& tex = b_->textures.begin()->second;
  EXPECT_EQ(tex.replacement, h);
  EXPECT_EQ(tex.levels, 9u);
  EXPECT_EQ(tex.host_width, 256u);
  EXPECT_EQ(tex.format, dxgi::kB8G8R8A8Unorm);
  EXPECT_EQ(dt.view[0].levels, 9u);
  EXPECT_EQ(Uploads(), 9u);
  EXPECT_EQ(gpu_->Count("CreateImage 256x256 fmt=87"), 1u);
}

TEST_F(HdTextures, AReplacementThatFailsFallsBackToTheGuestPicture) {
  g_answers.hd = true;
  gx::va t = Texture(FormatWord(0x0C, 6, 6, 1), 64 * 64 / 2);
  u64 h = Index(t, File(256, 256, 100));  // shorter than its header says
  DrawTextures dt;
  ::testing::internal::CaptureStderr();
  ASSERT_NE(Bind(t, dt), 0u);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[HDTEX] bad file"), std::string::npos);
  EXPECT_EQ(Hd().files.count(h), 0u) << "never tried again";
  const Tex& tex = b_->textures.begin()->second;
  EXPECT_EQ(tex.replacement, 0u);
  EXPECT_EQ(tex.host_width, 64u);
  EXPECT_EQ(tex.format, dxgi::kBC1Unorm);
  EXPECT_EQ(Uploads(), 1u);
}

// Level-0 bytes (DXT5 32 x 32) whose 32-bit FNV-1a hash is a button icon's: zeros except the last
// five bytes, found by a search outside this program.
std::vector<u8> IconBytes(u8 b1019, u8 t0, u8 t1, u8 t2, u8 t3) {
  std::vector<u8> b(1024, 0);
  b[1019] = b1019;
  b[1020] = t0;
  b[1021] = t1;
  b[1022] = t2;
  b[1023] = t3;
  return b;
}

TEST_F(GuestTextures, UnbindingAMovementKeyBringsBackTheGameIcon) {
  std::vector<u8> bytes = IconBytes(0, 138, 242, 97, 84);  // the movement keys' icon
  ASSERT_EQ(Fnv1a32(bytes.data(), bytes.size()), 0x85A85830u);
  gx::va t = Texture(FormatWord(0x0F, 5, 5, 1), 1024, [&](u32 i) { return bytes[i]; });
  app::Settings saved = app::Get();
  app::Get().key_move_forward = 'W';
  app::Get().key_move_back = 'S';
  app::Get().key_move_left = 'A';
  app::Get().key_move_right = 'D';
  g_answers.kbm = true;
  DrawTextures dt;
  ASSERT_NE(Bind(t, dt), 0u);
  const Tex* tex = &b_->textures.begin()->second;
  EXPECT_EQ(tex->replacement, 16 | kPromptKeyBit);
  EXPECT_EQ(tex->host_width, 128u);
  EXPECT_EQ(tex->levels, 8u);
  app::Get().key_move_left = 0;
  Frame();
  ASSERT_NE(Bind(t, dt), 0u);
  tex = &b_->textures.begin()->second;
  EXPECT_EQ(tex->replacement, 0u);
  EXPECT_EQ(tex->host_width, 32u);
  EXPECT_EQ(tex->format, dxgi::kBC3Unorm);
  app::Get() = saved;
}

TEST_F(GuestTextures, TheGreyLeverPictureIsRememberedWhileItStaysAtItsAddress) {
  b_->fixes.last_grey = 0x1234;
  // DXT3 128 x 32 (4096 bytes) with the grey picture's hash: zeros but for the last five bytes.
  std::vector<u8> grey(4096, 0);
  grey[4091] = 2;
  grey[4092] = 173;
  grey[4093] = 235;
  grey[4094] = 12;
  grey[4095] = 189;
  ASSERT_EQ(Fnv1a32(grey.data(), grey.size()), 0xAE31DA34u);
  gx::va data = 0;
  gx::va t = Texture(FormatWord(0x0E, 7, 5, 1), 4096, [&](u32 i) { return grey[i]; }, &data);
  DrawTextures dt;
  Bind(t, dt);
  EXPECT_EQ(b_->fixes.grey_pictures.count(data), 1u);
  EXPECT_EQ(b_->fixes.last_grey, 0u);
  // Any other picture at that address drops it, and the panels seen at that address.
  b_->fixes.lever_panels[u64(data) << 32 | 4] = 0x5678;
  b_->fixes.lever_panels[u64(0x9000) << 32 | 4] = 0x5678;
  gx::hp(data)[0] = 1;
  Frame();
  Bind(t, dt);
  EXPECT_EQ(b_->fixes.grey_pictures.count(data), 0u);
  EXPECT_EQ(b_->fixes.lever_panels.size(), 1u);
}

TEST_F(GuestTextures, EvictionDropsTexturesUnboundFor600FramesPast2048Entries) {
  for (u32 i = 0; i < 2100; i++) b_->textures[0x10000000u + i].checked_frame = i < 100 ? 1 : 700;
  while (b_->frame_serial() < 660) Frame();
  b_->EvictTextures();
  EXPECT_EQ(b_->textures.size(), 2000u);
  // Not at a multiple of 60: nothing happens.
  b_->textures[1].checked_frame = 1;
  for (u32 i = 0; i < 60; i++) b_->textures[0x20000000u + i].checked_frame = 1;
  Frame();
  b_->EvictTextures();
  EXPECT_EQ(b_->textures.size(), 2061u);
}

}  // namespace
