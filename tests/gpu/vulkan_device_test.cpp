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

// One replay of each stream for the suite: the smoke stream (no descriptor tables) and the textured one.
struct Replay {
  std::unique_ptr<vk::VulkanDevice> device;
  stream::ReplayResult result;
  std::vector<std::string> messages;
};
Replay g_runs[2];
Replay& Replayed(bool textured) {
  Replay& r = g_runs[textured];
  if (!r.device) {
    r.device = vk::MakeVulkanDevice(true);
    r.result = stream::Replay(sc::Record(textured), *r.device, VulkanCompiler(), nullptr);
    r.messages = r.device->TakeMessages();
  }
  return r;
}

// The replayed devices go when the tests are done, not among the exit handlers: by then the
// validation layer may have torn down its own state, and its device wait would crash the exit.
class DropReplays : public ::testing::Environment {
 public:
  void TearDown() override {
    for (Replay& r : g_runs) r = Replay{};
  }
};
[[maybe_unused]] ::testing::Environment* const g_drop_replays = ::testing::AddGlobalTestEnvironment(new DropReplays);

class VulkanScene : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    run_ = &Replayed(GetParam());
    ASSERT_TRUE(run_->result.ok) << run_->result.error;
  }
  const stream::OutputBlob& Out(const char* name) {
    static stream::OutputBlob none;
    auto it = run_->result.outputs.find(name);
    EXPECT_NE(it, run_->result.outputs.end()) << name;
    return it == run_->result.outputs.end() ? none : it->second;
  }
  // What the quad shows at target pixel (x, y).
  static Bgra Quad(u32 x, u32 y) {
    float c[4];
    if (GetParam()) {
      u8 t[4];
      sc::Texel((x - sc::kQuadX) / 2, (y - sc::kQuadY) / 2, t);
      for (int i = 0; i < 4; i++) c[i] = float(t[i] / 255.0 * sc::kTint[i] + sc::kAdd[i]);
    } else {
      // Texture coordinates interpolated at the pixel's centre.
      double uv[4] = {(x - sc::kQuadX + 0.5) / sc::kQuadSize, (y - sc::kQuadY + 0.5) / sc::kQuadSize, 0.5, 1.0};
      for (int i = 0; i < 4; i++) c[i] = float(uv[i] * sc::kTint[i] + sc::kAdd[i]);
    }
    return FromFloats(c);
  }
  Replay* run_ = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Streams, VulkanScene, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Textured" : "Smoke"; });

TEST_P(VulkanScene, RunsWithoutAValidationMessage) {
  for (const std::string& m : run_->messages) ADD_FAILURE() << m;
  auto later = run_->device->TakeMessages();
  for (const std::string& m : later) ADD_FAILURE() << m;
}

