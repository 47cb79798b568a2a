// The pixel shader of a draw: its outline, the sampling and conversion library, the texture
// declarations, the combiner path's texture fetches by texture mode, the common tail and the
// log-depth wrapper of W-buffered draws.
#include "gpu/shader_gen.h"

namespace gpu {

namespace {

const char* const kPixelLibrary =
    "float sgn1(float x) { return (255 * x - 128) / 127; }\n"
    "float sgn2(float x) { float y = 255 * x; return y >= 128 ? (y - 255.5) / 127.5 : (y + 0.5) / 127.5; }\n"
    "float sgn3(float x) { float y = 255 * x; return y >= 128 ? (y - 256) / 127 : y / 127; }\n"
    "float3 dot01(float4 c) { return c.rgb; }\n"
    "float3 dotd3d(float4 c) { return float3(sgn1(c.r), sgn1(c.g), sgn1(c.b)); }\n"
    "float3 dotgl(float4 c) { return float3(sgn2(c.r), sgn2(c.g), sgn2(c.b)); }\n"
    "float3 dotm11(float4 c) { return float3(sgn3(c.r), sgn3(c.g), sgn3(c.b)); }\n"
    "float4 shadow(Texture2D<float> t, SamplerComparisonState s, float2 uv, float z, int fmt) {\n"
    "    float m = fmt == 2 ? 65535.0 : 16777215.0;\n"
    "    float r = t.SampleCmpLevelZero(s, uv, clamp(z, 0, m) / m);\n"
    "    return float4(r, r, r, r);\n"
    "}\n"
    "float4 spreadtap(Texture2D t, SamplerState s, float2 uv, float4 w, float m) {\n"
    "    int n = (int)w.z;\n"
    "    float4 sum = 0;\n"
    "    for (int y = 0; y < n; y++) {\n"
    "        for (int x = 0; x < n; x++) {\n"
    "            float4 c = t.SampleLevel(s, uv + w.xy * (float2(x, y) - (n - 1) * 0.5), 0);\n"
    "            sum += float4(saturate(c.rgb * m), c.a);\n"
    "        }\n"
    "    }\n"
    "    return sum / (n * n);\n"
    "}\n"
    "float4 smoothtex(Texture2D t, SamplerState s, float2 uv, float4 sz) {\n"
    "    float4 lin = t.Sample(s, uv);\n"
    "    float2 px = uv * sz.xy;\n"
    "    float foot = max(length(ddx(px)), length(ddy(px)));\n"
    "    float k = saturate((0.75 - foot) * 2);\n"
    "    if (k <= 0) return lin;\n"
    "    float2 p = px - 0.5;\n"
    "    float2 f = frac(p);\n"
    "    float2 c = floor(p) + 0.5;\n"
    "    float2 w0 = f * (-0.5 + f * (1 - 0.5 * f));\n"
    "    float2 w1 = 1 + f * f * (-2.5 + 1.5 * f);\n"
    "    float2 w2 = f * (0.5 + f * (2 - 1.5 * f));\n"
    "    float2 w3 = f * f * (-0.5 + 0.5 * f);\n"
    "    float2 w12 = w1 + w2;\n"
    "    float2 a = (c - 1) / sz.xy;\n"
    "    float2 b = (c + w2 / w12) / sz.xy;\n"
    "    float2 d = (c + 2) / sz.xy;\n"
    "    float3 r = t.SampleLevel(s, float2(a.x, a.y), 0).rgb * w0.x * w0.y;\n"
    "    r += t.SampleLevel(s, float2(b.x, a.y), 0).rgb * w12.x * w0.y;\n"
    "    r += t.SampleLevel(s, float2(d.x, a.y), 0).rgb * w3.x * w0.y;\n"
    "    r += t.SampleLevel(s, float2(a.x, b.y), 0).rgb * w0.x * w12.y;\n"
    "    r += t.SampleLevel(s, float2(b.x, b.y), 0).rgb * w12.x * w12.y;\n"
    "    r += t.SampleLevel(s, float2(d.x, b.y), 0).rgb * w3.x * w12.y;\n"
    "    r += t.SampleLevel(s, float2(a.x, d.y), 0).rgb * w0.x * w3.y;\n"
    "    r += t.SampleLevel(s, float2(b.x, d.y), 0).rgb * w12.x * w3.y;\n"
    "    r += t.SampleLevel(s, float2(d.x, d.y), 0).rgb * w3.x * w3.y;\n"
    "    float2 g = (c + 0.5) / sz.xy;\n"
    "    float4 gr = t.GatherRed(s, g);\n"
    "    float4 gg = t.GatherGreen(s, g);\n"
    "    float4 gb = t.GatherBlue(s, g);\n"
    "    float3 lo = float3(min(min(gr.x, gr.y), min(gr.z, gr.w)), min(min(gg.x, gg.y), min(gg.z, gg.w)),\n"
    "                       min(min(gb.x, gb.y), min(gb.z, gb.w)));\n"
    "    float3 hi = float3(max(max(gr.x, gr.y), max(gr.z, gr.w)), max(max(gg.x, gg.y), max(gg.z, gg.w)),\n"
    "                       max(max(gb.x, gb.y), max(gb.z, gb.w)));\n"
    "    return float4(lerp(lin.rgb, clamp(r, lo, hi), k), lin.a);\n"
    "}\n"
    "float4 border2d(float4 t, float2 uv, int i, int m) {\n"
    "    if (((m & 1) != 0 && (uv.x < 0 || uv.x > 1)) || ((m & 2) != 0 && (uv.y < 0 || uv.y > 1))) return border[i];\n"
    "    return t;\n"
    "}\n"
    "void alphatest(float a) {\n"
    "    int v = (int)round(a * 255);\n"
    "    int r = (int)misc.x;\n"
    "    int f = (int)misc.y;\n"
    "    bool pass = f >= 7 || (f == 1 && v < r) || (f == 2 && v == r) || (f == 3 && v <= r) ||\n"
    "                (f == 4 && v > r) || (f == 5 && v != r) || (f == 6 && v >= r);\n"
    "    if (!pass) discard;\n"
    "}\n";

const char* const kMainHead = "float4 main(VOut i, bool front : SV_IsFrontFace) : SV_Target {";

const TexStage& Tex(const PixelKey& key, int n) { return key.tex.stage[n]; }

// The coordinate suffix: texel coordinates normalised, then the stage's offset.
std::string Suffix(const PixelKey& key, int n) {
  std::string x = Tex(key, n).texels ? F(" / texsize[%d].xy", n) : "";
  return x + F(" + texsize[%d].zw", n);
}

// A two-dimensional sample at the given coordinates, by the stage's flags. A depth texture is
// declared for comparison sampling, so it is compared with depth 0 wherever it is fetched.
std::string Sample2D(const PixelKey& key, int n, const std::string& uv) {
  const TexStage& t = Tex(key, n);
  if (t.shadow) return F("shadow(tex%d, smp%d, %s, 0, %d)", n, n, uv.c_str(), t.shadow);
  std::string s;
  if (t.flags & 4) s = F("spreadtap(tex%d, smp%d, %s, spread[%d], %s)", n, n, uv.c_str(), n, (t.flags & 1) ? "hdr.y" : "1");
  else if (t.flags & 64) s = F("smoothtex(tex%d, smp%d, %s, texsize[%d])", n, n, uv.c_str(), n);
  else s = F("tex%d.Sample(smp%d, %s)", n, n, uv.c_str());
  int border = (t.flags >> 3) & 3;
  if (border) s = F("border2d(%s, %s, %d, %d)", s.c_str(), uv.c_str(), n, border);
  return s;
}

std::string SampleCube(const PixelKey& key, int n, const std::string& dir) {
  if (Tex(key, n).flags & 2)
    return F("float4(normalize(%s) * 0.5 + 0.5, tex%d.Sample(smp%d, %s).a)", dir.c_str(), n, n, dir.c_str());
  return F("tex%d.Sample(smp%d, %s)", n, n, dir.c_str());
}

// Sampler A: two coordinates.
std::string SamplerA(const PixelKey& key, int n, const std::string& p) {
  const TexStage& t = Tex(key, n);
  if (t.kind == 0) return "float4(0,0,0,1)";
  if (t.shadow || (t.kind != 2 && t.kind != 3)) return Sample2D(key, n, "(" + p + ")" + Suffix(key, n));
  if (t.kind == 2) return F("tex%d.Sample(smp%d, float3(%s, 0))", n, n, p.c_str());
  return SampleCube(key, n, "float3(" + p + ", 1)");
}

// Sampler B: three coordinates.
std::string SamplerB(const PixelKey& key, int n, const std::string& p) {
  const TexStage& t = Tex(key, n);
  if (t.kind == 0) return "float4(0,0,0,1)";
  if (t.shadow || (t.kind != 2 && t.kind != 3)) return Sample2D(key, n, "(" + p + ").xy" + Suffix(key, n));
  if (t.kind == 2) return F("tex%d.Sample(smp%d, %s)", n, n, p.c_str());
  return SampleCube(key, n, p);
}

u32 Mode(const PixelKey& key, int n) { return (key.texture_modes >> (5 * n)) & 31; }

// The dot-product input mapping of a stage (mapping values above 3 read 0..1).
const char* DotMap(const PixelKey& key, int stage) {
  static const char* const kMap[4] = {"dot01", "dotd3d", "dotgl", "dotm11"};
  if (stage == 0) return "dot01";
  u32 m = (key.dot_mapping >> (4 * (stage - 1))) & 15;
  return m < 4 ? kMap[m] : "dot01";
}

u32 InputTexture(const PixelKey& key, int stage) {
  if (stage == 1) return 0;
  if (stage == 2) return (key.input_texture >> 16) & 15;
  return (key.input_texture >> 20) & 15;
}

}  // namespace

std::string TexFetch(const PixelKey& key, int s) {
  u32 m = Mode(key, s);
  const TexStage& t = Tex(key, s);
  const char* d = DotMap(key, s);
  u32 u = InputTexture(key, s);
  auto dot = [&]() { return F("float dot%d = dot(pT%d.xyz, %s(t%u));\n", s, s, d, u); };
  auto fetch = [&](const std::string& sample) { return F("float4 t%d = %s;\n", s, sample.c_str()); };
  switch (m) {
    case 0: return F("float4 t%d = float4(0,0,0,1);\n", s);
    case 1:
      if (t.shadow)
        return F("float4 t%d = shadow(tex%d, smp%d, (pT%d.xy / pT%d.w)%s, 0, %d);\n", s, s, s, s, s,
                 Suffix(key, s).c_str(), t.shadow);
      return fetch(SamplerA(key, s, F("pT%d.xy / pT%d.w", s, s)));
    case 2:
      if (t.shadow)
        return F("float4 t%d = shadow(tex%d, smp%d, (pT%d.xy / pT%d.w)%s, pT%d.z / pT%d.w, %d);\n", s, s, s, s, s,
                 Suffix(key, s).c_str(), s, s, t.shadow);
      return fetch(SamplerB(key, s, F("pT%d.xyz / pT%d.w", s, s)));
    case 3: return fetch(SamplerB(key, s, F("pT%d.xyz", s)));
    case 4: return F("float4 t%d = pT%d;\n", s, s);
    case 5: {
      std::string out = F("float4 t%d = 0;\n", s);
      static const char kC[4] = {'x', 'y', 'z', 'w'};
      for (int k = 0; k < 4; k++)
        out += F("if (pT%d.%c %s 0) discard;\n", s, kC[k], ((key.compare_mode >> (4 * s + k)) & 1) ? ">=" : "<");
      return out;
    }
    case 6:
    case 7: {
      std::string out = F("float2 dsdt%d = float2(sgn3(t%u.b), sgn3(t%u.g));\n", s, u, u);
      out += F("dsdt%d = float2(dot(bumpmat[%d].xz, dsdt%d), dot(bumpmat[%d].yw, dsdt%d));\n", s, s, s, s, s);
      out += fetch(SamplerA(key, s, F("pT%d.xy + dsdt%d", s, s)));
      if (m == 7) out += F("t%d *= bumplum[%d].x * t%u.r + bumplum[%d].y;\n", s, s, u, s);
      return out;
    }
    case 9: return dot() + fetch(SamplerA(key, s, F("float2(dot%d, dot%d)", s - 1, s)));
    case 10:
    case 17: return dot() + F("float4 t%d = 0;\n", s);
    case 11: {
      std::string out = dot();
      out += F("float dot%d_n = dot(pT%d.xyz, %s(t%u));\n", s, s + 1, DotMap(key, 3), InputTexture(key, 3));
      return out + fetch(SamplerB(key, s, F("float3(dot%d, dot%d, dot%d_n)", s - 1, s, s)));
    }
    case 12: {
      std::string out = dot();
      out += F("float3 n%d = float3(dot%d, dot%d, dot%d);\nfloat3 e%d = float3(pT%d.w, pT%d.w, pT%d.w);\n", s, s - 2,
               s - 1, s, s, s - 2, s - 1, s);
      out += F("float3 rv%d = 2 * n%d * dot(n%d, e%d) / dot(n%d, n%d) - e%d;\n", s, s, s, s, s, s, s);
      return out + fetch(SamplerB(key, s, F("rv%d", s)));
    }
    case 13:
    case 14: return dot() + fetch(SamplerB(key, s, F("float3(dot%d, dot%d, dot%d)", s - 2, s - 1, s)));
    case 15: return fetch(SamplerA(key, s, F("t%u.ar", u)));
    case 16: return fetch(SamplerA(key, s, F("t%u.gb", u)));
    default: return F("float4 t%d = 0;\n", s);
  }
}

std::string PixelHlsl(const PixelKey& key) {
  std::string s = ShaderHeader();
  s += kPixelLibrary;
  for (int n = 0; n < 4; n++) {
    const TexStage& t = Tex(key, n);
    const char* tex = t.shadow ? "Texture2D<float>" : t.kind == 2 ? "Texture3D" : t.kind == 3 ? "TextureCube" : "Texture2D";
    const char* smp = t.shadow ? "SamplerComparisonState" : "SamplerState";
    s += F("%s tex%d : register(t%d);\n%s smp%d : register(s%d);\n", tex, n, n, smp, n, n);
  }
  s += kMainHead;
  s += "\n    float4 pT0 = i.t0, pT1 = i.t1, pT2 = i.t2, pT3 = i.t3;\n";
  s += key.two_sided ? "    float4 v0 = front ? i.d0 : i.b0, v1 = front ? i.d1 : i.b1;\n"
                     : "    float4 v0 = i.d0, v1 = i.d1;\n";
  s += "    if (misc.w == 0) v1 = float4(0, 0, 0, 1);\n";
  s += "    float4 pFog = float4(fogcolor.rgb, saturate(i.fog));\n";
  s += key.combiners ? CombinerBody(key) : StageBody(key);
  s += "alphatest(outc.a);\noutc.rgb = saturate(outc.rgb) * hdr.x;\nreturn outc;\n}\n";
  if (key.quad) {
    u32 mask = 0;
    for (int n = 0; n < 4; n++)
      if (Tex(key, n).texels) mask |= 1u << n;
    s = QuadHlsl(std::move(s), mask);
  }
  if (key.wbuffer) {
    size_t at = s.find(kMainHead);
    if (at != std::string::npos) s.replace(at, std::char_traits<char>::length(kMainHead), "float4 main_color(VOut i, bool front) {");
    s += "struct POut {\n"
         "    float4 c : SV_Target;\n"
         "    float d : SV_Depth;\n"
         "};\n"
         "POut main(VOut i, bool front : SV_IsFrontFace) {\n"
         "    POut o;\n"
         "    o.c = main_color(i, front);\n"
         "    float d = log2(1 + max(i.wd, 0)) * (1.0 / 32);\n"
         "    d += wbuf.y + wbuf.z * max(abs(ddx(d)), abs(ddy(d)));\n"
         "    o.d = saturate(d);\n"
         "    return o;\n"
         "}\n";
  }
  return s;
}

std::string CombinerBody(const PixelKey& key) {
  std::string s;
  for (int n = 0; n < 4; n++) {
    s += TexFetch(key, n);
    u8 flags = Tex(key, n).flags;
    if ((flags & 1) && !(flags & 4)) s += F("t%d.rgb = saturate(t%d.rgb * hdr.y);\n", n, n);
    if (flags & 32) s += F("t%d.a = 1;\n", n);
  }
  for (int n = 0; n < 4; n++) {
    u32 m = Mode(key, n);
    if ((key.alpha_kill >> n) & 1 && m != 0 && m != 4 && m != 5 && m != 10 && m != 17)
      s += F("if (t%d.a == 0) discard;\n", n);
  }
  s += F("float4 r0 = float4(0, 0, 0, %s), r1 = 0;\n", Mode(key, 0) != 0 ? "t0.a" : "1");

  Ps ps(key);
  u32 count = key.combiner_count & 0xFF;
  if (count > 8) count = 8;
  for (u32 n = 0; n < count; n++) {
    ps.stage = static_cast<int>(n);
    ps.text() += "{\n";
    std::string rgb = ps.Stage(key.rgb_inputs[n], key.rgb_outputs[n], false);
    std::string alpha = ps.Stage(key.alpha_inputs[n], key.alpha_outputs[n], true);
    ps.text() += rgb + alpha + "}\n";
  }
  s += ps.text();

  if (key.final_abcd || key.final_efg) {
    ps.stage = 8;
    ps.clamp_sum = (key.final_efg >> 7) & 1;
    ps.not_v1 = (key.final_efg >> 6) & 1;
    ps.not_r0 = (key.final_efg >> 5) & 1;
    std::string e = ps.Input(Ps::Decode(key.final_efg >> 24), false);
    std::string f = ps.Input(Ps::Decode((key.final_efg >> 16) & 0xFF), false);
    ps.e = e, ps.f = f;
    std::string a = ps.Input(Ps::Decode(key.final_abcd >> 24), false);
    std::string b = ps.Input(Ps::Decode((key.final_abcd >> 16) & 0xFF), false);
    std::string c = ps.Input(Ps::Decode((key.final_abcd >> 8) & 0xFF), false);
    std::string d = ps.Input(Ps::Decode(key.final_abcd & 0xFF), false);
    std::string g = ps.Input(Ps::Decode((key.final_efg >> 8) & 0xFF), true);
    s += "float4 outc;\n";
    s += "outc.rgb = " + d + " + lerp(" + c + ", " + b + ", " + a + ");\n";
    s += "outc.a = " + g + ";\n";
  } else {
    s += "float4 outc = float4(lerp(pFog.rgb, r0.rgb, pFog.a), r0.a);\n";
  }
  return s;
}

}  // namespace gpu
