// The text every generated shader shares: the output structure, the constant buffers, the vertex
// helpers, the input declaration, the register locals and the screen-space epilogue.
#include <cstdarg>
#include <cstdio>

#include "gpu/shader_gen.h"

namespace gpu {

std::string F(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

const char* ShaderHeader() {
  return "struct VOut {\n"
         "    float4 pos : SV_Position;\n"
         "    float4 d0 : COLOR0;\n"
         "    float4 d1 : COLOR1;\n"
         "    float4 b0 : COLOR2;\n"
         "    float4 b1 : COLOR3;\n"
         "    float4 t0 : TEXCOORD0;\n"
         "    float4 t1 : TEXCOORD1;\n"
         "    float4 t2 : TEXCOORD2;\n"
         "    float4 t3 : TEXCOORD3;\n"
         "    float fog : TEXCOORD4;\n"
         "    float wd : TEXCOORD6;\n"
         "};\n"
         "cbuffer VC : register(b0) {\n"
         "    float4 c[192];\n"
         "};\n"
         "cbuffer DC : register(b1) {\n"
         "    float4 surf;\n"
         "    float4 fogp;\n"
         "    float4 fogcolor;\n"
         "    float4 misc;\n"
         "    float4 pc[18];\n"
         "    float4 tfactor;\n"
         "    float4 texsize[4];\n"
         "    float4 bumpmat[4];\n"
         "    float4 bumplum[4];\n"
         "    float4x4 wvp;\n"
         "    float4 hdr;\n"
         "    float4 spread[4];\n"
         "    float4x4 wv;\n"
         "    float4x4 wvn;\n"
         "    float4x4 tm[4];\n"
         "    float4 mat[5];\n"
         "    float4 amb;\n"
         "    float4 lt[56];\n"
         "    float4 wbuf;\n"
         "    float4 border[4];\n"
         "    float4 uvrect[4];\n"
         "    float4 qrect;\n"
         "    float4 squeeze;\n"
         "};\n";
}

const char* VertexHelpers() {
  return "float xmul1(float a, float b) { return (a == 0 || b == 0) ? 0 : a * b; }\n"
         "float4 xmul(float4 a, float4 b) {\n"
         "    return float4(xmul1(a.x, b.x), xmul1(a.y, b.y), xmul1(a.z, b.z), xmul1(a.w, b.w));\n"
         "}\n"
         "float awayzero(float v) {\n"
         "    float m = clamp(abs(v), 5.42101e-20, 1.84467e+19);\n"
         "    return v < 0 ? -m : m;\n"
         "}\n"
         "float4 xrcp(float v) { float r = 1 / v; return float4(r, r, r, r); }\n"
         "float4 xrcc(float v) { float r = awayzero(1 / v); return float4(r, r, r, r); }\n"
         "float4 xrsq(float v) {\n"
         "    float r = v == 0 ? asfloat(0x7F800000u) : 1 / sqrt(abs(v));\n"
         "    return float4(r, r, r, r);\n"
         "}\n"
         "float4 xexp(float v) { float f = floor(v); return float4(exp2(f), v - f, exp2(v), 1); }\n"
         "float4 xlog(float v) {\n"
         "    float t = abs(v);\n"
         "    if (t == 0) return float4(asfloat(0xFF800000u), 1, asfloat(0xFF800000u), 1);\n"
         "    float e = floor(log2(t));\n"
         "    return float4(e, t / exp2(e), log2(t), 1);\n"
         "}\n"
         "float4 xlit(float4 s) {\n"
         "    float w = clamp(s.w, -(128 - 1.0 / 256), 128 - 1.0 / 256);\n"
         "    float x = max(s.x, 0);\n"
         "    float y = max(s.y, 0);\n"
         "    return float4(1, x, x > 0 ? exp2(w * log2(y)) : 0, 1);\n"
         "}\n"
         "float fogfactor(float d) {\n"
         "    if (fogp.w == 3) return saturate((fogp.y - d) / (fogp.y - fogp.x));\n"
         "    if (fogp.w == 1) return saturate(exp(-d * fogp.z));\n"
         "    if (fogp.w == 2) { float e = d * fogp.z; return saturate(exp(-e * e)); }\n"
         "    return 1;\n"
         "}\n";
}

std::string VsInputs(u16 mask, u64 types) {
  std::string s;
  if (types == 0) {
    s += "struct VIn {\n";
    for (int n = 0; n < 16; n++)
      if (mask & (1u << n)) s += F("    float4 v%d : ATTR%d;\n", n, n);
    if (mask == 0) s += "    uint id : SV_VertexID;\n";
    s += "};\nVOut main(VIn i) {\n";
    return s;
  }
  auto code = [&](int n) { return static_cast<u32>((types >> (4 * n)) & 15); };
  bool np3 = false;
  s += "struct VRaw {\n";
  for (int n = 0; n < 16; n++) {
    if (!(mask & (1u << n))) continue;
    u32 c = code(n);
    const char* type = (c == 2 || c == 3) ? "int4" : c == 4 ? "uint" : "float4";
    if (c == 4) np3 = true;
    s += F("    %s v%d : ATTR%d;\n", type, n, n);
  }
  s += "};\nstruct VIn {\n";
  for (int n = 0; n < 16; n++)
    if (mask & (1u << n)) s += F("    float4 v%d;\n", n);
  s += "};\n";
  if (np3) {
    s += "float4 UnpackNp3(uint p) {\n"
         "    int x = int(p << 21) >> 21;\n"
         "    int y = int(p << 10) >> 21;\n"
         "    int z = int(p) >> 22;\n"
         "    return float4(max(float3(x, y, z) / float3(1023, 1023, 511), -1), 1);\n"
         "}\n";
  }
  s += "VOut main(VRaw ri) {\n    VIn i;\n";
  for (int n = 0; n < 16; n++) {
    if (!(mask & (1u << n))) continue;
    switch (code(n)) {
      case 1: s += F("    i.v%d = float4(ri.v%d.xyz, 1);\n", n, n); break;
      case 2: s += F("    i.v%d = float4(ri.v%d);\n", n, n); break;
      case 3: s += F("    i.v%d = float4(float3(ri.v%d.xyz), 1);\n", n, n); break;
      case 4: s += F("    i.v%d = UnpackNp3(ri.v%d);\n", n, n); break;
      case 5: s += F("    i.v%d = float4(ri.v%d.xy, 0, ri.v%d.z);\n", n, n, n); break;
      default: s += F("    i.v%d = ri.v%d;\n", n, n); break;
    }
  }
  return s;
}

const char* VertexLocals() {
  return "    int a0 = 0;\n"
         "    precise float4 R0 = 0, R1 = 0, R2 = 0, R3 = 0, R4 = 0, R5 = 0;\n"
         "    precise float4 R6 = 0, R7 = 0, R8 = 0, R9 = 0, R10 = 0, R11 = 0;\n"
         "    precise float4 oPos = 0;\n"
         "    float4 oD0 = float4(0, 0, 0, 1), oB0 = float4(0, 0, 0, 1);\n"
         "    float4 oD1 = 0, oB1 = 0, oFog = 0;\n"
         "    float4 oPts = 1;\n"
         "    float4 oT0 = float4(0, 0, 0, 1), oT1 = float4(0, 0, 0, 1);\n"
         "    float4 oT2 = float4(0, 0, 0, 1), oT3 = float4(0, 0, 0, 1);\n";
}

const char* ScreenEpilogue() {
  return "    VOut o;\n"
         "    precise float4 p = oPos;\n"
         "    p.w = awayzero(p.w);\n"
         "    if (abs(p.x - (surf.x - 0.5)) < 1e-3) p.x = surf.x;\n"
         "    if (abs(p.y - (surf.y - 0.5)) < 1e-3) p.y = surf.y;\n"
         "    if (squeeze.x != 0) p.x = (p.x - squeeze.y) * squeeze.x + squeeze.y;\n"
         "    if (squeeze.z != 0) p.y = (p.y - squeeze.w) * squeeze.z + squeeze.w;\n"
         "    precise float4 q;\n"
         "    q.x = p.x * 2 / surf.x - 1;\n"
         "    q.y = 1 - p.y * 2 / surf.y;\n"
         "    q.z = p.z * surf.z;\n"
         "    q.xyz = q.xyz * p.w;\n"
         "    q.w = p.w;\n"
         "    if (wbuf.x != 0) q.z = 0.5 * q.w;\n"
         "    o.pos = q;\n"
         "    o.wd = q.w;\n"
         "    o.d0 = saturate(oD0);\n"
         "    o.d1 = saturate(oD1);\n"
         "    o.b0 = saturate(oB0);\n"
         "    o.b1 = saturate(oB1);\n"
         "    o.t0 = oT0;\n"
         "    o.t1 = oT1;\n"
         "    o.t2 = oT2;\n"
         "    o.t3 = oT3;\n"
         "    o.fog = fogfactor(oFog.x);\n"
         "    return o;\n"
         "}\n";
}

}  // namespace gpu