TEST_P(VulkanScene, ClearsWithRectanglesAndTheRegionCopyAreByteExactAt640x480) {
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

TEST_P(VulkanScene, ABufferRangeCopiesExactly) {
  const auto& o = Out("frame1_buffer_copy");
  float want[8];
  for (int i = 0; i < 4; i++) want[i] = sc::kTint[i], want[4 + i] = sc::kAdd[i];
  ASSERT_EQ(o.bytes.size(), sizeof want);
  EXPECT_EQ(std::memcmp(o.bytes.data(), want, sizeof want), 0);
}

TEST_P(VulkanScene, FourSampleClearsResolveExactly) {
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

TEST_P(VulkanScene, ADrawWithConstantsIsWithinOneOfItsColourTimesTintPlusAdd) {
  const auto& o = Out("frame2_target");
  ASSERT_EQ(o.bytes.size(), size_t(sc::kWidth) * sc::kHeight * 4);
  u32 wrong = 0;
  for (u32 y = 0; y < sc::kHeight; y++)
    for (u32 x = 0; x < sc::kWidth; x++) {
      Bgra want = FromFloats(sc::kC1);
      if (x >= sc::kQuadX && x < sc::kQuadX + sc::kQuadSize && y >= sc::kQuadY && y < sc::kQuadY + sc::kQuadSize)
        want = Quad(x, y);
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

TEST_P(VulkanScene, TheFourSampleTriangleStandsTheRightWayUp) {
  const auto& o = Out("frame2_resolve");
  ASSERT_EQ(o.bytes.size(), size_t(sc::kMsaa) * sc::kMsaa * 4);
  Bgra clear = FromFloats(sc::kC3);
  // Near the top vertex (12.8, 4.8) the triangle covers (14, 10); upside down it would cover
  // (14, 53) instead.
  Bgra top = At(o, 14, 10), bottom = At(o, 14, 53);
  EXPECT_NE(std::memcmp(&top, &clear, 4), 0);
  EXPECT_EQ(std::memcmp(&bottom, &clear, 4), 0);
  // Edge pixels mix the triangle with the clear colour: their blue lies strictly between the
  // triangle's (at most 0.25 * 255 + 1) and the clear colour's 250.
  u32 mixed = 0;
  for (u32 y = 0; y < sc::kMsaa; y++)
    for (u32 x = 0; x < sc::kMsaa; x++) mixed += At(o, x, y).b > 70 && At(o, x, y).b < 240;
  EXPECT_GT(mixed, 20u);
}

TEST_P(VulkanScene, ThePresentedPictureReachesTheWindow) {
  u32 w = 0, h = 0;
  auto window = run_->device->Window(w, h);
  EXPECT_EQ(run_->device->Presents(), 1u);
  ASSERT_EQ(w, sc::kWidth);
  ASSERT_EQ(h, sc::kHeight);
  EXPECT_TRUE(window == Out("frame2_target").bytes);
}

// The Direct3D 12 device's read-backs of the same stream (written by the Windows smoke program under
// wine): clears and copies exact, draws within one per channel.
TEST_P(VulkanScene, MatchesTheDirect3D12ReplayOfTheSameStream) {
  if (GetParam()) GTEST_SKIP() << "the textured stream is not replayed under wine (no descriptor tables there)";
  const char* dir = std::getenv("KESTR_SMOKE_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "KESTR_SMOKE_DIR not set: no Direct3D 12 read-backs to compare";
  ASSERT_EQ(run_->result.outputs.size(), 5u);
  for (const auto& [name, mine] : run_->result.outputs) {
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

// Runs `record` on a fresh device's list, then waits for it.
template <class F>
void RunOnce(vk::VulkanDevice& d, F record) {
  std::string adapter;
  ASSERT_EQ(d.Open(true, adapter), DeviceOpen::Ok);
  ASSERT_TRUE(d.CreateFence(0));
  DevHandle alloc = d.CreateCommandAllocator();
  ASSERT_TRUE(d.CreateCommandList(alloc));
  record();
  ASSERT_TRUE(d.ExecuteList());
  d.Signal(1);
  ASSERT_TRUE(d.WaitFence(1));
}

// Depth and stencil of a D24S8 image are its planes 0 and 1 (subresources 0 and 1).
TEST(VulkanDevice, DepthAndStencilPlanesOfD24S8ClearAndCopySeparately) {
  auto d = vk::MakeVulkanDevice(true);
  DevHandle rb = 0;
  RunOnce(*d, [&] {
    ImageDesc id;
    id.width = 16;
    id.height = 8;
    id.format = dxgi::kD24UnormS8Uint;
    id.flags = ImageDesc::kDepthStencil;
    id.state = ResState::DepthWrite;
    DevHandle ds = d->CreateImage(id);
    DevHandle heap = d->CreateDescriptorHeap(DescriptorKind::Dsv, 1, false);
    d->CreateDsv(heap, 0, ds, nullptr);
    d->ClearDsv(heap, 0, 3, 1.0f, 0x5A, 0, nullptr);
    Rect r{0, 0, 8, 4};
    d->ClearDsv(heap, 0, 2, 0.0f, 0xC3, 1, &r);  // stencil only
    BufferDesc bd;
    bd.size = 16 * 256;
    bd.heap = HeapKind::Readback;
    bd.state = ResState::CopyDest;
    rb = d->CreateBuffer(bd);
    d->Barrier(ds, ResState::DepthWrite, ResState::CopySource);
    Footprint depth;
    depth.format = dxgi::kR32Uint;
    depth.width = 16;
    depth.height = 8;
    depth.row_pitch = 256;
    d->CopyImageToBuffer(rb, depth, ds, 0, nullptr);
    Footprint stencil = depth;
    stencil.offset = 8 * 256;
    stencil.format = 61;  // 8 bits
    d->CopyImageToBuffer(rb, stencil, ds, 1, nullptr);
  });
  const u8* p = d->Map(rb);
  ASSERT_NE(p, nullptr);
  for (u32 y = 0; y < 8; y++)
    for (u32 x = 0; x < 16; x++) {
      u32 depth;
      std::memcpy(&depth, p + y * 256 + x * 4, 4);
      EXPECT_EQ(depth & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;  // the stencil-only clear kept depth 1
      EXPECT_EQ(p[8 * 256 + y * 256 + x], x < 8 && y < 4 ? 0xC3 : 0x5A) << x << "," << y;
    }
  for (const std::string& m : d->TakeMessages()) ADD_FAILURE() << m;
}

// Block-compressed texels go in and out by 4x4 blocks, unchanged.
TEST(VulkanDevice, BlockCompressedTexturesCopyByBlocks) {
  for (u32 format : {dxgi::kBC1Unorm, dxgi::kBC2Unorm, dxgi::kBC3Unorm}) {
    SCOPED_TRACE(format);
    auto d = vk::MakeVulkanDevice(true);
    u32 block = format == dxgi::kBC1Unorm ? 8 : 16;
    std::vector<u8> blocks(2 * 256);  // 8 x 8 texels: two rows of two blocks, rows 256 bytes apart
    for (size_t i = 0; i < blocks.size(); i++) blocks[i] = u8(i * 7 + 3);
    DevHandle rb = 0;
    RunOnce(*d, [&] {
      BufferDesc ub;
      ub.size = blocks.size();
      ub.heap = HeapKind::Upload;
      ub.state = ResState::GenericRead;
      DevHandle up = d->CreateBuffer(ub);
      d->Write(up, 0, blocks.data(), blocks.size());
      BufferDesc bd = ub;
      bd.heap = HeapKind::Readback;
      bd.state = ResState::CopyDest;
      rb = d->CreateBuffer(bd);
      ImageDesc id;
      id.width = id.height = 8;
      id.format = format;
      id.state = ResState::CopyDest;
      DevHandle tex = d->CreateImage(id);
      ASSERT_NE(tex, 0u);
      Footprint f;
      f.format = format;
      f.width = f.height = 8;
      f.row_pitch = 256;
      d->CopyBufferToImage(tex, 0, 0, 0, 0, up, f);
      d->Barrier(tex, ResState::CopyDest, ResState::CopySource);
      d->CopyImageToBuffer(rb, f, tex, 0, nullptr);
    });
    const u8* p = d->Map(rb);
    ASSERT_NE(p, nullptr);
    for (u32 row = 0; row < 2; row++)
      EXPECT_EQ(std::memcmp(p + row * 256, blocks.data() + row * 256, 2 * block), 0) << "block row " << row;
    for (const std::string& m : d->TakeMessages()) ADD_FAILURE() << m;
  }
}

// Direct3D 12 promotes a texture in the common state to a copy's destination without a barrier.
TEST(VulkanDevice, ATextureInTheCommonStateIsCopiedIntoWithoutABarrier) {
  auto d = vk::MakeVulkanDevice(true);
  std::vector<u8> texels(4 * 256);
  for (size_t i = 0; i < texels.size(); i++) texels[i] = u8(i * 13 + 1);
  DevHandle rb = 0;
  RunOnce(*d, [&] {
    BufferDesc ub;
    ub.size = texels.size();
    ub.heap = HeapKind::Upload;
    ub.state = ResState::GenericRead;
    DevHandle up = d->CreateBuffer(ub);
    d->Write(up, 0, texels.data(), texels.size());
    BufferDesc bd = ub;
    bd.heap = HeapKind::Readback;
    bd.state = ResState::CopyDest;
    rb = d->CreateBuffer(bd);
    ImageDesc id;
    id.width = id.height = 4;
    id.format = dxgi::kR8G8B8A8Unorm;
    id.state = ResState::Common;
    DevHandle tex = d->CreateImage(id);
    Footprint f;
    f.format = dxgi::kR8G8B8A8Unorm;
    f.width = f.height = 4;
    f.row_pitch = 256;
    d->CopyBufferToImage(tex, 0, 0, 0, 0, up, f);
    d->Barrier(tex, ResState::CopyDest, ResState::CopySource);  // promoted by the copy
    d->CopyImageToBuffer(rb, f, tex, 0, nullptr);
  });
  const u8* p = d->Map(rb);
  ASSERT_NE(p, nullptr);
  for (u32 row = 0; row < 4; row++) EXPECT_EQ(std::memcmp(p + row * 256, texels.data() + row * 256, 16), 0) << row;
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
