// The state setters: render states by range, the depth bias, texture stages, bindings with their
// references, transforms, material, lights, viewport, scissors, offset and render target.
#include <cstring>
#include <string>

#include "tests/gpu/d3d8_fixture.h"

namespace d3dtest {
namespace {

class Setters : public D3D {
 protected:
  void SetUp() override {
    D3D::SetUp();
    device();
    // The library's state-to-method table: state s -> method 0x300 + 8 * s.
    for (u32 s = 0; s < 92; s++) st<u32>(d3d::cw::kStateMethods + 4 * s, 0x300 + 8 * s);
  }
  u32 rs_word(u32 state) { return ld<u32>(d3d::cw::kRenderStates + 4 * state); }
  u32 nv2a_of(u32 state) { return d3d::St().nv2a[gpu::Nv2aSlot(0x300 + 8 * state)]; }
};

TEST_F(Setters, RenderStatesByRange) {
  const gpu::State before = state();
  dcall(0x00264EE0, 8, {200, 0x11});
  EXPECT_EQ(std::memcmp(state().render_states, before.render_states, sizeof before.render_states), 0);
  EXPECT_EQ(std::memcmp(state().nv2a, before.nv2a, sizeof before.nv2a), 0);

  dcall(0x00264EE0, 8, {120, 0x22});
  EXPECT_EQ(rs_word(120), 0x22u);
  EXPECT_EQ(state().render_states[120], 0u) << "deferred states wait for the draw";

  dcall(0x00264EE0, 8, {140, 0x33});
  EXPECT_EQ(rs_word(140), 0x33u);
  EXPECT_EQ(state().render_states[140], 0x33u);

  dcall(0x00264EE0, 8, {60, 0x44});
  EXPECT_EQ(rs_word(60), 0x44u);
  EXPECT_EQ(nv2a_of(60), 0x44u);
  EXPECT_EQ(state().render_states[60], 0u) << "simple states live in the register image";

  dcall(0x00264EE0, 8, {149, 7});
  EXPECT_EQ(state().render_states[149], 7u);
  EXPECT_EQ(rs_word(77), 0u) << "no depth-bias handling here";

  dcall(0x00264EB0, 0, {}, 0x1234, 0x55);  // method in ECX, value in EDX
  EXPECT_EQ(state().nv2a[gpu::Nv2aSlot(0x1234)], 0x55u);
}

TEST_F(Setters, ComplexStateSetters) {
  const u32 table[][2] = {
      {136, 0x00264E80}, {137, 0x002656D0}, {138, 0x00265230}, {139, 0x002655A0}, {140, 0x002655F0},
      {141, 0x00265650}, {142, 0x00265330}, {143, 0x00266100}, {144, 0x00266190}, {145, 0x00266230},
      {146, 0x002652F0}, {147, 0x00265280}, {148, 0x00265370}, {150, 0x00265540}, {151, 0x002651B0},
      {152, 0x00266470}, {153, 0x002664F0}, {154, 0x00266410}, {155, 0x00266440}, {156, 0x002651F0},
      {157, 0x002653D0}, {158, 0x00266540}, {159, 0x00265440}, {160, 0x002662A0}, {161, 0x002662D0},
      {162, 0x00266340}, {163, 0x002663B0}, {164, 0x002663D0}, {165, 0x002663F0},
  };
  for (const auto& e : table) {
    const u32 value = 0xA000 + e[0];
    EXPECT_EQ(dcall(e[1], 4, {value}), 0u);
    EXPECT_EQ(state().render_states[e[0]], value) << e[0];
    EXPECT_EQ(rs_word(e[0]), value) << e[0];
  }
}

TEST_F(Setters, DepthBiasDerivesThePolygonOffset) {
  struct Case {
    u32 bias;
    u32 scale, offset, enable;
  } cases[] = {{4, 0xBF800000, 0xC0800000, 1}, {0, 0x80000000, 0x80000000, 0}, {2, 0xBF000000, 0xC0000000, 1}};
  for (const Case& c : cases) {
    dcall(0x002654C0, 4, {c.bias});
    EXPECT_EQ(rs_word(77), c.scale) << c.bias;
    EXPECT_EQ(rs_word(78), c.offset) << c.bias;
    EXPECT_EQ(nv2a_of(77), c.scale);
    EXPECT_EQ(nv2a_of(78), c.offset);
    for (u32 s = 79; s <= 81; s++) {
      EXPECT_EQ(rs_word(s), c.enable);
      EXPECT_EQ(nv2a_of(s), c.enable);
    }
    EXPECT_EQ(rs_word(149), c.bias);
    EXPECT_EQ(state().render_states[149], c.bias);
  }
}

TEST_F(Setters, TextureStageStates) {
  auto word = [](u32 stage, u32 type) { return ld<u32>(d3d::cw::kStageStates + 128 * stage + 4 * type); };
  dcall(0x00265920, 12, {5, 12, 0x61});
  EXPECT_EQ(state().stage_states[1][12], 0x61u);
  EXPECT_EQ(word(1, 12), 0x61u);
  dcall(0x00265920, 12, {0, 32, 0x62});
  EXPECT_EQ(word(1, 0) + word(0, 31), 0u);
  dcall(0x00265720, 8, {2, 3});
  EXPECT_EQ(state().stage_states[2][28], 3u);
  EXPECT_EQ(word(2, 28), 3u);
  dcall(0x00265830, 12, {3, 22, 0x3F800000});
  dcall(0x00265830, 12, {3, 27, 9});
  dcall(0x00265830, 12, {3, 28, 9});
  dcall(0x00265830, 12, {3, 21, 9});
  EXPECT_EQ(state().stage_states[3][22], 0x3F800000u);
  EXPECT_EQ(state().stage_states[3][27], 9u);
  EXPECT_EQ(state().stage_states[3][28], 0u);
  EXPECT_EQ(state().stage_states[3][21], 0u);
  EXPECT_EQ(word(3, 22), 0u) << "bump words stay out of console memory";
  dcall(0x002658A0, 8, {6, 0xFF00FF00});
  dcall(0x002658E0, 8, {7, 0x00FF00FF});
  EXPECT_EQ(state().stage_states[2][29], 0xFF00FF00u);
  EXPECT_EQ(state().stage_states[3][30], 0x00FF00FFu);
  EXPECT_EQ(word(2, 29), 0u);
}

TEST_F(Setters, TextureBindingTakesAndDropsReferences) {
  st<u32>(d3d::cw::kUnbindStamp, 0xCAFE);
  st<u32>(d3d::cw::kDirty, 1);
  const va t = resource(0x00040001, 0x00123000), u = resource(0x00040001, 0x00124000);
  dcall(0x00268400, 8, {5, t});
  EXPECT_EQ(ld<u32>(t), 0x000C0001u);
  EXPECT_EQ(ld<u32>(d3d::cw::kTextures + 4), t);
  EXPECT_EQ(state().textures[1], t);
  EXPECT_EQ(ld<u32>(d3d::cw::kDirty), 0x4801u);
  // Binding it again raises and drops one reference: it stays bound and alive.
  dcall(0x00268400, 8, {1, t});
  EXPECT_EQ(ld<u32>(t), 0x000C0001u);
  EXPECT_EQ(state().textures[1], t);
  EXPECT_EQ(destroy->count(), 0u);
  EXPECT_EQ(ld<u32>(t + 8), 0xCAFEu) << "the unbound resource gets the device stamp";
  // Another texture: the old one is unbound, stamped and released.
  st<u32>(t + 8, 0);
  st<u32>(t, 0x000C0000);  // no public reference left: releasing it destroys it
  dcall(0x00268400, 8, {1, u});
  EXPECT_EQ(ld<u32>(t), 0x00040000u);
  EXPECT_EQ(ld<u32>(t + 8), 0xCAFEu);
  ASSERT_EQ(destroy->count(), 1u);
  EXPECT_EQ(destroy->calls[0].arg(0), t);
  EXPECT_EQ(state().textures[1], u);
  dcall(0x00268400, 8, {1, 0});
  EXPECT_EQ(state().textures[1], 0u);
  EXPECT_EQ(ld<u32>(u), 0x00040001u);

  dcall(0x002685B0, 8, {6, t});
  EXPECT_EQ(state().palettes[2], t);
  EXPECT_EQ(ld<u32>(d3d::cw::kPalettes + 8), t);
  EXPECT_EQ(ld<u32>(t), 0x000C0000u);
}

TEST_F(Setters, SetTextureTraceLine) {
  const va t = resource(0x00040001, 0x00123000, 0x00012345);
  d3d::SetHud(true);
  ::testing::internal::CaptureStderr();
  dcall(0x00268400, 8, {5, t});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[HUD] SetTexture 5 " + [&] {
    char b[64];
    snprintf(b, sizeof b, "%08X (data 00123000 fmt 00012345) from 0BADC0DE\n", t);
    return std::string(b);
  }());
}

