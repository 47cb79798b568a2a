// The Vulkan device on the smoke scene's device command stream, with the validation layers: its
// pictures against pixels computed here from what the scene placed, and, when a Direct3D 12 run of
// the same stream has written its read-backs (KESTR_SMOKE_DIR), against those.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "tests/gpu/vulkan_device.h"
#include "tests/support/device_scene.h"

namespace vulkan_device_test {
namespace {

using namespace gpu;
namespace sc = gpu::scene;

stream::Compiler VulkanCompiler() {
  return [](const std::string& text, bool pixel, std::string& log) {
    return vk::CompileHlsl(text, pixel ? vk::Stage::kPixel : vk::Stage::kVertex, "main", &log);
  };
}

u8 Byte(float f) { return u8(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0)); }

struct Bgra {
  u8 b, g, r, a;
};
Bgra FromFloats(const float c[4]) { return {Byte(c[2]), Byte(c[1]), Byte(c[0]), Byte(c[3])}; }
Bgra At(const stream::OutputBlob& o, u32 x, u32 y) {
  const u8* p = &o.bytes[(size_t(y) * o.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}
bool Inside(const Rect& r, u32 x, u32 y) { return i32(x) >= r.x1 && i32(x) < r.x2 && i32(y) >= r.y1 && i32(y) < r.y2; }

class VulkanScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    device_ = vk::MakeVulkanDevice(true).release();
    result_ = new stream::ReplayResult(stream::Replay(sc::Record(), *device_, VulkanCompiler(), nullptr));
    messages_ = new std::vector<std::string>(device_->TakeMessages());
  }
  static void TearDownTestSuite() {
    delete device_;
    delete result_;
    delete messages_;
  }
  void SetUp() override {
    ASSERT_TRUE(result_->ok) << result_->error;
  }
  const stream::OutputBlob& Out(const char* name) {
    static stream::OutputBlob none;
    auto it = result_->outputs.find(name);
    EXPECT_NE(it, result_->outputs.end()) << name;
    return it == result_->outputs.end() ? none : it->second;
  }
  static vk::VulkanDevice* device_;
  static stream::ReplayResult* result_;
  static std::vector<std::string>* messages_;
};
vk::VulkanDevice* VulkanScene::device_;
stream::ReplayResult* VulkanScene::result_;
std::vector<std::string>* VulkanScene::messages_;

TEST_F(VulkanScene, RunsWithoutAValidationMessage) {
  for (const std::string& m : *messages_) ADD_FAILURE() << m;
  auto later = device_->TakeMessages();
  for (const std::string& m : later) ADD_FAILURE() << m;
}

TEST_F(VulkanScene, ClearsWithRectanglesAndTheRegionCopyAreByteExactAt640x480) {
  const auto& o = Out("frame1_target");
  ASSERT_EQ(o.bytes.size(), size_t(sc::kWidth) * sc::kHeight * 4);
  u32 wrong = 0;
  for (u32 y = 0; y < sc::kHeight; y++)
    for (u32 x = 0; x < sc::kWidth; x++) {
      Bgra want = FromFloats(sc::kC1);
      if (Inside(sc::kRects[0], x, y) || Inside(sc::kRects[1], x, y)) want = FromFloats(sc::kC2);
      if (x >= sc::kCopyX && x < sc::kCopyX + sc::kCopySize && y >= sc::kCopyY && y < sc::kCopyY + sc::kCopySize) {
        u8 t[4];
        sc::Texel(x - sc::kCopyX + sc::kCopyFrom, y - sc::kCopyY + sc::kCopyFrom, t);
        // The texture is R8G8B8A8 and the target B8G8R8A8: a copy moves bytes, not channels.
        want = {t[0], t[1], t[2], t[3]};
      }
      Bgra got = At(o, x, y);
      if (std::memcmp(&got, &want, 4) != 0 && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got.b) << " " << int(got.g) << " " << int(got.r)
                      << " " << int(got.a) << " want " << int(want.b) << " " << int(want.g) << " " << int(want.r)
                      << " " << int(want.a);
    }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(VulkanScene, FourSampleClearsResolveExactly) {
  const auto& o = Out("frame1_resolve");
  ASSERT_EQ(o.bytes.size(), size_t(sc::kMsaa) * sc::kMsaa * 4);
  u32 wrong = 0;
  for (u32 y = 0; y < sc::kMsaa; y++)
    for (u32 x = 0; x < sc::kMsaa; x++) {
      Bgra want = FromFloats(Inside(sc::kMsaaRect, x, y) ? sc::kC4 : sc::kC3);
      Bgra got = At(o, x, y);
      wrong += std::memcmp(&got, &want, 4) != 0;
    }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(VulkanScene, ADrawWithConstantsIsWithinOneOfTheTexelTimesTintPlusAdd) {
  const auto& o = Out("frame2_target");
  ASSERT_EQ(o.bytes.size(), size_t(sc::kWidth) * sc::kHeight * 4);
  u32 wrong = 0;
  for (u32 y = 0; y < sc::kHeight; y++)
    for (u32 x = 0; x < sc::kWidth; x++) {
      Bgra want = FromFloats(sc::kC1);
      if (x >= sc::kQuadX && x < sc::kQuadX + sc::kQuadSize && y >= sc::kQuadY && y < sc::kQuadY + sc::kQuadSize) {
        u8 t[4];
        sc::Texel((x - sc::kQuadX) / 2, (y - sc::kQuadY) / 2, t);
        float c[4];
        for (int i = 0; i < 4; i++) c[i] = float(t[i] / 255.0 * sc::kTint[i] + sc::kAdd[i]);
        want = FromFloats(c);
      }
      Bgra got = At(o, x, y);
      const u8* g = &got.b;
      const u8* w = &want.b;
      bool ok = true;
      for (int i = 0; i < 4; i++) ok = ok && std::abs(int(g[i]) - int(w[i])) <= 1;
      if (!ok && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(g[0]) << " " << int(g[1]) << " " << int(g[2])
                      << " want " << int(w[0]) << " " << int(w[1]) << " " << int(w[2]);
    }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(VulkanScene, TheFourSampleTriangleStandsTheRightWayUp) {
  const auto& o = Out("frame2_resolve");
  ASSERT_EQ(o.bytes.size(), size_t(sc::kMsaa) * sc::kMsaa * 4);
  Bgra clear = FromFloats(sc::kC3);
  // Near the top vertex (12.8, 4.8) the triangle covers (14, 10); upside down it would cover
  // (14, 53) instead.
  Bgra top = At(o, 14, 10), bottom = At(o, 14, 53);
  EXPECT_NE(std::memcmp(&top, &clear, 4), 0);
  EXPECT_EQ(std::memcmp(&bottom, &clear, 4), 0);
  // An edge pixel is a mix of the triangle and the clear colour.
  bool mixed = false;
  for (u32 x = 0; x < sc::kMsaa && !mixed; x++)
    for (u32 y = 0; y < sc::kMsaa && !mixed; y++) {
      Bgra p = At(o, x, y);
      mixed = std::memcmp(&p, &clear, 4) != 0 && p.b != 0 && p.b != 255 && p.b > 0 && std::abs(int(p.b) - 250) > 2 &&
              p.b < 250 && p.b > 100;
    }
  EXPECT_TRUE(mixed);
}

TEST_F(VulkanScene, ThePresentedPictureReachesTheWindow) {
  u32 w = 0, h = 0;
  auto window = device_->Window(w, h);
  EXPECT_EQ(device_->Presents(), 1u);
  ASSERT_EQ(w, sc::kWidth);
  ASSERT_EQ(h, sc::kHeight);
  EXPECT_TRUE(window == Out("frame2_target").bytes);
}

// The Direct3D 12 device's read-backs of the same stream (written by the Windows smoke program under
// wine): clears and copies exact, draws within one per channel.
TEST_F(VulkanScene, MatchesTheDirect3D12ReplayOfTheSameStream) {
  const char* dir = std::getenv("KESTR_SMOKE_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "KESTR_SMOKE_DIR not set: no Direct3D 12 read-backs to compare";
  for (const auto& [name, mine] : result_->outputs) {
    std::ifstream f(std::string(dir) + "/" + name + ".bin", std::ios::binary);
    ASSERT_TRUE(f.good()) << "no read-back " << name << " in " << dir;
    std::vector<u8> theirs((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(theirs.size(), mine.bytes.size()) << name;
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < theirs.size(); i++)
      if (u32(std::abs(int(theirs[i]) - int(mine.bytes[i]))) > mine.tolerance && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0u) << name << ": first difference at byte " << first << " (pixel " << first / 4 % mine.width
                         << "," << first / 4 / std::max(mine.width, 1u) << ")";
  }
}

// A depth-stencil image: cleared by aspect with rectangles, its depth plane copied out exactly.
TEST(VulkanDevice, DepthClearsByAspectWithRectanglesReadBackExactly) {
  auto d = vk::MakeVulkanDevice(true);
  std::string adapter;
  ASSERT_EQ(d->Open(true, adapter), DeviceOpen::Ok);
  ASSERT_TRUE(d->CreateFence(0));
  DevHandle alloc = d->CreateCommandAllocator();
  ASSERT_TRUE(d->CreateCommandList(alloc));
  ImageDesc id;
  id.width = 32;
  id.height = 16;
  id.format = dxgi::kD32Float;
  id.flags = ImageDesc::kDepthStencil;
  id.state = ResState::DepthWrite;
  DevHandle depth = d->CreateImage(id);
  ASSERT_NE(depth, 0u);
  DevHandle heap = d->CreateDescriptorHeap(DescriptorKind::Dsv, 1, false);
  d->CreateDsv(heap, 0, depth, nullptr);
  d->ClearDsv(heap, 0, 1, 0.25f, 0, 0, nullptr);
  Rect r{4, 2, 12, 10};
  d->ClearDsv(heap, 0, 1, 0.75f, 0, 1, &r);
  BufferDesc bd;
  bd.size = 32 * 16 * 4;
  bd.heap = HeapKind::Readback;
  bd.state = ResState::CopyDest;
  DevHandle rb = d->CreateBuffer(bd);
  d->Barrier(depth, ResState::DepthWrite, ResState::CopySource);
  Footprint f;
  f.format = dxgi::kR32Float;
  f.width = 32;
  f.height = 16;
  f.row_pitch = 128;
  d->CopyImageToBuffer(rb, f, depth, 0, nullptr);
  ASSERT_TRUE(d->ExecuteList());
  d->Signal(1);
  ASSERT_TRUE(d->WaitFence(1));
  EXPECT_EQ(d->CompletedValue(), 1u);
  const float* p = reinterpret_cast<const float*>(d->Map(rb));
  ASSERT_NE(p, nullptr);
  for (u32 y = 0; y < 16; y++)
    for (u32 x = 0; x < 32; x++) EXPECT_EQ(p[y * 32 + x], Inside(r, x, y) ? 0.75f : 0.25f) << x << "," << y;
  d->Release(rb);
  d->Release(depth);
  for (const std::string& m : d->TakeMessages()) ADD_FAILURE() << m;
}

TEST(VulkanDevice, OffersOneAndFourSamplesOnly) {
  auto d = vk::MakeVulkanDevice(true);
  std::string adapter;
  ASSERT_EQ(d->Open(true, adapter), DeviceOpen::Ok);
  EXPECT_EQ(d->QualityLevels(dxgi::kB8G8R8A8Unorm, 1), 1u);
  EXPECT_EQ(d->QualityLevels(dxgi::kB8G8R8A8Unorm, 4), 1u);
  EXPECT_EQ(d->QualityLevels(dxgi::kB8G8R8A8Unorm, 3), 0u);
  for (const std::string& m : d->TakeMessages()) ADD_FAILURE() << m;
}

}  // namespace
}  // namespace vulkan_device_test
#endif
