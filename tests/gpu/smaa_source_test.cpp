// SMAA's reference shader and tables as the setup script fetches them into third_party/smaa: the
// shader's three passes (both edge detections, blending weights, neighbourhood blending) compile
// with glslang's HLSL front end, and the tables hold the sizes their headers state.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/gpu/hlsl_compiler.h"

namespace smaa_source_test {
namespace {

std::string ReadSmaa(const char* name) {
  std::ifstream f(std::string(KX_SMAA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The passes around the reference functions, as a full-screen triangle from the vertex index.
const char* kPasses = R"(
Texture2D colorTex : register(t0);
Texture2D edgesTex : register(t1);
Texture2D areaTex : register(t2);
Texture2D searchTex : register(t3);
Texture2D blendTex : register(t4);
float2 CornerUv(uint id) { return float2((id << 1) & 2, id & 2); }
float4 CornerPos(float2 uv) { return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0); }
struct EdgeV { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 o0 : TEXCOORD1; float4 o1 : TEXCOORD2; float4 o2 : TEXCOORD3; };
EdgeV EdgeVS(uint id : SV_VertexID) {
  EdgeV o; o.uv = CornerUv(id); o.pos = CornerPos(o.uv);
  float4 off[3]; SMAAEdgeDetectionVS(o.uv, off); o.o0 = off[0]; o.o1 = off[1]; o.o2 = off[2]; return o;
}
float2 LumaEdgePS(EdgeV i) : SV_Target { float4 off[3] = {i.o0, i.o1, i.o2}; return SMAALumaEdgeDetectionPS(i.uv, off, colorTex); }
float2 ColorEdgePS(EdgeV i) : SV_Target { float4 off[3] = {i.o0, i.o1, i.o2}; return SMAAColorEdgeDetectionPS(i.uv, off, colorTex); }
struct WeightV { float4 pos : SV_Position; float2 uv : TEXCOORD0; float2 pix : TEXCOORD1; float4 o0 : TEXCOORD2; float4 o1 : TEXCOORD3; float4 o2 : TEXCOORD4; };
WeightV WeightVS(uint id : SV_VertexID) {
  WeightV o; o.uv = CornerUv(id); o.pos = CornerPos(o.uv);
  float4 off[3]; SMAABlendingWeightCalculationVS(o.uv, o.pix, off); o.o0 = off[0]; o.o1 = off[1]; o.o2 = off[2]; return o;
}
float4 WeightPS(WeightV i) : SV_Target {
  float4 off[3] = {i.o0, i.o1, i.o2};
  return SMAABlendingWeightCalculationPS(i.uv, i.pix, off, edgesTex, areaTex, searchTex, float4(0, 0, 0, 0));
}
struct BlendV { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 off : TEXCOORD1; };
BlendV BlendVS(uint id : SV_VertexID) { BlendV o; o.uv = CornerUv(id); o.pos = CornerPos(o.uv); SMAANeighborhoodBlendingVS(o.uv, o.off); return o; }
float4 BlendPS(BlendV i) : SV_Target { return SMAANeighborhoodBlendingPS(i.uv, i.off, colorTex, blendTex); }
)";

TEST(SmaaSource, EveryPassOfTheReferenceShaderCompiles) {
  std::string shader = ReadSmaa("smaa.h");
  ASSERT_FALSE(shader.empty()) << "no " << KX_SMAA_DIR << "/smaa.h: run scripts/setup.sh";
  ASSERT_NE(shader.find("Jorge Jimenez"), std::string::npos) << "the licence notice heads the shader";
  std::string text = "#define SMAA_HLSL_4_1 1\n"
                     "#define SMAA_RT_METRICS float4(1.0 / 1280.0, 1.0 / 720.0, 1280.0, 720.0)\n"
                     "#define SMAA_PRESET_HIGH 1\n" +
                     shader + kPasses;
  struct Pass {
    const char* entry;
    hlsl_check::Kind kind;
  } passes[] = {{"EdgeVS", hlsl_check::Kind::kVertex},   {"LumaEdgePS", hlsl_check::Kind::kPixel},
                {"ColorEdgePS", hlsl_check::Kind::kPixel}, {"WeightVS", hlsl_check::Kind::kVertex},
                {"WeightPS", hlsl_check::Kind::kPixel},    {"BlendVS", hlsl_check::Kind::kVertex},
                {"BlendPS", hlsl_check::Kind::kPixel}};
  for (const Pass& p : passes) {
    hlsl_check::Result r = hlsl_check::Compile(text, p.kind, p.entry);
    EXPECT_TRUE(r.ok) << p.entry << ":\n" << r.log;
  }
}

// Counts the byte values of the table's initialiser, independently of the header's size macros.
size_t TableBytes(const std::string& header, const char* array) {
  size_t at = header.find(array);
  if (at == std::string::npos) return 0;
  size_t open = header.find('{', at), close = header.find('}', at);
  if (open == std::string::npos || close == std::string::npos) return 0;
  std::string body = header.substr(open, close - open);
  static const std::regex hex("0x[0-9a-fA-F]{2}");
  return size_t(std::distance(std::sregex_iterator(body.begin(), body.end(), hex), std::sregex_iterator()));
}

TEST(SmaaSource, TheTablesHoldAreaAndSearchTexelsOfTheirStatedSizes) {
  std::string area = ReadSmaa("AreaTex.h"), search = ReadSmaa("SearchTex.h");
  ASSERT_FALSE(area.empty()) << "run scripts/setup.sh";
  ASSERT_FALSE(search.empty()) << "run scripts/setup.sh";
  EXPECT_EQ(TableBytes(area, "areaTexBytes[]"), size_t(160 * 560 * 2));  // R8G8
  EXPECT_EQ(TableBytes(search, "searchTexBytes[]"), size_t(64 * 16));    // R8
  EXPECT_NE(area.find("Permission is hereby granted"), std::string::npos);
  EXPECT_FALSE(ReadSmaa("COPYRIGHT.debian").empty());
}

}  // namespace
}  // namespace smaa_source_test
