// The generated text where others parse it or rewrite it (golden lines), and the edge cases of the
// generators as tables over the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "gpu/shader_gen.h"
#include "tests/gpu/hlsl_compiler.h"

using namespace gpu;

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Instruction builder over the microcode fields.
struct Ins {
  u32 mac = 0, ilu = 0, constant = 0, input = 0;
  u32 a_src = 0, a_tmp = 0, a_swz = 0x1B, b_src = 0, b_tmp = 0, b_swz = 0x1B, c_src = 0, c_tmp = 0, c_swz = 0x1B;
  bool a_neg = false;
  u32 mac_mask = 0, ilu_mask = 0, temp = 0, out_mask = 0, out_addr = 0;
  bool out = false, out_ilu = false, relative = false, last = false;
  void Push(std::vector<u32>& w) const {
    u32 w1 = ilu << 25 | mac << 21 | constant << 13 | input << 9 | (a_neg ? 1u << 8 : 0) | a_swz;
    u32 w2 = a_tmp << 28 | a_src << 26 | b_swz << 17 | b_tmp << 13 | b_src << 11 | c_swz << 2 | (c_tmp >> 2);
    u32 w3 = (c_tmp & 3) << 30 | c_src << 28 | mac_mask << 24 | temp << 20 | ilu_mask << 16 | out_mask << 12 |
             (out ? 1u << 11 : 0) | out_addr << 3 | (out_ilu ? 4u : 0) | (relative ? 2u : 0) | (last ? 1u : 0);
    w.insert(w.end(), {0xDEADBEEF, w1, w2, w3});
  }
};

// The renderer's reading of a vertex text: the input register copied unchanged to an output, or -1.
int CopiedFrom(const std::string& text, const char* output) {
  std::string want = std::string("        ") + output;
  size_t at = 0;
  int result = -1;
  while ((at = text.find(want, at)) != std::string::npos) {
    size_t line_end = text.find('\n', at);
    std::string line = text.substr(at, line_end - at);
    if (line.find("xyzw = mr.xyzw;") != std::string::npos) {
      size_t prev = text.rfind("precise float4 mr = ", at);
      int reg = -1;
      char swz[16] = {};
      if (prev != std::string::npos && sscanf(text.c_str() + prev, "precise float4 mr = ((i.v%d).%15[^)]", &reg, swz) == 2 &&
          std::strcmp(swz, "xyzw") == 0)
        result = reg;
    }
    at = line_end;
  }
  return result;
}

const std::vector<u32>& MoveV9ToT0() {
  static const std::vector<u32> w = [] {
    std::vector<u32> v;
    Ins i;
    i.mac = 1, i.input = 9, i.a_src = 2, i.out = true, i.out_addr = 9, i.out_mask = 15, i.last = true;
    i.Push(v);
    return v;
  }();
  return w;
}

TEST(ShaderText, AMoveFromV9ToOT0IsTheLinesTheRendererParses) {
  std::string text = VertexProgramHlsl(MoveV9ToT0(), 1u << 9, 0);
  EXPECT_TRUE(Has(text, "    {\n"
                        "        precise float4 mr = ((i.v9).xyzw);\n"
                        "        oT0.xyzw = mr.xyzw;\n"
                        "    }\n"))
      << text;
  EXPECT_EQ(CopiedFrom(text, "oT0."), 9);
  EXPECT_EQ(CopiedFrom(text, "oPos."), -1);
}

TEST(ShaderText, QuadRewriteEditsTheVertexProgramTextAtItsMarkers) {
  std::string before = VertexProgramHlsl(MoveV9ToT0(), 1u << 9, 0);
  std::string text = QuadHlsl(before, 0);
  EXPECT_TRUE(Has(text, "    float fog : TEXCOORD4;\n    noperspective float4 e : TEXCOORD5;\n    float wd : TEXCOORD6;\n"));
  EXPECT_TRUE(Has(text, "    }\n    o.e.xy = p.xy;\n    if (abs(p.x - (surf.x - 0.5)) < 1e-3) p.x = surf.x;\n"));
  EXPECT_TRUE(Has(text, "        float4 b = ceil(qrect) - 0.5;\n"));
  EXPECT_TRUE(Has(text, "    if (abs(p.y - (surf.y - 0.5)) < 1e-3) p.y = surf.y;\n    o.e.zw = p.xy;\n"));
  EXPECT_EQ(Count(text, "TEXCOORD5"), 1u);
  EXPECT_FALSE(Has(text, "unstretch")) << "pixel-only edits leave vertex text alone";
  EXPECT_EQ(CopiedFrom(text, "oT0."), 9) << "the parsed lines survive";
}

