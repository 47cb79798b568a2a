// The console Direct3D 8 library routines outside the host replacements, the graphics helpers and
// the D3DX routines: resources made, locked, described, referenced and destroyed over the guest heap
// and the contiguous arena; texture headers as the front end reads them; the swizzle against the
// front end's own untiling; the projection and the result texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/texture.h"
#include "guest/testing.h"
#include "runtime/guest_heap.h"

using namespace gx;

GX_DECL(00264C80);
GX_DECL(00264C90);
GX_DECL(00264CC0);
GX_DECL(00267210);
GX_DECL(00264CF0);
GX_DECL(00264D70);
GX_DECL(00267410);
GX_DECL(0026B180);
GX_DECL(0026A810);
GX_DECL(00268D80);
GX_DECL(00268DC0);
GX_DECL(00268E10);
GX_DECL(00268E60);
GX_DECL(00268EC0);
GX_DECL(00268F80);
GX_DECL(00269010);
GX_DECL(00269030);
GX_DECL(0026A930);
GX_DECL(0026A970);
GX_DECL(0026AA50);
GX_DECL(0026ABB0);
GX_DECL(0026ABC0);
GX_DECL(0026ABD0);
GX_DECL(0026AC20);
GX_DECL_GEN(00267FE0);
GX_DECL_GEN(002682A0);
GX_DECL(00278A20);
GX_DECL(00279064);
GX_DECL(002797D5);
GX_DECL(0029D2A8);
GX_DECL(0029E2B0);

namespace {

using gx::testing::Fake;
using gx::testing::FakeCall;

class Graphics : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The waits: the resource wait (before a write) and the wait before a destroy. The destroy
    // wait checks that the resource's memory is still in the arena while the GPU may use it.
    wait = &fake(0x0026C870, 4);
    gpu_done = &fake(0x0026C8F0, 4);
    gpu_done->body = [this](Fake&, FakeCall& c) {
      const u32 data = ld<u32>(c.arg(0) + 4);
      held_at_wait.push_back(data ? xbox_ContiguousBlockSize(data < 0x04000000u ? data + 0x80000000u : data) : 0);
    };
  }
  std::vector<u32> descr(va fn_out) {
    std::vector<u32> w;
    for (u32 i = 0; i < 7; i++) w.push_back(ld<u32>(fn_out + 4 * i));
    return w;
  }
  Fake* wait = nullptr;
  Fake* gpu_done = nullptr;
  std::vector<u32> held_at_wait;
};

// ---- buffers and palettes --------------------------------------------------------------------------

struct BufferCase {
  const char* name;
  fn_t create;
  u32 arg;
  u32 type;
  u32 bytes;  // memory the buffer takes at least
  fn_t lock;
};

TEST_F(Graphics, BuffersAndPalettesLiveUntilTheLastReleaseAndTheGpuIsDone) {
  const BufferCase cases[] = {
      {"vertex buffer", sub_00268DC0, 240, 0, 240, sub_00268E10},
      {"index buffer", sub_00268D80, 96, 1, 96, nullptr},
      {"palette of 256", sub_00268E60, 0, 3, 1024, sub_00268EC0},
      {"palette of 32", sub_00268E60, 3, 3, 128, sub_00268EC0},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    held_at_wait.clear();
    wait->calls.clear();
    gpu_done->calls.clear();
    const va b = call_std(c.create, c.arg);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(ld<u32>(b) & 0x00FFFFFF, c.type << 16 | 1) << "one public reference, the type";
    const u32 data = ld<u32>(b + 4);
    ASSERT_NE(data, 0u);
    EXPECT_LT(data, 0x04000000u) << "a physical address";
    EXPECT_GE(xbox_ContiguousBlockSize(data + 0x80000000u), c.bytes);
    if (c.lock) {
      EXPECT_EQ(call_std(c.lock, b, 0x20u), data + 0x80000000u);
      EXPECT_EQ(wait->count(), 0u) << "no-overwrite does not wait";
      const va p = call_std(c.lock, b, 0u);
      EXPECT_EQ(p, data + 0x80000000u);
      ASSERT_EQ(wait->count(), 1u);
      EXPECT_EQ(wait->calls[0].arg(0), b);
      st<u32>(p + c.bytes - 4, 0xCAFEF00D);
      EXPECT_EQ(ld<u32>(0x80000000u + data + c.bytes - 4), 0xCAFEF00Du);
    }
    EXPECT_EQ(call_std(sub_0026A930, b), 2u);
    EXPECT_EQ(call_std(sub_0026A970, b), 1u);
    EXPECT_EQ(gpu_done->count(), held_at_wait.size());
    EXPECT_TRUE(held_at_wait.empty()) << "still referenced: not destroyed";
    EXPECT_NE(xbox_ContiguousBlockSize(data + 0x80000000u), 0u);
    EXPECT_EQ(call_std(sub_0026A970, b), 0u);
    ASSERT_EQ(held_at_wait.size(), 1u);
    EXPECT_GE(held_at_wait[0], c.bytes) << "memory still held while waiting for the GPU";
    EXPECT_EQ(xbox_ContiguousBlockSize(data + 0x80000000u), 0u) << "memory back in the arena";
    EXPECT_EQ(xbox_HeapBlockAt(b), 0u) << "header freed";
  }
}

TEST_F(Graphics, InternalReferenceKeepsAResourceAfterItsLastPublicRelease) {
  const va b = call_std(sub_00268DC0, 64u);
  st<u32>(b, ld<u32>(b) + 0x00080000);  // the front end binds it
  EXPECT_EQ(call_std(sub_0026A970, b), 0u);
  EXPECT_EQ(gpu_done->count(), 0u);
  EXPECT_NE(xbox_HeapBlockAt(b), 0u);
  // The front end's own release of its internal reference reaches the destroy routine.
  st<u32>(b, ld<u32>(b) - 0x00080000);
  call_std(sub_0026A810, b);
  EXPECT_EQ(gpu_done->count(), 1u);
  EXPECT_EQ(xbox_HeapBlockAt(b), 0u);
}

TEST_F(Graphics, ReleaseWithoutAPublicReferenceIsRefused) {
  const va r = words({0x00080000, 0, 0});  // only an internal reference
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call_std(sub_0026A970, r), 0u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ld<u32>(r), 0x00080000u);
  EXPECT_EQ(gpu_done->count(), 0u);
  EXPECT_EQ(call_std(sub_0026A970, 0u), 0u);
}

