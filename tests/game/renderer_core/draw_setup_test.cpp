// Transforms and the vertex-shader constants, the indexed batch draw, viewports in screen units,
// clears and fills, the camera's view set-up, and the screen-space rectangles and triangles.
#include <cmath>
#include <limits>

#include "tests/game/renderer_core/renderer_fixture.h"

using namespace renderer_test;

GX_DECL(0002CEB0);
GX_DECL(0002F3F0);
GX_DECL(0002F420);
GX_DECL(0002F520);
GX_DECL(0002F600);
GX_DECL(0002F280);
GX_DECL(0002F270);
GX_DECL(0002F2F0);
GX_DECL(0002F750);
GX_DECL(00031460);
GX_DECL(00033340);
GX_DECL(00031B40);
GX_DECL(0002CF80);
GX_DECL(0002F630);
GX_DECL(00032010);
GX_DECL(00032270);

namespace {
using Mat = std::array<float, 16>;

class DrawTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // The row constructor of the destination matrix: four rows copied in order.
    Fake& rows = fake(0x237E0, 16);
    rows.body = [](Fake&, FakeCall& c) {
      for (u32 i = 0; i < 4; i++) copy(c.ecx + 16 * i, c.arg(i), 16);
      regs().eax = c.ecx;
    };
  }
  va matrix(const Mat& m) {
    va a = alloc(64);
    for (u32 i = 0; i < 16; i++) stf(a + 4 * i, m[i]);
    return a;
  }
  Mat read(va a) {
    Mat m;
    for (u32 i = 0; i < 16; i++) m[i] = ldf(a + 4 * i);
    return m;
  }
  static std::vector<u32> bits(const Mat& m) {
    std::vector<u32> b;
    for (float v : m) b.push_back(fbits(v));
    return b;
  }
  static Mat numbered() {
    Mat m;
    for (u32 i = 0; i < 16; i++) m[i] = static_cast<float>(i + 1);
    return m;
  }
  static Mat transposed(const Mat& m) {
    Mat t;
    for (u32 i = 0; i < 4; i++)
      for (u32 j = 0; j < 4; j++) t[4 * i + j] = m[4 * j + i];
    return t;
  }
  static constexpr Mat kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The vertices of a DrawVerticesUP call as floats (colour words kept as bits).
std::vector<std::array<u32, 7>> vertices(const Call& c) {
  std::vector<std::array<u32, 7>> out;
  for (size_t i = 0; i + 7 <= c.data.size(); i += 7) {
    std::array<u32, 7> v;
    for (u32 k = 0; k < 7; k++) v[k] = c.data[i + k];
    out.push_back(v);
  }
  return out;
}
// A pixel coordinate as single-precision steps form it: units x size x scale, less the 0.5 offset.
float py(float units, float extent_units = 0) {
  float start = static_cast<float>(units * 480.0f) * kTestKy;
  if (extent_units == 0) return start - kTestHalf;
  float ext = static_cast<float>(extent_units * 480.0f) * kTestKy;
  return (ext + start) - kTestHalf;
}
std::array<u32, 7> vtx(float x, float y, float z, u32 colour, float u, float v) {
  return {fbits(x), fbits(y), fbits(z), fbits(1.0f), colour, fbits(u), fbits(v)};
}
}  // namespace

TEST_F(DrawTest, TransposeBuildsTheDestinationFromColumns) {
  va src = matrix(numbered());
  va dst = alloc(64);
  EXPECT_EQ(call_this(sub_0002CEB0, src, dst), dst);
  EXPECT_EQ(read(dst), transposed(numbered()));
}

