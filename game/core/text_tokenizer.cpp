// TextTokenizer: splits a text already in memory (line ends turned into 0 bytes) into identifiers,
// numbers, quoted strings, parentheses and runs of other punctuation, skipping blanks and "#"
// comment lines, counting lines, and able to step back one token. It only ever reads the bytes
// between its start and end and writes its own 2096-byte record.
#include "game/core/text_tokenizer.h"
#include "game/core/resume.h"

using namespace gx;
using namespace game::tok;

// ---- character tests (stdcall, one character word) ------------------------------------------------

// Letter: "A".."Z", "a".."z".
GX_FN(0001A0C0, 4) {
  u8 c = static_cast<u8>(f.arg(0));
  f.ret(((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ? 1 : 0);
}

// Digit: character minus 0x30, as an unsigned byte, below 10.
GX_FN(0001A0F0, 4) { f.ret(static_cast<u8>(f.arg(0) - 0x30) < 10 ? 1 : 0); }

// Parenthesis: character minus 0x28, as an unsigned byte, below 2.
GX_FN(0001A110, 4) { f.ret(static_cast<u8>(f.arg(0) - 0x28) < 2 ? 1 : 0); }

// Blank: 0 (a line end), 0x09, 0x0D, 0x20.
GX_FN(0001A250, 4) {
  u8 c = static_cast<u8>(f.arg(0));
  f.ret((c == 0 || c == 0x09 || c == 0x0D || c == 0x20) ? 1 : 0);
}

// CharClass of a token's first character.
GX_FN(0001A1C0, 4) {
  u32 c = f.arg(0);
  u8 b = static_cast<u8>(c);
  if (f.stdcall<sub_0001A0C0>(c) || b == '_') f.ret(kIdentifier);
  else if (f.stdcall<sub_0001A0F0>(c)) f.ret(kNumber);
  else if (f.stdcall<sub_0001A110>(c)) f.ret(kParen);
  else if (b == '"') f.ret(kString);
  else f.ret(kOther);
}

// ---- the tokenizer ----------------------------------------------------------------------------------

// Constructor: thiscall; EAX = this.
GX_FN(0001A130, 0) {
  va t = f.self();
  st<u32>(t + kStart, 0);
  st<u32>(t + kEnd, 0);
  st<u32>(t + kPos, 0);
  st<u32>(t + kTokenStart, 0);
  st<u32>(t + kUnused1568, 0);
  st<u32>(t + kUnused1572, 0);
  st<u8>(t + kToken, 0);
  st<u8>(t + kName, 0);
  st<u8>(t + kBuffer1584, 0);
  f.ret(t);
}

// Set-up (text, size, name or 0): thiscall, pops 12.
GX_FN(0001A160, 12) {
  va t = f.self();
  va text = f.arg(0);
  u32 size = f.arg(1);
  va name = f.arg(2);
  st<u32>(t + kStart, text);
  st<u32>(t + kPos, text);
  st<u32>(t + kTokenStart, text);
  st<u32>(t + kEnd, text + size);
  st<u32>(t + kSize, size);
  st<u32>(t + kPrevClass, 0);
  st<u32>(t + kClass, 0);
  st<u8>(t + kToken, 0);
  st<u32>(t + kLine, 1);
  u32 n = 0;
  if (name) {
    for (; n < kNameMax - 1; n++) {
      u8 c = ld<u8>(name + n);
      if (!c) break;
      st<u8>(t + kName + n, c);
    }
  }
  st<u8>(t + kName + n, 0);
  f.ret(t);
}

// Skips blanks from the position; a 0 byte raises the line number.
GX_FN(0001A280, 0) {
  va t = f.self();
  va pos = ld<u32>(t + kPos), end = ld<u32>(t + kEnd);
  while (pos < end) {
    u8 c = ld<u8>(pos);
    if (c == 0) st<u32>(t + kLine, ld<u32>(t + kLine) + 1);
    else if (c != 0x09 && c != 0x0D && c != 0x20) break;
    pos++;
  }
  st<u32>(t + kPos, pos);
}

// Token end test (class, current, next): thiscall, this not used, pops 12; AL = 1 when the token
// ends after the current character.
GX_FN(0001A2C0, 12) {
  u32 cls = f.arg(0);
  u8 cur = static_cast<u8>(f.arg(1));
  u32 next = f.arg(2);
  u8 nb = static_cast<u8>(next);
  if (cur == ';' || cur == 0x27) {
    f.retb(1);
    return;
  }
  auto letter = [&] { return f.stdcall<sub_0001A0C0>(next) != 0; };
  auto digit = [&] { return f.stdcall<sub_0001A0F0>(next) != 0; };
  switch (cls) {
    case kIdentifier:
      f.retb((letter() || digit() || nb == '.' || nb == ':' || nb == '_') ? 0 : 1);
      return;
    case kOther:
      f.retb((f.stdcall<sub_0001A250>(next) || letter() || f.stdcall<sub_0001A110>(next) || digit() || nb == '.' ||
              nb == '_')
                 ? 1
                 : 0);
      return;
    case kNumber:
      f.retb((digit() || nb == '.') ? 0 : 1);
      return;
    case kParen:
      f.retb(1);
      return;
    case kString:
      f.retb(cur == '"' ? 1 : 0);
      return;
    default:
      f.retb(1);
      return;
  }
}

// Steps back over the last token: the class and position of before it, and the line ends it passed.
GX_FN(0001A220, 0) {
  va t = f.self();
  st<u32>(t + kClass, ld<u32>(t + kPrevClass));
  va old = ld<u32>(t + kPos);
  va start = ld<u32>(t + kTokenStart);
  st<u32>(t + kPos, start);
  for (va p = old; p > start; p--) {
    if (ld<u8>(p - 1) == 0) st<u32>(t + kLine, ld<u32>(t + kLine) - 1);
  }
}

// Reads the next token into +32: thiscall, pops 0; AL = 1 when text remains after it.
namespace {
// Step 4 of reading a token, from the position the first part left: the token itself. AL result:
// text remains after it.
u8 read_token(Fn& f, va t) {
  va end = ld<u32>(t + kEnd);
  va pos = ld<u32>(t + kPos);
  if (pos < end) {
    u32 cls = f.stdcall<sub_0001A1C0>(static_cast<u32>(ld<u8>(pos)));
    st<u32>(t + kClass, cls);
    u32 len = 0;
    bool read = true;
    if (cls == kString) {
      pos++;
      if (pos >= end) read = false;
    }
    if (read) {
      for (;;) {
        u8 cur = ld<u8>(pos);
        pos++;
        st<u8>(t + kToken + len, cur);
        len++;
        if (pos >= end) break;
        u32 next = ld<u8>(pos);
        st<u32>(t + kPos, pos);
        if (f.thiscall<sub_0001A2C0>(t, cls, static_cast<u32>(cur), next) & 0xFF) break;
        if (len > kTokenMax - 2) break;
      }
    }
    st<u8>(t + kToken + len, 0);
    if (cls == kString && len > 0) st<u8>(t + kToken + len - 1, 0);
    st<u32>(t + kPos, pos);
  }
  return ld<u32>(t + kPos) < end ? 1 : 0;
}

// Frame of the reader: the caller's ESI is kept under the saved EBP; ESI holds the tokenizer.
constexpr u32 kSavedEsiOffset = 4;
}  // namespace

GX_FN(0001A3D0, 0) {
  va t = f.self();
  va ebp = f.frame(4);
  st<u32>(ebp - kSavedEsiOffset, f.r.esi);
  f.r.esi = t;
  st<u32>(t + kPrevClass, ld<u32>(t + kClass));
  st<u32>(t + kTokenStart, ld<u32>(t + kPos));
  f.thiscall<sub_0001A280>(t);
  va end = ld<u32>(t + kEnd);
  u8 more = 0;
  bool comment_to_end = false;
  // Comment lines: up to the next 0 byte, step over it, skip blanks.
  while (ld<u32>(t + kPos) < end && ld<u8>(ld<u32>(t + kPos)) == '#') {
    va p = ld<u32>(t + kPos);
    while (p < end && ld<u8>(p) != 0) p++;
    if (p >= end) {
      st<u32>(t + kPos, p);
      comment_to_end = true;
      break;
    }
    st<u32>(t + kPos, p + 1);
    st<u32>(t + kLine, ld<u32>(t + kLine) + 1);
    f.thiscall<sub_0001A280>(t);
  }
  if (!comment_to_end) more = read_token(f, t);
  f.r.esi = ld<u32>(ebp - kSavedEsiOffset);
  f.retb(more);
}

// Second entry of the reader at the token itself (step 4), with its frame, ESI = the tokenizer and
// the position set up by the first part.
GX_FN(0001A463, 0) {
  va base = game::resumed_frame(f);
  u8 more = read_token(f, f.r.esi);
  f.r.esi = ld<u32>(base - kSavedEsiOffset);
  game::leave_resumed(f, base, 0);
  f.retb(more);
}
