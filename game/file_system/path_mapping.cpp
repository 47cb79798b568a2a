// Game names to disc paths: the alias prefix replaced, the text lower-cased with backslashes and
// runs of separators collapsed, '<a?b>' alternatives resolved by asking which file exists, and the
// short form of long file names (27 characters, a CRC-32 text and the extension).
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(0013F09D);  // tolower
GX_DECL(0013DEA6);  // sprintf
GX_DECL(00149FE0);  // load jobs: existence test at the urgent level
GX_DECL(0013B8A0);  // PathAliasTable: find
GX_DECL(0013AB90);
GX_DECL(0013AC60);
GX_DECL(0013ACE0);
GX_DECL(0013AE60);
GX_DECL(0013AF10);
GX_DECL(0013B000);
GX_DECL(0013B090);
GX_DECL(0013B350);
GX_DECL(0013B3D0);
GX_DECL(0013AAC0);

namespace {
constexpr va kStartText = 0x3039BC, kStaticOut = 0x38228C, kCrcFormat = 0x2DB838;
// NameScanner (14 bytes).
constexpr u32 kCur = 0, kText = 4, kList = 8, kAtStart = 12, kJoin = 13, kScannerSize = 16;
// Output cursor.
constexpr u32 kPtr = 0, kRoom = 4;

u8 lower(Fn& f, u8 c) { return static_cast<u8>(f.call<sub_0013F09D>(static_cast<u32>(c))); }
u8 produce(Fn& f, va text) {
  if (!text) return 0;
  u8 c = ld<u8>(text);
  if (!c) return 0;
  return c == '/' ? '\\' : lower(f, c);
}
// The next non-empty text of the list (the cursor moves past it), or 0 at the list's end.
va next_text(va sc) {
  for (;;) {
    va list = ld<u32>(sc + kList);
    va t = ld<u32>(list);
    if (!t) return 0;
    st<u32>(sc + kList, list + 4);
    if (ld<u8>(t)) return t;
  }
}
bool more_texts(va sc) {
  for (va list = ld<u32>(sc + kList); ld<u32>(list); list += 4)
    if (ld<u8>(ld<u32>(list))) return true;
  return false;
}

void next(Fn& f, va sc) { f.thiscall<sub_0013AB90>(sc); }
void put(va cur, u8 c) {
  i32 room = ld<i32>(cur + kRoom) - 1;
  st<i32>(cur + kRoom, room);
  va p = ld<u32>(cur + kPtr);
  st<u8>(p, c);
  if (room >= 1) st<u32>(cur + kPtr, p + 1);
}
// Skips from inside a group to the character after its matching '>'.
void skip_group(Fn& f, va sc) {
  for (i32 depth = 0; u8 c = ld<u8>(sc + kCur); next(f, sc)) {
    if (c == '<') depth++;
    else if (c == '>' && depth-- == 0) {
      next(f, sc);
      return;
    }
  }
}
// Writes the rest of the template from the scanner: a '?' ends the current alternative (its group's
// others are skipped), a '>' closes a group. A '<' is searched (or, for the default, its first
// alternative taken). Ends the output; the search result, or the room left for the default.
u32 write_rest(Fn& f, va sc, va out_start, va cur, bool search) {
  for (;;) {
    u8 c = ld<u8>(sc + kCur);
    if (!c) break;
    if (c == '<') {
      next(f, sc);
      if (search) return f.call<sub_0013ACE0>(sc, out_start, cur);
      continue;
    }
    if (c == '?') {
      skip_group(f, sc);
      continue;
    }
    if (c != '>') put(cur, c);
    next(f, sc);
  }
  put(cur, 0);
  if (!search) return ld<u32>(cur + kRoom);
  return (f.call<sub_00149FE0>(out_start) & 0xFF) ? ld<u32>(cur + kRoom) : 0;
}
}  // namespace

