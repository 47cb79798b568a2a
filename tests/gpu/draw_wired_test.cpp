// Draws through the backend's own render targets, shader table and pipelines on the recording
// device (no stand-ins): one indexed draw end to end, a frame played again, the scene stamps,
// sampled targets, and the clear and copy records of a capture.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gpu/dirty.h"
#include "gpu/draw_path.h"
#include "gpu/present.h"
#include "gpu/renderer.h"
#include "tests/gpu/draw_path_fixture.h"
#include "tests/gpu/render_parts_fixture.h"

using namespace gpu;
using namespace gpu::draw_testing;

namespace {

constexpr u32 kFvfXyzrhwTex1 = 0x104;
constexpr u32 kFvfXyzDiffuse = 0x042;
constexpr u32 kLinearArgb = 0x12;
constexpr u32 kLinearDepth = 0x2E;

u32 W(float f) {
  u32 w;
  std::memcpy(&w, &f, 4);
  return w;
}

class WiredDraw : public DrawPathTest {
 protected:
  void SetUp() override {
    DrawPathTest::SetUp();
    g_draw_stats = DrawStats{};
    namespace fs = std::filesystem;
    // One folder per test: the tests may run in parallel processes.
    dir_ = fs::temp_directory_path() /
           ("kestr_wired_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cache");
    BackendHost host = b_->host;
    b_->Submit(true);
    b_.reset();
    b_ = std::make_unique<D3D12Backend>(std::make_unique<gpu::testing::RecordingDevice>(gpu_));
    b_->host = host;
    compiler_ = std::make_shared<render_parts_test::FakeCompiler::Shared>();
    b_->SetShaderCompiler(std::make_unique<render_parts_test::FakeCompiler>(compiler_));
    auto cache = std::make_unique<render_parts_test::TestCache>((dir_ / "cache").string());
    cache_ = cache.get();
    b_->SetShaderCache(std::move(cache));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(b_->Init(640, 480));
    ::testing::internal::GetCapturedStderr();
    s_ = std::make_unique<State>();
    s_->render_target = Linear(0x80100000, 640, 480);
    s_->depth_stencil = Linear(0x80300000, 640, 480, kLinearDepth);
  }
  void TearDown() override {
    if (b_) {
      cache_->RunJobs();
      b_->DrainJobs();
      b_->Flush();
    }
    DrawPathTest::TearDown();
    g_draw_stats = DrawStats{};
    std::filesystem::remove_all(dir_);
  }
  // A linear surface header of width x height at a pitch of align64(width x 4).
  Surface Linear(u32 data, u32 w, u32 h, u32 fmt = kLinearArgb) {
    u32 pitch = (w * 4 + 63) & ~63u;
    gx::va hd = words({0x00050001u, data, 0, fmt << 8, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24});
    return Surface{hd, data, fmt << 8, 0};
  }
  // A single-level linear texture header over the pixels of a surface.
  gx::va TextureOver(const Surface& s, u32 fmt = kLinearArgb) {
    return words({0x00040001u, s.data, 0, fmt << 8 | 2u << 4 | 1u << 16, gx::ld<u32>(s.resource + 16)});
  }
  // Pre-transformed, textured rectangle of `n` vertices.
  void PlaceRect(float x0, float y0, float x1, float y1, u32 n = 4) {
    std::vector<float> v;
    for (u32 i = 0; i < n; i++) {
      float x = (i & 1) ? x1 : x0, y = (i & 2) ? y1 : y0;
      v.insert(v.end(), {x, y, 0.5f, 1.0f, (i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f});
    }
    gx::va data = alloc(u32(v.size() * 4), 64) + 0x80000000u;
    std::memcpy(gx::hp(data), v.data(), v.size() * 4);
    s_->streams[0] = {words({0x1u, data, 0, 0, 0}), 24};
    s_->vertex_shader = kFvfXyzrhwTex1;
  }
  // Untransformed, coloured vertices: a scene draw.
  void PlaceScene(u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; i++) v.insert(v.end(), {W(float(i)), W(float(i & 1)), W(2.0f), 0xFF808080u});
    gx::va data = alloc(u32(v.size() * 4), 64) + 0x80000000u;
    std::memcpy(gx::hp(data), v.data(), v.size() * 4);
    s_->streams[0] = {words({0x1u, data, 0, 0, 0}), 16};
    s_->vertex_shader = kFvfXyzDiffuse;
  }
  void DepthOn() {
    s_->render_states[rs::kZEnable] = 1;
    s_->nv2a[Nv2aSlot(0x35C)] = 1;      // depth writes
    s_->nv2a[Nv2aSlot(0x354)] = 0x203;  // less or equal
  }
  D3D12Backend::Target* TargetAt(u32 data, bool depth) {
    auto it = b_->targets().find(D3D12Backend::TargetKey(data, depth));
    return it == b_->targets().end() ? nullptr : it->second.get();
  }
  std::filesystem::path dir_;
  std::shared_ptr<render_parts_test::FakeCompiler::Shared> compiler_;
  render_parts_test::TestCache* cache_ = nullptr;
  std::unique_ptr<State> s_;
};

TEST_F(WiredDraw, OneIndexedDrawEndToEndInTheDeviceLog) {
  PlaceRect(100, 100, 300, 200);
  s_->textures[0] = Texture(FormatWord(6, 4, 4, 1), 16 * 16 * 4);
  DepthOn();
  s_->nv2a[Nv2aSlot(0x304)] = 1;  // blending
  s_->nv2a[Nv2aSlot(0x344)] = 0x302;
  s_->nv2a[Nv2aSlot(0x348)] = 0x303;
  s_->nv2a[Nv2aSlot(0x350)] = 0x8006;
  s_->nv2a[Nv2aSlot(0x358)] = 0x01010101;  // all four channels
  const u16 indices[6] = {0, 1, 2, 2, 1, 3};
  size_t from = gpu_->Size();
  b_->Draw(*s_, kTriangleList, 0, 6, reinterpret_cast<const u8*>(indices));
  EXPECT_EQ(g_draw_stats.draws, 1u);
  EXPECT_EQ(g_draw_stats.drops[1] + g_draw_stats.drops[3] + g_draw_stats.drops[4], 0u);
  long targets = gpu_->Find("SetRenderTargets 1 dsv=", from);
  long made = gpu_->Find("CreatePipeline", from);
  long pipe = gpu_->Find("SetPipeline ", from);
  long vc = gpu_->Find("SetRootCbv 0 ", from), block = gpu_->Find("SetRootCbv 1 ", from);
  long srv = gpu_->Find("CreateSrv", from), table = gpu_->Find("SetRootTable 2 ", from);
  long samplers = gpu_->Find("SetRootTable 3 ", from), vb = gpu_->Find("SetVertexBuffers 1", from);
  long ib = gpu_->Find("SetIndexBuffer", from), draw = gpu_->Find("DrawIndexed 6 1", from);
  ASSERT_GE(targets, 0) << "colour and depth target bound";
  EXPECT_GT(made, targets);
  EXPECT_GT(pipe, made);
  EXPECT_GT(vc, pipe);
  EXPECT_GT(block, vc);
  EXPECT_GT(srv, block);
  EXPECT_GT(table, srv);
  EXPECT_GT(samplers, table);
  EXPECT_GT(vb, samplers);
  EXPECT_GT(ib, vb);
  EXPECT_GT(draw, ib);
  // The pipeline the draw asked for carries the state's depth, blend and vertex layout.
  std::vector<PipelineDesc> pipes = gpu_->Pipelines();
  ASSERT_EQ(pipes.size(), 1u);
  const PipelineDesc& p = pipes[0];
  EXPECT_TRUE(p.depth_enable);
  EXPECT_TRUE(p.depth_write);
  EXPECT_EQ(p.depth_func, 4u) << "less or equal";
  EXPECT_EQ(p.dsv_format, u32(dxgi::kD24UnormS8Uint));
  EXPECT_EQ(p.rt_formats[0], u32(dxgi::kB8G8R8A8Unorm));
  EXPECT_TRUE(p.blend[0].enable);
  EXPECT_EQ(p.blend[0].write_mask, 15u);
  EXPECT_EQ(p.inputs.size(), 2u) << "position and one texture coordinate";
  EXPECT_EQ(p.topology_type, 3u);
  // Both shaders were compiled from their registered HLSL.
  std::vector<std::string> t = compiler_->targets;
  EXPECT_NE(std::find(t.begin(), t.end(), "vs_5_0"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "ps_5_0"), t.end());
  ASSERT_NE(TargetAt(0x80100000, false), nullptr);
  EXPECT_EQ(b_->bound_color, D3D12Backend::TargetKey(0x80100000, false));
  EXPECT_EQ(b_->bound_depth, D3D12Backend::TargetKey(0x80300000, true));
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(WiredDraw, ARecordedFrameOfDrawsPlayedAgainCompilesNothing) {
  b_->async_pipelines = false;
  gx::va tex0 = Texture(FormatWord(6, 4, 4, 1), 16 * 16 * 4);
  gx::va tex1 = Texture(FormatWord(6, 3, 3, 1), 8 * 8 * 4, [](u32 i) { return i; });
  auto frame = [&] {
    PlaceRect(10, 10, 50, 50);
    s_->textures[0] = tex0;
    s_->render_states[rs::kZEnable] = 0;
    b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
    s_->textures[0] = tex1;
    s_->stage_states[0][tss::kColorOp] = 4;
    PlaceRect(10, 10, 600, 400, 8);
    b_->Draw(*s_, kTriangleStrip, 0, 8, nullptr);
    s_->textures[0] = 0;
    s_->stage_states[0][tss::kColorOp] = 0;
    PlaceScene(8);
    DepthOn();
    b_->Draw(*s_, kLineList, 0, 8, nullptr);
    b_->Draw(*s_, kTriangleList, 0, 6, nullptr);
  };
  frame();
  ASSERT_EQ(g_draw_stats.draws, 4u);
  EXPECT_EQ(g_draw_stats.drops[4], 0u);
  int compiles = compiler_->compiles.load();
  size_t pipelines = gpu_->Count("CreatePipeline");
  EXPECT_GE(compiles, 7) << "three vertex shaders, the line shader and pixel shaders";
  EXPECT_EQ(std::count(compiler_->targets.begin(), compiler_->targets.end(), "gs_5_0"), 1) << "the line draw's";
  EXPECT_GE(pipelines, 3u);
  b_->Submit(false);
  b_->NextFrame();
  u64 render_compiles = g_render_thread_compiles.load(), render_pipelines = g_render_thread_pipelines.load();
  frame();
  EXPECT_EQ(g_draw_stats.draws, 8u) << "every draw drawn again";
  EXPECT_EQ(gpu_->Count("Draw 4 1") + gpu_->Count("Draw 8 1") + gpu_->Count("Draw 6 1"), 8u);
  EXPECT_EQ(compiler_->compiles.load(), compiles) << "no shader compiled";
  EXPECT_EQ(gpu_->Count("CreatePipeline"), pipelines) << "no pipeline made";
  EXPECT_EQ(g_render_thread_compiles.load(), render_compiles);
  EXPECT_EQ(g_render_thread_pipelines.load(), render_pipelines);
}

TEST_F(WiredDraw, ASceneDrawStampsItsTargetAndTheFirstDrawAfterItStampsAfterScene) {
  PlaceScene(6);
  DepthOn();
  for (int r = 0; r < 16; r++) s_->transforms[3][r] = float(r + 1);
  s_->viewport = Viewport{0, 0, 640, 480, 0.25f, 0.75f};
  for (u32 i = 92; i <= 96; i++) s_->render_states[i] = i * 3;
  b_->Draw(*s_, kTriangleList, 0, 6, nullptr);
  ASSERT_EQ(g_draw_stats.draws, 1u);
  D3D12Backend::Target* t = TargetAt(0x80100000, false);
  ASSERT_NE(t, nullptr);
  u64 serial = b_->frame_serial();
  EXPECT_EQ(t->scene_drawn, serial);
  EXPECT_NE(t->after_scene, serial);
  EXPECT_EQ(b_->scene.frame, serial);
  EXPECT_EQ(b_->scene.depth.data, 0x80300000u);
  EXPECT_EQ(b_->scene.color.data, 0x80100000u);
  EXPECT_EQ(b_->scene.projection[0], 1.0f);
  EXPECT_EQ(b_->scene.projection[15], 16.0f);
  EXPECT_EQ(b_->scene.viewport.max_z, 0.75f);
  EXPECT_EQ(b_->scene.fog[0], 92u * 3);
  EXPECT_EQ(b_->scene.fog[4], 96u * 3);
  // A pre-transformed draw sampling no target follows the scene: stamped as after the scene.
  PlaceRect(0, 0, 640, 480);
  s_->render_states[rs::kZEnable] = 0;
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  EXPECT_EQ(t->after_scene, serial);
  EXPECT_EQ(t->scene_drawn, serial) << "pre-transformed vertices do not stamp the scene";
}

TEST_F(WiredDraw, ADrawThatSamplesATargetLeavesAfterSceneAlone) {
  PlaceScene(6);
  DepthOn();
  b_->Draw(*s_, kTriangleList, 0, 6, nullptr);
  Surface other = Linear(0x80500000, 64, 64);
  State probe = *s_;
  probe.render_target = other;
  b_->Draw(probe, kTriangleList, 0, 6, nullptr);  // makes the other target
  PlaceRect(0, 0, 640, 480);
  s_->render_states[rs::kZEnable] = 0;
  s_->textures[0] = TextureOver(other);
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  D3D12Backend::Target* t = TargetAt(0x80100000, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->scene_drawn, b_->frame_serial());
  EXPECT_NE(t->after_scene, b_->frame_serial());
}

TEST_F(WiredDraw, SampledTargetsAreTransitionedAndTheCurrentOneReadThroughItsCopy) {
  PlaceRect(0, 0, 64, 64);
  Surface other = Linear(0x80500000, 64, 64);
  State into_other = *s_;
  into_other.render_target = other;
  b_->Draw(into_other, kTriangleStrip, 0, 4, nullptr);
  D3D12Backend::Target* o = TargetAt(0x80500000, false);
  ASSERT_NE(o, nullptr);
  // Another target samples it: a barrier to pixel-shader resource, the target's own resource bound.
  s_->textures[0] = TextureOver(other);
  size_t from = gpu_->Size();
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  EXPECT_EQ(g_draw_stats.draws, 2u);
  EXPECT_GE(gpu_->Find("Barrier " + std::to_string(o->resource) + " " + std::to_string(u32(ResState::RenderTarget)) +
                           ">" + std::to_string(u32(ResState::PixelShaderResource)),
                       from),
            0);
  EXPECT_EQ(gpu_->Find("CopyResource", from), -1);
  EXPECT_EQ(o->copy, 0u);
  // The target drawn into samples itself: through its feedback copy, and it is drawn again.
  from = gpu_->Size();
  into_other.textures[0] = TextureOver(other);
  b_->Draw(into_other, kTriangleStrip, 0, 4, nullptr);
  EXPECT_EQ(g_draw_stats.draws, 3u);
  EXPECT_NE(o->copy, 0u);
  long copy = gpu_->Find("CopyResource " + std::to_string(o->copy) + " " + std::to_string(o->resource), from);
  long draw = gpu_->Find("Draw 4 1", from);
  EXPECT_GE(copy, 0);
  EXPECT_GT(draw, copy);
  EXPECT_EQ(o->state, ResState::RenderTarget) << "bound again after the copy";
  EXPECT_TRUE(gpu_->Errors().empty());
}

TEST_F(WiredDraw, ConsoleWritesToASampledTargetAreDrawnOverItBeforeItIsSampled) {
  PlaceRect(0, 0, 64, 64);
  Surface other = Linear(0x80500000, 64, 64);
  State into_other = *s_;
  into_other.render_target = other;
  b_->Draw(into_other, kTriangleStrip, 0, 4, nullptr);
  D3D12Backend::Target* o = TargetAt(0x80500000, false);
  ASSERT_NE(o, nullptr);
  // The game writes into the surface's pixels.
  gx::hp(0x80500000)[100] = 0x77;
  MarkDirty(other.resource);
  s_->textures[0] = TextureOver(other);
  size_t from = gpu_->Size();
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  long upload = gpu_->Find("CopyBufferToImage", from);
  long draw = gpu_->Find("Draw 4 1", from);
  long blit = gpu_->Find("Draw 3 1", from);
  ASSERT_GE(upload, 0) << "the console picture was uploaded";
  EXPECT_GT(blit, upload) << "and drawn over the target";
  EXPECT_GT(draw, blit) << "before the draw that samples it";
  // Nothing written since: no upload on the next sample.
  from = gpu_->Size();
  b_->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  EXPECT_EQ(gpu_->Find("CopyBufferToImage", from), -1);
}

TEST_F(WiredDraw, LargeDrawsWaitForTheirPipelineOnlyWhileACaptureIsOpen) {
  PlaceRect(10, 10, 600, 400, 8);
  b_->Draw(*s_, kTriangleStrip, 0, 8, nullptr);
  EXPECT_EQ(g_draw_stats.drops[4], 1u) << "left out while its pipeline builds";
  // Another pipeline (culling on) with a capture open is made at once.
  s_->render_states[147] = 0x405;
  ::testing::internal::CaptureStderr();
  RequestCaptureBurst((dir_ / "burst").string().c_str(), 1);
  b_->CaptureAtPresent(Surface{});
  b_->Draw(*s_, kTriangleStrip, 0, 8, nullptr);
  b_->CaptureAtPresent(Surface{});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_draw_stats.drops[4], 1u);
  EXPECT_EQ(g_draw_stats.draws, 2u);
  EXPECT_EQ(gpu_->Count("Draw 8 1"), 1u);
}

TEST_F(WiredDraw, AFrameThroughTheThreadedBackendIsCapturedWithItsTargets) {
  namespace fs = std::filesystem;
  fs::path dir = dir_ / "threaded";
  D3D12Backend* raw = b_.get();
  std::unique_ptr<Backend> r = CreateThreadedBackend(std::unique_ptr<Backend>(b_.release()));
  PlaceRect(100, 100, 300, 200);
  s_->textures[0] = Texture(FormatWord(6, 4, 4, 1), 16 * 16 * 4);
  s_->stage_states[0][tss::kColorOp] = 4;
  Surface presented = s_->render_target;
  ::testing::internal::CaptureStderr();
  RequestCaptureBurst(dir.string().c_str(), 1);
  r->Present(Surface{}, false);  // the capture opens here
  r->Clear(*s_, 0, nullptr, 0xF0, 0xFF000000u, 1.0f, 0);
  r->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  r->Draw(*s_, kTriangleStrip, 0, 4, nullptr);
  r->Present(presented, false);  // and closes here
  r->Flush();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(gpu_->Count("Draw 4 1"), 2u);
  EXPECT_EQ(raw->textures.size(), 1u);
  std::ifstream f(dir / "frame_00" / "frame.txt");
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_EQ(text.str().rfind("0000 clear rt 80100000 ds 80300000 flags F0 color FF000000 z 1.000\n0001 draw rt 80100000 ",
                             0),
            0u)
      << text.str() << log;
  EXPECT_NE(text.str().find("\n0002 draw rt 80100000 "), std::string::npos);
  // The target at the end of the frame and the presented picture, at console size.
  std::error_code ec;
  EXPECT_EQ(fs::file_size(dir / "frame_00" / "0003_80100000.bmp", ec), 54u + 640 * 480 * 4);
  EXPECT_EQ(fs::file_size(dir / "frame_00" / "final.bmp", ec), 54u + 640 * 480 * 4);
  r.reset();
}

TEST_F(WiredDraw, ThePipelineKeyTakesDepthBiasCullingAndFillFromTheState) {
  b_->async_pipelines = false;
  PlaceScene(6);
  DepthOn();
  s_->nv2a[Nv2aSlot(0x338)] = 1;        // polygon offset
  s_->nv2a[Nv2aSlot(0x388)] = W(4.0f);  // units
  s_->nv2a[Nv2aSlot(0x384)] = W(1.5f);  // slope
  s_->z_scale = 65535.0f;               // a 16-bit depth buffer: units scale to 24 bits
  s_->render_states[147] = 0x900;       // cull clockwise
  s_->render_states[139] = 0x1B01;      // wireframe
  b_->Draw(*s_, kTriangleList, 0, 6, nullptr);
  // The same draw written as W-buffered depth writes its own depth: no bias.
  s_->render_states[rs::kZEnable] = 2;
  b_->Draw(*s_, kTriangleList, 0, 6, nullptr);
  // Lines are never culled.
  s_->render_states[rs::kZEnable] = 1;
  b_->Draw(*s_, kLineList, 0, 6, nullptr);
  std::vector<PipelineDesc> p = gpu_->Pipelines();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].depth_bias, 1024);  // 16777215 x 4 / 65535 = 1024.0156
  EXPECT_FLOAT_EQ(p[0].slope_bias, 1.5f);
  EXPECT_NE(p[0].cull, 1u);
  EXPECT_TRUE(p[0].front_ccw);
  EXPECT_EQ(p[0].fill, 2u) << "wireframe";
  EXPECT_EQ(p[1].depth_bias, 0);
  EXPECT_EQ(p[1].slope_bias, 0.0f);
  EXPECT_EQ(p[2].cull, 1u);
  EXPECT_EQ(p[2].topology_type, 2u);
}