TEST_F(Setters, TransformsByConsoleType) {
  float m[16];
  for (int i = 0; i < 16; i++) m[i] = float(i + 1);
  const va mat = alloc(64);
  place(mat, m, 64);
  struct Case {
    u32 type, slot;
  } cases[] = {{0, 2}, {1, 3}, {2, 16}, {5, 19}, {6, 256}, {7, 257}, {9, 259}};
  for (const Case& c : cases) {
    std::memset(state().transforms[c.slot], 0, 64);
    dcall(0x002672C0, 8, {c.type, mat});
    EXPECT_EQ(std::memcmp(state().transforms[c.slot], m, 64), 0) << c.type;
    EXPECT_EQ(std::memcmp(hp(d3d::cw::kTransforms + 64 * c.type), m, 64), 0) << c.type;
  }
  const gpu::State before = state();
  dcall(0x002672C0, 8, {12, mat});
  dcall(0x002672C0, 8, {10, mat});
  EXPECT_EQ(std::memcmp(state().transforms, before.transforms, sizeof before.transforms), 0);
  EXPECT_EQ(ld<u32>(d3d::cw::kTransforms + 64 * 10), 0u);
}

TEST_F(Setters, GuestPointersOutsideMemoryDoNothing) {
  const gpu::State before = state();
  ::testing::internal::CaptureStderr();
  dcall(0x002672C0, 8, {7, 0xFFFFFFF0});           // matrix
  dcall(0x002673E0, 4, {0x00000800});              // material in the first page
  dcall(0x00267DB0, 4, {0x7FFFFFF0});              // viewport
  dcall(0x002687E0, 12, {4, 0, 0xFFFFFFE0});       // rectangles
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::memcmp(state().transforms, before.transforms, sizeof before.transforms), 0);
  EXPECT_EQ(std::memcmp(&state().material, &before.material, sizeof before.material), 0);
  EXPECT_EQ(state().viewport.width, before.viewport.width);
  EXPECT_EQ(state().scissor_count, 0u);
  int lines = 0;
  for (size_t at = err.find("outside guest memory"); at != std::string::npos; at = err.find("outside guest memory", at + 1))
    lines++;
  EXPECT_EQ(lines, 4);
}