TEST_F(DrawTest, WorldViewProjectionAndTextureTransforms) {
  Mat m = numbered();
  call_this(sub_0002F3F0, view, matrix(m));
  ASSERT_EQ(d3d.count(kSetTransform), 1u);
  EXPECT_EQ(d3d.log[0].args, (std::vector<u32>{6, view + vTransform(6)}));
  EXPECT_EQ(d3d.log[0].data, bits(m));

  // View: transform 0 and registers 48..51 with the transposed matrix; a translation row becomes
  // the registers' fourth components.
  Mat v = kIdentity;
  v[12] = 3;
  v[13] = 4;
  v[14] = 5;
  d3d.clear();
  call_this(sub_0002F420, view, matrix(v));
  ASSERT_EQ(d3d.names(), (std::vector<std::string>{"SetTransform", "SetVertexShaderConstant"}));
  EXPECT_EQ(d3d.log[0].args, (std::vector<u32>{0, view + vTransform(0)}));
  EXPECT_EQ(d3d.log[1].ecx, 144u);
  EXPECT_EQ(d3d.log[1].arg(0), 16u);
  EXPECT_EQ(d3d.log[1].data, bits(transposed(v)));
  EXPECT_EQ(d3d.log[1].data[3], fbits(3.0f));
  EXPECT_EQ(d3d.log[1].data[7], fbits(4.0f));
  EXPECT_EQ(d3d.log[1].data[11], fbits(5.0f));
  EXPECT_EQ(read(0x30FA30), v);

  // A NaN in the first element: the global copy only.
  Mat bad = numbered();
  bad[0] = std::numeric_limits<float>::quiet_NaN();
  d3d.clear();
  call_this(sub_0002F420, view, matrix(bad));
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(read(view + vTransform(0)), v);
  EXPECT_TRUE(std::isnan(ldf(0x30FA30)));
  EXPECT_EQ(ldf(0x30FA30 + 4), 2.0f);

  // Projection: the previous one kept at 0x30F960, registers 52..55, no NaN check.
  Mat p1 = numbered(), p2 = transposed(numbered());
  st<u32>(view + vTransform(1), 0);
  call_this(sub_0002F520, view, matrix(p1), 0u);
  d3d.clear();
  call_this(sub_0002F520, view, matrix(p2), 0u);
  EXPECT_EQ(read(0x30F960), p1);
  EXPECT_EQ(read(view + vTransform(1)), p2);
  ASSERT_EQ(d3d.log.size(), 2u);
  EXPECT_EQ(d3d.log[0].args, (std::vector<u32>{1, view + vTransform(1)}));
  EXPECT_EQ(d3d.log[1].ecx, 148u);
  EXPECT_EQ(d3d.log[1].data, bits(transposed(p2)));

  d3d.clear();
  call_this(sub_0002F600, view, matrix(m), 3u);
  EXPECT_EQ(read(view + 912), m);
  EXPECT_EQ(d3d.log.at(0).args, (std::vector<u32>{5, view + 912}));
}

TEST_F(DrawTest, IndexedBatchDrawAddsItsPrimitiveCount) {
  Fake& stride = fake(0x511C0, 0);
  stride.result = 24;
  va ib = alloc(16);
  st<u32>(ib + 4, 0x00D00000);
  va b = alloc(36);
  st<u16>(b + 12, 70);
  st<u32>(b + 20, 0x00EE0000);
  st<u32>(b + 24, ib);
  st<u8>(b + 28, 0x81);
  st<u32>(b + 32, 72);
  st<u32>(view + kPrimCount, 5);
  call_this(sub_0002F280, view, b);
  call_this(sub_0002F280, view, b);
  EXPECT_EQ(ld<u32>(view + kPrimCount), 145u);
  EXPECT_EQ(ld<u8>(view + kBatchFlag), 1u);
  EXPECT_EQ(stride.calls.at(0).ecx, b);
  ASSERT_EQ(d3d.log.size(), 6u);
  EXPECT_EQ(d3d.log[0].args, (std::vector<u32>{0, 0x00EE0000, 24}));
  EXPECT_EQ(d3d.log[1].args, (std::vector<u32>{ib, 0}));
  EXPECT_EQ(d3d.log[2].name, "DrawIndexedVertices");
  EXPECT_EQ(d3d.log[2].args, (std::vector<u32>{6, 72, 0x00D00000}));
  st<u8>(b + 28, 0x80);
  call_this(sub_0002F280, view, b);
  EXPECT_EQ(ld<u8>(view + kBatchFlag), 0u);

  // The second routine continues in the rooms code's table-word store with the same object.
  Fake& store = fake(0x51340, 0);
  store.body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0x2CD2E0); };
  va obj = alloc(8);
  call_this(sub_0002F270, obj);
  EXPECT_EQ(ld<u32>(obj), 0x2CD2E0u);
  EXPECT_EQ(store.calls.at(0).ret, kReturnSentinel) << "a tail jump: the caller's return address";
}

