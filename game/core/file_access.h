// Name lists, FileAccess and PathNames: statics and functions.
#pragma once
#include "guest/gx.h"

namespace game::files {
constexpr gx::va kNameListPair = 0x30E298, kNameListGuard = 0x30E2A0;
constexpr gx::va kPathNames = 0x30E2A4, kPathNamesGuard = 0x30E2A8;
constexpr gx::va kFileAccessVtable = 0x2C8234, kFileAccessBaseVtable = 0x2C7CA8;
}  // namespace game::files

GX_DECL(00017560);  // NameList: construct and fill (name)
GX_DECL(00017470);  // NameList: find (text, index*)
GX_DECL(00017500);  // NameList: destroy storage
GX_DECL(000176C0);
GX_DECL(00017600);  // NameListPair constructor
GX_DECL(000176D0);  // NameListPair getter
GX_DECL(000176FF);  // NameListPair getter: second entry, the first-use path
GX_DECL(0024BE00);  // NameListPair getter: unwind action (clears the guard bit)
GX_DECL(002641D0);  // NameListPair exit thunk
GX_DECL(00017740);  // FileAccess constructor
GX_DECL(00017790);  // FileAccess deleting destructor
GX_DECL(00017330);  // FileAccess: open input (name, flag)
GX_DECL(000173F0);  // FileAccess: open output (name)
GX_DECL(000177C0);  // FileAccess: first-list text (i)
GX_DECL(000177E0);  // FileAccess: second-list text (i)
GX_DECL(00017800);  // FileAccess: find in the first list
GX_DECL(00017810);  // FileAccess: find in the second list
GX_DECL(000185B0);  // PathNames constructor
GX_DECL(00018700);  // PathNames getter
GX_DECL(0024BF00);  // PathNames getter: unwind action (clears the guard bit)
GX_DECL(0024BEE0);  // PathNames constructor: unwind action (frees the FileAccess block)
GX_DECL(00264220);  // PathNames exit thunk
GX_DECL(00018500);
GX_DECL(00018530);
GX_DECL(00018560);
GX_DECL(00018630);
GX_DECL(00018670);
GX_DECL(000186B0);
GX_DECL(00018590);
GX_DECL(000185A0);
GX_DECL(000184E0);
GX_DECL(000184F0);
