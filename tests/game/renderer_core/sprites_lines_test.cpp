// Camera-facing and distortion sprites, lines and boxes, the preset draw and the normals display, the
// small renderer routines, light set editing and the release helpers.
#include <cmath>

#include "console/crt.h"
#include "tests/game/renderer_core/streaming_fixture.h"

using namespace renderer_test;

GX_DECL(00032580);
GX_DECL(000329E0);
GX_DECL(0002F740);
GX_DECL(0002F6C0);
GX_DECL(000308E0);
GX_DECL(00030AF0);
GX_DECL(00030B40);
GX_DECL(00031F30);
GX_DECL(00031CA0);
GX_DECL(00036750);
GX_DECL(00033410);
GX_DECL(00032A20);
GX_DECL(00033220);
GX_DECL(0002CE40);
GX_DECL(0002CE80);
GX_DECL(0002CF40);
GX_DECL(00031360);
GX_DECL(00031B00);
GX_DECL(0002D7A0);
GX_DECL(0002DA60);
GX_DECL(0002DAD0);
GX_DECL(0002DB40);
GX_DECL(0002D520);
GX_DECL(0002D5D0);
GX_DECL(0002D670);
GX_DECL(0002D730);
GX_DECL(0002D080);
GX_DECL(00031420);
GX_DECL(0002D8E0);
GX_DECL(00031430);
GX_DECL(00031410);
GX_DECL(0002D8A0);
GX_DECL(0002D8D0);

