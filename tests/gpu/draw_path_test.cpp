// The draw path on the recording device, with the render targets and pipelines given by the test:
// one draw end to end, the drop counters, hidden draws, the quad decision, sampler addressing and
// a pipeline still being built.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gpu/draw_path.h"
#include "gpu/renderer.h"
#include "tests/gpu/draw_path_fixture.h"

using namespace gpu;
using namespace gpu::draw_testing;

namespace {

constexpr u32 kFvfXyzrhwTex1 = 0x104;

u64 g_clock = 0;

class DrawPath : public DrawPathTest {
 protected:
  void SetUp() override {
    DrawPathTest::SetUp();
    g_draw_stats = DrawStats{};
    g_draw_stats.clock = [] { return g_clock; };
    g_clock = 1000;
    pipeline_ = b_->device().CreatePipeline(PipelineDesc{});
    b_->seams.bind_targets = [](const State&) { return true; };
    b_->seams.pipeline = [this](const State&, const DrawShaders&, const Assembled&, const DrawTextures&, bool wait,
                                CapturePipeline&) {
      asked_wait_ = wait;
      return building_ && !wait ? DevHandle(0) : pipeline_;
    };
    b_->seams.colour_target = [](TargetInfo& t) {
      t.width = 640;
      t.height = 480;
      t.host_width = 1280;
      t.host_height = 960;
      return true;
    };
    s_ = std::make_unique<State>();
  }
  void TearDown() override {
    g_draw_stats = DrawStats{};
    DrawPathTest::TearDown();
  }
  // A pre-transformed, textured rectangle of `n` vertices (4 to 8) in guest memory.
  void PlaceRect(float x0, float y0, float x1, float y1, u32 n = 4, float umax = 1.0f) {
    std::vector<float> v;
    for (u32 i = 0; i < n; i++) {
      float x = (i & 1) ? x1 : x0, y = (i & 2) ? y1 : y0;
      v.insert(v.end(), {x, y, 0.5f, 1.0f, (i & 1) ? umax : 0.0f, (i & 2) ? 1.0f : 0.0f});
    }
    gx::va data = alloc(u32(v.size() * 4), 64) + 0x80000000u;
    std::memcpy(gx::hp(data), v.data(), v.size() * 4);
    s_->streams[0] = {words({0x1u, data, 0, 0, 0}), 24};
    s_->vertex_shader = kFvfXyzrhwTex1;
  }
  std::unique_ptr<State> s_;
  DevHandle pipeline_ = 0;
  bool building_ = false;
  bool asked_wait_ = false;
};

TEST_F(DrawPath, OneDrawEndToEnd) {
  PlaceRect(100, 100, 300, 200);
  s_->textures[0] = Texture(FormatWord(6, 4, 4, 1), 16 * 16 * 4);
  s_->render_states[rs::kZEnable] = 1;
  size_t from = gpu_->Size();
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  EXPECT_EQ(g_draw_stats.draws, 1u);
  long pipe = gpu_->Find("SetPipeline " + std::to_string(pipeline_), from);
  long vc = gpu_->Find("SetRootCbv 0 ", from), block = gpu_->Find("SetRootCbv 1 ", from);
  long srv = gpu_->Find("CreateSrv", from), table = gpu_->Find("SetRootTable 2 ", from);
  long samplers = gpu_->Find("SetRootTable 3 ", from), vb = gpu_->Find("SetVertexBuffers 1", from);
  long topo = gpu_->Find("SetTopology 5", from), draw = gpu_->Find("Draw 4 1", from);
  ASSERT_GE(pipe, 0);
  EXPECT_GT(vc, pipe);
  EXPECT_GT(block, vc);
  EXPECT_GT(srv, block);
  EXPECT_GT(table, srv);
  EXPECT_GT(samplers, table);
  EXPECT_GT(vb, samplers);
  EXPECT_GT(topo, 0);
  EXPECT_GT(draw, vb);
  EXPECT_EQ(gpu_->Count("CopyBufferToImage"), 1u) << "the texture was uploaded";
  EXPECT_EQ(gpu_->Count("CreateSrv"), 4u) << "one view per stage";
  b_->Submit(true);
}

TEST_F(DrawPath, DropsAreCountedByReasonAndReportedEveryTenSecondsOnlyWithDrops) {
  ::testing::internal::CaptureStderr();
  s_->vertex_shader = kFvfXyzrhwTex1;  // no stream: assembly fails
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  EXPECT_EQ(g_draw_stats.drops[0], 1u);
  PlaceRect(100, 100, 300, 200);
  b_->seams.bind_targets = [](const State&) { return false; };
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  EXPECT_EQ(g_draw_stats.drops[1], 1u);
  g_clock = 11000;
  CountDrop(-1);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[QRVT] d3d12: 3 draws, left out: 1 assembly, 1 targets, 0 hdr, 0 textures, 0 pipeline\n"),
            std::string::npos);
  EXPECT_EQ(g_draw_stats.draws, 0u) << "counters restart with the period";
  ::testing::internal::CaptureStderr();
  CountDrop(-1);
  g_clock = 22000;
  CountDrop(-1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("left out"), std::string::npos) << "no drops, no line";
}

