// Path aliases: prefix-to-target pairs (longest prefixes first) that the path mapping applies, built
// in, rebuilt for each language pair and read from the alias file; targets ending in '|' mount their
// archive in one of ten slots.
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(0001A530);  // new on the default small heap
GX_DECL(0001A510);  // the game's delete
GX_DECL(0001A4F0);  // the game's new on a heap reference
GX_DECL(00016DD0);  // GameString: empty
GX_DECL(00016E30);  // GameString: set
GX_DECL(0013F0CE);  // array construction
GX_DECL(0013F09D);  // tolower
GX_DECL(0013E041);  // _stricmp
GX_DECL(0013E0E0);  // strncpy
GX_DECL(0013E850);  // strpbrk
GX_DECL(00147C30);  // library error report
GX_DECL(00149FE0);  // load jobs: existence test
GX_DECL(0014A3C0);  // blocking mount
GX_DECL(0014A420);  // blocking unmount
GX_DECL(0013B7B0);  // file-system heap reference
GX_DECL(0013AA40);  // direct text load
GX_DECL(0013AF10);  // name expander
GX_DECL(0013B000);  // alias replacement
GX_DECL(0013B830);
GX_DECL(0013B8A0);
GX_DECL(0013B8E0);
GX_DECL(0013BA40);
GX_DECL(0013BAD0);
GX_DECL(0013BBF0);
GX_DECL(0013BC80);
GX_DECL(0013D500);
GX_DECL(0013D520);
GX_DECL(0013D5B0);
GX_DECL(0013D600);
GX_DECL(0013D690);
GX_DECL(0013D700);
GX_DECL(0013D720);
GX_DECL(0013D7C0);

namespace {
constexpr va kTableVtable = 0x2DB934, kBuiltInKey = 0x2DB958, kBuiltInTarget = 0x2DB964;
constexpr va kAliasFile = 0x2DB940, kSeparators = 0x2DB93C, kLineEnds = 0x2DB938, kSlotsFull = 0x2DBBD8;
// PathAliasTable (52 bytes).
constexpr u32 kFirst = 4, kSlots = 8, kSecondName = 12, kFirstName = 32, kNameBytes = 20;
// PathAlias (312 bytes).
constexpr u32 kNext = 0, kPrefix = 4, kTarget = 54, kPrefixBytes = 50, kTargetBytes = 256, kAliasSize = 312;
// AliasArchiveSlot (8 bytes).
constexpr u32 kSlotName = 0, kSlotHandle = 4, kSlotCount = 10;

va heap_ref(Fn& f, u32 tag) {
  va ref = f.local(8);
  f.call<sub_0013B7B0>(ref, tag);
  return ref;
}
bool blank(u8 c) { return c == ' ' || c == '\t'; }
// A language name cut to fit its 20-byte field.
void set_name(va field, va name) {
  u32 n = name ? strlen_g(name, kNameBytes - 1) : 0;
  if (n) copy(field, name, n);
  st<u8>(field + n, 0);
}
}  // namespace

// The table, created on first use.
GX_FN(0013BBF0, 0) {
  if (!ld<u32>(kAliasTable)) {
    va t = f.call<sub_0001A530>(52u);
    if (t) {
      st<u32>(t, kTableVtable);
      st<u32>(t + kFirst, 0);
      f.thiscall<sub_0013D600>(t + kSlots);
      st<u8>(t + kFirstName, 0);
      st<u8>(t + kSecondName, 0);
    }
    st<u32>(kAliasTable, t);
  }
  f.ret(ld<u32>(kAliasTable));
}

// The built-in alias.
GX_FN(0013BC60, 0) {
  va t = f.call<sub_0013BBF0>();
  if (t) f.thiscall<sub_0013B8E0>(t, kBuiltInKey, kBuiltInTarget);
}

// PathAlias constructor (prefix, target): both normalised; alias prefixes at the start of a
// template alternative resolved.
GX_FN(0013D7C0, 8) {
  va a = f.self();
  st<u32>(a + kNext, 0);
  va list = f.local(8);
  st<u32>(list, f.arg(0));
  st<u32>(list + 4, 0);
  f.call<sub_0013AF10>(list, a + kPrefix, kPrefixBytes, 0u, 1u);
  f.call<sub_0013B000>(f.arg(1), a + kTarget, kTargetBytes, 0u, 1u);
  va buf = f.local(256);
  for (va p = a + kTarget; ld<u8>(p); p++) {
    u8 c = ld<u8>(p);
    if (c != '?' && c != '<') continue;
    u32 room = a + kTarget + kTargetBytes - p;
    f.call<sub_0013B000>(p, buf, 256u, 0u, 0u);
    u32 n = strlen_g(buf, 255);
    if (n >= room) n = room - 1;
    copy(p, buf, n);
    st<u8>(p + n, 0);
    if (!ld<u8>(p)) break;
  }
  f.ret(a);
}