TEST(ShaderText, QuadRewriteEditsTheFixedFunctionAndPixelTextsAtTheirMarkers) {
  FixedKey fk{};
  std::string ff = QuadHlsl(FixedVertexHlsl(1, false, 0, fk), 0);
  EXPECT_TRUE(Has(ff, "    o.e = float4(sp, (float2(cp.x, -cp.y) / cp.w + 1) * 0.5 * surf.xy);\n    o.pos = cp;\n"));
  EXPECT_TRUE(Has(ff, "noperspective float4 e : TEXCOORD5;\n"));
  EXPECT_FALSE(Has(ff, "o.e.xy")) << "the vertex-program epilogue's markers are absent";

  PixelKey pk{};
  std::string ps = QuadHlsl(PixelHlsl(pk), 0b0101);
  EXPECT_LT(ps.find("float4 unstretch(float4 t, float4 e)"), ps.find("float4 main(VOut i, bool front"));
  EXPECT_LT(ps.find("float4 qclamp("), ps.find("float4 main(VOut i, bool front"));
  EXPECT_TRUE(Has(ps, "float4 pT0 = qclamp(unstretch(i.t0, i.e), uvrect[0], i.e, i.wd, texsize[0], true), "
                      "pT1 = qclamp(unstretch(i.t1, i.e), uvrect[1], i.e, i.wd, texsize[1], false), "
                      "pT2 = qclamp(unstretch(i.t2, i.e), uvrect[2], i.e, i.wd, texsize[2], true), "
                      "pT3 = qclamp(unstretch(i.t3, i.e), uvrect[3], i.e, i.wd, texsize[3], false);\n"))
      << ps;
  pk.quad = 1;
  pk.tex.stage[0].texels = 1;
  pk.tex.stage[2].texels = 1;
  EXPECT_EQ(PixelHlsl(pk), ps) << "a quad key applies the same rewrite with its texel stages";
}

TEST(ShaderText, QuadRewriteLeavesMarkerFreeTextAlone) {
  for (const char* t : {"", "float", "float4 x = 1;\n", "    float fog : TEXCOORD3;\n"})
    EXPECT_EQ(QuadHlsl(t, 15), t);
}

TEST(ShaderText, TheLogDepthWrapperReplacesTheHead) {
  const char* head = "float4 main(VOut i, bool front : SV_IsFrontFace) : SV_Target {";
  ASSERT_EQ(std::strlen(head), 62u);
  PixelKey k{};
  std::string plain = PixelHlsl(k);
  EXPECT_EQ(Count(plain, head), 1u);
  k.wbuffer = 1;
  std::string w = PixelHlsl(k);
  EXPECT_EQ(Count(w, head), 0u);
  EXPECT_TRUE(Has(w, "float4 main_color(VOut i, bool front) {\n    float4 pT0 = i.t0"));
  EXPECT_TRUE(Has(w, "    float d : SV_Depth;\n"));
  EXPECT_TRUE(Has(w, "POut main(VOut i, bool front : SV_IsFrontFace) {\n"));
  EXPECT_TRUE(Has(w, "log2(1 + max(i.wd, 0)) * (1.0 / 32)"));
  std::string body = plain.substr(plain.find(head) + 62);
  EXPECT_TRUE(Has(w, body)) << "the colour computation is unchanged";
  EXPECT_TRUE(hlsl_check::Compile(w, hlsl_check::Kind::kPixel).ok);
}

// ---- Vertex programs ----

