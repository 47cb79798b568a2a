// Localisation settings: the language and region tables, the current language (a start switch, or
// the console's language setting) and region (a start switch), and the small interface object.
#include <array>
#include <cstring>

#include "guest/gx.h"

using namespace gx;

GX_DECL(0013E041);  // _stricmp
GX_DECL(001A71D0);  // start-switch lookup (key, buffer, size): AL = found
GX_DECL(001A69D0);  // format through the scratch buffer: cdecl
GX_DECL(001A6F50);
GX_DECL(00247553);  // XGetLanguage: the console's language, 1 to 9

namespace {
constexpr va kLanguageNames = 0x30BE10, kLanguageCodes = 0x30BE50, kRegionNames = 0x30BE90,
             kRegionCodes = 0x30BE98, kRegionSingle = 0x30BEA0;
constexpr va kLanguageKey = 0x2E2FC8, kRegionKey = 0x2C8748;
constexpr va kInterface = 0x38BA60, kInterfaceGuard = 0x38BA64, kInterfaceVtable = 0x2E2F08;
// The nine-case jump table from the console language (less one) to the game's language index, and
// its case bodies by label with the index each gives (2, 1, 4, 3, 6, 11, 12 or 0). No label of the
// table is known yet: until they are, every entry takes the failed-jump path (reported, result 0).
constexpr va kLanguageJumpTable = 0x1A7020;
struct LanguageCase {
  va label;
  u32 index;
};
constexpr std::array<LanguageCase, 0> kLanguageCases{};

void interface_getter(Fn& f) {
  if (guard_once(kInterfaceGuard)) st<u32>(kInterface, kInterfaceVtable);
  f.ret(kInterface);
}
}  // namespace

GX_FN(001A6F10, 0) { f.ret(f.arg(0) < 16 ? ld<u32>(kLanguageNames + 4 * f.arg(0)) : 0); }
GX_FN(001A6F30, 0) { f.ret(f.arg(0) < 16 ? ld<u32>(kLanguageCodes + 4 * f.arg(0)) : 0); }

// Language index of a name or code (text): the first match, name before code; -1 for none. Table
// entries that hold no text are passed over.
GX_FN(001A6F50, 0) {
  va text = f.arg(0);
  for (u32 i = 0; i < 16; i++) {
    for (va table : {kLanguageNames, kLanguageCodes}) {
      va t = ld<u32>(table + 4 * i);
      if (t && f.call<sub_0013E041>(t, text) == 0) {
        f.ret(i);
        return;
      }
    }
  }
  f.reti(-1);
}

// The current language index: the language start switch when present (-1 when it names no
// language), else the console's language through the image's jump table; a console language
// outside 1 to 9 gives 0.
GX_FN(001A6FA0, 0) {
  va ebp = f.frame(64);
  va buf = ebp - 64;
  if (f.call<sub_001A71D0>(kLanguageKey, buf, 64u) & 0xFF) {
    f.ret(f.call<sub_001A6F50>(buf));
    return;
  }
  u32 lang = f.stdcall<sub_00247553>() - 1;
  if (lang > 8) {
    f.ret(0);
    return;
  }
  std::array<va, kLanguageCases.size() + 1> labels{};
  for (size_t i = 0; i < kLanguageCases.size(); i++) labels[i] = kLanguageCases[i].label;
  int at = f.switch_label(kLanguageJumpTable, lang, labels.data(), static_cast<int>(kLanguageCases.size()));
  if (at < 0) return;
  f.ret(kLanguageCases[static_cast<size_t>(at)].index);
}

// The current region: 0 or 1 by the region start switch's name; 0 when it names neither.
GX_FN(001A7380, 0) {
  va ebp = f.frame(128);
  va buf = ebp - 128;
  st<u8>(buf, 0);
  f.call<sub_001A71D0>(kRegionKey, buf, 127u);
  for (u32 r = 0; r < 2; r++) {
    va name = ld<u32>(kRegionNames + 4 * r);
    if (name && f.call<sub_0013E041>(buf, name) == 0) {
      f.ret(r);
      return;
    }
  }
  f.ret(0);
}

GX_FN(001A7370, 0) { f.ret(ld<u32>(kRegionSingle + 4 * f.arg(0))); }
GX_FN(001A73D0, 0) { f.ret(ld<u32>(kRegionCodes + 4 * f.arg(0))); }

// Whether the code text occurs in the region's code list (region, code).
GX_FN(001A73E0, 0) {
  std::string list = ldstr(ld<u32>(kRegionCodes + 4 * f.arg(0)));
  std::string code = ldstr(f.arg(1));
  f.ret(list.find(code) != std::string::npos ? 1 : 0);
}

// The first three characters of the region's code list, terminated (region, destination).
GX_FN(001A7410, 0) {
  va list = ld<u32>(kRegionCodes + 4 * f.arg(0));
  va dst = f.arg(1);
  bool ended = false;
  for (u32 i = 0; i < 3; i++) {
    u8 c = ended ? 0 : ld<u8>(list + i);
    if (!c) ended = true;
    st<u8>(dst + i, c);
  }
  st<u8>(dst + 3, 0);
  f.ret(dst);
}

GX_FN(001A6ED0, 0) { interface_getter(f); }
GX_FN(001A6F00, 0) { interface_getter(f); }

// Slot 0 of the interface (destination): the image's text through its format.
GX_FN(001A6EB0, 4) {
  va dst = f.arg(0);
  f.call<sub_001A69D0>(dst, 0x2C96B4u, 0x2E2F00u);
  f.ret(dst);
}