TEST_F(DrawTest, ViewportInScreenUnits) {
  screen(320, 240);
  struct Case {
    float x, y, w, h;
    std::vector<u32> px;
  } cases[] = {
      {0, 0, 0, 0, {0, 0, 320, 240}},
      {0, 0, 0, 10, {0, 0, 0, 5}},
      {100, 80, 640, 480, {50, 40, 320, 240}},
      {199.99f, 2, 3, 4, {99, 1, 1, 2}},
      {-10, 0, 1, 1, {0xFFFFFFFB, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    d3d.clear();
    call_this(sub_0002F2F0, view, c.x, c.y, c.w, c.h, 0.25f, 0.75f);
    std::vector<u32> expect = c.px;
    expect.push_back(fbits(0.25f));
    expect.push_back(fbits(0.75f));
    ASSERT_EQ(d3d.count(kSetViewport), 1u);
    EXPECT_EQ(d3d.log[0].data, expect) << c.x << "," << c.y << "," << c.w << "," << c.h;
    for (u32 i = 0; i < 6; i++) EXPECT_EQ(ld<u32>(view + vViewport + 4 * i), expect[i]);
  }
  // Read back: pixels to units, unsigned words above 2^31 included.
  place_u32s(view + vViewport, {50, 40, 0x80000000u, 240, fbits(0.1f), fbits(0.9f)});
  va out = alloc(24);
  call_this(sub_0002F750, view, out);
  EXPECT_EQ(ldf(out), 100.0f);
  EXPECT_EQ(ldf(out + 4), 80.0f);
  EXPECT_EQ(ldf(out + 8), 4294967296.0f);
  EXPECT_EQ(ldf(out + 12), 480.0f);
  EXPECT_EQ(ld<u32>(out + 16), fbits(0.1f));
  EXPECT_EQ(ld<u32>(out + 20), fbits(0.9f));
}

TEST_F(DrawTest, ScreenClearKeepsTheViewport) {
  screen(640, 480, 0);
  va colour = words({0x80102040});
  place_u32s(view + vViewport, {10, 20, 300, 200, fbits(0.0f), fbits(1.0f)});
  struct Case {
    u32 stencil_bits, t, d, s;
    i32 flags;
  } cases[] = {{0, 0, 0, 0, -1}, {0, 0, 0, 1, -1}, {8, 0, 0, 1, 0x02}, {0, 1, 1, 1, 0xF1}, {8, 1, 0, 0, 0xF0}};
  for (const Case& c : cases) {
    st<u32>(ld<u32>(view + kScreen), c.stencil_bits);
    d3d.clear();
    call_this(sub_00031460, view, colour, c.t, c.d, c.s);
    if (c.flags < 0) {
      EXPECT_TRUE(d3d.log.empty());
      continue;
    }
    ASSERT_EQ(d3d.names(), (std::vector<std::string>{"SetViewport", "Clear", "SetViewport"}));
    EXPECT_EQ(d3d.log[0].data, (std::vector<u32>{0, 0, 640, 480, fbits(0.0f), fbits(1.0f)}));
    EXPECT_EQ(d3d.log[1].args, (std::vector<u32>{0, 0, static_cast<u32>(c.flags), 0xFF204080, fbits(1.0f), 0}));
    EXPECT_EQ(d3d.log[2].data, (std::vector<u32>{10, 20, 300, 200, fbits(0.0f), fbits(1.0f)}));
  }
}

TEST_F(DrawTest, RectangleFillClearsOrDrawsByThePreset) {
  screen(640, 480);
  st<u32>(view + kPreset, 0);
  call_this(sub_00033340, view, 10.0f, 20.0f, 30.5f, 40.0f, 0x00102040u);
  ASSERT_EQ(d3d.names(), std::vector<std::string>{"Clear"});
  EXPECT_EQ(d3d.log[0].args.at(0), 1u);
  EXPECT_EQ(d3d.log[0].data, (std::vector<u32>{10, 20, 40, 60}));
  EXPECT_EQ(d3d.log[0].arg(2), 0xF0u);
  EXPECT_EQ(d3d.log[0].arg(3), 0xFF204080u);
  EXPECT_EQ(d3d.log[0].arg(4), fbits(1.0f));
  d3d.clear();
  st<u32>(view + kPreset, 2);
  call_this(sub_00033340, view, 10.0f, 20.0f, 30.0f, 40.0f, 0x00102040u);
  EXPECT_EQ(d3d.count(kClear), 0u);
  ASSERT_EQ(d3d.count(kDrawVerticesUP), 1u);
  auto v = vertices(d3d.calls(kDrawVerticesUP)[0]);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], vtx(9.5f, py(20), 0.0f, 0x00102040, 0.0f, 0.0f));
  EXPECT_EQ(v[3], vtx(39.5f, py(20, 40), 0.0f, 0x00102040, 1.0f, 1.0f));
}