TEST(VertexProgramText, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<Ins> ins;
    u16 mask;
    std::vector<const char*> has;
    std::vector<const char*> lacks;
  };
  auto ins = [](auto f) {
    Ins i;
    f(i);
    return i;
  };
  std::vector<Case> cases = {
      {"empty program", {}, 0, {"    uint id : SV_VertexID;\n", "    o.pos = q;\n"}, {"    {\n"}},
      {"opcodes 0 emit nothing",
       {ins([](Ins& i) { i.mac_mask = 15, i.ilu_mask = 15, i.out = true, i.out_mask = 15, i.out_addr = 9; })},
       0,
       {},
       {"    {\n", "mr", "ir"}},
      {"nothing after the last instruction",
       {ins([](Ins& i) { i.mac = 1, i.temp = 2, i.mac_mask = 15, i.last = true; }),
        ins([](Ins& i) { i.mac = 1, i.temp = 3, i.mac_mask = 15; })},
       0,
       {"        R2.xyzw = mr.xyzw;\n"},
       {"R3.xyzw"}},
      {"paired to temporary 1 writes the ILU result only",
       {ins([](Ins& i) { i.mac = 2, i.ilu = 4, i.temp = 1, i.mac_mask = 15, i.ilu_mask = 8; })},
       0,
       {"        precise float4 mr = xmul(", "        precise float4 ir = xrsq(", "        R1.x = ir.x;\n"},
       {"= mr."}},
      {"paired to another temporary writes both",
       {ins([](Ins& i) { i.mac = 1, i.ilu = 1, i.temp = 5, i.mac_mask = 3, i.ilu_mask = 12; })},
       0,
       {"        R1.xy = ir.xy;\n", "        R5.zw = mr.zw;\n"},
       {}},
      {"fog written with w alone lands in x",
       {ins([](Ins& i) { i.mac = 1, i.out = true, i.out_addr = 5, i.out_mask = 1; })},
       0,
       {"        oFog.x = mr.x;\n"},
       {}},
      {"relative constant",
       {ins([](Ins& i) { i.mac = 1, i.constant = 10, i.relative = true, i.temp = 0, i.mac_mask = 15; })},
       0,
       {"((c[clamp(a0 + 10, 0, 191)]).xyzw)"},
       {}},
      {"address register load",
       {ins([](Ins& i) { i.mac = 13, i.temp = 4, i.mac_mask = 15, i.out = true, i.out_mask = 15, i.out_addr = 9; })},
       0,
       {"        a0 = (int)floor(mr.x + 0.001);\n"},
       {"R4.xyzw", "oT0.xyzw"}},
      {"scalar operand repeats its x selector",
       {ins([](Ins& i) { i.ilu = 4, i.c_src = 1, i.c_tmp = 6, i.c_swz = 0x6C, i.temp = 2, i.ilu_mask = 15; })},
       0,
       {"xrsq(((R6).yyyy).x)"},
       {}},
      {"missing inputs",
       {ins([](Ins& i) { i.mac = 3, i.a_src = 2, i.c_src = 2, i.input = 3, i.temp = 0, i.mac_mask = 15; }),
        ins([](Ins& i) { i.mac = 1, i.a_src = 2, i.input = 7, i.temp = 1, i.mac_mask = 15, i.a_neg = true; })},
       0,
       {"((float4(1,1,1,1)).xyzw)", "(-(float4(0,0,0,1)).xyzw)"},
       {}},
      {"temporary 12 is the position",
       {ins([](Ins& i) { i.mac = 1, i.a_src = 1, i.a_tmp = 12, i.temp = 12, i.mac_mask = 15; })},
       0,
       {"((oPos).xyzw)", "        oPos.xyzw = mr.xyzw;\n"},
       {}},
      {"output from the ILU needs an ILU opcode",
       {ins([](Ins& i) { i.mac = 1, i.out = true, i.out_ilu = true, i.out_mask = 15, i.out_addr = 3; })},
       0,
       {},
       {"oD0.xyzw ="}},
      {"an output address without a name is dropped",
       {ins([](Ins& i) { i.mac = 1, i.out = true, i.out_mask = 15, i.out_addr = 1; })},
       0,
       {"        precise float4 mr = "},
       {" = mr.xyzw;"}},
  };
  for (const Case& c : cases) {
    std::vector<u32> w;
    for (const Ins& i : c.ins) i.Push(w);
    std::string text = VertexProgramHlsl(w, c.mask, 0);
    for (const char* h : c.has) EXPECT_TRUE(Has(text, h)) << c.what << ": " << h << "\n" << text;
    for (const char* l : c.lacks) EXPECT_FALSE(Has(text, l)) << c.what << ": " << l;
  }
}

