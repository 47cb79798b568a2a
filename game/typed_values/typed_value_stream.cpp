// Typed-value payloads on byte streams: the encoding of every tag, 16-bit words and length-prefixed
// texts. The streams are any object with Write at virtual slot 1 and Read at slot 2.
#include <algorithm>

#include "game/typed_values/typed_value.h"

using namespace gx;
using namespace game::tv;

GX_DECL(001A6990);  // character buffer: the image's default text into it
GX_DECL(00039A30);  // character buffer: its characters' address
GX_DECL(0015F940);  // second word of a record (+8)
GX_DECL(00022F60);
GX_DECL(0005EFC0);
GX_DECL(000647B0);
GX_DECL(000647C0);
GX_DECL(001A8C30);
GX_DECL(00064B70);
GX_DECL(0013B710);
GX_DECL(00064740);
GX_DECL(00064750);
GX_DECL(00064770);
GX_DECL(000649D0);
GX_DECL(00064A90);
GX_DECL(00064DF0);
GX_DECL(00064690);
GX_DECL(00064F10);
GX_DECL(00064EB0);
GX_DECL(00064D20);
GX_DECL(00064CF0);
GX_DECL(00064D50);
GX_DECL(00064D80);
GX_DECL(00064DB0);
GX_DECL(000645C0);
GX_DECL(00064660);
GX_DECL(000645F0);
GX_DECL(00064620);
GX_DECL(00064540);
GX_DECL(00064580);

namespace {
constexpr u32 kWrite = 4, kRead = 8;  // ByteStream slots 1 and 2
constexpr u32 kTextBuffer = 256;
constexpr u32 kSkipLimit = 1u << 20;
// TypedValueIo: {value, stream}.
constexpr u32 kIoValue = 0, kIoStream = 4;

void write(Fn& f, va s, va buf, u32 n) { f.vcall(s, kWrite, buf, n); }
void read(Fn& f, va s, va buf, u32 n) { f.vcall(s, kRead, buf, n); }

va value_of(Fn& f) { return ld<u32>(f.self() + kIoValue); }
va stream_of(Fn& f) { return ld<u32>(f.self() + kIoStream); }

// Writes one 32-bit word.
void write_word(Fn& f, va s, u32 w) {
  va tmp = f.local(4);
  st<u32>(tmp, w);
  write(f, s, tmp, 4);
}
u32 read_word(Fn& f, va s) {
  va tmp = f.local(4);
  st<u32>(tmp, 0);
  read(f, s, tmp, 4);
  return ld<u32>(tmp);
}

// Runs a per-tag routine on the {value, stream} record built here.
template <fn_t Run>
void with_io(Fn& f) {
  va io = f.local(8);
  st<u32>(io + kIoValue, f.arg(0));
  st<u32>(io + kIoStream, f.arg(1));
  f.thiscall<Run>(io);
}

// A text of the stream into a 256-byte buffer, then handed to the tag's text setter.
template <fn_t Set>
void read_text_value(Fn& f) {
  va buf = f.local(kTextBuffer);
  f.thiscall<sub_001A6990>(buf);
  f.thiscall<sub_00064EB0>(stream_of(f), buf);
  f.thiscall<Set>(value_of(f), f.thiscall<sub_00039A30>(buf));
}
}  // namespace

// ---- entries ------------------------------------------------------------------------------------------

// Write payload (value, stream).
GX_FN(00064E90, 0) { with_io<sub_00064DF0>(f); }
// Read payload (value, stream); the value already carries its tag.
GX_FN(00064720, 0) { with_io<sub_00064690>(f); }

// Write a 16-bit word (value, stream).
GX_FN(00064CD0, 0) {
  va tmp = f.local(4);
  st<u32>(tmp, f.arg(0));
  write(f, f.arg(1), tmp, 2);
}

// Read a 16-bit word (stream): the low half of EAX.
GX_FN(00064CB0, 0) {
  va tmp = f.local(4);
  st<u32>(tmp, 0);
  read(f, f.arg(0), tmp, 2);
  f.ret((f.r.eax & 0xFFFF0000u) | ld<u16>(tmp));
}

// Write text (thiscall on the stream; text): its length with the NUL, then the bytes.
GX_FN(00064F10, 4) {
  va s = f.self(), text = f.arg(0);
  u32 n = strlen_g(text) + 1;
  write_word(f, s, n);
  write(f, s, text, n);
}