// Add (prefix, target): AL = 1 when added; a prefix already present is refused.
GX_FN(0013B8E0, 8) {
  va t = f.self();
  va a = f.call<sub_0001A4F0>(kAliasSize, heap_ref(f, 3), 0u, 0u);
  if (!a) {
    f.retb(0);
    return;
  }
  f.thiscall<sub_0013D7C0>(a, f.arg(0), f.arg(1));
  u32 len = strlen_g(a + kPrefix, kPrefixBytes);
  va prev = 0;
  bool placed = false;
  for (va c = ld<u32>(t + kFirst); c; prev = c, c = ld<u32>(c + kNext)) {
    if (strlen_g(c + kPrefix, kPrefixBytes) > len) continue;
    if (ldstr(c + kPrefix, kPrefixBytes) == ldstr(a + kPrefix, kPrefixBytes)) {
      f.call<sub_0001A510>(a);
      f.retb(0);
      return;
    }
    st<u32>(a + kNext, c);
    if (prev) st<u32>(prev + kNext, a);
    else st<u32>(t + kFirst, a);
    placed = true;
    break;
  }
  if (!placed) {
    st<u32>(a + kNext, ld<u32>(t + kFirst));
    st<u32>(t + kFirst, a);
  }
  f.thiscall<sub_0013D720>(ld<u32>(t + kSlots), a + kTarget);
  f.retb(1);
}

// Remove (prefix): AL = 1 when an alias with exactly that prefix went.
GX_FN(0013BA40, 4) {
  va t = f.self();
  std::string want = ldstr(f.arg(0), 256);
  va prev = 0;
  for (va c = ld<u32>(t + kFirst); c; prev = c, c = ld<u32>(c + kNext)) {
    if (ldstr(c + kPrefix, kPrefixBytes) != want) continue;
    if (prev) st<u32>(prev + kNext, ld<u32>(c + kNext));
    else st<u32>(t + kFirst, ld<u32>(c + kNext));
    f.call<sub_0001A510>(c);
    f.retb(1);
    return;
  }
  f.retb(0);
}

// Find (path): the first alias whose prefix starts the path.
GX_FN(0013B8A0, 4) {
  va c = ld<u32>(f.self() + kFirst);
  for (; c; c = ld<u32>(c + kNext))
    if (f.call<sub_0013B830>(c + kPrefix, f.arg(0)) & 0xFF) break;
  f.ret(c);
}

// Prefix match (prefix, path): AL; a backslash of the prefix also matches '/'.
GX_FN(0013B830, 0) {
  va pre = f.arg(0), path = f.arg(1);
  for (u32 i = 0;; i++) {
    u8 p = ld<u8>(pre + i);
    if (!p) break;
    u8 c = static_cast<u8>(f.call<sub_0013F09D>(static_cast<u32>(ld<u8>(path + i))));
    if (c == p || (p == '\\' && c == '/')) continue;
    f.retb(0);
    return;
  }
  f.retb(1);
}

// Set the language names (first, second) and rebuild: fixed aliases, language aliases, alias file.
GX_FN(0013BCE0, 8) {
  va t = f.self();
  va first = f.arg(0), second = f.arg(1);
  va n1 = f.local(kNameBytes), n2 = f.local(kNameBytes);
  set_name(n1, first);
  set_name(n2, second);
  if (f.call<sub_0013E041>(n1, t + kFirstName) == 0 && f.call<sub_0013E041>(n2, t + kSecondName) == 0) return;
  while (va c = ld<u32>(t + kFirst)) f.thiscall<sub_0013BA40>(t, c + kPrefix);
  copy(t + kFirstName, n1, kNameBytes);
  copy(t + kSecondName, n2, kNameBytes);
  va short2 = f.local(12), short1 = f.local(12);
  f.call<sub_0013E0E0>(short2, t + kSecondName, 8u);
  st<u8>(short2 + 8, 0);
  f.call<sub_0013E0E0>(short1, t + kFirstName, 8u);
  st<u8>(short1 + 8, 0);
  const std::pair<va, va> adds[] = {{0x2DB9A8, 0x2DB9B4},       {kBuiltInKey, kBuiltInTarget}, {0x2DB99C, kBuiltInKey},
                                    {0x2DB990, t + kSecondName}, {0x2DB984, short2},            {0x2DB978, t + kFirstName},
                                    {0x2DB968, short1}};
  for (auto [key, target] : adds) f.thiscall<sub_0013B8E0>(t, key, target);
  f.thiscall<sub_0013BAD0>(t);
}