TEST(VertexProgramText, TrailingWordsThatMakeNoInstructionAreIgnored) {
  std::vector<u32> w;
  Ins i;
  i.mac = 1, i.temp = 2, i.mac_mask = 15;
  i.Push(w);
  std::string whole = VertexProgramHlsl(w, 0, 0);
  w.insert(w.end(), {1, 0x00200000, 3});
  EXPECT_EQ(VertexProgramHlsl(w, 0, 0), whole);
}

TEST(VertexProgramText, InputDeclarationCodes) {
  struct Case {
    u32 code;
    const char* raw;
    const char* line;
  };
  const Case cases[] = {
      {0, "    float4 v2 : ATTR2;\n", "    i.v2 = ri.v2;\n"},
      {1, "    float4 v2 : ATTR2;\n", "    i.v2 = float4(ri.v2.xyz, 1);\n"},
      {2, "    int4 v2 : ATTR2;\n", "    i.v2 = float4(ri.v2);\n"},
      {3, "    int4 v2 : ATTR2;\n", "    i.v2 = float4(float3(ri.v2.xyz), 1);\n"},
      {4, "    uint v2 : ATTR2;\n", "    i.v2 = UnpackNp3(ri.v2);\n"},
      {5, "    float4 v2 : ATTR2;\n", "    i.v2 = float4(ri.v2.xy, 0, ri.v2.z);\n"},
      {9, "    float4 v2 : ATTR2;\n", "    i.v2 = ri.v2;\n"},
  };
  for (const Case& c : cases) {
    // Register 0 carries code 1 so the declaration takes the raw form whatever register 2 has.
    u64 types = 1ull | static_cast<u64>(c.code) << 8;
    std::string s = VsInputs(0b101, types);
    EXPECT_TRUE(Has(s, c.raw)) << c.code << "\n" << s;
    EXPECT_TRUE(Has(s, c.line)) << c.code << "\n" << s;
    EXPECT_EQ(Has(s, "float4 UnpackNp3(uint p)"), c.code == 4) << c.code;
    EXPECT_TRUE(Has(s, "VOut main(VRaw ri) {\n    VIn i;\n"));
  }
  std::string plain = VsInputs(0b1000000001, 0);
  EXPECT_EQ(plain, "struct VIn {\n    float4 v0 : ATTR0;\n    float4 v9 : ATTR9;\n};\nVOut main(VIn i) {\n");
}

TEST(VertexProgramText, FormatHasNoLengthLimit) {
  std::string big(5000, 'x');
  std::string s = F("<%s|%d>", big.c_str(), 42);
  EXPECT_EQ(s, "<" + big + "|42>");
  EXPECT_EQ(F("%s", ""), "");
}

// ---- Fixed-function vertex shader ----