namespace {
using Names = std::vector<std::string>;
using Words = std::vector<u32>;

class DrawingTest : public StreamTest {
 protected:
  static constexpr u32 kSpriteVS = 0x264, kLineVS = 0x142, kDistortionVS = 0x2A0;
  void SetUp() override {
    StreamTest::SetUp();
    screen(640, 480);
    st<u8>(view + 96, 1);
    st<u8>(view + 97, 1);
    st<u32>(0x2FA6A8, kSpriteVS);
    st<u32>(0x2FA6A0, kLineVS);
    st<u32>(0x2FA6AC, kDistortionVS);
    place_floats(0x2FA6D8, {0.5f, 0.0f, 0.0f});
    place_floats(0x2FA6E4, {0.0f, 0.25f, 0.0f});
  }
  // A texture object: Direct3D texture, palette and flags.
  va texture(u32 tex, u32 pal, u32 flags) {
    va t = alloc(64);
    st<u32>(t + 16, flags);
    st<u32>(t + 44, tex);
    st<u32>(t + 56, pal);
    return t;
  }
  static Words fw(std::initializer_list<float> v) {
    Words w;
    for (float x : v) w.push_back(fbits(x));
    return w;
  }
  static Words slice(const Words& w, size_t from, size_t n) { return Words(w.begin() + from, w.begin() + from + n); }
  Words identity() const {
    Words w;
    for (u32 i = 0; i < 16; i++) w.push_back(ld<u32>(0x3771A8 + 4 * i));
    return w;
  }
};

// ---- camera-facing sprites -----------------------------------------------------------------------

TEST_F(DrawingTest, SpriteWithSetUpAndRestore) {
  va tex = texture(0x7100, 0x7200, 0x40);
  st<u8>(view + kWireframe, 1);
  st<u32>(view + vRs(102), 1);
  st<u32>(view + vRs(139), 0x1B01);
  st<u32>(kDirty, 0);
  call_this(sub_00032580, view, floats({10, 20, 30}), 2.0f, 4.0f, 0.0f, 0xAABBCCDDu, tex, 0.0f, 0.25f, 1.0f, 0.75f,
            0x101u, 0x201u);
  EXPECT_EQ(d3d.names(), (Names{"SetTransform", "SetVertexShader", "SetRenderState_139", "SetTexture", "SetPalette",
                                "DrawVerticesUP", "SetRenderState_139"}));
  EXPECT_EQ(d3d.log[0].data, identity());
  EXPECT_EQ(d3d.log[2].arg(0), 0x1B02u);
  EXPECT_EQ(d3d.log[3].args, (Words{0, 0x7100}));
  EXPECT_EQ(d3d.log[4].args, (Words{0, 0x7200}));
  const Call& draw = d3d.log[5];
  EXPECT_EQ(slice(draw.args, 0, 2), (Words{6, 4}));
  EXPECT_EQ(draw.arg(3), 24u);
  Words expect;
  for (auto v : {fw({9, 19, 30}), Words{0xAABBCCDD}, fw({0.0f, 0.75f}), fw({11, 19, 30}), Words{0xAABBCCDD},
                 fw({1.0f, 0.75f}), fw({9, 21, 30}), Words{0xAABBCCDD}, fw({0.0f, 0.25f}), fw({11, 21, 30}),
                 Words{0xAABBCCDD}, fw({1.0f, 0.25f})})
    expect.insert(expect.end(), v.begin(), v.end());
  EXPECT_EQ(draw.data, expect);
  EXPECT_EQ(d3d.log[6].arg(0), 0x1B01u);
  EXPECT_EQ(ld<u8>(view + kWireframe), 1u);
  EXPECT_EQ(ld<u8>(0x30F920), 1u);
  EXPECT_EQ(tss0(0, 12), 5u);
  EXPECT_EQ(tss0(0, 16), 4u);
  EXPECT_EQ(ld<u32>(tssBlock(0, 12)), 5u);
  EXPECT_EQ(rs0(102), 0u);
  EXPECT_EQ(ld<u32>(kDirty), 0x1A00u);
}

TEST_F(DrawingTest, SpriteVariants) {
  va tex = texture(0x7100, 0x7200, 0);
  struct Case {
    const char* what;
    u32 setup, restore;
    u8 sprites;
    bool with_texture;
    Names names;
  } cases[] = {
      {"no set-up", 0, 0, 1, true, {"SetTexture", "SetPalette", "DrawVerticesUP"}},
      {"sprites off", 1, 1, 0, true, {"SetTransform", "SetVertexShader"}},
      {"untextured", 1, 0, 1, false, {"SetTransform", "SetVertexShader", "SetTexture", "DrawVerticesUP"}},
  };
  for (const Case& c : cases) {
    st<u32>(view + vVS, 0);
    st<u32>(view + vTex(0), 0x5);
    st<u32>(view + vPal(0), 0x6);
    st<u32>(view + vTss(0, 16), 9);
    st<u8>(view + 97, c.sprites);
    d3d.clear();
    call_this(sub_00032580, view, floats({0, 0, 0}), 1.0f, 1.0f, 0.0f, 0u, c.with_texture ? tex : 0u, 0.0f, 0.0f,
              1.0f, 1.0f, c.setup, c.restore);
    EXPECT_EQ(d3d.names(), c.names) << c.what;
    EXPECT_EQ(tss0(0, 16), c.setup ? 3u : 9u) << c.what << ": alpha operation without the texture's alpha";
  }
  EXPECT_EQ(d3d.log[2].args, (Words{0, 0}));
}

TEST_F(DrawingTest, RotatedSpriteTurnsBothAxes) {
  const float angle = 0.5f;
  call_this(sub_00032580, view, floats({0, 0, 0}), 1.0f, 1.0f, angle, 0u, 0u, 0.0f, 0.0f, 1.0f, 1.0f, 0u, 0u);
  const Words d = d3d.calls(kDrawVerticesUP).at(0).data;
  long double c = cosl(angle), s = sinl(angle);
  // R' = R c - U s, U' = U c + R s with R = (0.5, 0, 0), U = (0, 0.25, 0); C0 = -(R' + U').
  long double rx = 0.5L * c, ry = -0.25L * s, ux = 0.5L * s, uy = 0.25L * c;
  EXPECT_NEAR(bitsf(d[0]), static_cast<double>(-(rx + ux)), 1e-6);
  EXPECT_NEAR(bitsf(d[1]), static_cast<double>(-(ry + uy)), 1e-6);
  EXPECT_NEAR(bitsf(d[6]), static_cast<double>(rx - ux), 1e-6);
  EXPECT_NEAR(bitsf(d[7]), static_cast<double>(ry - uy), 1e-6);
}

TEST_F(DrawingTest, ForwarderDrawsWithTheSelectedTexture) {
  Fake& sprite = fake(0x32580, 48);
  va tex = texture(1, 2, 0);
  call_std(sub_0002F740, 0xDEADu, tex);
  EXPECT_EQ(ld<u32>(0x30F958), tex);
  for (int i = 0; i < 2; i++)
    call_this(sub_000329E0, view, 0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u, 0x16u, 0x17u, 0x18u);
  ASSERT_EQ(sprite.count(), 2u);
  EXPECT_EQ(sprite.calls[1].args, (Words{0x10, 0x11, 0x12, 0x13, 0x14, tex, 0x15, 0x16, 0x17, 0x18, 1, 1}));
  EXPECT_EQ(sprite.calls[1].ecx, view);
  call_std(sub_0002F740, 0u, 0u);
  call_this(sub_000329E0, view, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
  EXPECT_EQ(sprite.calls[2].arg(5), 0u);
}

// ---- distortion sprites ----------------------------------------------------------------------------

TEST_F(DrawingTest, DistortionPassSetUpAndCleanUp) {
  Fake& copy_screen = fake(0x4F680, 0);
  for (u32 i = 0; i < 16; i++) {
    stf(view + vTransform(0) + 4 * i, (i % 5 == 0) ? (i == 15 ? 1.0f : 2.0f) : 0.0f);
    stf(view + vTransform(1) + 4 * i, static_cast<float>(i + 1));
  }
  st<u32>(kDirty, 0);
  st<u32>(view + vTss(0, 28), 3);
  call_this(sub_000308E0, view);
  EXPECT_EQ(ld<u32>(0x30F94C), 1u);
  EXPECT_EQ(copy_screen.calls.at(0).ecx, view + 0x3018);
  EXPECT_EQ(ldf(view + 504), 1.0f);
  EXPECT_EQ(ldf(view + 520), 0.5f);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ldf(view + 528 + 4 * i), (i < 12 ? 2.0f : 1.0f) * static_cast<float>(i + 1)) << i;
  EXPECT_EQ(d3d.names(), (Names{"SetTransform", "SetVertexShader", "SetTextureState_TexCoordIndex",
                                "SetTextureState_TexCoordIndex"}));
  EXPECT_EQ(d3d.log[1].arg(0), kDistortionVS);
  EXPECT_EQ(d3d.log[2].args, (Words{0, 0}));
  EXPECT_EQ(d3d.log[3].args, (Words{1, 1}));
  struct {
    u32 s, t, v;
  } states[] = {{0, 14, 2}, {0, 12, 2}, {0, 18, 2}, {0, 19, 1}, {0, 16, 3}, {1, 15, 1}, {1, 12, 3}, {1, 18, 2}, {1, 19, 1}, {1, 16, 4}};
  for (const auto& s : states) {
    EXPECT_EQ(tss0(s.s, s.t), s.v) << s.s << "/" << s.t;
    EXPECT_EQ(ld<u32>(tssBlock(s.s, s.t)), s.v) << s.s << "/" << s.t;
  }
  EXPECT_EQ(ld<u32>(kDirty), 0x800u);
  // Again: only the copy, the transform and the matrix.
  st<u32>(kDirty, 0);
  d3d.clear();
  call_this(sub_000308E0, view);
  EXPECT_EQ(d3d.names(), (Names{"SetTransform"}));
  EXPECT_EQ(ld<u32>(kDirty), 0u);
  EXPECT_EQ(ld<u32>(0x30F94C), 2u);
  EXPECT_EQ(copy_screen.count(), 2u);

  // Clean-up: stage 1 off, its texture unbound; a second one does nothing.
  st<u32>(view + vTex(1), 0x99);
  d3d.clear();
  call_this(sub_00030AF0, view);
  EXPECT_EQ(ld<u32>(0x275C00), 1u);
  EXPECT_EQ(tss0(1, 12), 1u);
  EXPECT_EQ(d3d.names(), (Names{"SetTexture"}));
  EXPECT_EQ(d3d.log[0].args, (Words{1, 0}));
  st<u32>(kDirty, 0);
  call_this(sub_00030AF0, view);
  EXPECT_EQ(d3d.log.size(), 1u);
  EXPECT_EQ(ld<u32>(kDirty), 0u);
}

TEST_F(DrawingTest, DistortionQuadsSampleTheScreenCopyAtJitteredPositions) {
  stf(0x2CB414, -0.5f);
  stf(0x2CB418, 1.0f / 32768.0f);
  place_floats(view + 504, {1, 0, 0});
  place_floats(view + 516, {0, 1, 0});
  for (u32 i = 0; i < 16; i++) stf(view + 528 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  st<u32>(view + 0x3044, 0x7E00);
  va items = alloc(2 * 52);
  place_floats(items, {1, 2, 3});
  place_u32s(items + 16, {0x8F1E2D3Cu, 7});
  place_floats(items + 36, {0.5f, 0.25f});
  place_floats(items + 52, {-1, 0, 0});
  place_u32s(items + 52 + 16, {0xFF000000u, 0});
  place_floats(items + 52 + 36, {1.0f, 1.0f});
  va sprite = texture(0x7100, 0x7200, 0);

  // Count 0: nothing drawn, no texture changes.
  call_this(sub_00030B40, view, 0.25f, 0.5f, 2.0f, 1.5f, 4u, 0u, items, sprite);
  EXPECT_TRUE(d3d.log.empty());

  crt::rand_seed(12345);
  u32 seed = 12345;
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) & 0x7FFFu;
  };
  call_this(sub_00030B40, view, 0.25f, 0.5f, 2.0f, 1.5f, 4u, 2u, items, sprite);
  EXPECT_EQ(d3d.names(), (Names{"SetTexture", "SetTexture", "SetPalette", "DrawVerticesUP"}));
  EXPECT_EQ(d3d.log[0].args, (Words{0, 0x7E00}));
  EXPECT_EQ(d3d.log[1].args, (Words{1, 0x7100}));
  const Call& draw = d3d.log[3];
  EXPECT_EQ(slice(draw.args, 0, 2), (Words{8, 8}));
  EXPECT_EQ(draw.arg(3), 32u);
  // Item 0: P = (2, 4, 6), R'' = (1, 0, 0), U'' = (0, 0.5, 0); cell 7 of 4 columns is row 1,
  // column 3. Item 1: P = (-2, 0, 0), R'' = (2, 0, 0), U'' = (0, 2, 0); cell 0.
  float corners[2][4][2] = {{{1, 3.5f}, {3, 3.5f}, {3, 4.5f}, {1, 4.5f}}, {{-4, -2}, {0, -2}, {0, 2}, {-4, 2}}};
  float z[2] = {6, 0};
  float atlas[2][4][2] = {{{0.75f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.5f}, {0.75f, 0.5f}},
                          {{0, 0.5f}, {0.25f, 0.5f}, {0.25f, 0}, {0, 0}}};
  u32 colour[2] = {0x8F1E160Fu, 0xFF000000u};
  Words expect;
  for (int i = 0; i < 2; i++) {
    float ju = static_cast<float>(next()) / 32768.0f * 0.5f - 0.25f;
    float jv = static_cast<float>(next()) / 32768.0f * 0.5f - 0.25f;
    for (int k = 0; k < 4; k++) {
      float x = corners[i][k][0], y = corners[i][k][1];
      Words v = fw({x, y, z[i]});
      v.push_back(colour[i]);
      Words uv = fw({0.5f + (0.5f * x + ju), 0.5f + (-0.5f * y + jv), atlas[i][k][0], atlas[i][k][1]});
      v.insert(v.end(), uv.begin(), uv.end());
      expect.insert(expect.end(), v.begin(), v.end());
    }
  }
  EXPECT_EQ(draw.data, expect);