TEST_F(DrawTest, CameraSetUpBuildsViewProjectionAndViewportMatrices) {
  va s = screen(640, 480);
  place_u32s(view + vViewport, {0, 0, 640, 480, fbits(0.0f), fbits(1.0f)});
  const Mat camview = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
  const Mat camproj = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 1, 0, 0, 5, 0};
  fake(0x26540, 4).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + kCamera, c.arg(0)); };
  fake(0x376B0, 4).body = [&](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 16; i++) stf(c.arg(0) + 4 * i, camview[i]);
  };
  Fake& aspect = fake(0x264F0, 8);
  aspect.body = [](Fake&, FakeCall&) { x87::push(1.5); };
  Fake* proj[2] = {&fake(0x376E0, 8), &fake(0x377B0, 8)};
  for (Fake* p : proj)
    p->body = [&](Fake&, FakeCall& c) {
      for (u32 i = 0; i < 16; i++) stf(c.arg(0) + 4 * i, camproj[i]);
    };
  fake(0x1ADC0, 8).body = [](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 4; i++)
      for (u32 j = 0; j < 4; j++) {
        float sum = 0;
        for (u32 k = 0; k < 4; k++) sum += ldf(c.ecx + 16 * i + 4 * k) * ldf(c.arg(1) + 16 * k + 4 * j);
        stf(c.arg(0) + 16 * i + 4 * j, sum);
      }
  };
  fake(0x1D9F0, 4).body = [](Fake&, FakeCall& c) {
    fill(c.ecx, 0, 64);
    for (u32 i = 0; i < 3; i++) stf(c.ecx + 20 * i, ldf(c.arg(0) + 4 * i));
    stf(c.ecx + 60, 1.0f);
  };
  Fake& refresh = fake(0x2A5C0, 0);
  for (u32 which : {0u, 1u}) {
    st<u32>(s + 44, which);
    d3d.clear();
    va cam = alloc(256);
    call_this(sub_00031B40, view, cam);
    EXPECT_EQ(ld<u32>(view + kCamera), cam);
    EXPECT_EQ(proj[which]->count(), 1u);
    EXPECT_EQ(proj[which]->calls[0].ecx, cam);
    EXPECT_EQ(proj[which]->calls[0].args, (std::vector<u32>{view + kCamProj, fbits(1.5f)}));
    EXPECT_EQ(aspect.calls.back().args, (std::vector<u32>{fbits(640.0f), fbits(480.0f)}));
    EXPECT_EQ(read(view + kCamView), camview);
    EXPECT_EQ(read(view + kCamProj), camproj);
    EXPECT_EQ(read(view + vTransform(0)), camview);
    EXPECT_EQ(read(view + vTransform(1)), camproj);
    // view x projection, formed here independently
    Mat vp{};
    for (u32 i = 0; i < 4; i++)
      for (u32 j = 0; j < 4; j++)
        for (u32 k = 0; k < 4; k++) vp[4 * i + j] += camview[4 * i + k] * camproj[4 * k + j];
    EXPECT_EQ(read(view + kViewProj), vp);
    // flip y, add 1.0 to the translation, scale the columns by 320 and 240
    EXPECT_EQ(read(view + kViewportMatrix), (Mat{320, 0, 0, 0, 0, -240, 0, 0, 0, 0, 1, 0, 320, 240, 0, 1}));
    EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetTransform", "SetVertexShaderConstant", "SetTransform",
                                                     "SetVertexShaderConstant"}));
  }
  EXPECT_EQ(refresh.count(), 2u);
  EXPECT_EQ(proj[0]->count(), 1u);
}