// ---- textures and surfaces ---------------------------------------------------------------------------

TEST_F(Graphics, TextureLevelsDescribedLockedAndKeptByTheirSurfaces) {
  const va out = alloc(4);
  // 100 x 60 rounds up to 128 x 64; levels 0 gives the whole chain of 8.
  ASSERT_EQ(call_std(sub_00279064, 0u, 100u, 60u, 0u, 0u, 6u, 1u, out), 0u);
  const va t = ld<u32>(out);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(call_std(sub_0026ABB0, t), 8u);
  // Levels: 128x64x4 = 32768, 64x32x4 = 8192, 32x16x4 = 2048, ... 1x1: sum 43688 bytes.
  EXPECT_GE(xbox_ContiguousBlockSize(ld<u32>(t + 4) + 0x80000000u), 43688u);
  const va d = alloc(28);
  call_std(sub_0026ABC0, t, 1u, d);
  EXPECT_EQ(descr(d), (std::vector<u32>{6, 3, 0, 8192, 0, 64, 32}));

  gpu::TextureDesc desc;
  ASSERT_TRUE(gpu::Describe(t, desc));
  EXPECT_EQ(desc.width, 128u);
  EXPECT_EQ(desc.height, 64u);
  EXPECT_EQ(desc.levels, 8u);
  EXPECT_EQ(desc.format, 6u);

  const va s = call_std(sub_0026ABD0, t, 2u);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(ld<u32>(t) & 0x0078FFFF, 0x00080001u) << "the surface holds the texture";
  call_std(sub_00269010, s, d);
  EXPECT_EQ(descr(d), (std::vector<u32>{6, 1, 0, 2048, 0, 32, 16}));
  const u32 base = ld<u32>(t + 4) + 0x80000000u;
  EXPECT_EQ(ld<u32>(s + 4) + 0x80000000u, base + 32768 + 8192);
  EXPECT_EQ(ld<u32>(s + 20), t);

  // Level lock: pitch and address of level 2, after the wait (none with no-overwrite).
  const va lr = alloc(8);
  EXPECT_EQ(call_std(sub_0026AC20, t, 2u, lr, 0u, 0u), 0u);
  EXPECT_EQ(ld<u32>(lr), 128u);
  EXPECT_EQ(ld<u32>(lr + 4), base + 32768 + 8192);
  EXPECT_EQ(wait->count(), 1u);
  call_std(sub_0026AC20, t, 0u, lr, 0u, 0x20u);
  EXPECT_EQ(ld<u32>(lr), 512u);
  EXPECT_EQ(ld<u32>(lr + 4), base);
  EXPECT_EQ(wait->count(), 1u);

  // The texture's last public release leaves it to its surface.
  EXPECT_EQ(call_std(sub_0026A970, t), 0u);
  EXPECT_EQ(gpu_done->count(), 0u);
  EXPECT_NE(xbox_ContiguousBlockSize(base), 0u);
  EXPECT_EQ(call_std(sub_0026A970, s), 0u);
  EXPECT_EQ(gpu_done->count(), 2u) << "surface, then texture";
  EXPECT_EQ(xbox_ContiguousBlockSize(base), 0u);
  EXPECT_EQ(xbox_HeapBlockAt(s), 0u);
  EXPECT_EQ(xbox_HeapBlockAt(t), 0u);
}

TEST_F(Graphics, ImageSurfaceRowsAreMultiplesOf64AndTheRectangleOffsetsTheLock) {
  const va s = call_std(sub_00268F80, 100u, 50u, 0u, 0x1Eu);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(ld<u32>(s) & 0x00FFFFFF, 0x00050001u);
  EXPECT_EQ(ld<u32>(s + 16), 99u | 49u << 12 | 6u << 24) << "400 bytes a row round up to 448";
  const va d = alloc(28);
  call_std(sub_00269010, s, d);
  EXPECT_EQ(descr(d), (std::vector<u32>{0x1E, 1, 0, 448 * 50, 0, 100, 50}));
  const va rect = words({4, 2, 10, 10});
  const va lr = alloc(8);
  call_std(sub_00269030, s, lr, rect, 0x80u);
  EXPECT_EQ(ld<u32>(lr), 448u);
  EXPECT_EQ(ld<u32>(lr + 4), ld<u32>(s + 4) + 0x80000000u + 2 * 448 + 16);
  EXPECT_EQ(wait->count(), 1u);
  // A 16-bit depth surface.
  const va z = call_std(sub_00268F80, 64u, 64u, 0u, 0x30u);
  call_std(sub_00269010, z, d);
  EXPECT_EQ(descr(d), (std::vector<u32>{0x30, 1, 2, 128 * 64, 0, 64, 64}));
  EXPECT_EQ(call_std(sub_00268F80, 5000u, 4u, 0u, 0x1Eu), 0u) << "beyond the largest size";
}

TEST_F(Graphics, SetTextureHeaderAsTheFrontEndReadsIt) {
  struct Case {
    u32 w, h, levels, format, pitch;
    u32 dw, dh, dlevels, dpitch;
    bool linear;
  };
  const Case cases[] = {
      {64, 32, 0, 0x06, 0, 64, 32, 7, 256, false},
      {256, 256, 3, 0x0C, 0, 256, 256, 3, 256, false},
      {640, 480, 1, 0x12, 2560, 640, 480, 1, 2560, true},
      {320, 240, 1, 0x11, 640, 320, 240, 1, 640, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const va t = alloc(24);
    EXPECT_EQ(call_std(sub_0029D2A8, c.w, c.h, c.levels, 0u, c.format, 0u, t, 0x1000u, c.pitch), 0u);
    EXPECT_EQ(ld<u32>(t) & 0x7FFFF, 0x00040001u);
    gpu::TextureDesc d;
    ASSERT_TRUE(gpu::Describe(t, d));
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.width, c.dw);
    EXPECT_EQ(d.height, c.dh);
    EXPECT_EQ(d.levels, c.dlevels);
    EXPECT_EQ(d.pitch, c.dpitch);
    EXPECT_EQ(d.linear, c.linear);
    EXPECT_EQ(d.address, 0x80001000u);
    // Registered over memory: the header views it.
    call_std(sub_0026AA50, t, 0x80200000u);
    ASSERT_TRUE(gpu::Describe(t, d));
    EXPECT_EQ(d.address, 0x80201000u);
  }
}

// ---- swizzle -----------------------------------------------------------------------------------------