TEST_F(DrawPath, HiddenDrawsAreNeitherDrawnNorCounted) {
  g_answers.hide_save_icon = true;
  PlaceRect(63.5f, 63.5f, 127.5f, 127.5f);
  s_->textures[0] = Texture(FormatWord(6, 6, 6, 1), 64 * 64 * 4);
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  EXPECT_EQ(g_draw_stats.draws, 0u);
  EXPECT_EQ(gpu_->Count("Draw "), 0u);
}

TEST_F(DrawPath, SixVerticesWithoutDepthGetTheQuadShaders) {
  Assembled as;
  s_->render_states[rs::kZEnable] = 0;
  EXPECT_TRUE(ChooseShaders(*s_, as, 6).quad);
  EXPECT_FALSE(ChooseShaders(*s_, as, 7).quad);
  s_->render_states[rs::kZEnable] = 1;
  EXPECT_FALSE(ChooseShaders(*s_, as, 6).quad);
  s_->render_states[rs::kZEnable] = 0;
  EXPECT_NE(ChooseShaders(*s_, as, 6).vs_key, ChooseShaders(*s_, as, 7).vs_key);
}

TEST_F(DrawPath, CoordinatesInsideTheUnitSquareClampWrapTextures) {
  struct {
    float u;
    u32 address;
  } cases[] = {{1.0f, 3}, {1.01f, 1}};
  for (const auto& c : cases) {
    PlaceRect(0, 0, 10, 10, 4, c.u);
    ASSERT_TRUE(Assemble(*s_, kTriangleStrip, 0, 4, nullptr, b_->assembled));
    s_->stage_states[0][0] = s_->stage_states[0][1] = 1;  // WRAP
    s_->stage_states[0][2] = 1;
    DrawTextures t;
    ResetStage(t, 0);
    SamplerDesc d = StageSampler(*s_, 0, t, TexcoordsInUnitSquare(b_->assembled));
    EXPECT_EQ(d.address[0], c.address) << c.u;
    EXPECT_EQ(d.address[1], c.address) << c.u;
    EXPECT_EQ(d.address[2], 1u) << "W keeps its mode";
  }
}

TEST_F(DrawPath, ABuildingPipelineDropsLargeDrawsAndIsAwaitedForSmallOnes) {
  building_ = true;
  PlaceRect(0, 0, 100, 100, 8);
  b_->Draw(*s_, kTriangleList, 0, 7, nullptr);
  EXPECT_FALSE(asked_wait_);
  EXPECT_EQ(g_draw_stats.drops[4], 1u);
  b_->Draw(*s_, kTriangleList, 0, 6, nullptr);
  EXPECT_TRUE(asked_wait_);
  EXPECT_EQ(g_draw_stats.drops[4], 1u);
  EXPECT_EQ(gpu_->Count("Draw 6 1"), 1u);
  b_->Submit(true);
}