TEST_F(WiredDraw, TheDebugTogglesTurnOffTheDepthTestAndWriteLogDepthEverywhere) {
  b_->async_pipelines = false;
  PlaceScene(6);
  DepthOn();
  s_->nv2a[Nv2aSlot(0x354)] = 0x201;  // less
  b_->Draw(*s_, kTriangleList, 0, 6, nullptr);
  g_dbg_zalways = true;
  b_->Draw(*s_, kTriangleList, 0, 6, nullptr);
  g_dbg_zalways = false;
  std::vector<PipelineDesc> p = gpu_->Pipelines();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].depth_func, 2u);  // D3D12_COMPARISON_FUNC_LESS
  EXPECT_EQ(p[1].depth_func, 8u);  // ALWAYS
  // Log depth for every draw with a depth test (F8), else only for W-buffered ones.
  Assembled as;
  as.pretransformed = false;
  State st;
  st.render_states[rs::kZEnable] = 1;
  int saved = g_dbg_logall;
  g_dbg_logall = 1;
  EXPECT_TRUE(UseLogDepth(st, as));
  g_dbg_logall = 0;
  EXPECT_FALSE(UseLogDepth(st, as));
  st.render_states[rs::kZEnable] = 2;
  EXPECT_TRUE(UseLogDepth(st, as));
  as.pretransformed = true;
  EXPECT_FALSE(UseLogDepth(st, as));
  g_dbg_logall = saved;
}