TEST_F(Graphics, SwizzleThenTheFrontEndsUntilingGivesTheLinearTexelsBack) {
  struct Case {
    u32 w, h, swizzled, linear, bpp;
  };
  const Case cases[] = {{4, 2, 0x06, 0x12, 4}, {8, 2, 0x06, 0x12, 4}, {16, 16, 0x05, 0x11, 2},
                        {32, 8, 0x00, 0x13, 1}, {2, 64, 0x02, 0x10, 2}, {1, 1, 0x07, 0x1E, 4}};
  u32 seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const u32 bytes = c.w * c.h * c.bpp;
    const va src = alloc(bytes), dst = alloc(bytes);
    for (u32 i = 0; i < bytes; i++) {
      seed = seed * 1103515245u + 12345u;
      st<u8>(src + i, static_cast<u8>(seed >> 16));
    }
    EXPECT_EQ(call_std(sub_0029E2B0, src, 0u, 0u, dst, c.w, c.h, 0u, c.bpp), 0u);
    gpu::TextureDesc sw, lin;
    sw.address = dst, sw.format = c.swizzled, sw.width = c.w, sw.height = c.h, sw.pitch = c.w * c.bpp;
    lin.address = src, lin.format = c.linear, lin.width = c.w, lin.height = c.h, lin.pitch = c.w * c.bpp;
    lin.linear = true;
    std::vector<u8> a, b;
    u32 pa = 0, pb = 0;
    ASSERT_TRUE(gpu::DecodeLevel(sw, 0, 0, hp(dst), bytes, nullptr, a, pa));
    ASSERT_TRUE(gpu::DecodeLevel(lin, 0, 0, hp(src), bytes, nullptr, b, pb));
    EXPECT_EQ(a, b);
  }
}

TEST_F(Graphics, SwizzleInterleavesXAndYBitsAndPlacesARectangleAtAPoint) {
  // 4 x 2: x bit 0, y bit 0, x bit 1: row 1 lies at texels 2, 3, 6, 7.
  const va src = words({0, 1, 2, 3, 10, 11, 12, 13});
  const va dst = alloc(32);
  call_std(sub_0029E2B0, src, 0u, 0u, dst, 4u, 2u, 0u, 4u);
  const u32 want[8] = {0, 1, 10, 11, 2, 3, 12, 13};
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(ld<u32>(dst + 4 * i), want[i]) << i;
  // A 2 x 2 rectangle from (1, 1) of a 3-wide source to the point (2, 0) of a 4 x 4 texture: x takes
  // address bits 0 and 2, y bits 1 and 3, so the texels land at 4, 5, 6 and 7.
  const va src2 = alloc(9);
  for (u32 i = 0; i < 9; i++) st<u8>(src2 + i, static_cast<u8>(0x40 + i));
  const va dst2 = alloc(16);
  call_std(sub_0029E2B0, src2, 3u, words({1, 1, 3, 3}), dst2, 4u, 4u, words({2, 0}), 1u);
  const u8 got[4] = {ld<u8>(dst2 + 4), ld<u8>(dst2 + 5), ld<u8>(dst2 + 6), ld<u8>(dst2 + 7)};
  EXPECT_EQ(got[0], 0x44);
  EXPECT_EQ(got[1], 0x45);
  EXPECT_EQ(got[2], 0x47);
  EXPECT_EQ(got[3], 0x48);
  for (u32 i = 0; i < 16; i++) {
    if (i < 4 || i > 7) {
      EXPECT_EQ(ld<u8>(dst2 + i), 0) << i;
    }
  }
}

// ---- D3DX -------------------------------------------------------------------------------------------------

TEST_F(Graphics, OrthographicOffCentreMatrix) {
  struct Case {
    float l, r, b, t, n, f;
    float m[16];
  };
  const Case cases[] = {
      {0, 1, 1, 0, 0, 1, {2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}},
      {0, 1, 0, 1, 0, 1, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1}},
      {-320, 320, -240, 240, 1, 5, {1.0f / 320, 0, 0, 0, 0, 1.0f / 240, 0, 0, 0, 0, 0.25f, 0, 0, 0, -0.25f, 1}},
  };
  for (const Case& c : cases) {
    const va out = alloc(64);
    EXPECT_EQ(call_std(sub_002797D5, out, c.l, c.r, c.b, c.t, c.n, c.f), out);
    for (u32 i = 0; i < 16; i++) EXPECT_FLOAT_EQ(ldf(out + 4 * i), c.m[i]) << i;
  }
}

TEST_F(Graphics, ResultCodeText) {
  const va buf = alloc(256);
  EXPECT_EQ(call_std(sub_00278A20, 0x8876086Cu, buf, 256u), 0u);
  EXPECT_EQ(ldstr(buf), "D3DERR_INVALIDCALL");
  call_std(sub_00278A20, 0x8007000Eu, buf, 256u);
  EXPECT_EQ(ldstr(buf), "E_OUTOFMEMORY");
  call_std(sub_00278A20, 0x12345678u, buf, 256u);
  EXPECT_EQ(ldstr(buf), "Unknown error (0x12345678)");
  call_std(sub_00278A20, 0x8876086Cu, buf, 5u);
  EXPECT_EQ(ldstr(buf), "D3DE") << "cut to the buffer, terminated";
  EXPECT_EQ(call_std(sub_00278A20, 0u, 0u, 256u), 0x80070057u);
}

TEST_F(Graphics, CreateTextureRefusesBadSizesAndMissingOut) {
  const va out = alloc(4);
  EXPECT_EQ(call_std(sub_00279064, 0u, 8192u, 4u, 1u, 0u, 6u, 1u, out), 0x8876086Cu);
  EXPECT_EQ(call_std(sub_00279064, 0u, 4u, 4u, 1u, 0u, 6u, 1u, 0u), 0x8876086Cu);
  // A linear format keeps its size and one level.
  ASSERT_EQ(call_std(sub_00279064, 0u, 100u, 30u, 4u, 0u, 0x12u, 1u, out), 0u);
  gpu::TextureDesc d;
  ASSERT_TRUE(gpu::Describe(ld<u32>(out), d));
  EXPECT_EQ(d.width, 100u);
  EXPECT_EQ(d.height, 30u);
  EXPECT_EQ(d.levels, 1u);
  EXPECT_EQ(d.pitch, 448u);
}

// ---- the Direct3D object and the device ---------------------------------------------------------------

