// Console vertex-program microcode to HLSL, one block an instruction, keeping the console's
// register model and its arithmetic corner cases.
#include <atomic>
#include <cstdio>

#include "gpu/shader_gen.h"

namespace gpu {

namespace {

// Output register names by output address; null: the write is dropped.
const char* const kOut[16] = {"oPos", nullptr, nullptr, "oD0", "oD1", "oFog", "oPts", "oB0",
                              "oB1",  "oT0",   "oT1",   "oT2", "oT3", nullptr, nullptr, nullptr};
// Written components by mask bits (x = 8, y = 4, z = 2, w = 1).
const char* const kMask[16] = {"",   "w",   "z",   "zw",  "y",   "yw",  "yz",  "yzw",
                               "x",  "xw",  "xz",  "xzw", "xy",  "xyw", "xyz", "xyzw"};
// Fog writes: the first k letters, k the number of mask bits.
const char* const kFogMask[16] = {"",  "x",  "x",  "xy",  "x",  "xy",  "xy",  "xyz",
                                  "x", "xy", "xy", "xyz", "xy", "xyz", "xyz", "xyzw"};

u32 Bits(u32 word, int lo, int count) { return (word >> lo) & ((1u << count) - 1); }

u32 MacOp(const Tok& t) { return Bits(t.w[1], 21, 4); }
u32 IluOp(const Tok& t) { return Bits(t.w[1], 25, 3); }

struct Operand {
  bool negate;
  u32 source;  // 1 temporary, 2 input, other constant
  u32 temp;
  u32 swz[4];
};

Operand Decode(const Tok& t, int operand) {
  Operand o{};
  if (operand == 0) {
    o.negate = Bits(t.w[1], 8, 1);
    o.swz[0] = Bits(t.w[1], 6, 2), o.swz[1] = Bits(t.w[1], 4, 2);
    o.swz[2] = Bits(t.w[1], 2, 2), o.swz[3] = Bits(t.w[1], 0, 2);
    o.temp = Bits(t.w[2], 28, 4);
    o.source = Bits(t.w[2], 26, 2);
  } else if (operand == 1) {
    o.negate = Bits(t.w[2], 25, 1);
    o.swz[0] = Bits(t.w[2], 23, 2), o.swz[1] = Bits(t.w[2], 21, 2);
    o.swz[2] = Bits(t.w[2], 19, 2), o.swz[3] = Bits(t.w[2], 17, 2);
    o.temp = Bits(t.w[2], 13, 4);
    o.source = Bits(t.w[2], 11, 2);
  } else {
    o.negate = Bits(t.w[2], 10, 1);
    o.swz[0] = Bits(t.w[2], 8, 2), o.swz[1] = Bits(t.w[2], 6, 2);
    o.swz[2] = Bits(t.w[2], 4, 2), o.swz[3] = Bits(t.w[2], 2, 2);
    o.temp = (Bits(t.w[2], 0, 2) << 2) | Bits(t.w[3], 30, 2);
    o.source = Bits(t.w[3], 28, 2);
  }
  return o;
}

// Which operands the instruction's expressions read.
bool MacReads(u32 mac, int operand) {
  switch (mac) {
    case 1: case 13: return operand == 0;
    case 2: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
      return operand <= 1;
    case 3: return operand == 0 || operand == 2;
    case 4: return true;
    default: return false;
  }
}

std::string MacExpr(u32 mac, const std::string& a, const std::string& b, const std::string& c) {
  switch (mac) {
    case 1: case 13: return a;
    case 2: return "xmul(" + a + ", " + b + ")";
    case 3: return "(" + a + " + " + c + ")";
    case 4: return "(xmul(" + a + ", " + b + ") + " + c + ")";
    case 5: return "dot(" + a + ".xyz, " + b + ".xyz).xxxx";
    case 6: return "dot(float4(" + a + ".xyz, 1), " + b + ").xxxx";
    case 7: return "dot(" + a + ", " + b + ").xxxx";
    case 8: return "float4(1, " + a + ".y * " + b + ".y, " + a + ".z, " + b + ".w)";
    case 9: return "min(" + a + ", " + b + ")";
    case 10: return "max(" + a + ", " + b + ")";
    case 11: return "(float4)(" + a + " < " + b + ")";
    case 12: return "(float4)(" + a + " >= " + b + ")";
    default: return "(float4)0";
  }
}

std::string IluExpr(u32 ilu, const std::string& c) {
  switch (ilu) {
    case 1: return c;
    case 2: return "xrcp(" + c + ".x)";
    case 3: return "xrcc(" + c + ".x)";
    case 4: return "xrsq(" + c + ".x)";
    case 5: return "xexp(" + c + ".x)";
    case 6: return "xlog(" + c + ".x)";
    default: return "xlit(" + c + ")";
  }
}

std::string TempName(u32 index) { return index == 12 ? "oPos" : F("R%u", index); }

std::atomic<bool> s_reported{false};

}  // namespace

std::string Src(const Tok& t, int operand, u16 mask) {
  Operand o = Decode(t, operand);
  u32 ilu = IluOp(t);
  if (operand == 2 && ilu >= 2 && ilu <= 6) o.swz[1] = o.swz[2] = o.swz[3] = o.swz[0];
  std::string reg;
  if (o.source == 1) {
    reg = TempName(o.temp);
  } else if (o.source == 2) {
    u32 v = Bits(t.w[1], 9, 4);
    if (mask & (1u << v)) reg = F("i.v%u", v);
    else reg = v == 3 ? "float4(1,1,1,1)" : "float4(0,0,0,1)";
  } else {
    u32 ci = Bits(t.w[1], 13, 8);
    reg = Bits(t.w[3], 1, 1) ? F("c[clamp(a0 + %u, 0, 191)]", ci) : F("c[%u]", ci);
  }
  static const char kLetter[4] = {'x', 'y', 'z', 'w'};
  return F("(%s(%s).%c%c%c%c)", o.negate ? "-" : "", reg.c_str(), kLetter[o.swz[0]], kLetter[o.swz[1]],
           kLetter[o.swz[2]], kLetter[o.swz[3]]);
}

bool VertexProgramReadsPastItsRegisters(const std::vector<u32>& words) {
  for (size_t i = 0; i + 4 <= words.size(); i += 4) {
    Tok t{{words[i], words[i + 1], words[i + 2], words[i + 3]}};
    u32 mac = MacOp(t), ilu = IluOp(t);
    if (mac || ilu) {
      for (int op = 0; op < 3; op++) {
        bool read = MacReads(mac, op) || (ilu && op == 2);
        if (!read) continue;
        Operand o = Decode(t, op);
        if (o.source == 1 && o.temp > 12) return true;
        if (o.source != 1 && o.source != 2 && !Bits(t.w[3], 1, 1) && Bits(t.w[1], 13, 8) >= 192) return true;
      }
    }
    if (Bits(t.w[3], 0, 1)) break;
  }
  return false;
}

std::string VertexProgramHlsl(const std::vector<u32>& words, u16 mask, u64 types) {
  if (VertexProgramReadsPastItsRegisters(words) && !s_reported.exchange(true)) {
    fputs("[QRVT] warning: a vertex program reads a constant above c191 or a temporary above R12; "
          "its shader will not compile\n",
          stderr);
  }
  std::string s = ShaderHeader();
  s += VertexHelpers();
  s += VsInputs(mask, types);
  s += VertexLocals();
  for (size_t i = 0; i + 4 <= words.size(); i += 4) {
    Tok t{{words[i], words[i + 1], words[i + 2], words[i + 3]}};
    u32 mac = MacOp(t), ilu = IluOp(t);
    if (mac || ilu) {
      std::string a = Src(t, 0, mask), b = Src(t, 1, mask), c = Src(t, 2, mask);
      u32 temp = Bits(t.w[3], 20, 4);
      u32 mac_mask = Bits(t.w[3], 24, 4), ilu_mask = Bits(t.w[3], 16, 4);
      s += "    {\n";
      if (mac) s += "        precise float4 mr = " + MacExpr(mac, a, b, c) + ";\n";
      if (ilu) s += "        precise float4 ir = " + IluExpr(ilu, c) + ";\n";
      auto write = [&](const char* from, u32 index, u32 m) {
        if (index <= 12 && m != 0)
          s += F("        %s.%s = %s.%s;\n", TempName(index).c_str(), kMask[m], from, kMask[m]);
      };
      if (mac && !ilu) {
        if (mac == 13) s += "        a0 = (int)floor(mr.x + 0.001);\n";
        else write("mr", temp, mac_mask);
      } else if (ilu && !mac) {
        write("ir", temp, ilu_mask);
      } else {
        if (mac == 13) s += "        a0 = (int)floor(mr.x + 0.001);\n";
        if (ilu_mask != 0) write("ir", 1, ilu_mask);
        if (mac != 13 && temp != 1) write("mr", temp, mac_mask);
      }
      u32 out_mask = Bits(t.w[3], 12, 4);
      if (out_mask != 0 && Bits(t.w[3], 11, 1)) {
        const char* from = nullptr;
        if (Bits(t.w[3], 2, 1)) {
          if (ilu) from = "ir";
        } else if (mac != 0 && mac != 13) {
          from = "mr";
        }
        const char* name = kOut[Bits(t.w[3], 3, 8) & 15];
        if (from && name) {
          const char* letters = name == kOut[5] ? kFogMask[out_mask] : kMask[out_mask];
          s += F("        %s.%s = %s.%s;\n", name, letters, from, letters);
        }
      }
      s += "    }\n";
    }
    if (Bits(t.w[3], 0, 1)) break;
  }
  s += ScreenEpilogue();
  return s;
}

}  // namespace gpu
