// The ScriptCommandInterface type's own messages: they name an interface by its object's handle and
// component id and switch its command program to a place, back to the start, pause or resume it.
#include "game/base_commands/command_kit.h"

using namespace gx;

GX_DECL(001D1EC0);  // script function: jump the named interface's program (arguments, word), cdecl
GX_DECL(001D1F30);  // script function: back to place 0
GX_DECL(001D1F70);  // script function: pause
GX_DECL(001D1FA0);  // script function: resume
GX_DECL(001A8C30);  // TypedValue: int getter
GX_DECL(00022F60);  // TypedValue: bool getter (AL)

namespace {
constexpr va kJumpTable = 0x1D8FEC;  // entry for id n at kJumpTable + 4 n, ids 4 to 10
constexpr va kLabels[] = {0x1D8F95, 0x1D8FA7, 0x1D8FC4, 0x1D8FD6, 0x1D8FE8, 0x1D8FF8};
}  // namespace

// cdecl (id, argument array, word, word).
GX_FN(001D8F80, 0) {
  const u32 id = f.arg(0);
  const va array = f.arg(1);
  const u32 word = f.arg(2);
  if (id - 4 > 6) return f.ret(id - 4);
  switch (f.switch_label(kJumpTable, id, kLabels, 6)) {
    case 0: f.call<sub_001D1EC0>(array, word); break;
    case 1:
      f.thiscall<sub_001A8C30>(ld<u32>(array));
      f.thiscall<sub_001A8C30>(ld<u32>(array + 4));
      f.r.ecx = ld<u32>(array + 8);
      f.jump<sub_00022F60>();
      break;
    case 2: f.call<sub_001D1F30>(array, word); break;
    case 3: f.call<sub_001D1F70>(array, word); break;
    case 4: f.call<sub_001D1FA0>(array, word); break;
    case 5: f.ret(id - 4); break;
    default: break;
  }
}