TEST_F(Graphics, FormatChecks) {
  struct Case {
    u32 usage, format, result;
  };
  const Case cases[] = {{2, 0x2A, 0}, {2, 0x2C, 0}, {2, 0x06, 0x8876086A}, {0, 0x06, 0}, {0, 0x99, 0x8876086A}};
  for (const Case& c : cases)
    EXPECT_EQ(call_std(sub_00264CF0, 0u, 1u, 6u, c.usage, 1u, c.format), c.result) << c.format;
  EXPECT_EQ(call_std(sub_00264D70, 0u, 1u, 6u, 6u, 0x2Au), 0u);
  EXPECT_EQ(call_std(sub_00264D70, 0u, 1u, 6u, 6u, 0x06u), 0x8876086Au);
}

TEST_F(Graphics, ObjectIdentifierAndCaps) {
  EXPECT_NE(call_std(sub_00264C80, 0x78u), 0u);
  const va id = alloc(1068 + 4);
  st<u32>(id + 1068, 0x5A5A5A5A);
  for (u32 i = 0; i < 1068; i += 4) st<u32>(id + i, 0xFFFFFFFF);
  EXPECT_EQ(call_std(sub_00264C90, 0u, 2u, id), 0u);
  EXPECT_EQ(ld<u8>(id), 0) << "empty driver text";
  EXPECT_EQ(ld<u8>(id + 512), 0) << "empty description";
  EXPECT_EQ(ld<u32>(id + 1032), 0x10DEu);
  EXPECT_EQ(ld<u32>(id + 1068), 0x5A5A5A5Au) << "nothing past the record";
  const va caps = alloc(212 + 4), caps2 = alloc(212 + 4);
  st<u32>(caps + 212, 0x5A5A5A5A);
  EXPECT_EQ(call_std(sub_00264CC0, 0u, 1u, caps), 0u);
  EXPECT_EQ(call_std(sub_00267210, caps2), 0u);
  EXPECT_EQ(std::memcmp(hp(caps), hp(caps2), 212), 0);
  EXPECT_EQ(ld<u32>(caps + 152), 4u) << "four texture stages";
  EXPECT_EQ(ld<u32>(caps + 188), 16u) << "sixteen streams";
  EXPECT_EQ(ld<u32>(caps + 212), 0x5A5A5A5Au);
  EXPECT_EQ(call_std(sub_00267410), 0u);
}

TEST_F(Graphics, DefaultStateGoesThroughTheSetters) {
  Fake& rs = fake(0x00264EE0, 8);
  Fake& tss = fake(0x00265920, 12);
  Fake& index = fake(0x00265720, 8);
  Fake& xf = fake(0x002672C0, 8);
  Fake& tex = fake(0x00268400, 8);
  Fake& pal = fake(0x002685B0, 8);
  Fake& off = fake(0x00268AE0, 8);
  std::vector<float> first_matrix;
  xf.body = [&](Fake&, FakeCall& c) {
    if (first_matrix.empty())
      for (u32 i = 0; i < 16; i++) first_matrix.push_back(ldf(c.arg(1) + 4 * i));
  };
  st<u32>(0x00277A10, 0x00123450);  // the device has a depth surface
  call_std(sub_0026B180);
  auto rs_value = [&](u32 state) {
    for (const FakeCall& c : rs.calls)
      if (c.arg(0) == state) return static_cast<int>(c.arg(1));
    return -1;
  };
  EXPECT_EQ(rs_value(102), 1) << "lighting";
  EXPECT_EQ(rs_value(104), 1) << "local viewer";
  EXPECT_EQ(rs_value(111), 1) << "diffuse from colour 1";
  EXPECT_EQ(rs_value(110), 2) << "specular from colour 2";
  EXPECT_EQ(rs_value(143), 1) << "depth test with a depth surface";
  auto tss_value = [&](u32 stage, u32 type) {
    for (const FakeCall& c : tss.calls)
      if (c.arg(0) == stage && c.arg(1) == type) return static_cast<int>(c.arg(2));
    return -1;
  };
  EXPECT_EQ(tss_value(0, 12), 4) << "stage 0 modulates";
  EXPECT_EQ(tss_value(0, 16), 2) << "stage 0 takes texture alpha";
  EXPECT_EQ(tss_value(1, 12), 1) << "stage 1 off";
  EXPECT_EQ(tss_value(3, 16), 1);
  ASSERT_EQ(index.count(), 4u);
  for (u32 s = 0; s < 4; s++) EXPECT_EQ(index.calls[s].arg(1), s);
  EXPECT_EQ(xf.count(), 10u);
  EXPECT_EQ(first_matrix, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(tex.count(), 4u);
  EXPECT_EQ(pal.count(), 4u);
  ASSERT_EQ(off.count(), 1u);
  EXPECT_EQ(off.calls[0].arg(0), 0u);

  rs.calls.clear();
  st<u32>(0x00277A10, 0);
  call_std(sub_0026B180);
  EXPECT_EQ(rs_value(143), 0) << "no depth test without a depth surface";
}

TEST_F(Graphics, LightTranslationsPopTheirArguments) {
  EXPECT_EQ(call_std(sub_00267FE0_gen, 1u, alloc(104)), 0u);
  EXPECT_EQ(call_std(sub_002682A0_gen, 1u, 1u), 0u);
}

}  // namespace

// ---- image files ------------------------------------------------------------------------------------------

GX_DECL(00278C9B);
GX_DECL(002790DE);
GX_DECL(002797AC);

