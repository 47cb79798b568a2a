// The occlusion shader text compiles, with and without multisampled depth, for every entry point.
#include <gtest/gtest.h>

#include <string>

#include "gpu/present.h"
#include "tests/gpu/hlsl_compiler.h"

namespace frame_end_shader_test {
namespace {

TEST(OcclusionShader, EveryEntryCompilesWithAndWithoutMultisampling) {
  for (bool ms : {false, true}) {
    std::string text = std::string(ms ? "#define MS 1\n" : "") + "#define NOSTENCIL 1\n" + gpu::OcclusionHlslText();
    auto vs = hlsl_check::Compile(text, hlsl_check::Kind::kVertex, "vs");
    EXPECT_TRUE(vs.ok) << vs.log;
    for (const char* entry : {"occlusion", "gtao", "occlusion_blur", "occlusion_apply"}) {
      auto r = hlsl_check::Compile(text, hlsl_check::Kind::kPixel, entry);
      EXPECT_TRUE(r.ok) << entry << (ms ? " (MS)" : "") << ": " << r.log;
    }
  }
}

// Stand-ins with the reference functions' signatures, using the access macros the header maps.
const char kReferenceStandIn[] = R"(
void SMAAEdgeDetectionVS(float2 texcoord, out float4 offset[3]) {
  offset[0] = mad(SMAA_RT_METRICS.xyxy, float4(-1.0, 0.0, 0.0, -1.0), texcoord.xyxy);
  offset[1] = offset[0];
  offset[2] = offset[0];
}
void SMAABlendingWeightCalculationVS(float2 texcoord, out float2 pixcoord, out float4 offset[3]) {
  pixcoord = texcoord * SMAA_RT_METRICS.zw;
  offset[0] = texcoord.xyxy;
  offset[1] = texcoord.xyxy;
  offset[2] = texcoord.xyxy;
}
void SMAANeighborhoodBlendingVS(float2 texcoord, out float4 offset) { offset = texcoord.xyxy; }
float2 SMAALumaEdgeDetectionPS(float2 texcoord, float4 offset[3], SMAATexture2D(colorTex)) {
  float3 c = SMAASamplePoint(colorTex, texcoord).rgb;
  float3 l = SMAASamplePoint(colorTex, offset[0].xy).rgb;
  float2 e = step(SMAA_THRESHOLD, abs(float2(dot(c, 1.0), dot(l, 1.0))));
  SMAA_FLATTEN if (dot(e, 1.0) == 0.0) discard;
  return e;
}
float4 SMAABlendingWeightCalculationPS(float2 texcoord, float2 pixcoord, float4 offset[3], SMAATexture2D(edgesTex),
                                       SMAATexture2D(areaTex), SMAATexture2D(searchTex), float4 subsampleIndices) {
  float2 e = SMAASampleLevelZero(edgesTex, texcoord).rg;
  float4 g = SMAAGather(edgesTex, texcoord);
  float a = SMAASampleLevelZeroOffset(areaTex, offset[0].xy, int2(1, 0)).r;
  float s = SMAASampleLevelZeroPoint(searchTex, offset[1].xy).r;
  return float4(e, a + g.x, s + subsampleIndices.x + float(SMAA_MAX_SEARCH_STEPS + SMAA_MAX_SEARCH_STEPS_DIAG + SMAA_CORNER_ROUNDING) * 0.0);
}
float4 SMAANeighborhoodBlendingPS(float2 texcoord, float4 offset, SMAATexture2D(colorTex), SMAATexture2D(blendTex)) {
  float4 w = SMAASample(blendTex, offset.xy);
  SMAA_BRANCH if (dot(w, 1.0) < 1e-5) return SMAASampleLevelZero(colorTex, texcoord);
  return SMAASampleOffset(colorTex, texcoord, int2(0, 1)) * w.x;
}
)";

TEST(SmaaShader, HeaderAndEntryPointsCompileAroundTheReferenceFunctions) {
  std::string text = std::string(gpu::SmaaHeaderText()) + kReferenceStandIn + gpu::SmaaGlueText();
  const char* passes[3][2] = {{"vs_edges", "smaa_edges"}, {"vs_weights", "smaa_weights"}, {"vs_blend", "smaa_blend"}};
  for (auto& p : passes) {
    auto vs = hlsl_check::Compile(text, hlsl_check::Kind::kVertex, p[0]);
    EXPECT_TRUE(vs.ok) << p[0] << ": " << vs.log;
    auto ps = hlsl_check::Compile(text, hlsl_check::Kind::kPixel, p[1]);
    EXPECT_TRUE(ps.ok) << p[1] << ": " << ps.log;
  }
}

TEST(SmaaShader, TheBuiltInReferenceCompilesForEveryPass) {
  const gpu::SmaaSource* smaa = gpu::BuiltInSmaa();
  if (!smaa) GTEST_SKIP() << "this build has no SMAA reference files (scripts/setup.sh fetches them)";
  EXPECT_EQ(smaa->area.width * smaa->area.height * smaa->area.bytes_per_texel, 160u * 560 * 2);
  EXPECT_EQ(smaa->search.width * smaa->search.height * smaa->search.bytes_per_texel, 64u * 16);
  std::string text = std::string(gpu::SmaaHeaderText()) + smaa->hlsl + gpu::SmaaGlueText();
  const char* passes[3][2] = {{"vs_edges", "smaa_edges"}, {"vs_weights", "smaa_weights"}, {"vs_blend", "smaa_blend"}};
  for (auto& p : passes) {
    auto vs = hlsl_check::Compile(text, hlsl_check::Kind::kVertex, p[0]);
    EXPECT_TRUE(vs.ok) << p[0] << ": " << vs.log;
    auto ps = hlsl_check::Compile(text, hlsl_check::Kind::kPixel, p[1]);
    EXPECT_TRUE(ps.ok) << p[1] << ": " << ps.log;
  }
}

}  // namespace
}  // namespace frame_end_shader_test
