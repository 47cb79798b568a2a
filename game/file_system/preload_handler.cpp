// The preload handler that fills the loaded-file table from delivered 'PLFS' items and 'CLFS'
// missing-file records, the file-system start-up, and the language selection.
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;
using namespace game::file_system::table;

GX_DECL(00016F00);  // allocate through a reference
GX_DECL(0001A510);  // the game's delete
GX_DECL(0013E041);  // _stricmp
GX_DECL(0013E0E0);  // strncpy
GX_DECL(0013E890);  // atol
GX_DECL(0013F070);  // strrchr
GX_DECL(001A71D0);  // start-up switch lookup
GX_DECL(001A6F10);  // language text of a number
GX_DECL(001A6F30);  // language code of a number
GX_DECL(001A6F50);  // language number of a text
GX_DECL(0013B750);  // create the direct reader
GX_DECL(0013BC60);  // the built-in alias
GX_DECL(0013BCE0);  // PathAliasTable: set the language names
GX_DECL(00139770);  // read the switch file
GX_DECL(001398B0);  // trace log set-up
GX_DECL(00139FA0);  // preload request
GX_DECL(001396C0);  // recount the free entries
GX_DECL(00139A30);  // heap reference of a loaded file
GX_DECL(0013AB50);
GX_DECL(0013A320);
GX_DECL(0013A370);

namespace {
constexpr u32 kClfs = 0x53464C43, kPlfs = 0x53464C50;
constexpr va kHandler = 0x3039B4, kStoredExt = 0x2DB7B8;
constexpr va kShortSwitch = 0x2DB80C, kLanguageSwitch = 0x2DB74C, kStartupPreload = 0x2DB7E4;
constexpr i32 kPauseAtOrBelow = 31;
// Item record: type, name, size.
constexpr u32 kItemType = 0, kItemName = 4, kItemSize = 8;

va entry(u32 i) { return kEntries + kEntrySize * i; }
va free_entry() {
  for (u32 i = 0; i < kCount; i++)
    if (!ld<u32>(entry(i) + kData)) return entry(i);
  return 0;
}
// Name, data, size and uses of a new entry, the counters, the pause rule and the name fix-up.
void fill_entry(Fn& f, va e, va name, u32 data, u32 size) {
  f.call<sub_0013E0E0>(e + kName, name, kNameMax);
  st<u8>(e + kName + kNameMax, 0);
  st<u32>(e + kData, data);
  st<u32>(e + kSize, size);
  st<u32>(e + kUses, ld<u32>(kNextUses));
  st<u32>(kNextUses, 0);
  st<i32>(kBalance, ld<i32>(kBalance) - 1);
  f.call<sub_001396C0>();
  if (!ld<u8>(kPaused) && ld<i32>(kFreeCount) <= kPauseAtOrBelow) {
    va fs = ld<u32>(kFileSystem);
    f.vcall(fs, fs_slot::kPause);
    st<u8>(kPaused, 1);
  }
  f.call<sub_0013AB50>(e + kName);
}
bool resident(va name) { return ldstr(name, 256).find(ldstr(kResidentMarker, 64)) != std::string::npos; }
}  // namespace

// Announce (item, destination word): the buffer for the item, none for 'CLFS'.
GX_FN(0013A290, 8) {
  va item = f.arg(0), dest = f.arg(1);
  if (ld<u32>(item + kItemType) == kClfs) {
    st<u32>(dest, 0);
    return;
  }
  va ref = f.local(8);
  f.call<sub_00139A30>(ref, ld<u32>(item + kItemName));
  st<u32>(dest, f.thiscall<sub_00016F00>(ref, ld<u32>(item + kItemSize)));
}

// Complete (item, destination word): the delivered file joins the table.
GX_FN(00139C50, 8) {
  va item = f.arg(0), dest = f.arg(1);
  if (ld<u32>(item + kItemType) == kClfs) return;
  va name = ld<u32>(item + kItemName), buffer = ld<u32>(dest);
  if (resident(name)) {
    if (ld<u8>(kResidentKept)) {
      f.call<sub_0001A510>(buffer);
      return;
    }
    st<u8>(kResidentKept, 1);
    st<u32>(kNextUses, 999);
  }
  va e = free_entry();
  if (!e) {
    f.call<sub_0001A510>(buffer);
    return;
  }
  fill_entry(f, e, name, buffer, ld<u32>(item + kItemSize));
}

// Call (type, text): 'CLFS' adds a missing marker; otherwise the text sets the next entry's uses.
GX_FN(00139D80, 8) {
  va text = f.arg(1);
  if (f.arg(0) != kClfs) {
    st<u32>(kNextUses, f.call<sub_0013E890>(text));
    return;
  }
  if (va e = free_entry()) fill_entry(f, e, text, kMissing, 0);
}

// Discard (item, destination word): the buffer freed.
GX_FN(00139C30, 8) {
  if (ld<u32>(f.arg(0) + kItemType) != kClfs) f.call<sub_0001A510>(ld<u32>(f.arg(1)));
}

// Stored-name fix-up (name): the extension at 0x2DB7B8 becomes "xsh".
GX_FN(0013AB50, 0) {
  va dot = f.call<sub_0013F070>(f.arg(0), static_cast<u32>('.'));
  if (dot && f.call<sub_0013E041>(dot + 1, kStoredExt) == 0) ststr(dot + 1, "xsh");
}

// File-system start-up.
GX_FN(0013A3E0, 0) {
  f.call<sub_0013B750>();
  f.call<sub_0013BC60>();
  f.call<sub_00139770>();
  if (f.call<sub_001A71D0>(kShortSwitch, 0u, 0xFFFFFFFFu) & 0xFF) st<u8>(kShortNames, 0);
  va value = f.local(20);
  i32 number = 0;
  if (f.call<sub_001A71D0>(kLanguageSwitch, value, 20u) & 0xFF) {
    st<u8>(value + 19, 0);
    number = static_cast<i32>(f.call<sub_001A6F50>(value));
    if (number < 0) number = 0;
  }
  f.call<sub_0013A370>(static_cast<u32>(number));
  va fs = ld<u32>(kFileSystem);
  f.vcall(fs, fs_slot::kRegister, kClfs, kHandler);
  f.vcall(fs, fs_slot::kRegister, kPlfs, kHandler);
  f.call<sub_001398B0>();
  f.call<sub_00139FA0>(kStartupPreload);
}

// Language selection (number): 11 to 15 choose their pair through the image's five-way table,
// whose labels are not known here: 11 (13, 0), 12 (11, 0), 13 (12, 0), 14 (0, 12), 15 (15, 15).
GX_FN(0013A370, 0) {
  i32 n = f.argi(0);
  i32 first = n, second = n;
  switch (n) {
    case 11: first = 13, second = 0; break;
    case 12: first = 11, second = 0; break;
    case 13: first = 12, second = 0; break;
    case 14: first = 0, second = 12; break;
    default: break;
  }
  f.call<sub_0013A320>(static_cast<u32>(first), static_cast<u32>(second));
}

// Apply a language pair (first, second).
GX_FN(0013A320, 0) {
  va fs = ld<u32>(kFileSystem);
  f.vcall(fs, fs_slot::kLanguage, f.call<sub_001A6F30>(f.arg(1)));
  va table = ld<u32>(kAliasTable);
  u32 t1 = f.call<sub_001A6F10>(f.arg(0)), t2 = f.call<sub_001A6F10>(f.arg(1));
  f.thiscall<sub_0013BCE0>(table, t1, t2);
}