TEST_F(Setters, MaterialAndLights) {
  const va mat = alloc(68);
  for (u32 i = 0; i < 17; i++) stf(mat + 4 * i, float(i) * 0.5f);
  dcall(0x002673E0, 4, {mat});
  EXPECT_EQ(state().material.ambient[1], 2.5f);
  EXPECT_EQ(state().material.power, 8.0f);

  // The library's own routines run after the capture in every case and pop the two arguments
  // (the replacements pop nothing themselves): each dcall checks the 8 bytes.
  const va light = alloc(104);
  st<u32>(light, 3);
  stf(light + 100, 0.75f);
  dcall(0x00267FE0, 8, {3, light});
  EXPECT_EQ(state().lights[3].type, 3u);
  EXPECT_EQ(state().lights[3].phi, 0.75f);
  dcall(0x00267FE0, 8, {8, light});
  dcall(0x00267FE0, 8, {2, 0});
  EXPECT_EQ(state().lights[2].type, 0u);

  dcall(0x002682A0, 8, {5, 1});
  dcall(0x002682A0, 8, {0, 1});
  dcall(0x002682A0, 8, {9, 1});
  EXPECT_EQ(state().light_enable, 0x21u);
  dcall(0x002682A0, 8, {5, 0});
  EXPECT_EQ(state().light_enable, 0x01u);
}

