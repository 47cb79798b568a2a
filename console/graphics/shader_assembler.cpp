// The console vertex-shader assembler. A statement is one line: an operation and its operands,
// or "+" and an operation paired with the statement before it (the vector unit and the scalar unit
// of one instruction). Comments run from ";" or "//" to the end of the line, or between "/*" and
// "*/"; "#define NAME text" replaces NAME as a whole word in later lines, "#undef NAME" ends it.
//
// Registers: temporaries r0-r11 (r12 reads the position), inputs v0-v15, constants c-96..c95 as
// "c<n>", "c[<n>]" or "c[a0.x + <n>]" (the unit numbers them from 0, so 96 is added), the address
// register a0.x (written by "mov a0.x, ..."), outputs oPos, oD0, oD1, oFog, oPts, oB0, oB1,
// oT0-oT3. Sources take "-" and a swizzle of one to four letters (the last one repeated);
// destinations a write mask in xyzw order. One instruction reads at most one input register and
// one constant (its operands share those fields), and writes one output.
#include "console/graphics/shader_assembler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace cgfx {

namespace {

using u32 = uint32_t;

// Microcode operation codes.
enum Mac : u32 { kMacNone, kMov, kMul, kAdd, kMad, kDp3, kDph, kDp4, kDst, kMin, kMax, kSlt, kSge, kArl };
enum Ilu : u32 { kIluNone, kIluMov, kRcp, kRcc, kRsq, kExp, kLog, kLit };
// Operand sources.
constexpr u32 kTemp = 1, kInput = 2, kConst = 3;

struct Src {
  u32 mux = kTemp, index = 0;  // constant index already biased by 96
  bool neg = false, relative = false;
  u32 swz[4] = {0, 1, 2, 3};
  bool operator==(const Src& o) const {
    return mux == o.mux && index == o.index && neg == o.neg && relative == o.relative && swz[0] == o.swz[0] &&
           swz[1] == o.swz[1] && swz[2] == o.swz[2] && swz[3] == o.swz[3];
  }
};

enum class DestKind { kTemp, kOutput, kAddress };
struct Dest {
  DestKind kind = DestKind::kTemp;
  u32 index = 0;  // temporary number or output address
  u32 mask = 15;  // x 8, y 4, z 2, w 1
};

// One operation of one unit.
struct Op {
  u32 mac = kMacNone, ilu = kIluNone;
  Dest dest;
  Src a, b, c;  // a and b feed the vector unit's first two operands, c the third (and the scalar unit)
  bool uses_a = false, uses_b = false, uses_c = false;
};

struct Fail {
  std::string what;
};

struct OutputName {
  const char* name;
  u32 address;
};
constexpr OutputName kOutputs[] = {{"opos", 0}, {"od0", 3}, {"od1", 4}, {"ofog", 5}, {"opts", 6},
                                   {"ob0", 7},  {"ob1", 8}, {"ot0", 9}, {"ot1", 10}, {"ot2", 11}, {"ot3", 12}};

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

bool IsWord(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// A decimal integer, the whole text.
bool Integer(const std::string& s, long& v) {
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-')) return false;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  return end && *end == 0 && s.size() < 12;
}

// Letters of a swizzle or mask to selectors 0-3.
bool Letters(const std::string& s, std::vector<u32>& out) {
  out.clear();
  for (char ch : s) {
    const char* at = std::strchr("xyzw", ch);
    if (!ch || !at) return false;
    out.push_back(static_cast<u32>(at - "xyzw"));
  }
  return !out.empty() && out.size() <= 4;
}

// "c[...]" contents: integers added or subtracted, and a0.x at most once.
void Constant(const std::string& inside, Src& s) {
  std::string t;
  for (char ch : inside)
    if (!std::isspace(static_cast<unsigned char>(ch))) t += ch;
  long sum = 0;
  size_t i = 0;
  while (i < t.size()) {
    int sign = 1;
    if (i && t[i] != '+' && t[i] != '-') throw Fail{"bad constant index \"" + inside + "\""};
    for (; i < t.size() && (t[i] == '+' || t[i] == '-'); i++)
      if (t[i] == '-') sign = -sign;
    size_t j = i;
    while (j < t.size() && t[j] != '+' && t[j] != '-') j++;
    const std::string term = t.substr(i, j - i);
    long v = 0;
    if (term == "a0.x") {
      if (sign < 0 || s.relative) throw Fail{"bad relative constant \"" + inside + "\""};
      s.relative = true;
    } else if (Integer(term, v)) {
      sum += sign * v;
    } else {
      throw Fail{"bad constant index \"" + inside + "\""};
    }
    i = j;
  }
  if (sum < -96 || sum > 95) throw Fail{"constant c" + std::to_string(sum) + " is outside c-96 to c95"};
  s.mux = kConst;
  s.index = static_cast<u32>(sum + 96);
}

Src Source(std::string text) {
  Src s;
  text = Trim(text);
  if (!text.empty() && text[0] == '-') {
    s.neg = true;
    text = Trim(text.substr(1));
  }
  std::string reg = text, swizzle;
  const size_t close = text.find(']');
  const size_t dot = text.find('.', close == std::string::npos ? 0 : close);
  if (dot != std::string::npos) {
    reg = Trim(text.substr(0, dot));
    swizzle = Trim(text.substr(dot + 1));
  }
  if (reg.empty()) throw Fail{"missing source register"};
  long n = 0;
  if (reg[0] == 'c' && reg.size() > 1 && reg[1] == '[') {
    if (reg.back() != ']') throw Fail{"bad constant \"" + reg + "\""};
    Constant(reg.substr(2, reg.size() - 3), s);
  } else if (reg[0] == 'c' && Integer(reg.substr(1), n)) {
    Constant(reg.substr(1), s);
  } else if (reg[0] == 'r' && Integer(reg.substr(1), n) && n >= 0 && n <= 12) {
    s.mux = kTemp;
    s.index = static_cast<u32>(n);
  } else if (reg[0] == 'v' && Integer(reg.substr(1), n) && n >= 0 && n <= 15) {
    s.mux = kInput;
    s.index = static_cast<u32>(n);
  } else {
    throw Fail{"\"" + reg + "\" is not a source register"};
  }
  if (!swizzle.empty()) {
    std::vector<u32> sel;
    if (!Letters(swizzle, sel)) throw Fail{"bad swizzle \"." + swizzle + "\""};
    for (u32 i = 0; i < 4; i++) s.swz[i] = sel[i < sel.size() ? i : sel.size() - 1];
  }
  return s;
}

Dest Destination(std::string text) {
  Dest d;
  text = Trim(text);
  std::string reg = text, mask;
  const size_t dot = text.find('.');
  if (dot != std::string::npos) {
    reg = Trim(text.substr(0, dot));
    mask = Trim(text.substr(dot + 1));
  }
  long n = 0;
  if (reg == "a0") {
    d.kind = DestKind::kAddress;
    if (mask != "x") throw Fail{"the address register is written as a0.x"};
    return d;
  }
  if (reg.size() > 1 && reg[0] == 'r' && Integer(reg.substr(1), n) && n >= 0 && n <= 12) {
    d.kind = DestKind::kTemp;
    d.index = static_cast<u32>(n);
  } else {
    bool found = false;
    for (const OutputName& o : kOutputs)
      if (reg == o.name) {
        d.kind = DestKind::kOutput;
        d.index = o.address;
        found = true;
      }
    if (!found) throw Fail{"\"" + reg + "\" is not a destination register"};
  }
  if (!mask.empty()) {
    std::vector<u32> sel;
    if (!Letters(mask, sel)) throw Fail{"bad write mask \"." + mask + "\""};
    d.mask = 0;
    int last = -1;
    for (u32 c : sel) {
      if (static_cast<int>(c) <= last) throw Fail{"write mask \"." + mask + "\" is not in xyzw order"};
      last = static_cast<int>(c);
      d.mask |= 8u >> c;
    }
  }
  return d;
}

struct OpName {
  const char* name;
  u32 mac, ilu;
  int sources;  // operands after the destination
};
constexpr OpName kOps[] = {
    {"mov", kMov, kIluNone, 1}, {"add", kAdd, kIluNone, 2}, {"sub", kAdd, kIluNone, 2},
    {"mul", kMul, kIluNone, 2}, {"mad", kMad, kIluNone, 3}, {"dp3", kDp3, kIluNone, 2},
    {"dph", kDph, kIluNone, 2}, {"dp4", kDp4, kIluNone, 2}, {"dst", kDst, kIluNone, 2},
    {"min", kMin, kIluNone, 2}, {"max", kMax, kIluNone, 2}, {"slt", kSlt, kIluNone, 2},
    {"sge", kSge, kIluNone, 2}, {"rcp", kMacNone, kRcp, 1}, {"rcc", kMacNone, kRcc, 1},
    {"rsq", kMacNone, kRsq, 1}, {"expp", kMacNone, kExp, 1}, {"exp", kMacNone, kExp, 1},
    {"logp", kMacNone, kLog, 1}, {"log", kMacNone, kLog, 1}, {"lit", kMacNone, kLit, 1},
};

// Matrix operations: rows of dp3 or dp4 against consecutive registers.
struct MatrixName {
  const char* name;
  u32 mac, rows;
};
constexpr MatrixName kMatrices[] = {
    {"m4x4", kDp4, 4}, {"m4x3", kDp4, 3}, {"m3x4", kDp3, 4}, {"m3x3", kDp3, 3}, {"m3x2", kDp3, 2}};

std::vector<std::string> SplitOperands(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char ch : s) {
    if (ch == '[') depth++;
    if (ch == ']') depth--;
    if (ch == ',' && depth == 0) {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
  return out;
}

// The operations of one statement (a matrix operation gives several).
std::vector<Op> Statement(const std::string& op_name, const std::vector<std::string>& args) {
  for (const MatrixName& m : kMatrices) {
    if (op_name != m.name) continue;
    if (args.size() != 3) throw Fail{op_name + " takes a destination and two sources"};
    const Dest d = Destination(args[0]);
    if (d.kind == DestKind::kAddress || d.mask != 15) throw Fail{op_name + " writes a whole register"};
    const Src v = Source(args[1]), base = Source(args[2]);
    if (base.mux == kInput) throw Fail{op_name + " reads its matrix from constants or temporaries"};
    if (d.kind == DestKind::kTemp && ((v.mux == kTemp && v.index == d.index) ||
                                      (base.mux == kTemp && d.index >= base.index && d.index < base.index + m.rows)))
      throw Fail{op_name + " cannot write a register it reads"};
    std::vector<Op> ops;
    for (u32 r = 0; r < m.rows; r++) {
      Op op;
      op.mac = m.mac;
      op.dest = d;
      op.dest.mask = 8u >> r;
      op.a = v;
      op.b = base;
      op.b.index += r;
      if ((base.mux == kTemp && op.b.index > 12) || (base.mux == kConst && op.b.index > 191))
        throw Fail{op_name + " reads past the last register"};
      op.uses_a = op.uses_b = true;
      ops.push_back(op);
    }
    return ops;
  }
  for (const OpName& n : kOps) {
    if (op_name != n.name) continue;
    if (static_cast<int>(args.size()) != n.sources + 1)
      throw Fail{op_name + " takes " + std::to_string(n.sources + 1) + " operands"};
    Op op;
    op.mac = n.mac;
    op.ilu = n.ilu;
    op.dest = Destination(args[0]);
    std::vector<Src> s;
    for (int i = 1; i <= n.sources; i++) s.push_back(Source(args[static_cast<size_t>(i)]));
    if (op.dest.kind == DestKind::kAddress) {
      if (op.mac != kMov) throw Fail{"only mov writes the address register"};
      op.mac = kArl;
    }
    if (op.ilu) {
      op.c = s[0];
      op.uses_c = true;
    } else if (op.mac == kAdd) {
      op.a = s[0];
      op.c = s[1];
      if (op_name == "sub") op.c.neg = !op.c.neg;
      op.uses_a = op.uses_c = true;
    } else {
      op.a = s[0];
      op.uses_a = true;
      if (s.size() > 1) {
        op.b = s[1];
        op.uses_b = true;
      }
      if (s.size() > 2) {
        op.c = s[2];
        op.uses_c = true;
      }
    }
    return {op};
  }
  throw Fail{"unknown operation \"" + op_name + "\""};
}

// Moves a vector-unit mov to the scalar unit (it then reads the third operand).
void MovToScalar(Op& op) {
  op.mac = kMacNone;
  op.ilu = kIluMov;
  op.c = op.a;
  op.uses_c = true;
  op.uses_a = false;
}

struct Words {
  u32 w[4] = {0, 0, 0, 0};
  bool has_input = false, has_const = false;
  u32 input = 0, constant = 0;
  bool relative = false;
};

void Place(Words& out, const Src& s, int slot) {
  if (s.mux == kInput) {
    if (out.has_input && out.input != s.index) throw Fail{"one instruction reads only one input register"};
    out.has_input = true;
    out.input = s.index;
  } else if (s.mux == kConst) {
    if (out.has_const && (out.constant != s.index || out.relative != s.relative))
      throw Fail{"one instruction reads only one constant"};
    out.has_const = true;
    out.constant = s.index;
    out.relative = s.relative;
  }
  u32* w = out.w;
  const u32 sw = s.swz[0] << 6 | s.swz[1] << 4 | s.swz[2] << 2 | s.swz[3];
  const u32 tmp = s.mux == kTemp ? s.index : 0;
  if (slot == 0) {
    w[1] |= (s.neg ? 1u : 0u) << 8 | sw;
    w[2] |= tmp << 28 | s.mux << 26;
  } else if (slot == 1) {
    w[2] |= (s.neg ? 1u : 0u) << 25 | sw << 17 | tmp << 13 | s.mux << 11;
  } else {
    w[2] |= (s.neg ? 1u : 0u) << 10 | sw << 2 | tmp >> 2;
    w[3] |= (tmp & 3) << 30 | s.mux << 28;
  }
}

// One microcode instruction from a vector-unit operation, a scalar-unit one, or a pair.
Words Encode(const Op* mac, const Op* ilu) {
  Words out;
  const Src unused;
  const bool paired = mac && ilu;
  if (paired) {
    if (mac->dest.kind == DestKind::kOutput && ilu->dest.kind == DestKind::kOutput)
      throw Fail{"paired operations write one output at most"};
    if (ilu->dest.kind == DestKind::kTemp && ilu->dest.index != 1)
      throw Fail{"a paired scalar operation writes r1 or an output"};
    if (mac->dest.kind == DestKind::kTemp && mac->dest.index == 1)
      throw Fail{"a paired vector operation cannot write r1"};
    if (mac->uses_c && !(mac->c == ilu->c)) throw Fail{"paired operations share their third operand"};
  }
  Place(out, mac && mac->uses_a ? mac->a : unused, 0);
  Place(out, mac && mac->uses_b ? mac->b : unused, 1);
  Place(out, mac && mac->uses_c ? mac->c : ilu ? ilu->c : unused, 2);
  u32* w = out.w;
  w[1] |= (ilu ? ilu->ilu : 0) << 25 | (mac ? mac->mac : 0) << 21 | out.constant << 13 | out.input << 9;
  w[3] |= (out.relative ? 1u : 0u) << 1;
  auto output = [&](const Dest& d, bool from_ilu) {
    w[3] |= d.mask << 12 | 1u << 11 | d.index << 3 | (from_ilu ? 1u : 0u) << 2;
  };
  if (mac && mac->mac != kArl) {
    if (mac->dest.kind == DestKind::kTemp)
      w[3] |= mac->dest.mask << 24 | mac->dest.index << 20;
    else
      output(mac->dest, false);
  }
  if (ilu) {
    if (ilu->dest.kind == DestKind::kTemp) {
      w[3] |= ilu->dest.mask << 16;
      if (!paired) w[3] |= ilu->dest.index << 20;
    } else {
      output(ilu->dest, true);
    }
  }
  return out;
}

// Source lines with comments removed and definitions replaced; `line` numbers them from 1.
struct Line {
  int number;
  std::string text;
};

// Longest statement after definitions are replaced (definitions that grow without end stop here).
constexpr size_t kMaxLine = 4096;

std::string Substitute(const std::string& s, const std::map<std::string, std::string>& defs) {
  std::string cur = s;
  for (int pass = 0; pass < 8; pass++) {
    std::string out;
    bool changed = false;
    for (size_t i = 0; i < cur.size();) {
      if (IsWord(cur[i]) && !(i && (IsWord(cur[i - 1]) || cur[i - 1] == '.'))) {
        size_t j = i;
        while (j < cur.size() && IsWord(cur[j])) j++;
        const std::string word = cur.substr(i, j - i);
        auto it = defs.find(word);
        if (it != defs.end()) {
          out += it->second;
          changed = true;
        } else {
          out += word;
        }
        i = j;
      } else {
        out += cur[i++];
      }
    }
    cur = out;
    if (!changed) break;
    if (cur.size() > kMaxLine) break;
  }
  return cur;
}

std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> out;
  std::map<std::string, std::string> defs;
  bool in_block = false;
  int number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string raw(text.substr(pos, end - pos));
    pos = end + 1;
    number++;
    std::string s;
    for (size_t i = 0; i < raw.size(); i++) {
      if (in_block) {
        if (raw.compare(i, 2, "*/") == 0) {
          in_block = false;
          i++;
        }
        continue;
      }
      if (raw.compare(i, 2, "/*") == 0) {
        in_block = true;
        i++;
        continue;
      }
      if (raw[i] == ';' || raw.compare(i, 2, "//") == 0) break;
      s += raw[i] == '\r' || raw[i] == '\t' ? ' ' : raw[i];
    }
    s = Trim(s);
    if (!s.empty() && s[0] == '#') {
      size_t i = 1;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
      size_t j = i;
      while (j < s.size() && IsWord(s[j])) j++;
      const std::string directive = s.substr(i, j - i);
      const std::string rest = Trim(s.substr(j));
      size_t k = 0;
      while (k < rest.size() && IsWord(rest[k])) k++;
      const std::string name = rest.substr(0, k);
      if (directive == "define" && !name.empty()) {
        defs[name] = Trim(rest.substr(k));
      } else if (directive == "undef" && !name.empty()) {
        defs.erase(name);
      } else {
        throw Line{number, "unsupported directive \"#" + directive + "\""};
      }
      continue;
    }
    if (!s.empty()) {
      std::string line = Substitute(s, defs);
      if (line.size() > kMaxLine) throw Line{number, "line too long after its definitions are replaced"};
      out.push_back({number, Lower(line)});
    }
    if (end == text.size()) break;
  }
  return out;
}

}  // namespace