TEST_F(DrawPath, SamplerFiltersFollowTheStageAndTheSetting) {
  DrawTextures t;
  ResetStage(t, 0);
  t.view[0].levels = 5;
  State& s = *s_;
  s.stage_states[0][3] = 2;  // MAGFILTER linear
  s.stage_states[0][4] = 2;  // MINFILTER linear
  s.stage_states[0][5] = 2;  // MIPFILTER linear
  EXPECT_EQ(StageSampler(s, 0, t, false).filter, 0x15u);
  g_answers.aniso = 8;
  SamplerDesc d = StageSampler(s, 0, t, false);
  EXPECT_EQ(d.filter, 0x55u);
  EXPECT_EQ(d.max_anisotropy, 8u);
  t.view[0].levels = 1;
  EXPECT_EQ(StageSampler(s, 0, t, false).filter, 0x15u) << "one level: no anisotropy from the setting";
  s.stage_states[0][3] = 3;
  s.stage_states[0][8] = 32;
  EXPECT_EQ(StageSampler(s, 0, t, false).max_anisotropy, 16u);
  s.stage_states[0][5] = 0;
  s.stage_states[0][7] = 2;
  EXPECT_EQ(StageSampler(s, 0, t, false).max_lod, 2.0f);
  s.stage_states[0][29] = 0x80FF0000;
  EXPECT_EQ(StageSampler(s, 0, t, false).border[0], 1.0f);
  EXPECT_FLOAT_EQ(StageSampler(s, 0, t, false).border[3], 128.0f / 255.0f);
}

TEST_F(DrawPath, AFrameOfDrawsRunsThroughTheThreadedBackendWithACapture) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "kestr_draw_frame_capture";
  fs::remove_all(dir);
  // The wrapper takes its header ring from the guest heap (zero-filled) before the test places data.
  D3D12Backend* raw = b_.get();
  std::unique_ptr<Backend> r = CreateThreadedBackend(std::unique_ptr<Backend>(b_.release()));
  PlaceRect(100, 100, 300, 200);
  s_->textures[0] = Texture(FormatWord(6, 4, 4, 1), 16 * 16 * 4);
  s_->render_states[rs::kZEnable] = 1;
  // A skin pass the fixes pass through: stage 1 repeats stage 0's texture at modulate 2x.
  s_->textures[1] = s_->textures[0];
  s_->stage_states[0][tss::kColorOp] = 4;
  s_->stage_states[1][tss::kColorOp] = 5;
  ::testing::internal::CaptureStderr();
  RequestCaptureBurst(dir.string().c_str(), 1);
  r->Present(Surface{}, false);  // the capture opens here
  r->Flush();
  size_t uploads_before = gpu_->Count("CopyBufferToImage");  // what Present itself uploads
  r->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  r->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  r->Flush();
  EXPECT_EQ(gpu_->Count("CopyBufferToImage") - uploads_before, 1u) << "one texture upload for the frame";
  r->Present(Surface{}, false);  // and closes here
  r->Flush();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(gpu_->Count("Draw 4 1"), 2u);
  EXPECT_GE(gpu_->Count("SetRootCbv 1 "), 2u);
  EXPECT_NE(log.find("[SKIN] "), std::string::npos);
  std::ifstream f(dir / "frame_00" / "frame.txt");
  std::stringstream text;
  text << f.rdbuf();
  f.close();  // Windows removes no open file
  EXPECT_EQ(text.str().rfind("0000 draw rt ", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("\n0001 draw rt "), std::string::npos);
  EXPECT_NE(text.str().find("     vs_"), std::string::npos);
  EXPECT_NE(text.str().find("     ps_"), std::string::npos);
  EXPECT_NE(log.find("d3d12: frame captured to"), std::string::npos);
  EXPECT_EQ(raw->textures.size(), 1u);
  EXPECT_NE(text.str().find(" | t0 "), std::string::npos);
  r.reset();
  fs::remove_all(dir);
}

}  // namespace