// Read text (thiscall on the stream; out of at least 256 bytes). A text longer than the 256-byte
// buffer keeps its first 255 characters and the rest of its bytes is read past (up to 1 MB: a longer
// length can only come from a damaged stream, which is not worth reading through); a text without
// a NUL is cut at the buffer's end.
GX_FN(00064EB0, 4) {
  va s = f.self(), out = f.arg(0);
  u32 n = read_word(f, s);
  va buf = f.local(kTextBuffer);
  st<u8>(buf, 0);
  u32 first = n < kTextBuffer ? n : kTextBuffer;
  if (first) read(f, s, buf, first);
  u32 len = 0;
  while (len < first && len < kTextBuffer - 1 && ld<u8>(buf + len)) len++;
  copy(out, buf, len);
  st<u8>(out + len, 0);
  for (u32 rest = std::min(n - first, kSkipLimit); rest;) {
    u32 k = rest < kTextBuffer ? rest : kTextBuffer;
    read(f, s, buf, k);
    rest -= k;
  }
}

// ---- per-tag writers (thiscall on {value, stream}) ----------------------------------------------------

GX_FN(00064D20, 0) {
  u8 b = static_cast<u8>(f.thiscall<sub_00022F60>(value_of(f)));
  write_word(f, stream_of(f), b ? 1u : 0u);
}

GX_FN(00064CF0, 0) {
  va vec = f.local(12);
  f.thiscall<sub_000647C0>(value_of(f), vec);
  write(f, stream_of(f), vec, 12);
}

GX_FN(00064D50, 0) { write_word(f, stream_of(f), f.thiscall<sub_001A8C30>(value_of(f))); }

GX_FN(00064D80, 0) {
  f.thiscall<sub_0005EFC0>(value_of(f));
  write_word(f, stream_of(f), fbits(static_cast<float>(x87::pop())));
}

GX_FN(00064DB0, 0) {
  va v = value_of(f);
  u32 a = f.thiscall<sub_001A8C30>(v);
  u32 b = f.thiscall<sub_0015F940>(v);
  write_word(f, stream_of(f), a);
  write_word(f, stream_of(f), b);
}

// Write by tag (thiscall on {value, stream}): nothing above tag 8.
GX_FN(00064DF0, 0) {
  va io = f.self(), v = value_of(f);
  switch (f.thiscall<sub_000647B0>(v)) {
    case kBool: f.thiscall<sub_00064D20>(io); break;
    case kVector:
    case kVector2: f.thiscall<sub_00064CF0>(io); break;
    case kInt:
    case kInt2: f.thiscall<sub_00064D50>(io); break;
    case kFloat: f.thiscall<sub_00064D80>(io); break;
    case kTriple: f.thiscall<sub_00064DB0>(io); break;
    case kOwnedText:
    case kOwnedText2: f.thiscall<sub_00064F10>(stream_of(f), f.thiscall<sub_00064B70>(v)); break;
    default: break;
  }
}

// ---- per-tag readers -----------------------------------------------------------------------------------

GX_FN(000645C0, 0) { f.thiscall<sub_00064740>(value_of(f), read_word(f, stream_of(f)) ? 1u : 0u); }

GX_FN(00064660, 0) {
  va vec = f.local(12);
  fill(vec, 0, 12);
  read(f, stream_of(f), vec, 12);
  f.thiscall<sub_00064750>(value_of(f), vec);
}

GX_FN(000645F0, 0) { f.thiscall<sub_0013B710>(value_of(f), read_word(f, stream_of(f))); }

GX_FN(00064620, 0) {
  u32 a = read_word(f, stream_of(f));
  u32 b = read_word(f, stream_of(f));
  f.thiscall<sub_00064770>(value_of(f), a, b, 0u);
}

GX_FN(00064540, 0) { read_text_value<sub_000649D0>(f); }
GX_FN(00064580, 0) { read_text_value<sub_00064A90>(f); }

// Read by tag (thiscall on {value, stream}): nothing above tag 8.
GX_FN(00064690, 0) {
  va io = f.self();
  switch (f.thiscall<sub_000647B0>(value_of(f))) {
    case kBool: f.thiscall<sub_000645C0>(io); break;
    case kVector:
    case kVector2: f.thiscall<sub_00064660>(io); break;
    case kInt:
    case kFloat:
    case kInt2: f.thiscall<sub_000645F0>(io); break;
    case kTriple: f.thiscall<sub_00064620>(io); break;
    case kOwnedText: f.thiscall<sub_00064540>(io); break;
    case kOwnedText2: f.thiscall<sub_00064580>(io); break;
    default: break;
  }
}