TEST(FixedVertexText, EdgeCases) {
  struct Case {
    const char* what;
    u16 mask;
    bool pre;
    FixedKey key;
    std::vector<const char*> has;
    std::vector<const char*> lacks;
  };
  auto key = [](u32 lighting, u32 lights, u32 t0) {
    FixedKey k{};
    k.lighting = lighting, k.lights = lights, k.texgen[0] = t0;
    return k;
  };
  std::vector<Case> cases = {
      {"lit with every light off", 0b11101, false, key(1 | 2, 0, 0),
       {"    oD0 = float4(me.rgb + ma.rgb * (amb.rgb + la) + md.rgb * ld, md.a);\n", "    oD1 = float4(ms.rgb * ls, ms.a);\n"},
       {"la +=", "* lt["}},
      {"second colour missing falls back to the material", 0b1101, false, key(1 | 2u << 8 | 2u << 10, 0, 0),
       {"    float4 md = mat[0], ms = mat[2], ma = mat[1], me = mat[3];\n"},
       {}},
      {"colour sources when supplied", 0b11101, false, key(1 | 1u << 8 | 2u << 10 | 1u << 12 | 3u << 14, 0, 0),
       {"    float4 md = i.v3, ms = i.v4, ma = i.v3, me = mat[3];\n"},
       {}},
      {"light types", 0b101, false, key(1 | 2 | 4 | 8, 1 | 2u << 2 | 3u << 14, 0),
       {"        float3 d = lt[3].xyz - vp;\n", "        float rho = dot(-l, normalize(lt[11].xyz));\n",
        "        l = -normalize(lt[53].xyz);\n", "    float3 eye = -normalize(vp);\n", "    vn = dot(vn, vn) > 0 ? normalize(vn) : vn;\n",
        "        if (nl > 0) ls += att * lt[50].rgb"},
       {"lt[17]"}},
      {"point light range and attenuation", 0b101, false, key(1, 1, 0),
       {"        att = dist > lt[3].w ? 0 : 1 / max(lt[5].x + lt[5].y * dist + lt[5].z * dist * dist, 1e-6);\n"},
       {"ls +="}},
      {"unlit defaults", 0, false, key(0, 0xFFFF, 0),
       {"    oD0 = float4(1,1,1,1);\n", "    oD1 = float4(0,0,0,0);\n", "    oFog = float4(0,0,0,0);\n"},
       {"la +=", "float4 md"}},
      {"pretransformed", 0b1000000001, true, key(1, 3, 0x0B30),
       {"    float w = rhw.w == 0 ? 1 : 1 / rhw.w;\n", "    oT0 = i.v9;\n", "    o.fog = fogfactor(oFog.x);\n"},
       {"tc = mul", "la +=", "mul(ip, wvp)"}},
      {"reflection, three transformed components, projected", 0b101, false, key(0, 0, 0x0B30),
       {"        float4 tc = mul(float4(reflect(normalize(vp), vn), 1), tm[0]);\n",
        "        oT0 = float4(tc.xy, tc.z, tc[2]);\n"},
       {}},
      {"coordinates widened before the transform", 0b1000000001, false, key(0, 0, 0x2200),
       {"        float4 tc = mul(float4(i.v9.xy, 1, 0), tm[0]);\n", "        oT0 = float4(tc.xy, 0, 1);\n"},
       {}},
      {"missing coordinate set", 0b1, false, key(0, 0, 0x0001), {"    oT0 = float4(0,0,0,1);\n"}, {}},
  };
  for (const Case& c : cases) {
    std::string text = FixedVertexHlsl(c.mask, c.pre, 0, c.key);
    for (const char* h : c.has) EXPECT_TRUE(Has(text, h)) << c.what << ": " << h << "\n" << text;
    for (const char* l : c.lacks) EXPECT_FALSE(Has(text, l)) << c.what << ": " << l;
  }
}

// ---- Pixel shaders ----

PixelKey Combiner(u32 modes = 0) {
  PixelKey k{};
  k.combiners = 1;
  k.texture_modes = modes;
  return k;
}

