// Register combiners and the fixed-function texture stages as pixel-shader statements.
#include "gpu/shader_gen.h"

namespace gpu {

namespace {

// The register a combiner output writes; null writes nothing.
const char* OutReg(u32 r) {
  switch (r) {
    case 4: return "v0";
    case 5: return "v1";
    case 8: return "t0";
    case 9: return "t1";
    case 10: return "t2";
    case 11: return "t3";
    case 12: return "r0";
    case 13: return "r1";
    default: return nullptr;
  }
}

}  // namespace

std::string Ps::Input(In in, bool alpha) const {
  std::string x;
  switch (in.reg) {
    case 1: x = F("pc[%d]", stage == 8 ? 16 : (key_.combiner_count & 0x1000) ? 2 * stage : 0); break;
    case 2: x = F("pc[%d]", stage == 8 ? 17 : (key_.combiner_count & 0x10000) ? 2 * stage + 1 : 1); break;
    case 3: x = "pFog"; break;
    case 4: x = "v0"; break;
    case 5: x = "v1"; break;
    case 8: case 9: case 10: case 11: x = F("t%u", in.reg - 8); break;
    case 12: x = "r0"; break;
    case 13: x = "r1"; break;
    case 14:
      x = F("%s(float4(%s.rgb + %s.rgb, 0))", clamp_sum ? "saturate" : "", not_v1 ? "(1 - v1)" : "v1",
            not_r0 ? "(1 - r0)" : "r0");
      break;
    case 15: x = "float4(" + e + " * " + f + ", 0)"; break;
    default: x = "float4(0,0,0,0)"; break;
  }
  if (alpha) x += in.alpha ? ".a" : ".b";
  else x += in.alpha ? ".aaa" : ".rgb";
  switch (in.mapping) {
    case 0: return "max(" + x + ", 0)";
    case 1: return "(1 - saturate(" + x + "))";
    case 2: return "(2 * max(" + x + ", 0) - 1)";
    case 3: return "(-2 * max(" + x + ", 0) + 1)";
    case 4: return "(max(" + x + ", 0) - 0.5)";
    case 5: return "(-max(" + x + ", 0) + 0.5)";
    case 6: return x;
    default: return "-" + x;
  }
}

std::string Ps::Map(const std::string& x, u32 mapping) {
  switch (mapping) {
    case 8: return "(" + x + " - 0.5)";
    case 16: return "(" + x + " * 2)";
    case 24: return "((" + x + " - 0.5) * 2)";
    case 32: return "(" + x + " * 4)";
    case 48: return "(" + x + " / 2)";
    default: return x;
  }
}

std::string Ps::Stage(u32 input, u32 output, bool alpha) {
  const char* type = alpha ? "float" : "float3";
  const char* sfx = alpha ? "a" : "c";
  const char* comp = alpha ? "a" : "rgb";
  std::string a = Input(Decode(input >> 24), alpha), b = Input(Decode((input >> 16) & 0xFF), alpha);
  std::string c = Input(Decode((input >> 8) & 0xFF), alpha), d = Input(Decode(input & 0xFF), alpha);
  std::string ab = (output & 0x2000) ? "dot(" + a + ", " + b + ")" : "(" + a + " * " + b + ")";
  std::string cd = (output & 0x1000) ? "dot(" + c + ", " + d + ")" : "(" + c + " * " + d + ")";
  std::string m;
  if (output & 0x4000) {
    // The selector is truncated to a byte; a negative alpha counts as 0.
    const char* cond = (key_.combiner_count & 0x100) ? "r0.a >= 0.5" : "(uint(max(r0.a, 0) * 255) & 1) == 1";
    m = F("((%s) ? (%s)%s : (%s)%s)", cond, type, cd.c_str(), type, ab.c_str());
  } else {
    m = "(" + ab + " + " + cd + ")";
  }
  u32 mapping = output & (7u << 15);
  mapping >>= 12;  // bits 15-17 as a multiple of 8
  text_ += F("%s ab%s = clamp((%s)%s, -1, 1);\n", type, sfx, type, Map(ab, mapping).c_str());
  text_ += F("%s cd%s = clamp((%s)%s, -1, 1);\n", type, sfx, type, Map(cd, mapping).c_str());
  text_ += F("%s ms%s = clamp((%s)%s, -1, 1);\n", type, sfx, type, Map(m, mapping).c_str());
  std::string w;
  if (const char* r = OutReg((output >> 4) & 15)) {
    w += F("%s.%s = ab%s;\n", r, comp, sfx);
    if (!alpha && (output & (1u << 19))) w += F("%s.a = abc.b;\n", r);
  }
  if (const char* r = OutReg(output & 15)) {
    w += F("%s.%s = cd%s;\n", r, comp, sfx);
    if (!alpha && (output & (1u << 18))) w += F("%s.a = cdc.b;\n", r);
  }
  if (const char* r = OutReg((output >> 8) & 15)) w += F("%s.%s = ms%s;\n", r, comp, sfx);
  return w;
}

std::string FfArg(u32 arg, int stage, bool alpha) {
  std::string x;
  switch (arg & 15) {
    case 0: x = "v0"; break;
    case 2: x = F("t%d", stage); break;
    case 3: x = "tfactor"; break;
    case 4: x = "v1"; break;
    case 5: x = "tmp"; break;
    default: x = "cur"; break;
  }
  if (arg & 32) x = "(" + x + ").aaaa";
  if (arg & 16) x = "(1 - " + x + ")";
  return "(" + x + ")" + (alpha ? ".a" : ".rgb");
}

std::string FfOp(u32 op, const std::string& a1, const std::string& a2, const std::string& a0, int stage, bool alpha) {
  std::string a = a1.size() >= 4 ? a1.substr(0, a1.size() - 4) : a1;
  switch (op) {
    case 2: return a1;
    case 3: return a2;
    case 4: return a1 + " * " + a2;
    case 5: return a1 + " * " + a2 + " * 2";
    case 6: return a1 + " * " + a2 + " * 4";
    case 7: return a1 + " + " + a2;
    case 8: return a1 + " + " + a2 + " - 0.5";
    case 9: return "(" + a1 + " + " + a2 + " - 0.5) * 2";
    case 10: return a1 + " - " + a2;
    case 11: return a1 + " + " + a2 + " * (1 - " + a1 + ")";
    case 12: return "lerp(" + a2 + ", " + a1 + ", v0.a)";
    case 13: return "lerp(" + a2 + ", " + a1 + ", cur.a)";
    case 14: return F("lerp(%s, %s, t%d.a)", a2.c_str(), a1.c_str(), stage);
    case 15: return "lerp(" + a2 + ", " + a1 + ", tfactor.a)";
    case 16: return F("%s + %s * (1 - t%d.a)", a1.c_str(), a2.c_str(), stage);
    case 18: return alpha ? a1 : a1 + " + " + a2 + " * " + a + ".a";
    case 19: return alpha ? a1 : a1 + " * " + a2 + " + " + a + ".a";
    case 20: return alpha ? a1 : a1 + " + " + a2 + " * (1 - " + a + ".a)";
    case 21: return alpha ? a1 : "(1 - " + a1 + ") * " + a2 + " + " + a + ".a";
    case 22:
      if (alpha)
        return F("saturate(dot((float3(%s,0,0) - 0.5) * 2, (float3(%s,0,0) - 0.5) * 2))", a1.c_str(), a2.c_str());
      return F("saturate(dot((%s - 0.5) * 2, (%s - 0.5) * 2))", a1.c_str(), a2.c_str());
    case 23: return a0 + " + " + a1 + " * " + a2;
    case 24: return "lerp(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return alpha ? "cur.a" : "cur.rgb";
  }
}

std::string StageBody(const PixelKey& key) {
  std::string s = "float4 cur = v0, tmp = 0;\n";
  for (int n = 0; n < 4; n++) {
    const FixedStage& st = key.stages[n];
    if (st.color_op <= 1) break;
    const TexStage& t = key.tex.stage[n];
    std::string x = (t.texels ? F(" / texsize[%d].xy", n) : "") + F(" + texsize[%d].zw", n);
    std::string p = ((key.projected >> n) & 1) ? F("(pT%d.xy / pT%d.w)%s", n, n, x.c_str()) : F("pT%d.xy%s", n, x.c_str());
    bool two_d = t.kind != 0 && t.kind != 2 && t.kind != 3;
    if (t.shadow) {
      s += F("float4 t%d = shadow(tex%d, smp%d, (pT%d.xy / pT%d.w)%s, pT%d.z / pT%d.w, %d);\n", n, n, n, n, n,
             x.c_str(), n, n, t.shadow);
    } else if (two_d) {
      if (t.flags & 4)
        s += F("float4 t%d = spreadtap(tex%d, smp%d, %s, spread[%d], %s);\n", n, n, n, p.c_str(), n,
               (t.flags & 1) ? "hdr.y" : "1");
      else if (t.flags & 64) s += F("float4 t%d = smoothtex(tex%d, smp%d, %s, texsize[%d]);\n", n, n, n, p.c_str(), n);
      else s += F("float4 t%d = tex%d.Sample(smp%d, %s);\n", n, n, n, p.c_str());
    } else if (t.kind == 3 && (t.flags & 2)) {
      s += F("float4 t%d = float4(normalize(pT%d.xyz) * 0.5 + 0.5, tex%d.Sample(smp%d, pT%d.xyz).a);\n", n, n, n, n, n);
    } else if (t.kind == 0) {
      s += F("float4 t%d = float4(1,1,1,1);\n", n);
    } else {
      s += F("float4 t%d = tex%d.Sample(smp%d, pT%d.xyz);\n", n, n, n, n);
    }
    if ((t.flags & 1) && !(t.flags & 4)) s += F("t%d.rgb = saturate(t%d.rgb * hdr.y);\n", n, n);
    int border = (t.flags >> 3) & 3;
    if (two_d && !t.shadow && border) s += F("t%d = border2d(t%d, %s, %d, %d);\n", n, n, p.c_str(), n, border);
    if (t.flags & 32) s += F("t%d.a = 1;\n", n);
    if ((key.alpha_kill >> n) & 1) s += F("if (t%d.a == 0) discard;\n", n);
    if (n >= 1 && st.color_op == 5 && ((st.color_arg1 & 63) == 2 || (st.color_arg2 & 63) == 2))
      s += F("if (bumplum[%d].z != 0) { const float3 w = float3(0.299, 0.587, 0.114); t%d.rgb = (dot(t%d.rgb * t%d.rgb, "
             "w) / max(dot(t%d.rgb, w), 1e-4)).xxx; }\n",
             n, n, n, n, n);
    std::string color = FfOp(st.color_op, FfArg(st.color_arg1, n, false), FfArg(st.color_arg2, n, false),
                             FfArg(st.color_arg0, n, false), n, false);
    std::string alpha = st.alpha_op <= 1 ? "cur.a"
                                         : FfOp(st.alpha_op, FfArg(st.alpha_arg1, n, true), FfArg(st.alpha_arg2, n, true),
                                                FfArg(st.alpha_arg0, n, true), n, true);
    s += F("{ float3 c3 = saturate(%s); float c1 = saturate(%s); %s = float4(c3, c1); }\n", color.c_str(), alpha.c_str(),
           st.result_arg == 5 ? "tmp" : "cur");
  }
  s += "cur.rgb = saturate(cur.rgb + v1.rgb);\n";
  s += "float4 outc = float4(lerp(pFog.rgb, cur.rgb, pFog.a), cur.a);\n";
  return s;
}

}  // namespace gpu