namespace {

void put16(std::vector<u8>& v, u32 x) {
  v.push_back(static_cast<u8>(x));
  v.push_back(static_cast<u8>(x >> 8));
}
void put32(std::vector<u8>& v, u32 x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A 24-bit bottom-up BMP of 2 x 2: top row red, green; bottom row blue, white.
std::vector<u8> bmp2x2() {
  std::vector<u8> f = {'B', 'M'};
  put32(f, 54 + 16);
  put32(f, 0);
  put32(f, 54);
  put32(f, 40);
  put32(f, 2);
  put32(f, 2);
  put16(f, 1);
  put16(f, 24);
  for (int i = 0; i < 6; i++) put32(f, 0);
  // Bottom row first (blue, white), rows padded to 8 bytes, texels B G R.
  for (u8 b : {255, 0, 0, 255, 255, 255, 0, 0}) f.push_back(b);
  for (u8 b : {0, 0, 255, 0, 255, 0, 0, 0}) f.push_back(b);
  return f;
}

// A 32-bit top-down TGA of 2 x 1: half-transparent red, opaque grey.
std::vector<u8> tga2x1() {
  std::vector<u8> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(f, 2);
  put16(f, 1);
  f.push_back(32);
  f.push_back(0x28);
  for (u8 b : {0, 0, 255, 128, 50, 50, 50, 255}) f.push_back(b);
  return f;
}

// A DDS of 1 x 2 with 16-bit R5G6B5 masks: white, then pure green.
std::vector<u8> dds1x2() {
  std::vector<u8> f = {'D', 'D', 'S', ' '};
  put32(f, 124);
  put32(f, 0x1007);
  put32(f, 2);  // height
  put32(f, 1);  // width
  while (f.size() < 76) f.push_back(0);
  put32(f, 32);
  put32(f, 0x40);
  put32(f, 0);
  put32(f, 16);
  put32(f, 0xF800);
  put32(f, 0x07E0);
  put32(f, 0x001F);
  put32(f, 0);
  while (f.size() < 128) f.push_back(0);
  put16(f, 0xFFFF);
  put16(f, 0x07E0);
  return f;
}

}  // namespace

class Images : public Graphics {
 protected:
  va place(const std::vector<u8>& f) {
    const va a = alloc(static_cast<u32>(f.size()) + 1);
    for (size_t i = 0; i < f.size(); i++) st<u8>(a + static_cast<u32>(i), f[i]);
    return a;
  }
  // A linear A8R8G8B8 surface and its texel (x, y).
  va surface(u32 w, u32 h) { return call_std(sub_00268F80, w, h, 0u, 0x12u); }
  u32 texel(va s, u32 x, u32 y) {
    const u32 pitch = ((ld<u32>(s + 16) >> 24) + 1) * 64;
    return ld<u32>(ld<u32>(s + 4) + 0x80000000u + y * pitch + 4 * x);
  }
};

TEST_F(Images, EachFileFormatDecodesToKnownPixels) {
  struct Case {
    const char* name;
    std::vector<u8> file;
    u32 w, h, file_format;
    std::vector<u32> pixels;
  };
  const Case cases[] = {
      {"bmp", bmp2x2(), 2, 2, 0, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
      {"tga", tga2x1(), 2, 1, 2, {0x80FF0000, 0xFF323232}},
      {"dds", dds1x2(), 1, 2, 4, {0xFFFFFFFF, 0xFF00FF00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const va s = surface(c.w, c.h);
    const va info = alloc(28);
    const va file = place(c.file);
    EXPECT_EQ(call_std(sub_002790DE, s, 0u, 0u, file, static_cast<u32>(c.file.size()), 0u, 3u, 0u, info), 0u);
    EXPECT_EQ(ld<u32>(info), c.w);
    EXPECT_EQ(ld<u32>(info + 4), c.h);
    EXPECT_EQ(ld<u32>(info + 24), c.file_format);
    for (u32 y = 0; y < c.h; y++)
      for (u32 x = 0; x < c.w; x++) EXPECT_EQ(texel(s, x, y), c.pixels[y * c.w + x]) << x << "," << y;
  }
}

TEST_F(Images, TruncatedOversizedAndUnknownFilesAreRefused) {
  const va s = surface(4, 4);
  auto load = [&](const std::vector<u8>& f) {
    return call_std(sub_002790DE, s, 0u, 0u, place(f), static_cast<u32>(f.size()), 0u, 3u, 0u, 0u);
  };
  for (const std::vector<u8>& f : {bmp2x2(), tga2x1(), dds1x2()}) {
    for (size_t cut : {f.size() - 1, f.size() / 2, size_t(10), size_t(1)}) {
      std::vector<u8> t(f.begin(), f.begin() + static_cast<long>(cut));
      EXPECT_EQ(load(t), 0x88760B54u) << cut;
    }
  }
  std::vector<u8> big = bmp2x2();
  big[18] = 0x88, big[19] = 0x13;  // 5000 wide
  EXPECT_EQ(load(big), 0x88760B54u);
  std::vector<u8> huge = tga2x1();
  huge[12] = 0xFF, huge[13] = 0xFF;  // 65535 wide, a few bytes of data
  EXPECT_EQ(load(huge), 0x88760B54u);
  EXPECT_EQ(load({0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0x88760B54u);
  EXPECT_EQ(call_std(sub_002790DE, s, 0u, 0u, 0u, 100u, 0u, 3u, 0u, 0u), 0x88760B54u);
}

TEST_F(Images, DifferentSizesAreFilteredLinearly) {
  // Black and white side by side, stretched to 4 wide: texel centres at 0.125, 0.375, 0.625, 0.875
  // of the source fall at -0.25, 0.25, 0.75, 1.25 source texels: 0, 64, 191, 255.
  const va src = words({0xFF000000, 0xFFFFFFFF});
  const va s = surface(4, 1);
  EXPECT_EQ(call_std(sub_00278C9B, s, 0u, 0u, src, 0x12u, 8u, 0u, words({0, 0, 2, 1}), 3u, 0u), 0u);
  const u32 want[4] = {0, 64, 191, 255};
  for (u32 x = 0; x < 4; x++) EXPECT_EQ(texel(s, x, 0), 0xFF000000u | want[x] * 0x010101u) << x;
  // Point filtering repeats the texels.
  EXPECT_EQ(call_std(sub_00278C9B, s, 0u, 0u, src, 0x12u, 8u, 0u, words({0, 0, 2, 1}), 2u, 0u), 0u);
  EXPECT_EQ(texel(s, 1, 0), 0xFF000000u);
  EXPECT_EQ(texel(s, 2, 0), 0xFFFFFFFFu);
}

TEST_F(Images, SurfaceFromTexelsConvertsFormatsAndHonoursTheColourKey) {
  // R5G6B5 source: pure red, pure blue; the key turns blue transparent.
  const va src = alloc(4);
  st<u16>(src, 0xF800);
  st<u16>(src + 2, 0x001F);
  const va s = surface(2, 1);
  EXPECT_EQ(call_std(sub_00278C9B, s, 0u, 0u, src, 0x11u, 4u, 0u, words({0, 0, 2, 1}), 1u, 0xFF0000FFu), 0u);
  EXPECT_EQ(texel(s, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(texel(s, 1, 0), 0u);
  // A destination rectangle outside the surface is refused.
  EXPECT_EQ(call_std(sub_00278C9B, s, 0u, words({1, 0, 3, 1}), src, 0x11u, 4u, 0u, words({0, 0, 2, 1}), 1u, 0u),
            0x8876086Cu);
  // A source format the routine does not read.
  EXPECT_EQ(call_std(sub_00278C9B, s, 0u, 0u, src, 0x0Bu, 4u, 0u, words({0, 0, 2, 1}), 1u, 0u), 0x80004001u);
}

TEST_F(Images, TextureFromFileHasEveryLevelFilled) {
  const std::vector<u8> f = bmp2x2();
  const va out = alloc(4);
  EXPECT_EQ(call_std(sub_002797AC, 0u, place(f), static_cast<u32>(f.size()), out), 0u);
  const va t = ld<u32>(out);
  ASSERT_NE(t, 0u);
  gpu::TextureDesc d;
  ASSERT_TRUE(gpu::Describe(t, d));
  EXPECT_EQ(d.width, 2u);
  EXPECT_EQ(d.height, 2u);
  EXPECT_EQ(d.levels, 2u);
  EXPECT_EQ(d.format, 6u);
  std::vector<u8> px;
  u32 pitch = 0;
  ASSERT_TRUE(gpu::DecodeLevel(d, 0, 0, hp(d.address), gpu::TotalSize(d), nullptr, px, pitch));
  const u32 want[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (u32 i = 0; i < 4; i++) {
    u32 v;
    std::memcpy(&v, px.data() + 4 * i, 4);
    EXPECT_EQ(v, want[i]) << i;
  }
  // The 1 x 1 level is the average of the four: (255 + 255) / 4 in each channel, rounded.
  ASSERT_TRUE(gpu::DecodeLevel(d, 1, 0, hp(d.address), gpu::TotalSize(d), nullptr, px, pitch));
  u32 v;
  std::memcpy(&v, px.data(), 4);
  EXPECT_EQ(v, 0xFF808080u);
  // The surfaces taken for the levels are gone: the texture alone holds no internal reference.
  EXPECT_EQ(ld<u32>(t) & 0x0078FFFF, 1u);
  EXPECT_EQ(call_std(sub_002797AC, 0u, place({1, 2, 3}), 3u, out), 0x88760B54u);
  EXPECT_EQ(ld<u32>(out), 0u);
}

// ---- block-compressed files and destinations, PNG and JPEG -------------------------------------------

namespace {

// A DDS header of w x h with the four-character code `cc`, then `blocks`.
std::vector<u8> dds_dxt(const char* cc, u32 w, u32 h, const std::vector<u8>& blocks) {
  std::vector<u8> f = {'D', 'D', 'S', ' '};
  put32(f, 124);
  put32(f, 0x81007);
  put32(f, h);
  put32(f, w);
  while (f.size() < 76) f.push_back(0);
  put32(f, 32);
  put32(f, 0x4);
  for (int i = 0; i < 4; i++) f.push_back(static_cast<u8>(cc[i]));
  while (f.size() < 128) f.push_back(0);
  f.insert(f.end(), blocks.begin(), blocks.end());
  return f;
}

}  // namespace

TEST_F(Images, CompressedDdsFilesDecodeToKnownPixels) {
  struct Case {
    const char* name;
    std::vector<u8> file;
    std::vector<u32> first_row;  // texels 0..3 of row 0; the rest of the block is texel `rest`
    u32 rest;
  };
  const Case cases[] = {
      // Four-colour mode (c0 > c1): red, blue, two thirds red, one third red.
      {"dxt1", dds_dxt("DXT1", 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}),
       {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}, 0xFFFF0000},
      // Three-colour mode (c0 <= c1): blue, red, the midpoint, transparent black.
      {"dxt1 three colours", dds_dxt("DXT1", 4, 4, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}),
       {0xFF0000FF, 0xFFFF0000, 0xFF7F007F, 0x00000000}, 0xFF0000FF},
      // Explicit alpha 15, 0, 8, 0 on a white block.
      {"dxt3", dds_dxt("DXT3", 4, 4, {0x0F, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
       {0xFFFFFFFF, 0x00FFFFFF, 0x88FFFFFF, 0x00FFFFFF}, 0x00FFFFFF},
      // Interpolated alpha 255 / 0 in eight steps: indices 0, 1, 2 give 255, 0, 1530 / 7 = 218.
      {"dxt5", dds_dxt("DXT5", 4, 4, {0xFF, 0x00, 0x88, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
       {0xFFFFFFFF, 0x00FFFFFF, 0xDAFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const va s = surface(4, 4);
    const va info = alloc(28);
    EXPECT_EQ(call_std(sub_002790DE, s, 0u, 0u, place(c.file), static_cast<u32>(c.file.size()), 0u, 1u, 0u, info), 0u);
    EXPECT_EQ(ld<u32>(info + 24), 4u);
    for (u32 x = 0; x < 4; x++) EXPECT_EQ(texel(s, x, 0), c.first_row[x]) << x;
    for (u32 y = 1; y < 4; y++)
      for (u32 x = 0; x < 4; x++) EXPECT_EQ(texel(s, x, y), c.rest) << x << "," << y;
  }
  // A 2 x 2 image is the corner of its one block.
  const std::vector<u8> small = dds_dxt("DXT1", 2, 2, {0x00, 0xF8, 0x1F, 0x00, 0x04, 0, 0, 0});
  const va s = surface(2, 2);
  EXPECT_EQ(call_std(sub_002790DE, s, 0u, 0u, place(small), static_cast<u32>(small.size()), 0u, 1u, 0u, 0u), 0u);
  EXPECT_EQ(texel(s, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(texel(s, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(texel(s, 0, 1), 0xFFFF0000u);
  // Cut blocks, other codes and oversized sides are refused.
  for (const std::vector<u8>& bad :
       {dds_dxt("DXT5", 4, 4, std::vector<u8>(15, 0)), dds_dxt("DXT1", 8, 4, std::vector<u8>(8, 0)),
        dds_dxt("ATI2", 4, 4, std::vector<u8>(16, 0)), dds_dxt("DXT1", 8192, 4, std::vector<u8>(64, 0))}) {
    EXPECT_EQ(call_std(sub_002790DE, s, 0u, 0u, place(bad), static_cast<u32>(bad.size()), 0u, 1u, 0u, 0u),
              0x88760B54u);
  }
}

namespace {

// A block's colour endpoints and two-bit indices.
struct ColourBlock {
  u32 c0, c1, index[16];
};
ColourBlock colour_block(va at) {
  ColourBlock b;
  b.c0 = ld<u16>(at), b.c1 = ld<u16>(at + 2);
  const u32 bits = ld<u32>(at + 4);
  for (u32 t = 0; t < 16; t++) b.index[t] = bits >> (2 * t) & 3;
  return b;
}

}  // namespace

TEST_F(Images, CompressedDestinationsKeepTheirTexels) {
  // 8 x 4 texels: the left block red and blue in columns, the right block opaque green with its
  // first row half transparent (alpha 0x80 in DXT3/5, transparent in DXT1 below 128: 0x40).
  std::vector<u32> src(32);
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 8; x++)
      src[y * 8 + x] = x < 4 ? (x % 2 ? 0xFF0000FFu : 0xFFFF0000u) : y == 0 ? 0x4000FF00u : 0xFF00FF00u;
  const va texels = alloc(128);
  for (u32 i = 0; i < 32; i++) st<u32>(texels + 4 * i, src[i]);
  for (u32 format : {0x0Cu, 0x0Eu, 0x0Fu}) {
    SCOPED_TRACE(format);
    const va out = alloc(4);
    ASSERT_EQ(call_std(sub_00279064, 0u, 8u, 4u, 1u, 0u, format, 1u, out), 0u);
    const va lvl = call_std(sub_0026ABD0, ld<u32>(out), 0u);
    ASSERT_EQ(call_std(sub_00278C9B, lvl, 0u, 0u, texels, 0x12u, 32u, 0u, words({0, 0, 8, 4}), 1u, 0u), 0u);
    const u32 bytes = format == 0x0C ? 8 : 16, colour = format == 0x0C ? 0 : 8;
    const va data = ld<u32>(lvl + 4) + 0x80000000u;
    // Left block: red (F800) and blue (001F) are exact; every texel picks its own endpoint.
    const ColourBlock left = colour_block(data + colour);
    for (u32 t = 0; t < 16; t++) {
      const u32 want = t % 2 ? 0x001Fu : 0xF800u;
      ASSERT_LT(left.index[t], 2u) << t;
      EXPECT_EQ(left.index[t] ? left.c1 : left.c0, want) << t;
    }
    // Right block: green (07E0) everywhere the colour counts.
    const ColourBlock right = colour_block(data + bytes + colour);
    for (u32 t = 0; t < 16; t++) {
      if (format == 0x0C && t < 4) {
        EXPECT_LE(right.c0, right.c1);  // three-colour mode
        EXPECT_EQ(right.index[t], 3u) << t;
        continue;
      }
      const u32 i = right.index[t];
      const u32 c = i == 0 ? right.c0 : i == 1 ? right.c1 : right.c0 == right.c1 ? right.c0 : 0xFFFFFFFFu;
      EXPECT_EQ(c, 0x07E0u) << t;
    }
    if (format == 0x0E) {
      for (u32 t = 0; t < 16; t++) EXPECT_EQ(ld<u8>(data + bytes + t / 2) >> (4 * (t & 1)) & 15, t < 4 ? 4u : 15u) << t;
      for (u32 t = 0; t < 16; t++) EXPECT_EQ(ld<u8>(data + t / 2) >> (4 * (t & 1)) & 15, 15u) << t;
    }
    if (format == 0x0F) {
      // Alpha endpoints 0xFF and 0x40 (either order), each texel on its own one.
      const u32 a0 = ld<u8>(data + bytes), a1 = ld<u8>(data + bytes + 1);
      u64 bits = 0;
      for (u32 i = 0; i < 6; i++) bits |= u64(ld<u8>(data + bytes + 2 + i)) << (8 * i);
      for (u32 t = 0; t < 16; t++) {
        const u32 i = bits >> (3 * t) & 7;
        ASSERT_LT(i, 2u) << t;
        EXPECT_EQ(i ? a1 : a0, t < 4 ? 0x40u : 0xFFu) << t;
      }
    }
    // A rectangle inside a block: the block is decoded, the rectangle replaced and the block
    // encoded again; the other block is left as it was. Over an opaque green texture, red in the
    // right block's two left columns makes an even red and green block.
    const va green = alloc(128);
    for (u32 i = 0; i < 32; i++) st<u32>(green + 4 * i, 0xFF00FF00u);
    ASSERT_EQ(call_std(sub_00278C9B, lvl, 0u, 0u, green, 0x12u, 32u, 0u, words({0, 0, 8, 4}), 1u, 0u), 0u);
    std::vector<u8> before(bytes);
    for (u32 i = 0; i < bytes; i++) before[i] = ld<u8>(data + i);
    const va red = words({0xFFFF0000, 0xFFFF0000});
    ASSERT_EQ(call_std(sub_00278C9B, lvl, 0u, words({4, 0, 6, 4}), red, 0x12u, 0u, 0u, words({0, 0, 2, 1}), 2u, 0u), 0u);
    for (u32 i = 0; i < bytes; i++) EXPECT_EQ(ld<u8>(data + i), before[i]) << i;
    const ColourBlock after = colour_block(data + bytes + colour);
    for (u32 t = 0; t < 16; t++) {
      ASSERT_LT(after.index[t], 2u) << t;
      EXPECT_EQ(after.index[t] ? after.c1 : after.c0, t % 4 < 2 ? 0xF800u : 0x07E0u) << t;
    }
  }
}

TEST_F(Images, CompressedSourcesCopyOrDecode) {
  // 8 x 8 DXT1 source, four blocks of row pitch 16: each block one solid colour (index 0 of c0).
  const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  const va src = alloc(32);
  for (u32 b = 0; b < 4; b++) {
    st<u16>(src + 8 * b, colours[b]);
    st<u16>(src + 8 * b + 2, 0);
    st<u32>(src + 8 * b + 4, 0);
  }
  // Into a DXT1 level of the same size: the blocks are copied as they are.
  const va out = alloc(4);
  ASSERT_EQ(call_std(sub_00279064, 0u, 8u, 8u, 0u, 0u, 0x0Cu, 1u, out), 0u);
  const va lvl0 = call_std(sub_0026ABD0, ld<u32>(out), 0u);
  ASSERT_EQ(call_std(sub_00278C9B, lvl0, 0u, words({0, 0, 8, 8}), src, 0x0Cu, 16u, 0u, words({0, 0, 8, 8}), 1u, 0u), 0u);
  const va data = ld<u32>(lvl0 + 4) + 0x80000000u;
  for (u32 i = 0; i < 32; i++) EXPECT_EQ(ld<u8>(data + i), ld<u8>(src + i)) << i;
  // A 2 x 2 level takes its one block (the row pitch of such a level is 0).
  const va lvl2 = call_std(sub_0026ABD0, ld<u32>(out), 2u);
  ASSERT_EQ(call_std(sub_00278C9B, lvl2, 0u, words({0, 0, 2, 2}), src + 16, 0x0Cu, 0u, 0u, words({0, 0, 2, 2}), 1u, 0u), 0u);
  const va data2 = ld<u32>(lvl2 + 4) + 0x80000000u;
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(ld<u8>(data2 + i), ld<u8>(src + 16 + i)) << i;
  // Into A8R8G8B8 the blocks are decoded: red, green / blue, white.
  const va s = surface(8, 8);
  ASSERT_EQ(call_std(sub_00278C9B, s, 0u, 0u, src, 0x0Cu, 16u, 0u, words({0, 0, 8, 8}), 1u, 0u), 0u);
  EXPECT_EQ(texel(s, 1, 2), 0xFFFF0000u);
  EXPECT_EQ(texel(s, 6, 0), 0xFF00FF00u);
  EXPECT_EQ(texel(s, 3, 7), 0xFF0000FFu);
  EXPECT_EQ(texel(s, 4, 4), 0xFFFFFFFFu);
  // A source rectangle off the block edges decodes from the right texels.
  ASSERT_EQ(call_std(sub_00278C9B, s, 0u, words({0, 0, 2, 2}), src, 0x0Cu, 16u, 0u, words({3, 3, 5, 5}), 1u, 0u), 0u);
  EXPECT_EQ(texel(s, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(texel(s, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(texel(s, 0, 1), 0xFF0000FFu);
  EXPECT_EQ(texel(s, 1, 1), 0xFFFFFFFFu);
}

namespace {

// Made with stb_image_write: a 3 x 2 RGBA PNG (red, green, blue / white at alpha 128, black, grey
// 128) and an 8 x 8 JPEG of the flat colour (200, 100, 50) at quality 90.
const u8 kPng3x2[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9D, 0x74, 0x66,
    0x1A, 0x00, 0x00, 0x00, 0x1D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x5E, 0x63, 0xF8, 0xCF, 0x00, 0x44,
    0xFF, 0xC1, 0xD4, 0x7F, 0x26, 0x86, 0xFF, 0xFF, 0x1B, 0x19, 0x18, 0x19, 0x18, 0x1A, 0x1A, 0x1A,
    0x19, 0x00, 0x8F, 0xBF, 0x09, 0xFE, 0xA6, 0x11, 0x0B, 0x53, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};
const u8 kJpegFlat8x8[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x84, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03,
    0x03, 0x03, 0x03, 0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0A, 0x07,
    0x07, 0x06, 0x08, 0x0C, 0x0A, 0x0C, 0x0C, 0x0B, 0x0A, 0x0B, 0x0B, 0x0D, 0x0E, 0x12, 0x10, 0x0D,
    0x0E, 0x11, 0x0E, 0x0B, 0x0B, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0C, 0x0F,
    0x17, 0x18, 0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0x01, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05,
    0x09, 0x05, 0x05, 0x09, 0x14, 0x0D, 0x0B, 0x0D, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00,
    0x08, 0x00, 0x08, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x01,
    0xA2, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x00,
    0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01,
    0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24,
    0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29,
    0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
    0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A,
    0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
    0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6,
    0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3,
    0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0xFA, 0x01, 0x00, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x11, 0x00,
    0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00,
    0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15,
    0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27,
    0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
    0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4,
    0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0xFA, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0xAB,
    0x45, 0x14, 0x57, 0xE1, 0xE7, 0xF4, 0x81, 0xFF, 0xD9,
};

}  // namespace

TEST_F(Images, PngAndJpegDecodeToKnownPixels) {
  const u32 want[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0xFF000000, 0xFF808080};
  const std::vector<u8> png(std::begin(kPng3x2), std::end(kPng3x2));
  const va s = surface(3, 2);
  const va info = alloc(28);
  EXPECT_EQ(call_std(sub_002790DE, s, 0u, 0u, place(png), static_cast<u32>(png.size()), 0u, 1u, 0u, info), 0u);
  EXPECT_EQ(ld<u32>(info), 3u);
  EXPECT_EQ(ld<u32>(info + 4), 2u);
  EXPECT_EQ(ld<u32>(info + 24), 3u);
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(texel(s, i % 3, i / 3), want[i]) << i;
  // JPEG is lossy: the flat colour comes back within a few steps, opaque.
  const std::vector<u8> jpg(std::begin(kJpegFlat8x8), std::end(kJpegFlat8x8));
  const va j = surface(8, 8);
  EXPECT_EQ(call_std(sub_002790DE, j, 0u, 0u, place(jpg), static_cast<u32>(jpg.size()), 0u, 1u, 0u, info), 0u);
  EXPECT_EQ(ld<u32>(info + 24), 1u);
  const u32 c = texel(j, 5, 3);
  EXPECT_EQ(c >> 24, 255u);
  EXPECT_NEAR(double(c >> 16 & 255), 200.0, 3.0);
  EXPECT_NEAR(double(c >> 8 & 255), 100.0, 3.0);
  EXPECT_NEAR(double(c & 255), 50.0, 3.0);
  // Cut files and a PNG claiming 5000 texels a side are refused.
  for (size_t cut : {png.size() / 2, size_t(20)}) {
    std::vector<u8> t(png.begin(), png.begin() + static_cast<long>(cut));
    EXPECT_EQ(call_std(sub_002790DE, s, 0u, 0u, place(t), static_cast<u32>(t.size()), 0u, 1u, 0u, 0u), 0x88760B54u);
  }
  std::vector<u8> t(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() / 3));
  EXPECT_EQ(call_std(sub_002790DE, j, 0u, 0u, place(t), static_cast<u32>(t.size()), 0u, 1u, 0u, 0u), 0x88760B54u);
  std::vector<u8> wide = png;
  wide[16] = 0, wide[17] = 0, wide[18] = 0x13, wide[19] = 0x88;  // IHDR width, big-endian
  EXPECT_EQ(call_std(sub_002790DE, s, 0u, 0u, place(wide), static_cast<u32>(wide.size()), 0u, 1u, 0u, 0u), 0x88760B54u);
}