// NameScanner: start (text list, join).
GX_FN(0013AC60, 8) {
  va sc = f.self();
  st<u8>(sc + kCur, 0);
  va text = ld<u32>(kStartText);
  st<u32>(sc + kList, f.arg(0));
  st<u8>(sc + kAtStart, 1);
  st<u8>(sc + kJoin, f.arg(1) & 0xFF);
  if (text && !ld<u8>(text)) text = next_text(sc);
  st<u32>(sc + kText, text);
  u8 c = produce(f, text);
  st<u8>(sc + kCur, c);
  st<u8>(sc + kAtStart, c == '\\' ? 1 : 0);
}

// NameScanner: advance to the next character.
GX_FN(0013AB90, 0) {
  va sc = f.self();
  u8 prev = ld<u8>(sc + kCur), c;
  for (;;) {
    va text = ld<u32>(sc + kText);
    bool joined = false;
    if (text) {
      if (ld<u8>(text)) {
        text++;
        if (!ld<u8>(text)) {
          if (!ld<u8>(sc + kJoin) || prev == ':' || prev == '\\' || prev == '|' || !more_texts(sc)) text = next_text(sc);
          else joined = true;
        }
      } else {
        text = next_text(sc);  // past a joined end
      }
      st<u32>(sc + kText, text);
    }
    c = joined ? '\\' : produce(f, text);
    if (c == '\\' && (prev == '|' || (prev == '\\' && !ld<u8>(sc + kAtStart)))) continue;
    break;
  }
  st<u8>(sc + kCur, c);
  st<u8>(sc + kAtStart, (ld<u8>(sc + kAtStart) && c == '\\') ? 1 : 0);
}

// Group search (scanner, output start, cursor): nonzero when an existing path was found.
GX_FN(0013ACE0, 0) {
  va sc = f.arg(0), out_start = f.arg(1), cur = f.arg(2);
  va alt = f.local(kScannerSize), s = f.local(kScannerSize), c = f.local(8);
  copy(alt, sc, kScannerSize);
  for (;;) {
    copy(s, alt, kScannerSize);
    copy(c, cur, 8);
    if (u32 r = write_rest(f, s, out_start, c, true)) {
      copy(cur, c, 8);
      f.ret(r);
      return;
    }
    // On to the next alternative of this group.
    i32 depth = 0;
    for (;;) {
      u8 ch = ld<u8>(alt + kCur);
      if (!ch) {
        f.ret(0);
        return;
      }
      if (ch == '<') depth++;
      if (ch == '>' && depth-- == 0) {
        f.ret(0);
        return;
      }
      next(f, alt);
      if (ch == '?' && depth == 0) break;
    }
  }
}

// Default choice (scanner, cursor): every group's first alternative; the room left.
GX_FN(0013AE60, 0) { f.ret(write_rest(f, f.arg(0), 0, f.arg(1), false)); }

// Expander (text list, out, size, expand, join): always terminated, cut when it does not fit.
GX_FN(0013AF10, 0) {
  va out = f.arg(1);
  i32 size = f.argi(2);
  bool expand = f.arg(3) & 0xFF;
  if (size <= 0) out = kStaticOut;
  va sc = f.local(kScannerSize), cur = f.local(8);
  f.thiscall<sub_0013AC60>(sc, f.arg(0), f.arg(4) & 0xFF);
  st<u32>(cur + kPtr, out);
  st<i32>(cur + kRoom, size);
  for (;;) {
    u8 c = ld<u8>(sc + kCur);
    if (!c) break;
    if (expand && c == '<') {
      next(f, sc);
      va save = f.local(kScannerSize);
      copy(save, sc, kScannerSize);
      if (!f.call<sub_0013ACE0>(sc, out, cur)) f.call<sub_0013AE60>(save, cur);
      return;
    }
    put(cur, c);
    next(f, sc);
  }
  put(cur, 0);
}