TEST_F(DrawTest, ColumnScaleAndBillboardAxes) {
  va m = matrix(numbered());
  call_this(sub_0002CF80, m, floats({1, 1, 1, 1}));
  EXPECT_EQ(read(m), numbered());
  call_this(sub_0002CF80, m, floats({2, 3, 0.5f, -1}));
  Mat e = numbered();
  for (u32 i = 0; i < 4; i++) {
    e[4 * i] *= 2;
    e[4 * i + 1] *= 3;
    e[4 * i + 2] *= 0.5f;
    e[4 * i + 3] *= -1;
  }
  EXPECT_EQ(read(m), e);

  call_std(sub_0002F630, floats({2, 4, 6}), floats({-8, 10, 12}));
  const float expect[6] = {1, 2, 3, -4, 5, 6};  // times the placed 0.5
  for (u32 k = 0; k < 6; k++) EXPECT_EQ(ldf(0x2FA6D8 + 4 * k), expect[k]) << k;
}

TEST_F(DrawTest, ScreenRectangleStatesVerticesAndWireframeLift) {
  screen(640, 480);
  stf(view + kQuadZ, 0.25f);
  va tex = object(0, 64);
  st<u32>(tex + 16, 0x40);
  st<u32>(tex + 44, 0x00A20000);
  st<u32>(tex + 56, 0x00B20000);
  st<u32>(view + vTss(0, 28), 1);
  st<u32>(view + vRs(102), 1);
  st<u32>(view + vRs(139), 0x1B01);
  st<u8>(view + kWireframe, 1);
  st<u32>(kDirty, 0);
  call_this(sub_00032010, view, 10.0f, 20.0f, 100.0f, 50.0f, 0x80FFFFFFu, tex, 0.0f, 0.1f, 0.9f, 1.0f);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetTexture", "SetPalette", "SetTextureState_TexCoordIndex",
                                                   "SetVertexShader", "SetRenderState_139", "DrawVerticesUP",
                                                   "SetRenderState_139"}));
  EXPECT_EQ(d3d.log[3].arg(0), kTestScreenVS);
  EXPECT_EQ(d3d.log[4].arg(0), 0x1B02u);
  EXPECT_EQ(d3d.log[6].arg(0), 0x1B01u);
  const Call& draw = d3d.log[5];
  EXPECT_EQ(draw.arg(0), 6u);
  EXPECT_EQ(draw.arg(1), 4u);
  EXPECT_EQ(draw.arg(3), 28u);
  auto v = vertices(draw);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], vtx(9.5f, py(20), 0.25f, 0x80FFFFFF, 0.0f, 0.1f));
  EXPECT_EQ(v[1], vtx(109.5f, py(20), 0.25f, 0x80FFFFFF, 0.9f, 0.1f));
  EXPECT_EQ(v[2], vtx(9.5f, py(20, 50), 0.25f, 0x80FFFFFF, 0.0f, 1.0f));
  EXPECT_EQ(v[3], vtx(109.5f, py(20, 50), 0.25f, 0x80FFFFFF, 0.9f, 1.0f));
  EXPECT_EQ(tss0(0, 12), 5u);
  EXPECT_EQ(tss0(0, 16), 4u);
  EXPECT_EQ(ld<u32>(0x275B80), 5u);
  EXPECT_EQ(ld<u32>(0x275B90), 4u);
  EXPECT_EQ(rs0(102), 0u);
  EXPECT_EQ(ld<u32>(0x275EE8), 0u);
  EXPECT_EQ(ld<u32>(kDirty), 0x1A00u);
  EXPECT_EQ(ld<u8>(view + kWireframe), 1u);
  EXPECT_EQ(rs0(139), 0x1B01u);
  // The same again: only the draw.
  d3d.clear();
  call_this(sub_00032010, view, 10.0f, 20.0f, 100.0f, 50.0f, 0x80FFFFFFu, tex, 0.0f, 0.1f, 0.9f, 1.0f);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetRenderState_139", "DrawVerticesUP", "SetRenderState_139"}));
  // Wireframe set but no device: nothing lifted.
  st<u32>(view + kDevice, 0);
  d3d.clear();
  call_this(sub_00032010, view, 0.0f, 0.0f, -10.0f, -10.0f, 0u, 0u, 0.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetTexture", "DrawVerticesUP"}));
  EXPECT_EQ(tss0(0, 16), 3u) << "no texture object: the diffuse alpha alone";
  EXPECT_EQ(ld<u32>(view + vPal(0)), 0x00B20000u) << "the palette stays bound";
  auto nv = vertices(d3d.log[1]);
  EXPECT_EQ(nv[3], vtx(-10.5f, py(0, -10), 0.25f, 0, 1.0f, 1.0f)) << "negative sizes are drawn as computed";
}