  // The screen copy already bound: no stage 0 call; no sprite texture unbinds stage 1.
  d3d.clear();
  call_this(sub_00030B40, view, 0.25f, 0.5f, 2.0f, 1.5f, 4u, 1u, items, 0u);
  EXPECT_EQ(d3d.names(), (Names{"SetTexture", "DrawVerticesUP"}));
  EXPECT_EQ(d3d.log[0].args, (Words{1, 0}));
}

// ---- lines and boxes --------------------------------------------------------------------------------

TEST_F(DrawingTest, LineAndBox) {
  va world = alloc(64);
  for (u32 i = 0; i < 16; i++) stf(world + 4 * i, static_cast<float>(i));
  st<u8>(view + 96, 0);
  call_this(sub_00031F30, view, floats({1, 2, 3}), floats({4, 5, 6}), 0xFF00FF00u, world);
  call_this(sub_00031CA0, view, floats({1, 2, 3}), floats({4, 5, 6}), 0xFF00FF00u, world);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_NE(ldf(view + vTransform(6) + 4), 1.0f);

  st<u8>(view + 96, 1);
  st<u32>(view + vTex(0), 0x33);
  st<u32>(view + vRs(102), 1);
  call_this(sub_00031F30, view, floats({1, 2, 3}), floats({1, 2, 3}), 0xFF00FF00u, world);
  EXPECT_EQ(d3d.names(), (Names{"SetTransform", "SetTexture", "SetVertexShader", "DrawVerticesUP"}));
  EXPECT_EQ(d3d.log[0].data[1], fbits(1.0f));
  EXPECT_EQ(d3d.log[3].data, (Words{fbits(1), fbits(2), fbits(3), 0xFF00FF00, fbits(1), fbits(2), fbits(3), 0xFF00FF00}));
  EXPECT_EQ(slice(d3d.log[3].args, 0, 2), (Words{2, 2}));
  EXPECT_EQ(rs0(102), 0u);

  // Box with its minimum above its maximum on x: corners exactly as passed.
  st<u32>(view + vTex(0), 0x33);
  d3d.clear();
  call_this(sub_00031CA0, view, floats({5, 2, 3}), floats({4, 7, 9}), 0x12345678u, world);
  EXPECT_EQ(d3d.names(), (Names{"SetTexture", "SetTransform", "DrawIndexedVerticesUP"}));
  const Call& box = d3d.log[2];
  EXPECT_EQ(slice(box.args, 0, 2), (Words{2, 24}));
  EXPECT_EQ(box.arg(4), 16u);
  u16 want_idx[24] = {0, 1, 1, 2, 2, 3, 3, 0, 3, 7, 2, 6, 1, 5, 0, 4, 7, 6, 6, 5, 5, 4, 4, 7};
  for (u32 i = 0; i < 24; i++) EXPECT_EQ(ld<u16>(box.arg(2) + 2 * i), want_idx[i]) << i;
  float want[8][3] = {{5, 2, 3}, {4, 2, 3}, {4, 7, 3}, {5, 7, 3}, {5, 2, 9}, {4, 2, 9}, {4, 7, 9}, {5, 7, 9}};
  for (u32 k = 0; k < 8; k++) {
    for (u32 j = 0; j < 3; j++) EXPECT_EQ(ldf(box.arg(3) + 16 * k + 4 * j), want[k][j]) << k << "/" << j;
    EXPECT_EQ(ld<u32>(box.arg(3) + 16 * k + 12), 0x12345678u);
  }
}

