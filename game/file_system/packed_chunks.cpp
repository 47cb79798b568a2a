// Packed chunks: a short big-endian header with the decoded size and an LZ77-style body of commands
// (literal bytes, then a copy from earlier output). The decoder stays inside the chunk, the stated
// size and the destination; a chunk that would leave them stops.
#include "game/file_system/file_system.h"

using namespace gx;

namespace {
struct Header {
  u32 bytes;  // header length
  u32 size;   // decoded size
};
bool header(va src, u32 len, Header* h) {
  if (len < 2) return false;
  u32 magic = (ld<u8>(src) << 8) | ld<u8>(src + 1);
  u32 at = magic == 0x11FB ? 5 : 2;
  bool wide = magic == 0x15FB || magic == 0x16FB;
  if (len < at + (wide ? 4 : 3)) return false;
  u32 size = (ld<u8>(src + at) << 16) | (ld<u8>(src + at + 1) << 8) | ld<u8>(src + at + 2);
  at += 3;
  if (wide) size = (size << 8) | ld<u8>(src + at++);
  h->bytes = at;
  h->size = size;
  return true;
}
}  // namespace

u32 game::file_system::chunk_size(va src, u32 src_len) {
  Header h;
  return header(src, src_len, &h) ? h.size : 0;
}

i32 game::file_system::decode_chunk(va src, u32 src_len, va dst, u32 dst_len, va floor, u32* written) {
  Header h;
  *written = 0;
  if (!header(src, src_len, &h)) return -1;
  u32 cap = dst_len < h.size ? dst_len : h.size;
  const u8* in = hp(src);
  u8* base = hp(dst);
  u32 ip = h.bytes, op = 0, reach = dst - floor;
  auto literals = [&](u32 n) {
    if (src_len - ip < n || cap - op < n) return false;
    std::memmove(base + op, in + ip, n);
    ip += n;
    op += n;
    return true;
  };
  auto repeat = [&](u32 distance, u32 count) {
    if (distance > op + reach || cap - op < count) return false;
    u8* d = base + op;
    const u8* s = d - distance;
    for (u32 i = 0; i < count; i++) d[i] = s[i];  // byte by byte: a short distance repeats
    op += count;
    return true;
  };
  auto params = [&](u32 n) { return src_len - ip >= n; };
  bool ok = true;
  for (;;) {
    if (!params(1)) {
      ok = false;
      break;
    }
    u32 c = in[ip++];
    if (c < 0x80) {
      if (!(ok = params(1))) break;
      u32 b1 = in[ip++];
      if (!(ok = literals(c & 3) && repeat(((c & 0x60) << 3) + b1 + 1, ((c >> 2) & 7) + 3))) break;
    } else if (c < 0xC0) {
      if (!(ok = params(2))) break;
      u32 b1 = in[ip], b2 = in[ip + 1];
      ip += 2;
      if (!(ok = literals(b1 >> 6) && repeat(((b1 & 0x3F) << 8) + b2 + 1, (c & 0x3F) + 4))) break;
    } else if (c < 0xE0) {
      if (!(ok = params(3))) break;
      u32 b1 = in[ip], b2 = in[ip + 1], b3 = in[ip + 2];
      ip += 3;
      if (!(ok = literals(c & 3) && repeat(((c & 0x10) << 12) + (b1 << 8) + b2 + 1, ((c & 0x0C) << 6) + b3 + 5))) break;
    } else if (c < 0xFC) {
      if (!(ok = literals(((c & 0x1F) + 1) * 4))) break;
    } else {
      ok = literals(c & 3);
      break;
    }
  }
  *written = op;
  return ok ? static_cast<i32>(h.size) : -1;
}

// Decode: source in ECX, destination in EAX; EAX = the decoded size. Bounded by the stated size
// (and the input a well-formed chunk of that size can take); copies never reach before the
// destination. A chunk that would leave those bounds stops there: EAX = the bytes written.
GX_FN(0013BF00, 0) {
  va src = f.r.ecx, dst = f.r.eax;
  if (!src) {
    f.ret(0);
    return;
  }
  u32 stated = game::file_system::chunk_size(src, 8);
  u32 src_len = 8 + stated + stated / 4 + 8;
  u32 written = 0;
  i32 r = game::file_system::decode_chunk(src, src_len, dst, stated, dst, &written);
  f.ret(r < 0 ? written : static_cast<u32>(r));
}

// Size peek: chunk in EAX; the 32-bit size of a 0x15FB chunk, else 0.
GX_FN(0013BED0, 0) {
  va p = f.r.eax;
  u32 magic = (ld<u8>(p) << 8) | ld<u8>(p + 1);
  f.ret(magic == 0x15FB ? (static_cast<u32>(ld<u8>(p + 2)) << 24) | (ld<u8>(p + 3) << 16) | (ld<u8>(p + 4) << 8) | ld<u8>(p + 5) : 0);
}