TEST_F(Setters, ScissorsViewportAndOffset) {
  std::vector<u32> rects;
  for (u32 i = 0; i < 48; i++) rects.push_back(i);
  const va r = alloc(48 * 4);
  place(r, rects.data(), 48 * 4);
  dcall(0x002687E0, 12, {12, 1, r});
  EXPECT_EQ(state().scissor_count, 8u);
  EXPECT_EQ(state().scissors[7].x2, 30);
  EXPECT_EQ(state().scissors[0].y1, 1);

  const va vp = words({10, 20, 300, 200, 0x3E800000 /*0.25*/, 0x3F400000 /*0.75*/});
  dcall(0x00267DB0, 4, {vp});
  EXPECT_EQ(state().scissor_count, 0u);
  EXPECT_EQ(state().viewport.x, 10u);
  EXPECT_EQ(state().viewport.max_z, 0.75f);
  EXPECT_EQ(std::memcmp(hp(d3d::cw::kViewport), hp(vp), 24), 0);
  const float z = state().z_scale;  // the device has a 24-bit depth surface
  EXPECT_EQ(z, 16777215.0f);
  EXPECT_EQ(state().vs_constants[58][0], 150.0f);
  EXPECT_EQ(state().vs_constants[58][1], -100.0f);
  EXPECT_EQ(state().vs_constants[58][2], 0.5f * z);
  EXPECT_EQ(state().vs_constants[59][0], 160.0f);
  EXPECT_EQ(state().vs_constants[59][1], 120.0f);
  EXPECT_EQ(state().vs_constants[59][2], 0.25f * z);

  dcall(0x00267DB0, 4, {words({0, 0, 640, 480, 0, 0x3F800000})});
  dcall(0x00268AE0, 8, {0x3F000000, 0x3F000000});
  EXPECT_EQ(state().screen_offset[0], 0.5f);
  EXPECT_EQ(ldf(d3d::cw::kOffsetY), 0.5f);
  EXPECT_EQ(state().vs_constants[59][0], 320.5f);
  EXPECT_EQ(state().vs_constants[59][1], 240.5f);
  EXPECT_EQ(state().vs_constants[59][2], 0.0f);
  EXPECT_EQ(state().vs_constants[59][3], 0.0f);
}

TEST_F(Setters, RenderTargetNullKeepsTheTargetAndDropsTheDepth) {
  const d3d::Device& dev = d3d::Dev();
  const u32 target = dev.buffers[1], depth = dev.depth;
  const u32 target_common = ld<u32>(target), depth_common = ld<u32>(depth);
  dcall(0x00267DB0, 4, {words({5, 5, 100, 100, 0, 0x3F800000})});
  dcall(0x00267720, 8, {0, 0});
  EXPECT_EQ(ld<u32>(d3d::cw::kTarget), target);
  EXPECT_EQ(ld<u32>(d3d::cw::kDepth), 0u);
  EXPECT_EQ(state().render_target.resource, target);
  EXPECT_EQ(state().depth_stencil.resource, 0u);
  EXPECT_EQ(state().viewport.x, 0u);
  EXPECT_EQ(state().viewport.width, 640u);
  EXPECT_EQ(state().viewport.height, 480u);
  EXPECT_EQ(state().z_scale, 16777215.0f);
  EXPECT_EQ(ldf(d3d::cw::kZMax), 16777215.0f);
  EXPECT_EQ(ld<u32>(target), target_common) << "one reference taken, one dropped";
  EXPECT_EQ(ld<u32>(depth), depth_common - 0x00080000u);

  // A 16-bit depth surface and a smaller target.
  const va t2 = surface(0x1E, 0x00300000, 320, 240), z16 = surface(0x2C, 0x00310000, 320, 240);
  dcall(0x00267720, 8, {t2, z16});
  EXPECT_EQ(state().viewport.width, 320u);
  EXPECT_EQ(state().viewport.height, 240u);
  EXPECT_EQ(state().z_scale, 65535.0f);
  EXPECT_EQ(ldf(d3d::cw::kZMax), 65535.0f);
  EXPECT_EQ(state().render_target.data, 0x00300000u);
  EXPECT_EQ(state().depth_stencil.format, 0x2Cu << 8 | 0x00010021u);
  EXPECT_EQ(ld<u32>(t2), 0x000D0001u);
  EXPECT_EQ(ld<u32>(target), target_common - 0x00080000u);
}

}  // namespace
}  // namespace d3dtest