TEST_F(DrawingTest, BoundingBoxOfASceneRenderObjectsNode) {
  va node = alloc(128), bounds = alloc(64);
  st<u32>(node + 108, bounds);
  for (u32 i = 0; i < 16; i++) stf(node + 16 + 4 * i, static_cast<float>(100 + i));
  va s = alloc(512);
  va o = alloc(36);
  fake(0x46CC0, 8).body = [](Fake&, FakeCall& c) {
    for (u32 k = 0; k < 3; k++) {
      stf(c.arg(0) + 4 * k, -static_cast<float>(k + 1));
      stf(c.arg(1) + 4 * k, static_cast<float>(k + 1));
    }
  };
  call_this(sub_00036750, o);
  st<u32>(o + rc::roScene, s);
  call_this(sub_00036750, o);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(fake(0x46CC0, 8).count(), 0u);
  st<u32>(s + 216, node);
  call_this(sub_00036750, o);
  EXPECT_EQ(fake(0x46CC0, 8).calls.at(0).ecx, bounds);
  const Call box = d3d.calls(kDrawIndexedVerticesUP).at(0);
  EXPECT_EQ(ldf(box.arg(3) + 16 * 6), 1.0f);
  EXPECT_EQ(ldf(box.arg(3) + 8), -3.0f);
  EXPECT_EQ(ld<u32>(box.arg(3) + 12), 0xFF7F7F7Fu);
  EXPECT_EQ(d3d.calls(kSetTransform).at(0).data[0], fbits(100.0f));
}

