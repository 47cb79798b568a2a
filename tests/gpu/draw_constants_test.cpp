// The per-draw constant block: its layout, the fog, alpha and colour fields, the wide near plane,
// stretched render targets, lights, the matrices and the upload into the ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "gpu/d3d12_backend.h"
#include "gpu/draw_constants.h"
#include "tests/support/recording_device.h"

using namespace gpu;

namespace {

u32 FloatBits(float f) {
  u32 w;
  std::memcpy(&w, &f, 4);
  return w;
}

// A float of the block read by its byte offset in the shaders' declaration.
float At(const DrawConstants& dc, size_t offset) {
  float f;
  std::memcpy(&f, reinterpret_cast<const u8*>(&dc) + offset, 4);
  return f;
}

void Identity(float m[16]) {
  std::memset(m, 0, 64);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

class DrawConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_unique<State>();
    for (int t : {2, 3, 16, 17, 18, 19, 256}) Identity(state_->transforms[t]);
    g_dbg_noatest = false;
  }
  DrawConstants Fill(const ConstantInputs& in = {}) {
    DrawConstants dc;
    std::memset(&dc, 0, sizeof dc);
    FillDrawConstants(*state_, in, dc);
    return dc;
  }
  std::unique_ptr<State> state_;
};

TEST_F(DrawConstantsTest, FogFieldsFollowTheFogSwitch) {
  State& s = *state_;
  s.render_states[93] = 3;
  s.render_states[94] = FloatBits(10.0f);
  s.render_states[95] = FloatBits(200.0f);
  s.render_states[96] = FloatBits(0.25f);
  s.render_states[138] = 0xFF336699;
  DrawConstants off = Fill();
  for (float v : off.fogp) EXPECT_EQ(v, 0.0f);
  s.render_states[92] = 1;
  DrawConstants on = Fill();
  // fogp sits at byte 16 and fogcolor at 32 in the shaders' buffer.
  EXPECT_EQ(At(on, 16), 10.0f);
  EXPECT_EQ(At(on, 20), 200.0f);
  EXPECT_EQ(At(on, 24), 0.25f);
  EXPECT_EQ(At(on, 28), 3.0f);
  EXPECT_FLOAT_EQ(At(on, 32), 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(At(on, 36), 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(At(on, 40), 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(At(on, 44), 1.0f);
}

TEST_F(DrawConstantsTest, AlphaFunctionIsAlwaysWithoutTheAlphaTest) {
  State& s = *state_;
  s.nv2a[Nv2aSlot(0x340)] = 128;
  s.nv2a[Nv2aSlot(0x33C)] = 0x204;
  s.render_states[156] = 0x203;
  s.render_states[103] = 1;
  DrawConstants off = Fill();
  EXPECT_EQ(off.misc[0], 128.0f);
  EXPECT_EQ(off.misc[1], 7.0f);
  EXPECT_EQ(off.misc[2], 3.0f);
  EXPECT_EQ(off.misc[3], 1.0f);
  s.nv2a[Nv2aSlot(0x300)] = 1;
  EXPECT_EQ(Fill().misc[1], 4.0f);
  g_dbg_noatest = true;
  EXPECT_EQ(Fill().misc[1], 7.0f);
  g_dbg_noatest = false;
  s.nv2a[Nv2aSlot(0x33C)] = 0x20C;  // past the last function
  EXPECT_EQ(Fill().misc[1], 7.0f);
}

TEST_F(DrawConstantsTest, CombinerFactorsAndColoursAreBytesOver255) {
  State& s = *state_;
  s.nv2a[Nv2aSlot(0xA60 + 4 * 3)] = 0x80FF0000;  // stage 3, factor 0
  s.nv2a[Nv2aSlot(0xA80 + 4 * 7)] = 0x000000FF;  // stage 7, factor 1
  s.nv2a[Nv2aSlot(0x1E24)] = 0xFF00FF00;
  s.render_states[148] = 0x40000080;
  DrawConstants dc = Fill();
  EXPECT_EQ(dc.pc[6][0], 1.0f);
  EXPECT_FLOAT_EQ(dc.pc[6][3], 128 / 255.0f);
  EXPECT_EQ(dc.pc[15][2], 1.0f);
  EXPECT_EQ(dc.pc[17][1], 1.0f);
  EXPECT_EQ(dc.pc[17][3], 1.0f);
  EXPECT_FLOAT_EQ(dc.tfactor[2], 128 / 255.0f);
  EXPECT_FLOAT_EQ(dc.tfactor[3], 64 / 255.0f);
}

TEST_F(DrawConstantsTest, WideNearSwitchText) {
  struct {
    const char* text;
    float scale;
  } cases[] = {{nullptr, 0.75f}, {"", 0.75f}, {"0.5", 0.5f}, {"1", 1.0f}, {"2", 1.0f},
               {"0", 1.0f},      {"-0.5", 1.0f}, {"abc", 1.0f}};
  for (auto& c : cases) EXPECT_EQ(ParseWideNear(c.text), c.scale) << (c.text ? c.text : "(unset)");
}

// Near and far of a Direct3D perspective projection (P33 = f / (f - n), P43 = -n f / (f - n)).
void Perspective(float p[16], float aspect_ratio, float n, float f) {
  std::memset(p, 0, 64);
  p[5] = 1.0f;
  p[0] = aspect_ratio;
  p[10] = f / (f - n);
  p[11] = 1.0f;
  p[14] = -n * f / (f - n);
}

TEST_F(DrawConstantsTest, WideNearMovesOnlyA16By9NearPlane) {
  State& s = *state_;
  ConstantInputs in;
  in.transform = true;
  in.guest_width = 640;
  in.guest_height = 480;
  s.viewport = {0, 0, 640, 480, 0.0f, 1.0f};
  struct {
    float ratio, scale, near_after;
  } cases[] = {{0.75f, 0.75f, 2.0f}, {0.5625f, 0.75f, 1.5f}, {0.5625f, 1.0f, 2.0f}};
  for (auto& c : cases) {
    Perspective(s.transforms[3], c.ratio, 2.0f, 1000.0f);
    in.wide_near = c.scale;
    DrawConstants dc = Fill(in);
    // With identity world, view and a full viewport, column 3 of the projection reads back from
    // the transposed wvp as its row 2: z' = z P33 + P43 scaled by the viewport's depth range.
    float p33 = dc.wvp[2 * 4 + 2], p43 = dc.wvp[2 * 4 + 3];
    double n = -p43 / p33, f = p33 * n / (p33 - 1.0);
    EXPECT_NEAR(n, c.near_after, 1e-3) << c.ratio << " " << c.scale;
    EXPECT_NEAR(f, 1000.0, 1.0) << c.ratio << " " << c.scale;
  }
}

TEST_F(DrawConstantsTest, StretchedTargetSpreadsItsTaps) {
  ConstantInputs in;
  in.stages[1] = {true, 320, 200, true, 1.6f};
  in.stages[2] = {true, 64, 32, false, 0.0f};
  in.stages[3] = {false, 64, 64, false, 0.0f};
  DrawConstants dc = Fill(in);
  EXPECT_EQ(dc.texsize[1][0], 320.0f);
  EXPECT_EQ(dc.texsize[1][1], 200.0f);
  EXPECT_FLOAT_EQ(dc.texsize[1][2], -0.5f / 320);
  EXPECT_FLOAT_EQ(dc.texsize[1][3], -0.5f / 200);
  EXPECT_FLOAT_EQ(dc.spread[1][0], 1.0f / 320);
  EXPECT_FLOAT_EQ(dc.spread[1][1], 1.0f / 200);
  EXPECT_EQ(dc.spread[1][2], 3.0f);
  EXPECT_EQ(dc.texsize[2][0], 64.0f);
  EXPECT_EQ(dc.texsize[2][2], 0.0f);
  EXPECT_EQ(dc.spread[2][2], 0.0f);
  EXPECT_EQ(dc.texsize[3][0], 0.0f);  // not describable
}

TEST_F(DrawConstantsTest, StageStatesFillBumpAndBorder) {
  State& s = *state_;
  s.stage_states[2][22] = FloatBits(0.5f);
  s.stage_states[2][25] = FloatBits(-1.0f);
  s.stage_states[2][26] = FloatBits(2.0f);
  s.stage_states[2][27] = FloatBits(0.125f);
  s.stage_states[2][29] = 0xFFFF0000;
  DrawConstants dc = Fill();
  EXPECT_EQ(dc.bumpmat[2][0], 0.5f);
  EXPECT_EQ(dc.bumpmat[2][3], -1.0f);
  EXPECT_EQ(dc.bumplum[2][0], 2.0f);
  EXPECT_EQ(dc.bumplum[2][1], 0.125f);
  EXPECT_EQ(dc.border[2][0], 1.0f);
  EXPECT_EQ(dc.border[2][1], 0.0f);
  EXPECT_EQ(dc.border[2][3], 1.0f);
}

TEST_F(DrawConstantsTest, LightsOnlyWhereTheKeyHasThem) {
  State& s = *state_;
  for (int i = 0; i < 8; i++) {
    s.lights[i].diffuse[0] = 1.0f + i;
    s.lights[i].position[0] = 1.0f;
    s.lights[i].position[1] = 2.0f;
    s.lights[i].position[2] = 3.0f;
    s.lights[i].direction[2] = 1.0f;
    s.lights[i].theta = static_cast<float>(2.0 * M_PI / 3.0);
    s.lights[i].phi = static_cast<float>(M_PI);
    s.lights[i].range = 50.0f;
  }
  s.transforms[2][12] = 10.0f;  // the view moves everything by +10 in x
  ConstantInputs in;
  in.transform = true;
  in.lights = 1u << (2 * 5);  // light 5 on (point), light 3 off
  DrawConstants dc = Fill(in);
  for (int e = 21; e <= 27; e++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(dc.lt[e][k], 0.0f) << e;
  EXPECT_EQ(dc.lt[35][0], 6.0f);  // light 5's diffuse
  EXPECT_EQ(dc.lt[38][0], 11.0f);
  EXPECT_EQ(dc.lt[38][1], 2.0f);
  EXPECT_EQ(dc.lt[38][3], 50.0f);
  EXPECT_EQ(dc.lt[39][0], 0.0f);  // a direction takes no translation
  EXPECT_EQ(dc.lt[39][2], 1.0f);
  EXPECT_NEAR(dc.lt[41][0], 0.5f, 1e-6);  // cos(60 degrees)
  EXPECT_NEAR(dc.lt[41][1], 0.0f, 1e-6);  // cos(90 degrees)
}

TEST_F(DrawConstantsTest, NormalMatrixOfAScaleAndOfASingularMatrix) {
  State& s = *state_;
  ConstantInputs in;
  in.transform = true;
  s.transforms[256][0] = 2.0f;
  s.transforms[256][5] = 4.0f;
  s.transforms[256][10] = 8.0f;
  DrawConstants dc = Fill(in);
  EXPECT_FLOAT_EQ(dc.wvn[0], 0.5f);
  EXPECT_FLOAT_EQ(dc.wvn[5], 0.25f);
  EXPECT_FLOAT_EQ(dc.wvn[10], 0.125f);
  EXPECT_EQ(dc.wvn[15], 0.0f);
  s.transforms[256][10] = 0.0f;
  DrawConstants singular = Fill(in);
  for (float v : singular.wvn) EXPECT_EQ(v, 0.0f);
  // A rotation's normal matrix is the rotation itself.
  float r[16];
  Identity(r);
  r[0] = 0.0f, r[1] = 1.0f, r[4] = -1.0f, r[5] = 0.0f;
  float it[12];
  InverseTranspose3x3(r, it);
  EXPECT_EQ(it[0], 0.0f);
  EXPECT_EQ(it[1], 1.0f);
  EXPECT_EQ(it[4], -1.0f);
  EXPECT_EQ(it[10], 1.0f);
}

TEST_F(DrawConstantsTest, ViewportMatrixAndTheHudWidening) {
  State& s = *state_;
  s.viewport = {0, 0, 320, 240, 0.25f, 0.75f};
  ConstantInputs in;
  in.transform = true;
  DrawConstants dc = Fill(in);
  // Transposed: wvp[c * 4 + r] holds element (r, c) of W V P Vp.
  EXPECT_EQ(dc.wvp[0], 0.5f);        // width / W
  EXPECT_EQ(dc.wvp[5], 0.5f);        // height / H
  EXPECT_EQ(dc.wvp[10], 0.5f);       // MaxZ - MinZ
  EXPECT_EQ(dc.wvp[0 * 4 + 3], -0.5f);  // (2 X + width) / W - 1
  EXPECT_EQ(dc.wvp[1 * 4 + 3], 0.5f);   // 1 - (2 Y + height) / H
  EXPECT_EQ(dc.wvp[2 * 4 + 3], 0.25f);  // MinZ
  in.hud_view = true;
  EXPECT_FLOAT_EQ(Fill(in).wvp[0], 0.5f * 4.0f / 3.0f);
  in.transform = false;
  DrawConstants none = Fill(in);
  for (float v : none.wvp) EXPECT_EQ(v, 0.0f);
}

TEST_F(DrawConstantsTest, WBufferOffsetsInDepthUnits) {
  State& s = *state_;
  s.z_scale = 65535.0f;
  s.nv2a[Nv2aSlot(0x338)] = 1;
  s.nv2a[Nv2aSlot(0x388)] = FloatBits(65535.0f * 2);
  s.nv2a[Nv2aSlot(0x384)] = FloatBits(1.5f);
  ConstantInputs in;
  in.log_depth = true;
  in.depth_bound = true;
  in.depth_host_width = 1280;
  DrawConstants dc = Fill(in);
  EXPECT_EQ(dc.wbuf[0], 1.0f);
  EXPECT_EQ(dc.wbuf[1], 2.0f);
  EXPECT_EQ(dc.wbuf[2], 3.0f);  // 1.5 x 1280 / 640
  in.depth_bound = false;
  EXPECT_EQ(Fill(in).wbuf[2], 1.5f);
  in.log_depth = false;
  EXPECT_EQ(Fill(in).wbuf[0], 0.0f);
  EXPECT_EQ(Fill(in).surf[2], 1.0f / 65535.0f);
  EXPECT_EQ(Fill(in).hdr[1], 8.0f);
}

TEST(DrawConstantsUpload, BothBuffersGoThroughTheRingAndAreBound) {
  auto control = std::make_shared<gpu::testing::GpuControl>();
  D3D12Backend b(std::make_unique<gpu::testing::RecordingDevice>(control));
  b.host.window = [] { return static_cast<void*>(nullptr); };
  b.host.client_size = [](void*, u32& w, u32& h) {
    w = 640;
    h = 480;
    return true;
  };
  b.host.msaa = [] { return 0u; };
  b.host.async_shaders = [] { return true; };
  b.host.vsync = [] { return true; };
  b.host.render_scale = [](u32) { return 1.0f; };
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(b.Init(640, 480));
  ::testing::internal::GetCapturedStderr();
  auto s = std::make_unique<State>();
  s->vs_constants[191][3] = 42.0f;
  DrawConstants dc;
  std::memset(&dc, 0, sizeof dc);
  dc.squeeze[0] = 0.75f;
  size_t before = control->Count("SetRootCbv");
  ASSERT_TRUE(UploadConstants(b, *s, dc));
  auto cbv = control->Calls("SetRootCbv");
  ASSERT_EQ(cbv.size(), before + 2);
  u64 vc = std::stoull(cbv[before].substr(cbv[before].rfind(' ') + 1));
  u64 block = std::stoull(cbv[before + 1].substr(cbv[before + 1].rfind(' ') + 1));
  EXPECT_EQ(cbv[before].rfind("SetRootCbv 0 ", 0), 0u);
  EXPECT_EQ(cbv[before + 1].rfind("SetRootCbv 1 ", 0), 0u);
  EXPECT_EQ(vc % 256, 0u);
  EXPECT_EQ(block % 256, 0u);
  EXPECT_GE(block, vc + kVertexConstantBytes);
  // The recording device's GPU address is the buffer handle in the high word and the offset.
  auto read = [&](u64 address) {
    float f;
    std::memcpy(&f, b.device().Map(DevHandle(address >> 32)) + (address & 0xFFFFFFFFu), 4);
    return f;
  };
  EXPECT_EQ(read(vc + 191 * 16 + 12), 42.0f);
  EXPECT_EQ(read(block + 2240), 0.75f);
  b.Submit(true);  // the ring may be released once the GPU has passed the draw
}

}  // namespace