TEST_F(WiredDraw, ACaptureRecordsClearsAndCopies) {
  namespace fs = std::filesystem;
  fs::path dir = dir_ / "burst";
  Surface a = Linear(0x80600000, 16, 4), b = Linear(0x80700000, 16, 4), m = Linear(0x80800000, 16, 4);
  State st = *s_;
  st.render_target = a;
  st.depth_stencil = Linear(0x80900000, 16, 4, kLinearDepth);
  ::testing::internal::CaptureStderr();
  RequestCaptureBurst(dir.string().c_str(), 1);
  b_->CaptureAtPresent(Surface{});
  ASSERT_NE(b_->cap.file, nullptr);
  b_->Clear(st, 0, nullptr, 0xF3, 0xFF102030u, 0.5f, 0);
  b_->Copy(a, b, 0, 0, 0);
  b_->Copy(m, b, 0, 0, 0);
  b_->CaptureAtPresent(Surface{});
  std::string log = ::testing::internal::GetCapturedStderr();
  std::ifstream f(dir / "frame_00" / "frame.txt");
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_EQ(text.str(),
            "0000 clear rt 80600000 ds 80900000 flags F3 color FF102030 z 0.500\n"
            "0001 copy 80600000 target to 80700000\n"
            "0002 copy 80800000 memory to 80700000\n")
      << log;
  // The copy's destination was saved under the step after its record, a 16 x 4 BMP.
  std::error_code ec;
  EXPECT_EQ(fs::file_size(dir / "frame_00" / "0002_copy_80700000.bmp", ec), 54u + 16 * 4 * 4);
  // The clear's target was saved at the next step boundary (the end of the frame).
  EXPECT_TRUE(fs::exists(dir / "frame_00" / "0003_80600000.bmp"));
}

}  // namespace