// ---- the preset draw and the normals display ---------------------------------------------------------

TEST_F(DrawingTest, PresetDrawOfAVertexRange) {
  Fake& preset = fake(0x2FB20, 4);
  va range = words({5, 0xB0F, 20, 40, 0x321});
  va tex = texture(0x7100, 0x7200, 0x40);
  st<u8>(view + kWireframe, 1);
  st<u32>(view + vRs(139), 0x1B01);
  call_this(sub_00033410, view, range, tex, 7u, 0u, 0xEEEEu);
  EXPECT_EQ(preset.calls.at(0).args, (Words{7}));
  EXPECT_EQ(d3d.names(), (Names{"SetTransform", "SetVertexShader", "SetRenderState_139", "SetTexture", "SetPalette",
                                "SetStreamSource", "DrawVertices", "SetRenderState_139"}));
  EXPECT_EQ(d3d.log[0].data, identity());
  EXPECT_EQ(d3d.log[1].arg(0), 0x321u);
  EXPECT_EQ(d3d.log[2].arg(0), 0x1B02u);
  EXPECT_EQ(d3d.log[5].args, (Words{0, 0xB0F, 20}));
  EXPECT_EQ(d3d.log[6].args, (Words{6, 5, 40}));
  EXPECT_EQ(d3d.log[7].arg(0), 0x1B01u);
  EXPECT_EQ(ld<u8>(view + kWireframe), 1u);
  EXPECT_EQ(tss0(0, 12), 5u);
  EXPECT_EQ(tss0(0, 16), 4u);

  // No wireframe: no fill-mode call; no texture: stage 0 unbound and alpha from the diffuse.
  st<u8>(view + kWireframe, 0);
  d3d.clear();
  va world = alloc(64);
  stf(world, 3.0f);
  call_this(sub_00032A20, view, range, 0u, world, 0u);
  EXPECT_EQ(d3d.names(), (Names{"SetTransform", "SetTexture", "SetStreamSource", "DrawVertices"}));
  EXPECT_EQ(d3d.log[0].data[0], fbits(3.0f));
  EXPECT_EQ(tss0(0, 16), 3u);
}

