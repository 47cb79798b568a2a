// Plain-text data files: loading a file whole and normalising it for the tokenizer, reading one
// column of a token table into an array of heap strings, and appending the first column of a file to
// a list of GameString.
#include "game/core/array_inline.h"
#include "game/core/text_tokenizer.h"

using namespace gx;
namespace arr = game::arr;
namespace tok = game::tok;

GX_DECL(0013AA80);  // file system: load a whole file (name, HeapRef*, block word, size word)
GX_DECL(0013E041);  // _stricmp
GX_DECL(0013E8E8);  // atoi
GX_DECL(001AD2D0);  // the empty function (the tokenizer's destructor)
GX_DECL(000192C0);  // resize a 4-byte GameArray (count, step)
GX_DECL(00018F00);  // resize a GameString GameArray (count, step)
GX_DECL(00016E30);  // GameString set (text, HeapRef*, args)
GX_DECL(00018BD0);  // release an array of owned pointers (ESI = array)
GX_DECL(00018A80);
GX_DECL(00018C70);

namespace {
constexpr va kHeaderKeyword = 0x2C8380;
constexpr u32 kCopyBuffer = 256;

// Copies the tokenizer's current token into the 256-byte buffer; a longer token is cut to 255
// characters so the copy stays inside the buffer.
void copy_token(va tk, va buf) {
  u32 n = 0;
  for (; n < kCopyBuffer - 1; n++) {
    u8 c = ld<u8>(tk + tok::kToken + n);
    if (!c) break;
    st<u8>(buf + n, c);
  }
  st<u8>(buf + n, 0);
}
}  // namespace

// Loads a text file whole (name, block word, size word): cdecl; AL = 1 when loaded. Line ends become
// 0 bytes (a CR LF pair one byte, the removed LF giving a 0 at the end), vertical tabs blanks, and
// the run of control bytes before the final 0 is cleared.
GX_FN(00018A80, 0) {
  va name = f.arg(0), data_out = f.arg(1), size_out = f.arg(2);
  f.frame();
  va ref = arr::heap_ref(f, 19);
  i32 r = static_cast<i32>(f.call<sub_0013AA80>(name, ref, data_out, size_out));
  if (r < 0) {
    f.retb(0);
    return;
  }
  va data = ld<u32>(data_out);
  u32 size = size_out ? ld<u32>(size_out) : 0;
  va end = data + size;
  for (va p = data; p < end; p++) {
    u8 c = ld<u8>(p);
    if (c == 0x0D) {
      st<u8>(p, 0);
      if (p + 1 < end && ld<u8>(p + 1) == 0x0A) {
        if (p + 2 < end) copy(p + 1, p + 2, end - (p + 2));
        st<u8>(end - 1, 0);
        end--;
      }
    } else if (c == 0x0A) {
      st<u8>(p, 0);
    }
  }
  for (u32 i = 0; i < size; i++) {
    if (ld<u8>(data + i) == 0x0B) st<u8>(data + i, 0x20);
  }
  if (size) {
    va last = data + size - 1;
    while (data + 1 < last) {
      i8 c = ld<i8>(last - 1);
      st<u8>(last, 0);
      if (c >= 0x20) break;
      last--;
    }
  }
  f.retb(1);
}

// Reads one column of a token table (name, column, a word not read) into the GameArray in EBX: every
// group of N tokens is a row (N = 1, or the count given by a header line), and the token at the
// column of each row is stored as a new heap string.
GX_FN(00018C70, 0) {
  va list = f.r.ebx;
  va name = f.arg(0);
  i32 column = f.argi(1);
  va ebp = f.frame(tok::kSizeof + kCopyBuffer + 16);
  va tk = ebp - tok::kSizeof;
  va buf = tk - kCopyBuffer;
  va data_w = buf - 4, size_w = buf - 8, ref = buf - 16;
  st<u32>(list + arr::kStep, 10);
  arr::clear(f, list, 4);
  st<u32>(data_w, 0);
  st<u32>(size_w, 0);
  if (!(f.call<sub_00018A80>(name, data_w, size_w) & 0xFF)) return;
  va data = ld<u32>(data_w);
  f.thiscall<sub_0001A130>(tk);
  f.thiscall<sub_0001A160>(tk, data, ld<u32>(size_w), 0u);

  i32 n = 1;
  f.thiscall<sub_0001A3D0>(tk);
  copy_token(tk, buf);
  if (f.call<sub_0013E041>(buf, kHeaderKeyword) == 0) {
    f.thiscall<sub_0001A3D0>(tk);
    f.thiscall<sub_0001A3D0>(tk);
    copy_token(tk, buf);
    n = static_cast<i32>(f.call<sub_0013E8E8>(buf));
  } else {
    f.thiscall<sub_0001A220>(tk);
  }

  if (n >= 1) {
    while (ld<u32>(tk + tok::kPos) < ld<u32>(tk + tok::kEnd)) {
      for (i32 i = 0; i < n; i++) {
        f.thiscall<sub_0001A3D0>(tk);
        copy_token(tk, buf);
        if (ld<u32>(tk + tok::kPos) < ld<u32>(tk + tok::kEnd) && i == column - 1) {
          u32 len = strlen_g(buf, kCopyBuffer);
          f.call<sub_000644C0>(ref, 19u);
          va copy_at = f.call<sub_0001A4F0>(len + 1, ref);
          if (!copy_at) continue;  // no memory for this token: it is left out
          gx::copy(copy_at, buf, len + 1);
          f.thiscall<sub_000192C0>(list, ld<u32>(list + arr::kCount) + 1, 0xFFFFFFFFu);
          st<u32>(ld<u32>(list + arr::kData) + 4 * (ld<u32>(list + arr::kCount) - 1), copy_at);
        }
      }
    }
  }
  f.call<sub_0001A510>(data);
  f.thiscall<sub_001AD2D0>(tk);
}

// Appends the first column of a file to a GameArray of GameString (name, list): cdecl; AL = 1.
GX_FN(000190C0, 0) {
  va name = f.arg(0), list = f.arg(1);
  va ebp = f.frame(24 + 8);
  va local = ebp - 24, ref = ebp - 32;
  arr::construct(f, local, 19);
  u32 saved_ebx = f.r.ebx;
  f.r.ebx = local;
  f.call<sub_00018C70>(name, 1u, 1u);
  f.r.ebx = saved_ebx;
  u32 n = ld<u32>(local + arr::kCount);
  u32 old = ld<u32>(list + arr::kCount);
  f.thiscall<sub_00018F00>(list, old + n, 0xFFFFFFFFu);
  for (u32 i = 0; i < n; i++) {
    f.call<sub_000644C0>(ref, 2u);
    va elem = ld<u32>(list + arr::kData) + 4 * (old + i);
    f.thiscall<sub_00016E30>(elem, ld<u32>(ld<u32>(local + arr::kData) + 4 * i), ref, 0u);
  }
  u32 saved_esi = f.r.esi;
  f.r.esi = local;
  f.call<sub_00018BD0>();
  f.r.esi = saved_esi;
  arr::destroy(f, local, 4);
  f.retb(1);
}