std::vector<uint32_t> AssembledShader::Block() const {
  std::vector<uint32_t> b;
  b.push_back(static_cast<uint32_t>(words.size() / 4) << 16 | type);
  b.insert(b.end(), words.begin(), words.end());
  return b;
}

AssembledShader AssembleVertexShader(std::string_view text, std::string_view name) {
  AssembledShader r;
  const std::string source = name.empty() ? std::string("shader") : std::string(name);
  int at = 0;
  auto error = [&](int line, const std::string& what) {
    r = AssembledShader{};
    r.error = source + "(" + std::to_string(line) + ") : error: " + what;
    return r;
  };
  std::vector<Line> lines;
  try {
    lines = Lines(text);
  } catch (const Line& bad) {
    return error(bad.number, bad.text);
  }
  if (lines.empty()) return error(1, "empty shader");
  const std::string version = lines[0].text;
  if (version == "xvs.1.1" || version == "vs.1.1" || version == "vs.1.0") {
    r.type = kVertexProgram;
  } else if (version == "xvsw.1.1") {
    r.type = kWriteProgram;
  } else if (version == "xvss.1.1") {
    r.type = kStateProgram;
  } else if (version.rfind("ps.", 0) == 0 || version.rfind("xps.", 0) == 0) {
    return error(lines[0].number, "pixel shaders are not assembled here");
  } else {
    return error(lines[0].number, "the shader does not begin with a vertex-shader version (xvs.1.1)");
  }
  // Statements, each kept with its pairing mark, then instructions.
  struct Stmt {
    int line;
    bool pair;
    std::vector<Op> ops;
  };
  std::vector<Stmt> stmts;
  try {
    for (size_t i = 1; i < lines.size(); i++) {
      at = lines[i].number;
      std::string s = lines[i].text;
      bool pair = false;
      if (s[0] == '+') {
        pair = true;
        s = Trim(s.substr(1));
      }
      size_t j = 0;
      while (j < s.size() && IsWord(s[j])) j++;
      const std::string op = s.substr(0, j);
      const std::vector<std::string> args = SplitOperands(s.substr(j));
      if (op == "def") {
        if (pair || args.size() != 5) throw Fail{"def takes a constant and four values"};
        const Src c = Source(args[0]);
        if (c.mux != kConst || c.relative || c.neg) throw Fail{"def defines a constant register"};
        r.constants.push_back(4u << 29 | 1u << 25 | c.index);
        for (int k = 1; k <= 4; k++) {
          char* end = nullptr;
          const float v = std::strtof(args[static_cast<size_t>(k)].c_str(), &end);
          if (!end || *end || args[static_cast<size_t>(k)].empty()) throw Fail{"bad value in def"};
          u32 bits;
          std::memcpy(&bits, &v, 4);
          r.constants.push_back(bits);
        }
        continue;
      }
      if (op == "nop" && args.empty()) {
        if (pair) throw Fail{"nop is not paired"};
        continue;
      }
      stmts.push_back({at, pair, Statement(op, args)});
      if (pair && (stmts.size() < 2 || stmts[stmts.size() - 2].pair || stmts.back().ops.size() != 1 ||
                   stmts[stmts.size() - 2].ops.size() != 1))
        throw Fail{"\"+\" pairs one operation with the single operation before it"};
    }
    for (size_t i = 0; i < stmts.size(); i++) {
      at = stmts[i].line;
      if (i + 1 < stmts.size() && stmts[i + 1].pair) {
        Op x = stmts[i].ops[0], y = stmts[i + 1].ops[0];
        at = stmts[i + 1].line;
        // Which goes to which unit: a mov goes where the other operation leaves room.
        if (x.ilu && y.ilu) throw Fail{"two scalar operations cannot be paired"};
        if (!x.ilu && !y.ilu) {
          if (y.mac == kMov)
            MovToScalar(y);
          else if (x.mac == kMov)
            MovToScalar(x);
          else
            throw Fail{"two vector operations cannot be paired"};
        }
        const Op& mac = x.ilu ? y : x;
        const Op& ilu = x.ilu ? x : y;
        const Words w = Encode(&mac, &ilu);
        r.words.insert(r.words.end(), w.w, w.w + 4);
        i++;
        continue;
      }
      for (const Op& op : stmts[i].ops) {
        const Words w = op.ilu ? Encode(nullptr, &op) : Encode(&op, nullptr);
        r.words.insert(r.words.end(), w.w, w.w + 4);
      }
    }
  } catch (const Fail& f) {
    return error(at, f.what);
  }
  if (r.words.size() / 4 > kMaxShaderInstructions)
    return error(lines.back().number, "more than " + std::to_string(kMaxShaderInstructions) + " instructions");
  if (!r.words.empty()) r.words[r.words.size() - 1] |= 1;
  r.ok = true;
  return r;
}

}  // namespace cgfx