TEST_F(DrawingTest, NormalsDisplay) {
  constexpr va kCount = 0x00513000;
  stf(0x2C879C, 0.5f);
  va mesh = object(vtable({0, 0, kCount}), 32);
  st<u32>(mesh + 28, 0x456);
  u32 n = 2;
  fake(kCount, 0).body = [&n](Fake&, FakeCall&) { regs().eax = n; };
  va positions = floats({1, 2, 3, 4, 5, 6}), normals = floats({0, 0, 2, 2, 0, 0});
  u32 at = 0;
  Fake& open = fake(0x50930, 8);
  fake(0x50A10, 0).body = [&at, positions](Fake&, FakeCall&) { regs().eax = positions + 12 * at; };
  fake(0x50A60, 0).body = [&at, normals](Fake&, FakeCall&) { regs().eax = normals + 12 * at; };
  fake(0x509C0, 0).body = [&at](Fake&, FakeCall&) { at++; };
  fake(0x50A50, 0);
  Fake& close = fake(0x1AD2D0, 0);

  call_this(sub_00033220, view, mesh);
  EXPECT_EQ(open.count(), 0u);
  EXPECT_EQ(d3d.names(), (Names{"SetVertexShader"}));
  EXPECT_EQ(d3d.log[0].arg(0), 0x456u);

  st<u8>(view + 224, 1);
  st<u32>(view + vTransform(6), fbits(7.0f));
  d3d.clear();
  call_this(sub_00033220, view, mesh);
  EXPECT_EQ(open.calls.at(0).args, (Words{mesh, 5}));
  EXPECT_EQ(open.calls.at(0).ecx, 0x30FA70u);
  std::vector<Call> lines = d3d.calls(kDrawVerticesUP);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].data, (Words{fbits(1), fbits(2), fbits(3), 0xFF7F7F7F, fbits(1), fbits(2), fbits(4), 0xFF7F7F7F}));
  EXPECT_EQ(lines[1].data, (Words{fbits(4), fbits(5), fbits(6), 0xFF7F7F7F, fbits(5), fbits(5), fbits(6), 0xFF7F7F7F}));
  EXPECT_EQ(d3d.calls(kSetTransform).at(0).data[0], fbits(7.0f));
  EXPECT_EQ(close.count(), 1u);
  EXPECT_EQ(d3d.count(kSetVertexShader), 2u) << "the line format once, then the mesh's";

  // A mesh with no vertices opens and closes the reader and draws nothing.
  n = 0;
  d3d.clear();
  call_this(sub_00033220, view, mesh);
  EXPECT_EQ(open.count(), 2u);
  EXPECT_EQ(close.count(), 2u);
  EXPECT_EQ(d3d.count(kDrawVerticesUP), 0u);
}

// ---- small routines ----------------------------------------------------------------------------------

TEST_F(DrawingTest, ColourVectorAndMatrixHelpers) {
  va hc = alloc(4);
  EXPECT_EQ(call_this(sub_0002CE40, hc, 0xFF102030u), hc);
  EXPECT_EQ(ld<u32>(hc), 0xFF181008u);

  va v = floats({1, 2, 3, 4});
  EXPECT_EQ(call_cdecl(sub_0002CE80, v + 4, v, 0.5f), v + 4);  // the output overlaps the input
  EXPECT_EQ(ldf(v + 4), 0.5f);
  EXPECT_EQ(ldf(v + 8), 1.0f);
  EXPECT_EQ(ldf(v + 16), 2.0f);

  va m = floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  Fake& decompose = fake(0x116C00, 0, 1);
  Fake& solve = fake(0x116C30, 0, 1);
  solve.body = [](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 16; i++) stf(c.arg(0) + 4 * i, -1.0f);
    regs().eax = c.arg(0);
  };
  decompose.result = 0;
  EXPECT_EQ(call_this(sub_0002CF40, m) & 0xFF, 0u);
  EXPECT_EQ(ldf(m + 60), 16.0f);
  EXPECT_EQ(solve.count(), 0u);
  decompose.result = 1;
  EXPECT_EQ(call_this(sub_0002CF40, m) & 0xFF, 1u);
  EXPECT_EQ(decompose.calls[1].arg(0), m);
  EXPECT_EQ(ldf(m + 60), -1.0f);
}

TEST_F(DrawingTest, OverlayAlphaTruncatesAndWraps) {
  stf(0x2CA1D8, 128.0f);
  st<u32>(view + kOverlayColour, 0xFF7F7F7Fu);
  struct Case {
    float alpha;
    u32 word;
  } cases[] = {{2.0f, 0x007F7F7F}, {1.5f, 0xC07F7F7F}, {0.999f, 0x7F7F7F7F}, {0.0f, 0x007F7F7F}};
  for (const Case& c : cases) {
    call_std(sub_00031360, c.alpha);
    EXPECT_EQ(ld<u32>(view + kOverlayColour), c.word) << c.alpha;
  }
}

TEST_F(DrawingTest, PrintTextThroughTheTextObject) {
  Fake& font = fake(0x647B0, 0);
  Fake& draw = fake(0x37BA0, 28);
  call_this(sub_00031B00, view, 1.0f, 2.0f, str("hi"), 0x11223344u);
  EXPECT_EQ(font.count() + draw.count(), 0u);
  va t = alloc(16);
  st<u32>(t, 0xF0);
  st<u32>(view + 0xB0, t);
  font.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx); };
  u32 colour_seen = 0;
  draw.body = [&colour_seen](Fake&, FakeCall& c) { colour_seen = ld<u32>(c.arg(4)); };
  va text = str("hi");
  call_this(sub_00031B00, view, 1.0f, 2.0f, text, 0x11223344u);
  const FakeCall& c = draw.calls.at(0);
  EXPECT_EQ(c.ecx, t);
  EXPECT_EQ(slice(c.args, 0, 4), (Words{0xF0, fbits(1.0f), fbits(2.0f), text}));
  EXPECT_EQ(slice(c.args, 5, 2), (Words{fbits(1.0f), 0}));
  EXPECT_EQ(colour_seen, 0x11223344u);
}

