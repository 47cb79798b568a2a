// The shader table and the pipeline table: the key's byte layout, the translation tables, jobs on
// the workers, failures, the base-set fallback, made-ahead pipelines and the render thread's
// compile count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "gpu/pipelines.h"
#include "tests/gpu/render_parts_fixture.h"

namespace render_parts_test {
namespace {

class PipelinesTest : public ::testing::Test, public PartsFixture {
 protected:
  void SetUp() override {
    SetUpParts();
    unsetenv("RECOMP_PREBUILD");
  }
  void TearDown() override {
    unsetenv("RECOMP_PREBUILD");
    TearDownParts();
  }
  // A key over two registered shaders whose texts carry `tag`.
  PsoKey Key(D3D12Backend& b, const std::string& tag, u32 topology = 3) {
    PsoKey k;
    k.vs = b.Register("// vs " + tag, "main", "vs_5_0");
    k.ps = b.Register("// ps " + tag, "main", "ps_5_0");
    k.attribute_mask = 0x3;
    k.attributes[0] = 6 | 0 << 8 | 0 << 16;
    k.attributes[1] = 87 | 0 << 8 | 12 << 16;
    k.topology = topology;
    k.has_color = 1;
    k.has_depth = 1;
    k.write_mask = 0xF;
    k.z_enable = 1;
    k.z_write = 1;
    k.z_func = 0x203;
    k.color_format = 87;
    return k;
  }
  // Expected checksum hash of the fake's code for a text and entry.
  static u64 CodeHash(const std::string& text, const char* entry) {
    u64 sum[2];
    sum[0] = Hash(text.data(), text.size(), 1);
    sum[1] = Hash(entry, std::strlen(entry), sum[0]);
    return Hash(sum, 16, 0x14650fb0739d0383ull);
  }
  static size_t Occurrences(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(PipelinesTest, PsoKeyBytesFollowTheFixedLayout) {
  PsoKey k;
  k.vs = 0x1122334455667788ull;
  k.ps = 0x99AABBCCDDEEFF00ull;
  k.attribute_mask = 0x8001;
  k.topology = 2;
  k.attributes[15] = 0x00100302;
  k.blend_enable = 1;
  k.z_func = 0x207;
  k.stencil_pass = 0x8507;
  k.fill_mode = 0x1B01;
  k.depth_bias = -3;
  k.slope_depth_bias = 1.5f;
  k.color_format = 87;
  k.samples = 4;
  // The same key written byte by byte at the documented offsets.
  u8 expect[184] = {};
  auto put32 = [&](size_t at, u32 v) {
    for (int i = 0; i < 4; i++) expect[at + i] = u8(v >> (8 * i));
  };
  put32(0, 0x55667788);
  put32(4, 0x11223344);
  put32(8, 0xDDEEFF00);
  put32(12, 0x99AABBCC);
  put32(16, 0x8001);
  put32(20, 2);
  put32(32 + 15 * 4, 0x00100302);
  put32(96, 1);
  put32(124, 0x207);
  put32(152, 0x8507);
  put32(164, 0x1B01);
  put32(168, 0xFFFFFFFD);
  put32(172, 0x3FC00000);
  put32(176, 87);
  put32(180, 4);
  EXPECT_EQ(std::memcmp(&k, expect, 184), 0);
  EXPECT_EQ(PipelineKeyOf(k), Hash(expect, 184, 0x14650fb0739d0383ull));
}

TEST_F(PipelinesTest, TranslationTables) {
  struct Factor {
    u32 console, colour, alpha;
  } factors[] = {{0, 1, 1},          {1, 2, 2},           {0x2FF, 2, 2},       {0x300, 3, 5},
                 {0x301, 4, 6},      {0x302, 5, 5},       {0x303, 6, 6},       {0x304, 7, 7},
                 {0x305, 8, 8},      {0x306, 9, 7},       {0x307, 10, 8},      {0x308, 11, 11},
                 {0x8001, 14, 14},   {0x8003, 14, 14},    {0x8002, 15, 15},    {0x8004, 15, 15},
                 {0x309, 2, 2},      {0x9000, 2, 2}};
  for (const Factor& f : factors) {
    EXPECT_EQ(BlendFactor(f.console), f.colour) << std::hex << f.console;
    EXPECT_EQ(BlendFactorAlpha(f.console), f.alpha) << std::hex << f.console;
  }
  u32 ops[][2] = {{0x8006, 1}, {0x8007, 4}, {0x8008, 5}, {0x8009, 1}, {0x800A, 2}, {0x800B, 3}, {0, 1}};
  for (auto& o : ops) EXPECT_EQ(BlendOperation(o[0]), o[1]) << std::hex << o[0];
  u32 cmp[][2] = {{0x200, 1}, {0x201, 2}, {0x204, 5}, {0x207, 8}, {0x1FF, 8}, {0x208, 8}, {0, 8}};
  for (auto& c : cmp) EXPECT_EQ(Comparison(c[0]), c[1]) << std::hex << c[0];
  u32 st[][2] = {{0, 2},      {0x1E00, 1}, {0x1E01, 3}, {0x1E02, 4}, {0x1E03, 5},
                 {0x150A, 6}, {0x8507, 7}, {0x8508, 8}, {0x1234, 1}};
  for (auto& s : st) EXPECT_EQ(StencilOperation(s[0]), s[1]) << std::hex << s[0];
}

TEST_F(PipelinesTest, TheDescriptionFollowsTheKey) {
  g_async = false;
  D3D12Backend& b = Ready();
  PsoKey k = Key(b, "desc", 0);
  k.blend_enable = 1;
  k.src_blend = 0x306;
  k.dest_blend = 0x303;
  k.blend_op = 0x800B;
  k.stencil_enable = 1;
  k.stencil_func = 0x202;
  k.stencil_read_mask = 0x1F0;
  k.stencil_write_mask = 0x0F;
  k.stencil_fail = 0x1E01;
  k.stencil_zfail = 0x150A;
  k.stencil_pass = 0x8508;
  k.cull = 0x405;
  k.fill_mode = 0x1B01;
  k.depth_bias = 7;
  k.slope_depth_bias = 0.25f;
  k.samples = 4;
  ASSERT_NE(b.EnsurePipeline(k, false), 0u);
  auto descs = gpu_->Pipelines();
  ASSERT_EQ(descs.size(), 1u);
  const PipelineDesc& d = descs[0];
  ASSERT_EQ(d.inputs.size(), 2u);
  EXPECT_EQ(d.inputs[1].semantic, "ATTR");
  EXPECT_EQ(d.inputs[1].index, 1u);
  EXPECT_EQ(d.inputs[1].format, 87u);
  EXPECT_EQ(d.inputs[1].offset, 12u);
  EXPECT_TRUE(d.blend[0].enable);
  EXPECT_EQ(d.blend[0].src, 9u);
  EXPECT_EQ(d.blend[0].src_alpha, 7u);
  EXPECT_EQ(d.blend[0].dst, 6u);
  EXPECT_EQ(d.blend[0].op, 3u);
  EXPECT_EQ(d.blend[0].op_alpha, 3u);
  EXPECT_EQ(d.fill, 2u);
  EXPECT_EQ(d.cull, 3u);
  EXPECT_EQ(d.depth_func, 4u);
  EXPECT_EQ(d.stencil_read, 0xF0);
  EXPECT_EQ(d.stencil_front[0], 3u);
  EXPECT_EQ(d.stencil_front[1], 6u);
  EXPECT_EQ(d.stencil_front[2], 8u);
  EXPECT_EQ(d.stencil_front[3], 3u);
  EXPECT_EQ(std::memcmp(d.stencil_front, d.stencil_back, sizeof d.stencil_back), 0);
  EXPECT_EQ(d.topology_type, 1u);
  EXPECT_EQ(d.dsv_format, 45u);
  EXPECT_EQ(d.samples, 4u);
  EXPECT_TRUE(d.multisample);
  EXPECT_TRUE(d.depth_clip);
}

TEST_F(PipelinesTest, APendingKeyAskedTwiceQueuesOneJob) {
  D3D12Backend& b = Ready();
  PsoKey k = Key(b, "pending");
  EXPECT_EQ(b.EnsurePipeline(k, false), 0u);
  EXPECT_TRUE(b.pipeline_skipped.exchange(false));
  EXPECT_EQ(cache_->posted(), 1);
  EXPECT_EQ(b.EnsurePipeline(k, false), 0u);
  EXPECT_TRUE(b.pipeline_skipped.exchange(false));
  EXPECT_EQ(cache_->posted(), 1);
  EXPECT_EQ(compiler_->compiles.load(), 0);  // the render thread never compiled
  EXPECT_EQ(cache_->RunJobs(), 1);
  DevHandle p = b.EnsurePipeline(k, false);
  EXPECT_NE(p, 0u);
  EXPECT_FALSE(b.pipeline_skipped.load());
  EXPECT_EQ(b.pending_count(), 0u);
  EXPECT_EQ(b.EnsurePipeline(k, false), p);
  EXPECT_EQ(cache_->posted(), 1);
}

TEST_F(PipelinesTest, ForceMakesThePipelineAtOnce) {
  D3D12Backend& b = Ready();
  PsoKey k = Key(b, "force");
  EXPECT_NE(b.EnsurePipeline(k, true), 0u);
  EXPECT_EQ(cache_->posted(), 0);
  EXPECT_EQ(compiler_->compiles.load(), 2);
}

TEST_F(PipelinesTest, AFailedCompileIsReportedOnceAndItsDrawsAreSkipped) {
  g_async = false;
  D3D12Backend& b = Ready();
  PsoKey k;
  k.vs = b.Register("// vs good", "main", "vs_5_0");
  std::string text = "float4 main() : SV_Target {\n  return FAIL_here;\n}\n";
  k.ps = b.Register(text, "main", "ps_5_0");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(b.EnsurePipeline(k, false), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[QRVT] error: d3d12: ps_5_0 compile failed: line 3: unknown identifier\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[QRVT] error: " + text + "\n"), std::string::npos) << err;
  int compiles = compiler_->compiles.load();
  PsoKey k2 = k;
  k2.z_func = 0x201;  // another pipeline needing the same shader
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(b.EnsurePipeline(k, false), 0u);
  EXPECT_EQ(b.EnsurePipeline(k2, false), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(compiler_->compiles.load(), compiles);
  EXPECT_EQ(gpu_->Count("CreatePipeline"), 0u);
}

TEST_F(PipelinesTest, ACompileFailureWithoutTextShowsAQuestionMark) {
  g_async = false;
  D3D12Backend& b = Ready();
  bool pending = false;
  u64 key = b.Register("SILENT", "main", "vs_5_0");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(b.EnsureShaderCode(key, true, pending), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("d3d12: vs_5_0 compile failed: ?\n"), std::string::npos);
}

TEST_F(PipelinesTest, ADriverRefusedBaseShaderIsCompiledHereAndThePipelineMadeAgain) {
  g_async = false;
  D3D12Backend& b = Ready();
  PsoKey k = Key(b, "base");
  cache_->base[k.vs] = {'D', 'X', 'B', 'C', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  cache_->base[k.ps] = {'D', 'X', 'B', 'C', 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  gpu_->RefuseTimes("CreatePipeline", 1);
  ::testing::internal::CaptureStderr();
  DevHandle p = b.EnsurePipeline(k, false);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(p, 0u);
  char line[160];
  snprintf(line, sizeof line,
           "[QRVT] warning: shader cache: driver refused base shader %016llx (vs_5_0), compiling it here\n",
           (unsigned long long)k.vs);
  EXPECT_NE(err.find(line), std::string::npos) << err;
  snprintf(line, sizeof line,
           "[QRVT] warning: shader cache: driver refused base shader %016llx (ps_5_0), compiling it here\n",
           (unsigned long long)k.ps);
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(Occurrences(err, "driver refused"), 2u);
  EXPECT_EQ(err.find("creation failed"), std::string::npos);
  EXPECT_EQ(compiler_->compiles.load(), 2);
  EXPECT_EQ(gpu_->Pipelines().size(), 1u);  // the refused attempt made none
}

TEST_F(PipelinesTest, ARefusedPipelineOfCompiledShadersFailsAtOnce) {
  g_async = false;
  D3D12Backend& b = Ready();
  PsoKey k = Key(b, "refused");
  gpu_->Refuse("CreatePipeline");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(b.EnsurePipeline(k, false), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  char line[300];
  snprintf(line, sizeof line,
           "[QRVT] error: d3d12: pipeline %016llX creation failed (0x80070057), its draws are skipped: vs %016llX ps "
           "%016llX, 1 target(s) format 87, depth format 45, 1 sample(s), topology type 3\n",
           (unsigned long long)PipelineKeyOf(k), (unsigned long long)k.vs, (unsigned long long)k.ps);
  EXPECT_EQ(err, line);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(b.EnsurePipeline(k, false), 0u);  // a null entry is final
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PipelinesTest, ALineGeometryShaderNamesTheLibraryEntryAndTheFailure) {
  g_async = false;
  D3D12Backend& b = Ready();
  PsoKey k = Key(b, "lines", 1);
  std::string gs_text = "// gs lines";
  u64 gs = b.Register(gs_text, "gsline", "gs_5_0");
  b.line_gs[k.vs] = gs;
  ASSERT_NE(b.EnsurePipeline(k, false), 0u);
  u64 pkey = PipelineKeyOf(k);
  u64 seed = CodeHash("// vs lines", "main") ^ 3 * CodeHash("// ps lines", "main") ^ 5 * CodeHash(gs_text, "gsline");
  EXPECT_EQ(gpu_->library.count(Hash(&pkey, 8, seed)), 1u);
  EXPECT_FALSE(gpu_->Pipelines()[0].gs.empty());

  PsoKey k2 = k;
  k2.z_func = 0x201;
  gpu_->Refuse("CreatePipeline");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(b.EnsurePipeline(k2, false), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(" with a line gs, 1 target(s)"), std::string::npos) << err;
  EXPECT_NE(err.find("topology type 2\n"), std::string::npos) << err;
}

// Compiles and pipeline creations on the render thread over three frames of the same requests:
// the first frames make what they need, a warm frame makes nothing.
struct WarmCase {
  bool async;
  u64 compiles, pipelines;
};
class WarmFrames : public PipelinesTest, public ::testing::WithParamInterface<WarmCase> {};

TEST_P(WarmFrames, AWarmFrameMakesNothingOnTheRenderThread) {
  g_async = GetParam().async;
  D3D12Backend& b = Ready();
  auto frame = [&] {
    for (int i = 0; i < 3; i++) b.EnsurePipeline(Key(b, "frame" + std::to_string(i)), false);
    const float uv[4] = {0, 0, 1, 1};
    b.Blit(b.ramp_texture(), 87, uv, D3D12Backend::BlitOptions{});
  };
  u64 compiles0 = g_render_thread_compiles.load(), pipelines0 = g_render_thread_pipelines.load();
  frame();
  cache_->RunJobs();
  frame();
  u64 compiles1 = g_render_thread_compiles.load(), pipelines1 = g_render_thread_pipelines.load();
  EXPECT_EQ(compiles1 - compiles0, GetParam().compiles);
  EXPECT_EQ(pipelines1 - pipelines0, GetParam().pipelines);
  b.pipeline_skipped = false;
  frame();
  EXPECT_EQ(g_render_thread_compiles.load(), compiles1);
  EXPECT_EQ(g_render_thread_pipelines.load(), pipelines1);
  EXPECT_FALSE(b.pipeline_skipped.load());
}
// With asynchronous making only the blit's two shaders and its pipeline are made on the render
// thread; without it also the three draws' six shaders and three pipelines.
INSTANTIATE_TEST_SUITE_P(Pipelines, WarmFrames, ::testing::Values(WarmCase{true, 2, 1}, WarmCase{false, 8, 4}));

TEST_F(PipelinesTest, ASecondRunMakesEveryRecordedPipelineAhead) {
  std::vector<PsoKey> keys;
  {
    D3D12Backend& b = Ready();
    b.StartPrebuild();
    for (int i = 0; i < 5; i++) keys.push_back(Key(b, "run" + std::to_string(i)));
    for (const PsoKey& k : keys) b.EnsurePipeline(k, false);
    cache_->RunJobs();
    for (const PsoKey& k : keys) EXPECT_NE(b.EnsurePipeline(k, false), 0u);
    EXPECT_EQ(g_pipelines_recorded.load(), 5u);
  }
  int compiles = compiler_->compiles.load();
  D3D12Backend& b = Ready();
  ::testing::internal::CaptureStderr();
  b.StartPrebuild();
  EXPECT_EQ(g_pipelines_recorded.load(), 5u);
  EXPECT_EQ(g_prebuild_total.load(), 5u);
  cache_->RunJobs();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[QRVT] [PIPELINES] making 5 recorded pipelines ahead of need\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(\[QRVT\] \[PIPELINES\] 5 made ahead in [0-9]+\.[0-9] s, 0 could not be \(left to be made on demand\)\n)")))
      << err;
  int posted = cache_->posted();
  // The first frame: the draw path registers its shaders and every pipeline is there.
  for (int i = 0; i < 5; i++) EXPECT_NE(b.EnsurePipeline(Key(b, "run" + std::to_string(i)), false), 0u);
  EXPECT_FALSE(b.pipeline_skipped.load());
  EXPECT_EQ(cache_->posted(), posted);
  EXPECT_EQ(compiler_->compiles.load(), compiles);
}

TEST_F(PipelinesTest, PrebuildOffStillCountsTheList) {
  {
    D3D12Backend& b = Ready();
    b.StartPrebuild();
    b.EnsurePipeline(Key(b, "off"), true);
  }
  setenv("RECOMP_PREBUILD", "0", 1);
  D3D12Backend& b = Ready();
  g_pipelines_recorded = 0;
  ::testing::internal::CaptureStderr();
  b.StartPrebuild();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[QRVT] [PIPELINES] making"), std::string::npos);
  EXPECT_EQ(g_pipelines_recorded.load(), 1u);
  EXPECT_EQ(cache_->posted(), 0);
}

TEST_F(PipelinesTest, AnEmptyListPrintsNothing) {
  D3D12Backend& b = Ready();
  ::testing::internal::CaptureStderr();
  b.StartPrebuild();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[QRVT] [PIPELINES] making"), std::string::npos);
  EXPECT_EQ(cache_->posted(), 0);
}

TEST_F(PipelinesTest, RecordsWithoutCodeOrWithBadFieldsCountAsFailed) {
  {
    D3D12Backend& b = Ready();
    b.StartPrebuild();
    b.EnsurePipeline(Key(b, "good"), true);
    // A record whose shaders were never compiled, and one whose key holds an unknown comparison.
    PipelineRecord gone;
    gone.key = Key(b, "gone");
    PipelineRecord bad;
    bad.key = Key(b, "bad");
    bad.key.z_func = 0x999;
    cache_->RecordPipeline(PipelineKeyOf(gone.key), &gone);
    cache_->RecordPipeline(PipelineKeyOf(bad.key), &bad);
  }
  D3D12Backend& b = Ready();
  size_t made0 = gpu_->Pipelines().size();
  ::testing::internal::CaptureStderr();
  b.StartPrebuild();
  cache_->RunJobs();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("1 made ahead in"), std::string::npos) << err;
  EXPECT_NE(err.find("2 could not be"), std::string::npos) << err;
  EXPECT_EQ(g_prebuild_failed.load(), 2u);
  EXPECT_EQ(g_prebuild_done.load(), 3u);
  // Only the good record reached the device (from the library, or made).
  EXPECT_LE(gpu_->Pipelines().size(), made0 + 1);
  // The record of the gone code is made on demand later.
  EXPECT_EQ(b.EnsurePipeline(Key(b, "gone"), false), 0u);
  EXPECT_TRUE(b.pipeline_skipped.load());
}

TEST_F(PipelinesTest, WorkersFinishingTogetherPrintOneSummary) {
  {
    D3D12Backend& b = Ready();
    b.StartPrebuild();
    for (int i = 0; i < 40; i++) b.EnsurePipeline(Key(b, "many" + std::to_string(i)), true);
  }
  gpu_->library.clear();
  gpu::cache::WorkerPool pool(7);
  D3D12Backend& b = Ready(640, 480, &pool);
  ::testing::internal::CaptureStderr();
  b.StartPrebuild();
  b.DrainJobs();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, "made ahead in"), 1u) << err;
  EXPECT_EQ(g_prebuild_done.load(), 40u);
  Finish();
}

TEST_F(PipelinesTest, EveryFieldOfARecordIsChecked) {
  PsoKey good;
  good.vs = 1;
  good.ps = 2;
  good.attribute_mask = 1;
  good.attributes[0] = 6;
  good.topology = 3;
  good.has_color = 1;
  good.color_format = 87;
  good.z_func = 0x203;
  ASSERT_TRUE(PsoKeyValid(good));
  struct Case {
    const char* field;
    void (*spoil)(PsoKey&);
  } cases[] = {
      {"vs", [](PsoKey& k) { k.vs = 0; }},
      {"attribute_mask", [](PsoKey& k) { k.attribute_mask = 0x10000; }},
      {"topology", [](PsoKey& k) { k.topology = 77; }},
      {"has_depth", [](PsoKey& k) { k.has_depth = 2; }},
      {"attributes", [](PsoKey& k) { k.attributes[0] = 99; }},
      {"attributes", [](PsoKey& k) { k.attributes[0] = 6 | 16 << 8; }},
      {"attributes", [](PsoKey& k) { k.attributes[5] = 6; }},
      {"src_blend", [](PsoKey& k) { k.src_blend = 0x309; }},
      {"blend_op", [](PsoKey& k) { k.blend_op = 0x8005; }},
      {"write_mask", [](PsoKey& k) { k.write_mask = 0x100; }},
      {"z_func", [](PsoKey& k) { k.z_func = 0x208; }},
      {"stencil_zfail", [](PsoKey& k) { k.stencil_zfail = 0x1E04; }},
      {"cull", [](PsoKey& k) { k.cull = 7; }},
      {"fill_mode", [](PsoKey& k) { k.fill_mode = 0x1B03; }},
      {"slope_depth_bias", [](PsoKey& k) { k.slope_depth_bias = __builtin_nanf(""); }},
      {"color_format", [](PsoKey& k) { k.color_format = 45; }},
      {"color_format", [](PsoKey& k) { k.has_color = 0; }},
      {"samples", [](PsoKey& k) { k.samples = 3; }},
  };
  for (const Case& c : cases) {
    PsoKey k = good;
    c.spoil(k);
    const char* why = nullptr;
    EXPECT_FALSE(PsoKeyValid(k, &why)) << c.field;
    EXPECT_STREQ(why, c.field);
  }
  PipelineRecord r;
  std::vector<u8> bytes(200);
  std::memcpy(bytes.data(), &good, sizeof good);
  EXPECT_TRUE(ReadPipelineRecord(bytes, r));
  bytes.pop_back();
  EXPECT_FALSE(ReadPipelineRecord(bytes, r));
}

}  // namespace
}  // namespace render_parts_test