TEST_F(DrawTest, ScreenTriangleScalesTexelAddressedCoordinates) {
  screen(640, 480);
  for (u32 width : {64u, 0u}) {
    Fake& w = fake(0x00600008, 0);
    w.result = width;
    Fake& h = fake(0x0060000C, 0);
    h.result = 32;
    va vt = alloc(40);
    st<u32>(vt + 32, 0x00600008);
    st<u32>(vt + 36, 0x0060000C);
    va tex = object(vt, 64);
    st<u32>(tex + 16, 0x2000);
    st<u32>(tex + 44, 0x00A30000);
    st<u32>(kDirty, 0);
    d3d.clear();
    call_this(sub_00032270, view, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 0xFF00FF00u, tex, 0.5f, 0.25f, 1.0f,
              0.5f, 0.0f, 1.0f, 0.75f);
    EXPECT_EQ(d3d.count(kSetTexCoordIndex), 0u);
    auto v = vertices(d3d.calls(kDrawVerticesUP).at(0));
    ASSERT_EQ(v.size(), 3u);
    float fw = static_cast<float>(width);
    EXPECT_EQ(v[0], vtx(9.5f, py(20), 0.75f, 0xFF00FF00, 0.5f * fw, 0.25f * 32));
    EXPECT_EQ(v[1], vtx(29.5f, py(40), 0.75f, 0xFF00FF00, 1.0f * fw, 0.5f * 32));
    EXPECT_EQ(v[2], vtx(49.5f, py(60), 0.75f, 0xFF00FF00, 0.0f, 1.0f * 32));
    EXPECT_EQ(tss0(0, 0), 3u);
    EXPECT_EQ(tss0(0, 1), 3u);
    EXPECT_EQ(tss0(0, 16), 3u);
    EXPECT_EQ(w.calls.back().ecx, tex);
  }
  // Without the texel flag the coordinates are used as given.
  va tex = object(0, 64);
  st<u32>(tex + 44, 0x00A30000);
  d3d.clear();
  call_this(sub_00032270, view, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 0u, tex, 0.5f, 0.25f, 1.0f, 0.5f, 0.0f, 1.0f,
            0.0f);
  auto v = vertices(d3d.calls(kDrawVerticesUP).at(0));
  EXPECT_EQ(v[0][5], fbits(0.5f));
  EXPECT_EQ(v[0][6], fbits(0.25f));
}