TEST_F(DrawingTest, ScreenImageLoad) {
  d3d.surfaces[d3d.back_buffer].format = 0x12;
  Fake& create = fake(0x268F80, 16);
  Fake& read = fake(0x13A020, 0, 6);
  Fake& decode = fake(0x2790DE, 36);
  fake(0x16D90, 0);
  va img = alloc(16);
  // No surface: nothing else happens.
  create.result = 0;
  EXPECT_EQ(call_this(sub_0002D7A0, img, str("a.bmp")) & 0xFF, 0u);
  EXPECT_EQ(read.count(), 0u);
  EXPECT_EQ(create.calls.at(0).args, (Words{640, 480, 0, 0x12}));
  // The file cannot be read: no decode, delete with 0, result 0, the surface stays.
  create.result = 0x5500;
  read.result = 0xFFFFFFFF;
  EXPECT_EQ(call_this(sub_0002D7A0, img, str("a.bmp")) & 0xFF, 0u);
  EXPECT_EQ(decode.count(), 0u);
  EXPECT_EQ(fake(0x1A510, 0, 1).calls.back().arg(0), 0u);
  EXPECT_EQ(ld<u32>(img + 4), 0x5500u);
  EXPECT_EQ(ld<u32>(img + 8), 640u);
  EXPECT_EQ(ld<u32>(fake(0x13A020, 0, 6).calls.at(0).arg(1) + 4), 118u);
  // Read and decoded; then a decode failure asks for the error text.
  read.body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(2), 0x6600);
    st<u32>(c.arg(3), 77);
    regs().eax = 0;
  };
  decode.result = 0;
  EXPECT_EQ(call_this(sub_0002D7A0, img, str("a.bmp")) & 0xFF, 1u);
  EXPECT_EQ(slice(decode.calls.at(0).args, 0, 8), (Words{0x5500, 0, 0, 0x6600, 77, 0, 3, 0}));
  EXPECT_EQ(fake(0x1A510, 0, 1).calls.back().arg(0), 0x6600u);
  decode.result = 0x80004005;
  EXPECT_EQ(call_this(sub_0002D7A0, img, str("a.bmp")) & 0xFF, 0u);
  EXPECT_EQ(d3d.calls(kErrorString).back().arg(0), 0x80004005u);
  EXPECT_EQ(d3d.calls(kErrorString).front().arg(0), 0xFFFFFFFFu) << "the failed read's result too";
}

TEST_F(DrawingTest, Factories) {
  Fake& target = fake(0x4F0E0, 0);
  Fake& room_ctor = fake(0x50230, 0);
  target.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  room_ctor.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  u32 chain = ld<u32>(r().fs_base);
  va a = call_cdecl(sub_0002DA60);
  EXPECT_EQ(target.calls.at(0).ecx, a);
  EXPECT_EQ(blocks[a], 72u);
  EXPECT_EQ(alloc_tags.back(), 24u);
  va b = call_cdecl(sub_0002DAD0);
  EXPECT_EQ(room_ctor.calls.at(0).ecx, b);
  EXPECT_EQ(blocks[b], 172u);
  EXPECT_EQ(alloc_tags.back(), 95u);
  EXPECT_EQ(ld<u32>(r().fs_base), chain) << "the exception frame is unlinked";
  heap_left = 0;
  EXPECT_EQ(call_cdecl(sub_0002DA60), 0u);
  EXPECT_EQ(target.count(), 1u);
  fake(0x51260, 0).result = 0x4321;
  EXPECT_EQ(call_cdecl(sub_0002DB40), 0x4321u);
}

// ---- light set editing -------------------------------------------------------------------------------

TEST_F(DrawingTest, LightSetResetRoundsTheAmbientBytes) {
  stf(0x2CA1D8, 1.0f);
  va set = alloc(328);
  fill(set, 0x5A, 328);
  call_this(sub_0002D520, set, floats({2.5f, 3.5f, -1.0f}));
  EXPECT_EQ(ld<u32>(set + 8), 0xFF0204FFu) << "half to even, a negative channel 255";
  EXPECT_EQ(ld<u32>(set + 4) & 0xFFFFFF, 0u);
  EXPECT_EQ(ld<u32>(set + 324), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u8>(set + 12), 0x5Au) << "the lights are not cleared";
  call_this(sub_0002D520, set, floats({0.99999994f, 300.0f, 254.6f}));
  EXPECT_EQ(ld<u32>(set + 8), 0xFF01FFFFu);
}