// Alias replacement, then the expander (name, out, size, expand, join): AL = 1 when an alias applied.
GX_FN(0013B000, 0) {
  va name = f.arg(0);
  va table = ld<u32>(kAliasTable);
  va alias = table ? f.thiscall<sub_0013B8A0>(table, name) : 0;
  va list = f.local(12);
  if (alias) {
    st<u32>(list, alias + 54);
    st<u32>(list + 4, name + strlen_g(alias + 4, 50));
    st<u32>(list + 8, 0);
  } else {
    st<u32>(list, name);
    st<u32>(list + 4, 0);
  }
  f.call<sub_0013AF10>(list, f.arg(1), f.arg(2), f.arg(3) & 0xFF, f.arg(4) & 0xFF);
  f.retb(alias ? 1 : 0);
}

// The standard mapping (name, out, size).
GX_FN(0013B090, 0) { f.ret(f.call<sub_0013B000>(f.arg(0), f.arg(1), f.arg(2), 1u, 1u)); }

// CRC-32 table entry of the byte in EAX (reflected, polynomial 0xEDB88320).
GX_FN(0013B350, 0) {
  u32 c = f.r.eax & 0xFF;
  for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  f.ret(c);
}

// CRC-32 update (data, length, crc), without the standard's inversions.
GX_FN(0013B3D0, 0) {
  va p = f.arg(0);
  u32 n = f.arg(1), crc = f.arg(2);
  u32 eax = f.r.eax;
  for (u32 i = 0; i < n; i++) {
    f.r.eax = (crc ^ ld<u8>(p + i)) & 0xFF;
    crc = f.call<sub_0013B350>() ^ (crc >> 8);
  }
  f.r.eax = eax;
  f.ret(crc);
}

// Short path form (name, out, size): a file part longer than 40 characters keeps its first 27, then
// the CRC text and the extension; then the standard mapping.
GX_FN(0013B410, 0) {
  va local = f.local(256), ext = f.local(8), crc_text = f.local(64);
  u32 n = strlen_g(f.arg(0), 255);
  copy(local, f.arg(0), n);
  st<u8>(local + n, 0);
  st<u8>(ext, 0);
  for (i32 i = static_cast<i32>(n) - 1; i >= 0; i--) {
    if (ld<u8>(local + i) == '.') {
      u32 el = n - static_cast<u32>(i);
      if (el > 7) el = 7;  // the 8-byte buffer
      copy(ext, local + i, el);
      st<u8>(ext + el, 0);
      break;
    }
  }
  va part = local;
  for (u32 i = 0; i < n; i++) {
    u8 c = ld<u8>(local + i);
    if (c == '/' || c == '>' || c == '\\') part = local + i + 1;
  }
  u32 plen = strlen_g(part, 256);
  for (u32 i = 0; i < plen; i++) st<u8>(part + i, lower(f, ld<u8>(part + i)));
  if (plen > 40) {
    u32 crc = f.call<sub_0013B3D0>(part, plen, 0u);
    u32 fl = strlen_g(kCrcFormat, 16);
    if (fl < 16) {
      f.call<sub_0013DEA6>(crc_text, kCrcFormat, crc);
      std::string s = ldstr(crc_text, 63) + ldstr(ext, 8);
      va at = part + 27;
      u32 room = local + 255 - at;
      if (s.size() > room) s.resize(room);
      ststr(at, s);
    }
  }
  f.ret(f.call<sub_0013B090>(local, f.arg(1), f.arg(2)));
}

// File part (path): after the last '\' or '>', or 0.
GX_FN(0013AAC0, 0) {
  va p = f.arg(0), part = 0;
  for (va q = p; u8 c = ld<u8>(q); q++)
    if (c == '\\' || c == '>') part = q + 1;
  f.ret(part);
}

// Base name (path, out): the file part cut at its last '.'; a path without a separator is its own
// file part.
GX_FN(0013AB00, 0) {
  va part = f.call<sub_0013AAC0>(f.arg(0));
  if (!part) part = f.arg(0);
  va out = f.arg(1);
  u32 n = strlen_g(part);
  copy(out, part, n + 1);
  for (i32 i = static_cast<i32>(n) - 1; i >= 0; i--) {
    if (ld<u8>(out + i) == '.') {
      st<u8>(out + i, 0);
      break;
    }
  }
  f.ret(out);
}
