// The fixed-function vertex pipeline as an HLSL vertex shader: transform, lighting with up to eight
// lights, texture-coordinate generation and transforms, fog, or screen positions passed through.
#include "gpu/shader_gen.h"

namespace gpu {

namespace {

bool Has(u16 mask, int reg) { return (mask & (1u << reg)) != 0; }

// The material colour of one source (0 material, 1 first colour, 2 second colour).
std::string Source(u32 src, u16 mask, const char* material) {
  if (src == 1 && Has(mask, 3)) return "i.v3";
  if (src == 2 && Has(mask, 4)) return "i.v4";
  return material;
}

std::string LightBlock(int n, u32 type, bool specular) {
  int b = 7 * n;
  std::string s = "    {\n        float3 l;\n        float att = 1;\n";
  if (type == 3) {
    s += F("        l = -normalize(lt[%d].xyz);\n", b + 4);
  } else {
    s += F("        float3 d = lt[%d].xyz - vp;\n", b + 3);
    s += "        float dist = length(d);\n";
    s += "        l = d / max(dist, 1e-6);\n";
    s += F("        att = dist > lt[%d].w ? 0 : 1 / max(lt[%d].x + lt[%d].y * dist + lt[%d].z * dist * dist, 1e-6);\n",
           b + 3, b + 5, b + 5, b + 5);
    if (type == 2) {
      s += F("        float rho = dot(-l, normalize(lt[%d].xyz));\n", b + 4);
      s += F("        att *= rho > lt[%d].x ? 1 : (rho <= lt[%d].y ? 0 : pow(saturate((rho - lt[%d].y) / "
             "(lt[%d].x - lt[%d].y)), lt[%d].w));\n",
             b + 6, b + 6, b + 6, b + 6, b + 6, b + 4);
    }
  }
  s += F("        la += att * lt[%d].rgb;\n", b + 2);
  s += "        float nl = dot(vn, l);\n";
  s += F("        ld += att * lt[%d].rgb * max(nl, 0);\n", b);
  if (specular)
    s += F("        if (nl > 0) ls += att * lt[%d].rgb * pow(max(dot(vn, normalize(l + eye)), 0), mat[4].x);\n",
           b + 1);
  s += "    }\n";
  return s;
}

const char* FixedEpilogue() {
  return "    VOut o;\n"
         "    float2 sp = (float2(cp.x, -cp.y) / cp.w + 1) * 0.5 * surf.xy;\n"
         "    if (abs(sp.x - (surf.x - 0.5)) < 0.001) cp.x = cp.w;\n"
         "    if (abs(sp.y - (surf.y - 0.5)) < 0.001) cp.y = -cp.w;\n"
         "    o.fog = fogfactor(abs(cp.z));\n"
         "    if (wbuf.x != 0) cp.z = 0.5 * cp.w;\n"
         "    if (squeeze.x != 0) {\n"
         "        float anchor = (squeeze.y * 2 / surf.x - 1) * cp.w;\n"
         "        cp.x = (cp.x - anchor) * squeeze.x + anchor;\n"
         "        sp.x = (sp.x - squeeze.y) * squeeze.x + squeeze.y;\n"
         "    }\n"
         "    if (squeeze.z != 0) {\n"
         "        float anchor = (1 - squeeze.w * 2 / surf.y) * cp.w;\n"
         "        cp.y = (cp.y - anchor) * squeeze.z + anchor;\n"
         "        sp.y = (sp.y - squeeze.w) * squeeze.z + squeeze.w;\n"
         "    }\n"
         "    o.pos = cp;\n"
         "    o.wd = cp.w;\n"
         "    o.d0 = saturate(oD0);\n"
         "    o.d1 = saturate(oD1);\n"
         "    o.b0 = o.d0;\n"
         "    o.b1 = o.d1;\n"
         "    o.t0 = oT0;\n"
         "    o.t1 = oT1;\n"
         "    o.t2 = oT2;\n"
         "    o.t3 = oT3;\n"
         "    return o;\n"
         "}\n";
}

}  // namespace

std::string FixedVertexHlsl(u16 mask, bool pretransformed, u64 types, const FixedKey& key) {
  std::string s = ShaderHeader();
  s += VertexHelpers();
  s += VsInputs(mask, types);
  s += VertexLocals();
  const char* position = Has(mask, 0) ? "i.v0" : "float4(0,0,0,1)";
  if (pretransformed) {
    s += F("    float4 rhw = %s;\n", position);
    s += "    float w = rhw.w == 0 ? 1 : 1 / rhw.w;\n";
    s += "    oPos = float4(rhw.xy, rhw.z / surf.z, w);\n";
  } else {
    s += F("    float4 ip = float4(%s.xyz, 1);\n", position);
    s += "    float4 cp = mul(ip, wvp);\n";
    s += "    float3 vp = mul(ip, wv).xyz;\n";
    s += F("    float3 vn = mul(float4(%s.xyz, 0), wvn).xyz;\n", Has(mask, 2) ? "i.v2" : "float4(0,0,0,0)");
    if (key.lighting & 8) s += "    vn = dot(vn, vn) > 0 ? normalize(vn) : vn;\n";
  }

  bool lit = !pretransformed && (key.lighting & 1);
  if (lit) {
    bool specular = (key.lighting & 2) != 0;
    s += "    float4 md = " + Source((key.lighting >> 8) & 3, mask, "mat[0]") +
         ", ms = " + Source((key.lighting >> 10) & 3, mask, "mat[2]") +
         ", ma = " + Source((key.lighting >> 12) & 3, mask, "mat[1]") +
         ", me = " + Source((key.lighting >> 14) & 3, mask, "mat[3]") + ";\n";
    s += "    float3 la = 0, ld = 0, ls = 0;\n";
    s += (key.lighting & 4) ? "    float3 eye = -normalize(vp);\n" : "    float3 eye = float3(0, 0, 1);\n";
    for (int n = 0; n < 8; n++) {
      u32 type = (key.lights >> (2 * n)) & 3;
      if (type) s += LightBlock(n, type, specular);
    }
    s += "    oD0 = float4(me.rgb + ma.rgb * (amb.rgb + la) + md.rgb * ld, md.a);\n";
    s += specular ? "    oD1 = float4(ms.rgb * ls, ms.a);\n" : "    oD1 = float4(0,0,0,0);\n";
  } else {
    s += F("    oD0 = %s;\n", Has(mask, 3) ? "i.v3" : "float4(1,1,1,1)");
    s += F("    oD1 = %s;\n", Has(mask, 4) ? "i.v4" : "float4(0,0,0,0)");
  }
  s += "    oB0 = oD0;\n    oB1 = oD1;\n";

  for (int n = 0; n < 4; n++) {
    u32 t = key.texgen[n];
    int set = 9 + static_cast<int>(t & 3);
    std::string src = Has(mask, set) ? F("i.v%d", set) : "float4(0,0,0,1)";
    if (pretransformed) {
      s += F("    oT%d = %s;\n", n, src.c_str());
      continue;
    }
    u32 mode = (t >> 4) & 7, count = (t >> 8) & 7, comps = (t >> 12) & 7;
    std::string v;
    if (mode == 1) v = "float4(vn, 1)";
    else if (mode == 2) v = "float4(vp, 1)";
    else if (mode == 3) v = "float4(reflect(normalize(vp), vn), 1)";
    else if (mode == 0 && count == 0) v = src;
    else if (comps == 1) v = F("float4(%s.x, 1, 0, 0)", src.c_str());
    else if (comps == 2) v = F("float4(%s.xy, 1, 0)", src.c_str());
    else if (comps == 3) v = F("float4(%s.xyz, 1)", src.c_str());
    else v = src;
    if (count == 0) {
      s += F("    oT%d = %s;\n", n, v.c_str());
    } else {
      s += F("    {\n        float4 tc = mul(%s, tm[%d]);\n", v.c_str(), n);
      if (t & 0x800) s += F("        oT%d = float4(tc.xy, tc.z, tc[%u]);\n", n, (count < 4 ? count : 4) - 1);
      else s += F("        oT%d = float4(tc.xy, %s, 1);\n", n, count > 2 ? "tc.z" : "0");
      s += "    }\n";
    }
  }
  s += F("    oFog = %s;\n", Has(mask, 5) ? "i.v5" : "float4(0,0,0,0)");
  s += pretransformed ? ScreenEpilogue() : FixedEpilogue();
  return s;
}

}  // namespace gpu
