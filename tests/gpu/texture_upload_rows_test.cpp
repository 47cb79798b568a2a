// A guest texture level decoded band by band into the upload ring's rows: the ring holds exactly
// what a whole decoded level copied row by row gives, at the footprint's 256-byte row pitch.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/gpu/draw_path_fixture.h"

using namespace gpu;
using namespace gpu::draw_testing;

namespace upload_rows {

// The backend with its frame context in view, to read the upload ring back.
struct RingBackend : D3D12Backend {
  using D3D12Backend::D3D12Backend;
  using D3D12Backend::current;
};

class UploadRows : public DrawPathTest {
 protected:
  void SetUp() override {
    DrawPathTest::SetUp();
    const BackendHost host = b_->host;
    b_->Submit(true);
    auto ring = std::make_unique<RingBackend>(std::make_unique<gpu::testing::RecordingDevice>(gpu_));
    ring_ = ring.get();
    b_ = std::move(ring);
    b_->host = host;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(b_->Init(640, 480));
    ::testing::internal::GetCapturedStderr();
  }
  // Uploads one level both ways; the rows (without the footprint's padding) of the two copies.
  struct Copies {
    std::vector<u8> whole, bands;
  };
  Copies Both(Tex& tex, u32 face, u32 level, const std::vector<u8>& bytes, u32 pitch, const LevelDecoder& dec) {
    const bool blocks = tex.format != dxgi::kB8G8R8A8Unorm;
    const u32 w = std::max(1u, tex.host_width >> level), h = std::max(1u, tex.host_height >> level);
    const u32 rows = blocks ? (h + 3) / 4 : h;
    const u32 row_size = blocks ? (w + 3) / 4 * (tex.format == dxgi::kBC1Unorm ? 8 : 16) : w * 4;
    const u32 aligned = (row_size + 255) & ~255u;
    auto& c = ring_->current();
    auto rows_at = [&](u64 start) {
      std::vector<u8> v;
      for (u32 r = 0; r < rows; r++) v.insert(v.end(), c.upload_cpu + start + u64(r) * aligned, c.upload_cpu + start + u64(r) * aligned + row_size);
      return v;
    };
    const u64 a0 = c.upload_used;
    b_->UploadTextureLevel(tex, face, level, bytes.data(), bytes.size(), pitch);
    const u64 a1 = c.upload_used;
    b_->UploadTextureLevel(tex, face, level, dec);
    const u64 a2 = c.upload_used;
    const u64 s0 = (a0 + 511) & ~u64(511), s1 = (a1 + 511) & ~u64(511);
    EXPECT_EQ(a1 - s0, u64(rows) * aligned);
    EXPECT_EQ(a2 - s1, u64(rows) * aligned);
    return {rows_at(s0), rows_at(s1)};
  }
  RingBackend* ring_ = nullptr;
};

TEST_F(UploadRows, EveryLevelAndFaceMatchesTheWholeLevelCopiedRowByRow) {
  struct Case {
    u32 format_word, bytes;
  } cases[] = {
      {FormatWord(0x06, 8, 6, 2), 256 * 64 * 4 + 128 * 32 * 4},  // whole blocks, rows 1 KiB apart
      {FormatWord(0x07, 10, 5, 1), 1024 * 32 * 4},              // X8R8G8B8 at full width
      {FormatWord(0x05, 5, 4, 5), 1364},                         // 16-bit texels down to 2 x 1
      {FormatWord(0x06, 2, 2, 3), 84},                           // 4 x 4 to 1 x 1: rows shorter than 256
      {FormatWord(0x0C, 4, 4, 3), 128 + 32 + 8},                 // DXT1 blocks straight from guest memory
      {FormatWord(0x0F, 6, 3, 2), 16 * 2 * 16 + 8 * 1 * 16},     // DXT5
      {FormatWord(0x3A, 3, 3, 2, true), 6 * 384},               // a cube map, faces 128-byte aligned
  };
  for (const Case& k : cases) {
    gx::va header = Texture(k.format_word, k.bytes, [](u32 i) { return i * 13 + (i >> 8) * 5 + 1; });
    const TextureDesc d = Desc(header);
    ASSERT_EQ(TotalSize(d), k.bytes) << std::hex << k.format_word;
    DrawTextures dt;
    ASSERT_NE(Bind(header, dt), 0u);
    Tex& tex = b_->textures.at(TextureKey(0, d.address));
    const u8* texels = gx::hp(d.address);
    LevelDecoder dec;
    for (u32 face = 0; face < (d.cube ? 6u : 1u); face++)
      for (u32 level = 0; level < tex.levels; level++) {
        SCOPED_TRACE(::testing::Message() << std::hex << "format word " << k.format_word << std::dec << " face "
                                          << face << " level " << level);
        std::vector<u8> bytes;
        u32 pitch = 0;
        ASSERT_TRUE(DecodeLevel(d, level, face, texels, k.bytes, nullptr, bytes, pitch));
        ASSERT_TRUE(dec.Begin(d, level, face, texels, k.bytes, nullptr));
        const size_t before = Uploads();
        const Copies c = Both(tex, face, level, bytes, pitch, dec);
        EXPECT_EQ(Uploads(), before + 2);
        ASSERT_FALSE(c.whole.empty());
        ASSERT_EQ(c.bands, c.whole);
        ASSERT_EQ(c.bands, bytes) << "the decoded rows, one after the other";
      }
  }
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(UploadRows, ALevelOfAnotherShapeGoesThroughTheWholeLevel) {
  // A decoder begun on a smaller picture than the host level: its rows fill the top, zeros the rest.
  gx::va header = Texture(FormatWord(0x06, 4, 4, 1), 16 * 16 * 4);
  const TextureDesc d = Desc(header);
  DrawTextures dt;
  ASSERT_NE(Bind(header, dt), 0u);
  Tex& tex = b_->textures.at(TextureKey(0, d.address));
  TextureDesc smaller = d;
  smaller.width = 8;
  smaller.height = 8;
  std::vector<u8> bytes;
  u32 pitch = 0;
  ASSERT_TRUE(DecodeLevel(smaller, 0, 0, gx::hp(d.address), 256, nullptr, bytes, pitch));
  LevelDecoder dec;
  ASSERT_TRUE(dec.Begin(smaller, 0, 0, gx::hp(d.address), 256, nullptr));
  const Copies c = Both(tex, 0, 0, bytes, pitch, dec);
  ASSERT_EQ(c.whole.size(), 16u * 64);
  ASSERT_EQ(c.bands, c.whole);
  EXPECT_EQ(0, std::memcmp(c.bands.data() + 64, bytes.data() + 32, 32)) << "row 1";
  EXPECT_EQ(c.bands[64 + 32], 0) << "past the smaller row";
  EXPECT_EQ(c.bands[8 * 64], 0) << "past the smaller picture";
  // Nothing decoded (a level too large) uploads zeros.
  LevelDecoder none;
  TextureDesc huge = d;
  huge.width = 1u << 16;
  huge.height = 1u << 15;
  EXPECT_FALSE(none.Begin(huge, 0, 0, gx::hp(d.address), 0, nullptr));
  const Copies z = Both(tex, 0, 0, {}, 0, none);
  ASSERT_EQ(z.bands, z.whole);
  EXPECT_EQ(z.bands, std::vector<u8>(16u * 64, 0));
}

}  // namespace upload_rows