TEST_F(DrawingTest, LightsAreAppendedInOrderUpToThree) {
  stf(0x2CA1D8, 1.0f);
  stf(0x2CA774, 0.5f);
  va set = alloc(328);
  call_this(sub_0002D520, set, floats({0, 0, 0}));
  va colour = floats({0.5f, 1.0f, 2.0f}), where = floats({7, 8, 9});
  EXPECT_EQ(call_this(sub_0002D670, set, colour, where, 2.0f) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_0002D5D0, set, colour, where) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_0002D670, set, colour, where, 4.0f) & 0xFF, 1u);
  EXPECT_EQ(ld<u8>(set + 4), 2u);
  EXPECT_EQ(ld<u8>(set + 5), 1u);
  va l0 = set + 12, l1 = l0 + 104, l2 = l1 + 104;
  EXPECT_EQ(ld<u32>(l0), 1u);
  EXPECT_EQ(ld<u32>(l1), 3u);
  EXPECT_EQ(ld<u32>(l2), 1u);
  EXPECT_EQ(ldf(l0 + 12), 2.0f);
  EXPECT_EQ(ldf(l0 + 28), 2.0f);
  EXPECT_EQ(ldf(l2 + 4), 1.0f);
  EXPECT_EQ(ldf(l0 + 52), 7.0f);
  EXPECT_EQ(ldf(l0 + 76), 10000.0f);
  EXPECT_EQ(ldf(l0 + 88), 1.0f);
  EXPECT_EQ(ldf(l0 + 64), 0.0f);
  EXPECT_EQ(ldf(l1 + 4), 0.5f);
  EXPECT_EQ(ldf(l1 + 20), 0.5f);
  EXPECT_EQ(ldf(l1 + 64), 7.0f);
  EXPECT_EQ(ldf(l1 + 52), 0.0f);
  EXPECT_EQ(ldf(l1 + 76), 0.0f);
  std::vector<u8> before(hp(set), hp(set) + 328);
  EXPECT_EQ(call_this(sub_0002D5D0, set, colour, where) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_0002D670, set, colour, where, 1.0f) & 0xFF, 0u);
  EXPECT_EQ(std::vector<u8>(hp(set), hp(set) + 328), before);
}

TEST_F(DrawingTest, MaterialColourAndLightSetDestructor) {
  va set = alloc(328);
  call_this(sub_0002D730, set, words({0x407F8000}));
  EXPECT_EQ(ld<u32>(set + 324), 0x40FDFF00u);
  call_this(sub_0002D730, set, words({0x00000081}));
  EXPECT_EQ(ld<u32>(set + 324), 0x00000001u);
  EXPECT_EQ(call_this(sub_0002D080, set, 0u), set);
  EXPECT_EQ(ld<u32>(set), 0x2CA7F8u);
  EXPECT_TRUE(frees.empty());
  call_this(sub_0002D080, set, 1u);
  EXPECT_EQ(frees, (std::vector<va>{set}));
}

TEST_F(DrawingTest, ReleaseHelpers) {
  va o = alloc(16);
  EXPECT_EQ(call_this(sub_00031420, o), o);
  EXPECT_EQ(ld<u32>(o), 0x2CBA28u);
  call_this(sub_0002D8E0, o);
  EXPECT_EQ(ld<u32>(o), 0x2CA7F8u);
  st<u32>(o, 0);
  EXPECT_EQ(call_this(sub_00031430, o, 0u), o);
  EXPECT_EQ(ld<u32>(o), 0x2CA7F8u);
  EXPECT_TRUE(frees.empty());
  call_this(sub_00031430, o, 1u);
  EXPECT_EQ(frees, (std::vector<va>{o}));
  va rec = alloc(2224);
  call_this(sub_00031410, rec);
  EXPECT_EQ(ld<u32>(rec + 1868), 0x2CA7F8u);

  Fake& record = fake(0x16D90, 0);
  va img = alloc(16);
  call_this(sub_0002D8A0, img);
  EXPECT_EQ(d3d.count(kRelease), 0u);
  EXPECT_EQ(record.count(), 2u);
  st<u32>(img + 4, 0x5500);
  call_this(sub_0002D8A0, img);
  EXPECT_EQ(d3d.calls(kRelease).at(0).arg(0), 0x5500u);
  EXPECT_EQ(ld<u32>(img + 4), 0u);

  Fake& world = fake(0x26D90, 0);
  call_this(sub_0002D8D0, 0x777u);
  EXPECT_EQ(world.calls.at(0).ecx, 0x777u);
  EXPECT_EQ(world.calls.at(0).ret, kReturnSentinel) << "a jump: the routine returns to our caller";
}

}  // namespace