TEST(PixelText, EdgeCases) {
  struct Case {
    const char* what;
    PixelKey key;
    std::vector<const char*> has;
    std::vector<const char*> lacks;
  };
  std::vector<Case> cases;
  cases.push_back({"no textures, all modes 0", Combiner(),
                   {"Texture2D tex3 : register(t3);\nSamplerState smp3 : register(s3);\n", "float4 t3 = float4(0,0,0,1);\n",
                    "float4 r0 = float4(0, 0, 0, 1), r1 = 0;\n",
                    "float4 outc = float4(lerp(pFog.rgb, r0.rgb, pFog.a), r0.a);\n"},
                   {"a == 0) discard;"}});
  {
    PixelKey k = Combiner(4 | 5 << 5);
    k.alpha_kill = 3;
    cases.push_back({"alpha kill on pass-through and clip plane", k, {"float4 t0 = pT0;\n"}, {"t0.a == 0", "t1.a == 0"}});
  }
  {
    PixelKey k = Combiner(0 | 5 << 5);
    cases.push_back({"clip plane with compare bits 0", k,
                     {"if (pT1.x < 0) discard;\nif (pT1.y < 0) discard;\nif (pT1.z < 0) discard;\nif (pT1.w < 0) discard;\n"},
                     {}});
  }
  {
    PixelKey k = Combiner(1 | 2 << 5);
    k.tex.stage[0] = {1, 0, 2, 0};
    k.tex.stage[1] = {1, 0, 1, 0};
    cases.push_back({"depth textures", k,
                     {"Texture2D<float> tex0 : register(t0);\nSamplerComparisonState smp0",
                      "float4 t0 = shadow(tex0, smp0, (pT0.xy / pT0.w) + texsize[0].zw, 0, 2);\n",
                      "float4 t1 = shadow(tex1, smp1, (pT1.xy / pT1.w) + texsize[1].zw, pT1.z / pT1.w, 1);\n",
                      "float4 r0 = float4(0, 0, 0, t0.a)"},
                     {}});
  }
  cases.push_back({"BRDF and constant-eye reflection give zero", Combiner(8 << 5 | 18 << 10),
                   {"float4 t1 = 0;\n", "float4 t2 = 0;\n"}, {}});
  {
    PixelKey k = Combiner(1 | 3 << 5 | 2 << 10);
    k.tex.stage[0] = {1, 1, 0, 1 | 4 | 8 | 16};
    k.tex.stage[1] = {3, 0, 0, 2 | 64};
    k.tex.stage[2] = {2, 0, 0, 1 | 32};
    cases.push_back({"samplers by kind and flags", k,
                     {"float4 t0 = border2d(spreadtap(tex0, smp0, (pT0.xy / pT0.w) / texsize[0].xy + texsize[0].zw, spread[0], "
                      "hdr.y), (pT0.xy / pT0.w) / texsize[0].xy + texsize[0].zw, 0, 3);\n",
                      "float4 t1 = float4(normalize(pT1.xyz) * 0.5 + 0.5, tex1.Sample(smp1, pT1.xyz).a);\n",
                      "TextureCube tex1", "Texture3D tex2", "float4 t2 = tex2.Sample(smp2, pT2.xyz / pT2.w);\n",
                      "t2.rgb = saturate(t2.rgb * hdr.y);\n", "t2.a = 1;\n"},
                     {"t0.rgb = saturate"}});
  }
  {
    PixelKey k = Combiner(1 | 6 << 5 | 7 << 10);
    k.tex.stage[1].kind = 1;
    k.tex.stage[2].kind = 1;
    k.input_texture = 1 << 16;
    cases.push_back({"bump environment maps", k,
                     {"float2 dsdt1 = float2(sgn3(t0.b), sgn3(t0.g));\n",
                      "dsdt2 = float2(dot(bumpmat[2].xz, dsdt2), dot(bumpmat[2].yw, dsdt2));\n",
                      "float4 t2 = tex2.Sample(smp2, (pT2.xy + dsdt2) + texsize[2].zw);\n",
                      "t2 *= bumplum[2].x * t1.r + bumplum[2].y;\n"},
                     {"t1 *= bumplum"}});
  }
  {
    PixelKey k = Combiner(1 | 17 << 5 | 17 << 10 | 12 << 15);
    k.dot_mapping = 1 | 2 << 4 | 3 << 8;
    k.input_texture = 0;
    k.tex.stage[3].kind = 3;
    cases.push_back({"dot products and specular reflection", k,
                     {"float dot1 = dot(pT1.xyz, dotd3d(t0));\n", "float dot2 = dot(pT2.xyz, dotgl(t0));\n",
                      "float dot3 = dot(pT3.xyz, dotm11(t0));\n", "float3 n3 = float3(dot1, dot2, dot3);\n",
                      "float3 e3 = float3(pT1.w, pT2.w, pT3.w);\n", "float4 t3 = tex3.Sample(smp3, rv3);\n"},
                     {}});
  }
  {
    PixelKey k = Combiner();
    k.combiner_count = 3 | 1 << 12;
    k.rgb_inputs[3] = 0x01010101;
    k.combiner_count = 4 | 1 << 12;
    k.rgb_outputs[3] = 0xC;  // CD to r0
    k.final_abcd = 0x01000000;
    cases.push_back({"constant 0 per stage", k, {"max(pc[6].rgb, 0)", "outc.rgb = max(float4(0,0,0,0).rgb, 0) + lerp("},
                     {"lerp(pFog.rgb, r0.rgb"}});
    PixelKey shared = k;
    shared.combiner_count = 4;
    cases.push_back({"constant 0 shared", shared, {"max(pc[0].rgb, 0)", "max(pc[16].rgb, 0)"}, {"pc[6]"}});
  }
  {
    PixelKey k = Combiner();
    k.combiner_count = 10;
    cases.push_back({"a count above 8 makes eight stages", k, {"float3 abc = "}, {}});
  }
  {
    PixelKey k = Combiner();
    k.combiner_count = 1;
    k.rgb_inputs[0] = 0xC8C80000;        // A = B = t0 signed identity
    k.rgb_outputs[0] = 0x4000 | 0xC << 8 | 1 << 19 | 0x2000 | 0xC << 4 | 2 << 15;
    cases.push_back({"multiplexer, dot product, blue to alpha, mapping", k,
                     {"((uint(max(r0.a, 0) * 255) & 1) == 1) ? (float3)", "dot(t0.rgb, t0.rgb)",
                      "float3 abc = clamp((float3)(dot(t0.rgb, t0.rgb) * 2), -1, 1);\n", "r0.rgb = abc;\nr0.a = abc.b;\n",
                      "r0.rgb = msc;\n"},
                     {}});
    PixelKey msb = k;
    msb.combiner_count |= 1 << 8;
    cases.push_back({"multiplexer on the top bit", msb, {"((r0.a >= 0.5) ? (float3)"}, {"uint("}});
  }
  {
    PixelKey k = Combiner();
    k.final_abcd = 0x0E0F0000;
    k.final_efg = 0x04050CE0;
    cases.push_back({"final combiner sum and product", k,
                     {"max(saturate(float4((1 - v1).rgb + (1 - r0).rgb, 0)).rgb, 0)",
                      "max(float4(max(v0.rgb, 0) * max(v1.rgb, 0), 0).rgb, 0)", "outc.a = max(r0.b, 0);\n"},
                     {}});
  }
  for (const Case& c : cases) {
    std::string text = PixelHlsl(c.key);
    for (const char* h : c.has) EXPECT_TRUE(Has(text, h)) << c.what << ": " << h << "\n" << text;
    for (const char* l : c.lacks) EXPECT_FALSE(Has(text, l)) << c.what << ": " << l;
    hlsl_check::Result r = hlsl_check::Compile(text, hlsl_check::Kind::kPixel);
    EXPECT_TRUE(r.ok) << c.what << "\n" << r.log;
  }
}

