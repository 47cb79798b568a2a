// A reference interpreter of console vertex programs, written from the register model, the opcode
// tables and the helper definitions, checked on hand cases; its register writes are compared with
// the writes the translated text makes, over random programs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "gpu/shader_gen.h"
#include "tests/gpu/shader_random_keys.h"

using namespace gpu;

namespace {

using V = std::array<float, 4>;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Ref {
  V in[16] = {};
  V c[192] = {};
  V r[13] = {};  // r[12] is the position
  V out[16] = {};
  int a0 = 0;
  u16 mask = 0xFFFF;
  std::vector<std::string> log;  // "<register>.<letters> <- mr|ir"

  static u32 B(u32 w, int lo, int n) { return (w >> lo) & ((1u << n) - 1); }

  V Read(const u32* t, int op) {
    u32 neg, src, tmp, sw[4];
    if (op == 0) {
      neg = B(t[1], 8, 1), src = B(t[2], 26, 2), tmp = B(t[2], 28, 4);
      sw[0] = B(t[1], 6, 2), sw[1] = B(t[1], 4, 2), sw[2] = B(t[1], 2, 2), sw[3] = B(t[1], 0, 2);
    } else if (op == 1) {
      neg = B(t[2], 25, 1), src = B(t[2], 11, 2), tmp = B(t[2], 13, 4);
      sw[0] = B(t[2], 23, 2), sw[1] = B(t[2], 21, 2), sw[2] = B(t[2], 19, 2), sw[3] = B(t[2], 17, 2);
    } else {
      neg = B(t[2], 10, 1), src = B(t[3], 28, 2), tmp = B(t[2], 0, 2) << 2 | B(t[3], 30, 2);
      sw[0] = B(t[2], 8, 2), sw[1] = B(t[2], 6, 2), sw[2] = B(t[2], 4, 2), sw[3] = B(t[2], 2, 2);
      u32 ilu = B(t[1], 25, 3);
      if (ilu >= 2 && ilu <= 6) sw[1] = sw[2] = sw[3] = sw[0];
    }
    V reg;
    // Temporaries above 12 and direct constants above 191 do not exist (such a text does not
    // compile); the interpreter reads them as 0 so it can still follow the writes.
    if (src == 1) {
      reg = tmp <= 12 ? r[tmp] : V{};
    } else if (src == 2) {
      u32 v = B(t[1], 9, 4);
      reg = (mask >> v) & 1 ? in[v] : v == 3 ? V{1, 1, 1, 1} : V{0, 0, 0, 1};
    } else {
      int i = static_cast<int>(B(t[1], 13, 8));
      if (B(t[3], 1, 1)) i = std::clamp(a0 + i, 0, 191);
      reg = i < 192 ? c[i] : V{};
    }
    V o;
    for (int k = 0; k < 4; k++) o[k] = neg ? -reg[sw[k]] : reg[sw[k]];
    return o;
  }

  static float Mul(float a, float b) { return (a == 0 || b == 0) ? 0 : a * b; }
  static float AwayZero(float v) {
    float m = std::clamp(std::fabs(v), 5.42101e-20f, 1.84467e+19f);
    return v < 0 ? -m : m;
  }
  static V All(float x) { return {x, x, x, x}; }

  static V Mac(u32 op, const V& a, const V& b, const V& c) {
    V o{};
    switch (op) {
      case 1: case 13: return a;
      case 2: for (int k = 0; k < 4; k++) o[k] = Mul(a[k], b[k]); return o;
      case 3: for (int k = 0; k < 4; k++) o[k] = a[k] + c[k]; return o;
      case 4: for (int k = 0; k < 4; k++) o[k] = Mul(a[k], b[k]) + c[k]; return o;
      case 5: return All(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
      case 6: return All(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + b[3]);
      case 7: return All(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
      case 8: return {1, a[1] * b[1], a[2], b[3]};
      case 9: for (int k = 0; k < 4; k++) o[k] = std::min(a[k], b[k]); return o;
      case 10: for (int k = 0; k < 4; k++) o[k] = std::max(a[k], b[k]); return o;
      case 11: for (int k = 0; k < 4; k++) o[k] = a[k] < b[k] ? 1.f : 0.f; return o;
      case 12: for (int k = 0; k < 4; k++) o[k] = a[k] >= b[k] ? 1.f : 0.f; return o;
      default: return o;
    }
  }
  static V Ilu(u32 op, const V& c) {
    float x = c[0];
    switch (op) {
      case 1: return c;
      case 2: return All(1 / x);
      case 3: return All(AwayZero(1 / x));
      case 4: return All(x == 0 ? kInf : 1 / std::sqrt(std::fabs(x)));
      case 5: return {std::exp2(std::floor(x)), x - std::floor(x), std::exp2(x), 1};
      case 6: {
        float t = std::fabs(x);
        if (t == 0) return {-kInf, 1, -kInf, 1};
        float e = std::floor(std::log2(t));
        return {e, t / std::exp2(e), std::log2(t), 1};
      }
      default: {
        float w = std::clamp(c[3], -(128 - 1.f / 256), 128 - 1.f / 256);
        float sx = std::max(c[0], 0.f), sy = std::max(c[1], 0.f);
        return {1, sx, sx > 0 ? std::exp2(w * std::log2(sy)) : 0, 1};
      }
    }
  }

  static std::string Letters(u32 m) {
    std::string s;
    for (int k = 0; k < 4; k++)
      if (m & (8 >> k)) s += "xyzw"[k];
    return s;
  }
  static std::string FogLetters(u32 m) { return std::string("xyzw").substr(0, static_cast<size_t>(__builtin_popcount(m))); }

  void WriteTemp(u32 index, u32 m, const V& v, const char* from) {
    if (index > 12 || m == 0) return;
    for (int k = 0; k < 4; k++)
      if (m & (8 >> k)) r[index][k] = v[k];
    log.push_back((index == 12 ? std::string("oPos") : "R" + std::to_string(index)) + "." + Letters(m) + " <- " + from);
  }

  void Run(const std::vector<u32>& w) {
    static const char* const kOut[16] = {"oPos", nullptr, nullptr, "oD0", "oD1", "oFog", "oPts", "oB0",
                                         "oB1",  "oT0",   "oT1",   "oT2", "oT3", nullptr, nullptr, nullptr};
    for (size_t i = 0; i + 4 <= w.size(); i += 4) {
      const u32* t = &w[i];
      u32 mac = B(t[1], 21, 4), ilu = B(t[1], 25, 3);
      if (mac || ilu) {
        V a = Read(t, 0), b = Read(t, 1), c = Read(t, 2);
        V mr = Mac(mac, a, b, c), ir = Ilu(ilu, c);
        u32 temp = B(t[3], 20, 4), mm = B(t[3], 24, 4), im = B(t[3], 16, 4);
        if (mac == 13) a0 = static_cast<int>(std::floor(mr[0] + 0.001f));
        if (mac && ilu) {
          WriteTemp(1, im, ir, "ir");
          if (mac != 13 && temp != 1) WriteTemp(temp, mm, mr, "mr");
        } else if (mac) {
          if (mac != 13) WriteTemp(temp, mm, mr, "mr");
        } else {
          WriteTemp(temp, im, ir, "ir");
        }
        u32 om = B(t[3], 12, 4);
        const char* name = kOut[B(t[3], 3, 8) & 15];
        if (om && B(t[3], 11, 1) && name) {
          const char* from = B(t[3], 2, 1) ? (ilu ? "ir" : nullptr) : (mac && mac != 13 ? "mr" : nullptr);
          if (from) {
            std::string letters = std::strcmp(name, "oFog") == 0 ? FogLetters(om) : Letters(om);
            const V& v = std::strcmp(from, "ir") == 0 ? ir : mr;
            int o = static_cast<int>(B(t[3], 3, 8) & 15);
            for (char ch : letters) {
              int k = ch == 'w' ? 3 : ch - 'x';
              out[o][k] = v[k];
            }
            log.push_back(std::string(name) + "." + letters + " <- " + from);
          }
        }
      }
      if (B(t[3], 0, 1)) break;
    }
  }
};

// Instruction words from fields.
std::vector<u32> One(u32 w1, u32 w2, u32 w3) { return {0, w1, w2, w3 | 1}; }
constexpr u32 kIdentA = 0x1B, kIdentB = 0x1B << 17, kIdentC = 0x1B << 2;

TEST(VpReference, ZeroTimesInfinityIsZero) {
  Ref r;
  r.c[0] = {0, 2, 0, 1};
  r.c[1] = {kInf, 3, -kInf, 0};
  // MUL R2 = c0 * R3 (the operands share one constant index, so c1 is copied to R3).
  r.r[3] = r.c[1];
  r.Run(One(2u << 21 | 0 << 13 | kIdentA, 1u << 11 | 3u << 13 | kIdentB, 15u << 24 | 2u << 20));
  EXPECT_EQ(r.r[2], (V{0, 6, 0, 0}));
}

TEST(VpReference, ReciprocalSquareRootOfZeroIsPlusInfinity) {
  Ref r;
  r.r[4] = {0, 9, 9, 9};
  // Operand C reads temporary (W2 & 3) << 2 | W3 >> 30: here 0b0001, R1, which is 0.
  r.Run(One(4u << 25, kIdentC | 0u, 1u << 30 | 1u << 28 | 5u << 20 | 15u << 16));
  EXPECT_EQ(r.r[5], (V{kInf, kInf, kInf, kInf}));
  Ref s;
  s.r[4] = {4, 0, 0, 0};
  s.Run(One(4u << 25, kIdentC | 1u, 0u << 30 | 1u << 28 | 5u << 20 | 15u << 16));  // C = R4
  EXPECT_EQ(s.r[5], (V{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(VpReference, AddressRegisterOf2Point9995Is3) {
  Ref r;
  r.c[0] = {2.9995f, 0, 0, 0};
  r.c[13] = {7, 7, 7, 7};
  std::vector<u32> w = {0, 13u << 21 | 0 << 13 | kIdentA, 0, 0};  // ARL from c0
  std::vector<u32> mov = One(1u << 21 | 10u << 13 | kIdentA, 0, 2u | 15u << 24 | 6u << 20);  // R6 = c[a0 + 10]
  w.insert(w.end(), mov.begin(), mov.end());
  r.Run(w);
  EXPECT_EQ(r.a0, 3);
  EXPECT_EQ(r.r[6], (V{7, 7, 7, 7}));
  std::string text = VertexProgramHlsl(w, 0, 0);
  EXPECT_NE(text.find("a0 = (int)floor(mr.x + 0.001);"), std::string::npos);
  EXPECT_NE(text.find("c[clamp(a0 + 10, 0, 191)]"), std::string::npos);
}

TEST(VpReference, APairedInstructionWritesR1Only) {
  Ref r;
  r.c[0] = {1, 2, 3, 4};
  // MAC MOV and ILU MOV, temporary 1, both masks full.
  r.Run(One(1u << 21 | 1u << 25 | kIdentA, kIdentC, 15u << 24 | 1u << 20 | 15u << 16));
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_EQ(r.log[0], "R1.xyzw <- ir");
}

TEST(VpReference, FogWritesLandInXOnward) {
  Ref r;
  r.c[0] = {5, 6, 7, 8};
  r.Run(One(1u << 21 | kIdentA, 0, 1u << 12 | 1u << 11 | 5u << 3));  // mask w alone
  EXPECT_EQ(r.out[5][0], 5);
  EXPECT_EQ(r.log[0], "oFog.x <- mr");
  EXPECT_EQ(Ref::FogLetters(0b1011), "xyz");
}

// The writes of the text, in order, in the interpreter's notation.
std::vector<std::string> TextWrites(const std::string& text) {
  std::vector<std::string> out;
  size_t at = text.find("    int a0 = 0;");
  while ((at = text.find("\n        ", at)) != std::string::npos) {
    at += 9;
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    char reg[8] = {}, letters[8] = {}, from[4] = {};
    if (line.rfind("precise", 0) == 0 || line.rfind("a0 =", 0) == 0) continue;
    if (sscanf(line.c_str(), "%7[^.].%7[xyzw] = %3[mri]", reg, letters, from) == 3)
      out.push_back(std::string(reg) + "." + letters + " <- " + from);
  }
  return out;
}

TEST(VpReference, TheTextWritesWhatTheInterpreterWritesOverRandomPrograms) {
  for (u32 seed = 1; seed <= 300; seed++) {
    std::mt19937 rng(seed);
    std::vector<u32> w = shader_rand::Program(rng);
    Ref r;
    r.Run(w);
    EXPECT_EQ(TextWrites(VertexProgramHlsl(w, 0xFFFF, 0)), r.log) << "seed " << seed;
    if (HasFailure()) break;
  }
}

}  // namespace
