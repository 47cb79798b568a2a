// The decoder of trapped device-register accesses (see mmio_decode.h).
#include "host/mmio_decode.h"

#include <cstring>

namespace kx::mmio {

namespace {

struct Insn {
  const uint8_t* p;
  int len = 0;         // bytes consumed so far
  int size = 4;        // operand size
  bool rex = false, rex_w = false, rex_r = false, opsize16 = false;
  uint8_t op = 0;
  bool two = false;    // 0x0F opcode
  int reg = 0;         // ModRM reg field with REX.R
  int sub = 0;         // ModRM reg field without REX (opcode extension)
};

uint64_t Mask(int size) { return size == 8 ? ~0ull : (1ull << (8 * size)) - 1; }

uint64_t GetReg(fault::Context& ctx, const Insn& in, int size) {
  if (size == 1 && !in.rex && in.reg >= 4 && in.reg <= 7) return (ctx.gpr(in.reg - 4) >> 8) & 0xFF;
  return ctx.gpr(in.reg) & Mask(size);
}

// 1 and 2 bytes merge, 4 bytes zero-extend, 8 replace; `whole` writes the whole register.
void SetReg(fault::Context& ctx, const Insn& in, int size, uint64_t v, bool whole = false) {
  if (size == 1 && !in.rex && in.reg >= 4 && in.reg <= 7 && !whole) {
    uint64_t& r = ctx.gpr(in.reg - 4);
    r = (r & ~0xFF00ull) | ((v & 0xFF) << 8);
    return;
  }
  uint64_t& r = ctx.gpr(in.reg);
  if (whole || size >= 4) r = v & Mask(size >= 4 ? size : 8);
  else r = (r & ~Mask(size)) | (v & Mask(size));
}

// Reads an immediate of `n` bytes sign-extended to 64 bits.
int64_t Imm(Insn& in, int n) {
  int64_t v;
  if (n == 1) v = int8_t(in.p[in.len]);
  else if (n == 2) {
    int16_t t;
    memcpy(&t, in.p + in.len, 2);
    v = t;
  } else {
    int32_t t;
    memcpy(&t, in.p + in.len, 4);
    v = t;
  }
  in.len += n;
  return v;
}

void SetFlags(fault::Context& ctx, int size, uint64_t result, bool carry) {
  uint64_t f = ctx.flags() & ~(kCF | kZF | kSF | kOF);
  result &= Mask(size);
  if (carry) f |= kCF;
  if (!result) f |= kZF;
  if (result >> (8 * size - 1) & 1) f |= kSF;
  ctx.set_flags(f);
}

// One of add, or, adc, sbb, and, sub, xor, cmp at the operand width; sets the flags.
uint64_t Alu(fault::Context& ctx, int op, uint64_t a, uint64_t b, int size) {
  const uint64_t m = Mask(size);
  a &= m, b &= m;
  bool cf_in = ctx.flags() & kCF;
  uint64_t r = 0;
  bool carry = false;
  switch (op) {
    case 0: r = (a + b) & m, carry = r < a; break;
    case 1: r = a | b; break;
    case 2: r = (a + b + cf_in) & m, carry = cf_in ? r <= a : r < a; break;
    case 3: r = (a - b - cf_in) & m, carry = cf_in ? a <= b : a < b; break;
    case 4: r = a & b; break;
    case 5: case 7: r = (a - b) & m, carry = a < b; break;
    case 6: r = a ^ b; break;
  }
  SetFlags(ctx, size, r, carry);
  return r;
}

}  // namespace

bool Perform(fault::Context& ctx, uint32_t offset, Device& dev, Forms forms, uint8_t bytes[6]) {
  Insn in;
  in.p = reinterpret_cast<const uint8_t*>(ctx.ip());
  memcpy(bytes, in.p, 6);
  for (;;) {
    uint8_t b = in.p[in.len];
    if (b == 0x66) in.opsize16 = true;
    else if (b == 0xF2 || b == 0xF3) {
    } else if ((b & 0xF0) == 0x40) {
      in.rex = true, in.rex_w = b & 8, in.rex_r = b & 4;
    } else break;
    in.len++;
    if (in.len > 14) return false;
  }
  in.size = in.rex_w ? 8 : in.opsize16 ? 2 : 4;
  in.op = in.p[in.len++];
  if (in.op == 0x0F) {
    in.two = true;
    in.op = in.p[in.len++];
  }
  uint8_t modrm = in.p[in.len++];
  int mod = modrm >> 6, rm = modrm & 7;
  in.sub = (modrm >> 3) & 7;
  in.reg = in.sub | (in.rex_r ? 8 : 0);
  if (mod == 3) return false;  // a register operand: no memory was touched
  if (rm == 4) {
    uint8_t sib = in.p[in.len++];
    if (mod == 0 && (sib & 7) == 5) in.len += 4;
  }
  if (mod == 0 && rm == 5) in.len += 4;
  else if (mod == 1) in.len += 1;
  else if (mod == 2) in.len += 4;

  const bool full = forms == Forms::Full;
  const uint8_t op = in.op;
  const int sz = in.size;
  bool done = true;
  if (in.two) {
    if (op == 0xB6 || op == 0xB7) {
      int n = op == 0xB6 ? 1 : 2;
      SetReg(ctx, in, 8, dev.Read(offset, n) & Mask(n), true);
    } else {
      done = false;
    }
  } else if (op == 0x88 || op == 0x89) {
    int n = op == 0x88 ? 1 : sz;
    dev.Write(offset, GetReg(ctx, in, n), n);
  } else if (op == 0x8A || op == 0x8B) {
    int n = op == 0x8A ? 1 : sz;
    SetReg(ctx, in, n, dev.Read(offset, n));
  } else if (op == 0xC6 && in.sub == 0) {
    dev.Write(offset, uint64_t(Imm(in, 1)) & 0xFF, 1);
  } else if (op == 0xC7 && in.sub == 0) {
    dev.Write(offset, uint64_t(Imm(in, sz == 2 ? 2 : 4)) & Mask(sz), sz);
  } else if (op == 0x84 || op == 0x85) {
    int n = op == 0x84 ? 1 : sz;
    SetFlags(ctx, n, dev.Read(offset, n) & GetReg(ctx, in, n), false);
  } else if (op == 0x38 || op == 0x39) {
    int n = op == 0x38 ? 1 : sz;
    Alu(ctx, 7, dev.Read(offset, n), GetReg(ctx, in, n), n);
  } else if (op == 0x08 || op == 0x09 || op == 0x20 || op == 0x21) {
    // OR and AND of a register into memory leave the flags alone.
    int n = (op & 1) ? sz : 1;
    uint64_t m = dev.Read(offset, n), r = GetReg(ctx, in, n);
    dev.Write(offset, (op < 0x20 ? m | r : m & r) & Mask(n), n);
  } else if (!full) {
    done = false;
  } else if ((op == 0xF6 || op == 0xF7) && in.sub == 0) {
    int n = op == 0xF6 ? 1 : sz;
    uint64_t imm = uint64_t(Imm(in, n == 1 ? 1 : n == 2 ? 2 : 4));
    SetFlags(ctx, n, dev.Read(offset, n) & imm, false);
  } else if (op == 0x80 || op == 0x81 || op == 0x83) {
    int n = op == 0x80 ? 1 : sz;
    int ilen = op == 0x81 ? (n == 2 ? 2 : 4) : 1;
    uint64_t imm = uint64_t(Imm(in, ilen));
    uint64_t r = Alu(ctx, in.sub, dev.Read(offset, n), imm, n);
    if (in.sub != 7) dev.Write(offset, r, n);
  } else if (op < 0x40 && (op & 7) < 4) {
    int alu = op >> 3;
    int n = (op & 1) ? sz : 1;
    uint64_t m = dev.Read(offset, n), r = GetReg(ctx, in, n);
    if (op & 2) {
      uint64_t v = Alu(ctx, alu, r, m, n);
      if (alu != 7) SetReg(ctx, in, n, v);
    } else {
      uint64_t v = Alu(ctx, alu, m, r, n);
      if (alu != 7) dev.Write(offset, v, n);
    }
  } else {
    done = false;
  }
  if (!done) return false;
  ctx.ip() += uint64_t(in.len);
  return true;
}

}  // namespace kx::mmio