// Load the alias file: one "key<separator>target" a line. A line without a separator is passed over.
GX_FN(0013BAD0, 0) {
  va t = f.self();
  va text = f.local(4);
  if (static_cast<i32>(f.call<sub_0013AA40>(kAliasFile, heap_ref(f, 2), text, 0u)) < 0) return;
  va start = ld<u32>(text);
  va p = start;
  va last = start + strlen_g(start);
  while (ld<u8>(p)) {
    while (u8 c = ld<u8>(p)) {
      if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
      p++;
    }
    if (!ld<u8>(p)) break;
    va s = f.call<sub_0013E850>(p, kSeparators);
    // The line's end, for a line without a separator.
    va eol = f.call<sub_0013E850>(p, kLineEnds);
    if (!s || ld<u8>(s) == '\r' || ld<u8>(s) == '\n' || (eol && s > eol)) {
      if (!eol) break;
      p = eol + 1;
      continue;
    }
    va target = s + 1;
    if (blank(ld<u8>(s))) {
      st<u8>(s, 0);
      for (va q = s; q > p && blank(ld<u8>(q - 1)); q--) st<u8>(q - 1, 0);
    }
    while (blank(ld<u8>(target))) target++;
    va e = f.call<sub_0013E850>(target, kLineEnds);
    if (!e) e = last > start ? last - 1 : start;
    va next_line = e + 1;
    for (va q = e; q >= target; q--) {
      u8 c = ld<u8>(q);
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != 0) break;
      st<u8>(q, 0);
    }
    f.thiscall<sub_0013B8E0>(t, p, target);
    p = next_line > last ? last : next_line;
  }
  f.call<sub_0001A510>(start);
}

// Destructor body, and the deleting destructor (flags).
GX_FN(0013BC80, 0) {
  va t = f.self();
  st<u32>(t, kTableVtable);
  while (va c = ld<u32>(t + kFirst)) f.thiscall<sub_0013BA40>(t, c + kPrefix);
  f.thiscall<sub_0013D700>(ld<u32>(t + kSlots));
}
GX_FN(0013BCB0, 4) {
  va t = f.self();
  f.thiscall<sub_0013BC80>(t);
  if (f.arg(0) & 1) f.call<sub_0001A510>(t);
  f.ret(t);
}

// ---- archive slots -----------------------------------------------------------------------------------

// Build the array (this = the table's slot word): ten slots after a count, on the file-system heap.
GX_FN(0013D600, 0) {
  va word = f.self();
  va block = f.call<sub_0001A4F0>(4 + 8 * kSlotCount, heap_ref(f, 7), 0u, 0u);
  if (!block) {
    st<u32>(word, 0);
    return;
  }
  st<u32>(block, kSlotCount);
  f.stdcall<sub_0013F0CE>(block + 4, 8u, kSlotCount, 0x0013D500u, 0x0013D5B0u);
  st<u32>(word, block + 4);
}

// Destroy the array.
GX_FN(0013D700, 0) {
  va slots = ld<u32>(f.self());
  if (!slots) return;
  for (u32 i = 0; i < kSlotCount; i++) f.thiscall<sub_0013D5B0>(slots + 8 * i);
  f.call<sub_0001A510>(slots - 4);
}

// Slot constructor and destructor.
GX_FN(0013D500, 0) {
  va s = f.self();
  f.thiscall<sub_00016DD0>(s + kSlotName);
  st<u32>(s + kSlotHandle, 0);
  f.ret(s);
}
GX_FN(0013D5B0, 0) {
  va s = f.self();
  if (u32 h = ld<u32>(s + kSlotHandle)) {
    f.call<sub_0014A420>(h, 100u);
    st<u32>(s + kSlotHandle, 0);
  }
  f.thiscall<sub_00016E30>(s + kSlotName, 0u, heap_ref(f, 5), 0u);
}

// Open (target): the name kept, the archive (the target without its '|') mounted when it exists.
GX_FN(0013D520, 4) {
  va s = f.self();
  f.thiscall<sub_00016E30>(s + kSlotName, f.arg(0), heap_ref(f, 5), 0u);
  va path = f.local(256);
  u32 n = strlen_g(f.arg(0), 255);
  copy(path, f.arg(0), n);
  st<u8>(path + (n ? n - 1 : 0), 0);
  if (f.call<sub_00149FE0>(path) & 0xFF) f.call<sub_0014A3C0>(path, 0u, 100u, s + kSlotHandle);
}

// Find (target): the slot with a mounted archive of that name, or 0.
GX_FN(0013D690, 4) {
  va slots = ld<u32>(f.self());
  std::string want = ldstr(f.arg(0), 256);
  for (u32 i = 0; slots && i < kSlotCount; i++) {
    va s = slots + 8 * i;
    if (!ld<u32>(s + kSlotHandle)) continue;
    va text = ld<u32>(s + kSlotName);
    if (text && ldstr(text, 256) == want) {
      f.ret(s);
      return;
    }
  }
  f.ret(0);
}

// Register (target): AL = 1 when the target names a mounted archive.
GX_FN(0013D720, 4) {
  va word = f.self(), target = f.arg(0);
  u32 n = strlen_g(target, 256);
  va slots = ld<u32>(word);
  if (!n || ld<u8>(target + n - 1) != '|' || !slots) {
    f.retb(0);
    return;
  }
  if (f.thiscall<sub_0013D690>(word, target)) {
    f.retb(1);
    return;
  }
  va s = 0;
  for (u32 i = 0; i < kSlotCount && !s; i++)
    if (!ld<u32>(slots + 8 * i + kSlotHandle)) s = slots + 8 * i;
  if (!s) {
    f.call<sub_00147C30>(kSlotsFull);
    f.retb(0);
    return;
  }
  f.thiscall<sub_0013D520>(s, target);
  f.retb(ld<u32>(s + kSlotHandle) ? 1 : 0);
}