TEST(PixelText, CombinerInputMappings) {
  PixelKey k = Combiner();
  Ps ps(k);
  const char* expect[8] = {"max(t0.rgb, 0)",        "(1 - saturate(t0.rgb))", "(2 * max(t0.rgb, 0) - 1)",
                           "(-2 * max(t0.rgb, 0) + 1)", "(max(t0.rgb, 0) - 0.5)", "(-max(t0.rgb, 0) + 0.5)",
                           "t0.rgb",                "-t0.rgb"};
  for (u32 m = 0; m < 8; m++) EXPECT_EQ(ps.Input(Ps::Decode(8 | m << 5), false), expect[m]) << m;
  EXPECT_EQ(ps.Input(Ps::Decode(8 | 16 | 6 << 5), false), "t0.aaa");
  EXPECT_EQ(ps.Input(Ps::Decode(8 | 16 | 6 << 5), true), "t0.a");
  EXPECT_EQ(ps.Input(Ps::Decode(8 | 6 << 5), true), "t0.b");
  EXPECT_EQ(ps.Input(Ps::Decode(7 | 6 << 5), false), "float4(0,0,0,0).rgb");
  const std::pair<u32, const char*> maps[] = {{0, "x"}, {8, "(x - 0.5)"}, {16, "(x * 2)"}, {24, "((x - 0.5) * 2)"},
                                              {32, "(x * 4)"}, {40, "x"}, {48, "(x / 2)"}, {56, "x"}};
  for (auto [m, text] : maps) EXPECT_EQ(Ps::Map("x", m), text) << m;
}

TEST(PixelText, FixedFunctionStages) {
  EXPECT_EQ(FfArg(2 | 16 | 32, 1, false), "((1 - (t1).aaaa)).rgb");
  EXPECT_EQ(FfArg(5, 0, true), "(tmp).a");
  EXPECT_EQ(FfArg(9, 0, true), "(cur).a");
  EXPECT_EQ(FfOp(22, "A", "B", "C", 0, true), "saturate(dot((float3(A,0,0) - 0.5) * 2, (float3(B,0,0) - 0.5) * 2))");
  EXPECT_EQ(FfOp(18, "(v0).rgb", "(t0).rgb", "", 0, false), "(v0).rgb + (t0).rgb * (v0).a");
  EXPECT_EQ(FfOp(18, "(v0).a", "(t0).a", "", 0, true), "(v0).a");
  EXPECT_EQ(FfOp(14, "a", "b", "", 2, false), "lerp(b, a, t2.a)");
  EXPECT_EQ(FfOp(26, "a", "b", "", 2, false), "cur.rgb");

  struct Case {
    const char* what;
    PixelKey key;
    std::vector<const char*> has;
    std::vector<const char*> lacks;
  };
  std::vector<Case> cases;
  {
    PixelKey k{};
    k.stages[0].color_op = 1;
    cases.push_back({"stage 0 disabled", k, {"float4 cur = v0, tmp = 0;\ncur.rgb = saturate(cur.rgb + v1.rgb);\n"}, {"float4 t0 ="}});
  }
  {
    PixelKey k{};
    k.stages[0] = {4, 2, 0, 0, 1, 0, 0, 0, 5};
    k.stages[1] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    cases.push_back({"no texture bound, modulate, alpha disabled, temporary", k,
                     {"float4 t0 = float4(1,1,1,1);\n",
                      "{ float3 c3 = saturate((t0).rgb * (v0).rgb); float c1 = saturate(cur.a); tmp = float4(c3, c1); }\n",
                      "float4 t1 = float4(1,1,1,1);\n", "cur = float4(c3, c1); }\n"},
                     {}});
  }
  {
    PixelKey k{};
    k.stages[0] = {3, 0, 0, 0, 1, 0, 0, 0, 1};
    k.stages[1] = {5, 2, 0, 0, 1, 0, 0, 0, 1};
    k.tex.stage[0] = {1, 1, 0, 8};
    k.tex.stage[1] = {1, 0, 0, 0};
    k.projected = 1;
    k.alpha_kill = 2;
    cases.push_back({"projection, texels, border, alpha kill, luminance rewrite", k,
                     {"float4 t0 = tex0.Sample(smp0, (pT0.xy / pT0.w) / texsize[0].xy + texsize[0].zw);\n",
                      "t0 = border2d(t0, (pT0.xy / pT0.w) / texsize[0].xy + texsize[0].zw, 0, 1);\n",
                      "if (t1.a == 0) discard;\n", "if (bumplum[1].z != 0) {"},
                     {"if (t0.a == 0)", "bumplum[0]"}});
  }
  for (const Case& c : cases) {
    std::string text = PixelHlsl(c.key);
    for (const char* h : c.has) EXPECT_TRUE(Has(text, h)) << c.what << ": " << h << "\n" << text;
    for (const char* l : c.lacks) EXPECT_FALSE(Has(text, l)) << c.what << ": " << l;
    EXPECT_TRUE(hlsl_check::Compile(text, hlsl_check::Kind::kPixel).ok) << c.what;
  }
}

TEST(PixelText, FlatOnlyKeepsDrawsApart) {
  PixelKey a = Combiner(), b = Combiner();
  b.flat = 1;
  EXPECT_EQ(PixelHlsl(a), PixelHlsl(b));
}

TEST(LineText, TheGeometryShaderFollowsTheVertexText) {
  std::string vs = VertexProgramHlsl(MoveV9ToT0(), 1u << 9, 0);
  std::string gs = LineGsHlsl(vs);
  EXPECT_EQ(gs.compare(0, vs.size(), vs), 0);
  EXPECT_TRUE(Has(gs, "[maxvertexcount(4)]\nvoid gsline(line VOut v[2], inout TriangleStream<VOut> s) {\n"));
  EXPECT_TRUE(hlsl_check::Compile(gs, hlsl_check::Kind::kGeometry, "gsline").ok);
}

}  // namespace
