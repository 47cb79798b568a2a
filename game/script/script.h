// The script interpreter's records: the thread, its value stack and frame table, the code reader,
// and the small helpers its opcode handlers share.
#pragma once
#include "guest/gx.h"

GX_DECL(000649A0);  // TypedValue: new node of a tag (tag): cdecl
GX_DECL(00064B90);  // TypedValue: release a node (ECX may be 0)
GX_DECL(00064740);  // TypedValue: set bool (word)
GX_DECL(00064750);  // TypedValue: set vector (three floats*)
GX_DECL(0013B710);  // TypedValue: set word (word)
GX_DECL(00064A90);  // TypedValue: set string (text*)
GX_DECL(00064770);  // TypedValue: set three words (a, b, c)
GX_DECL(000647B0);  // TypedValue: tag
GX_DECL(000647C0);  // TypedValue: get vector (out*): returns out
GX_DECL(00022F60);  // TypedValue: get bool (AL)
GX_DECL(0005EFC0);  // TypedValue: get float (x87)
GX_DECL(00064B70);  // TypedValue: get word (the referenced word for tags 7 and 8)
GX_DECL(00064BB0);  // TypedValue: assign by this value's tag (source)
GX_DECL(00064C80);  // TypedValue: copy with the source's tag (source): cdecl
GX_DECL(0015F930);  // word at +12
GX_DECL(0015F940);  // word at +8

namespace game::script {

// Every instruction of the interpreter: an opcode whose table entry is another translated function
// is not run.
inline constexpr gx::va kInstructions[] = {
    0x1B0D50, 0x1B0D70, 0x1B0DA0, 0x1B0DD0, 0x1B0E30, 0x1B0E90, 0x1B0EC0, 0x1B0EF0, 0x1B0F10, 0x1B0FA0, 0x1B0FE0,
    0x1B1020, 0x1B1050, 0x1B1090, 0x1B10B0, 0x1B10E0, 0x1B1120, 0x1B1170, 0x1B11C0, 0x1B1200, 0x1B1240, 0x1B1270,
    0x1B12B0, 0x1B12E0, 0x1B1330, 0x1B1370, 0x1B13C0, 0x1B1410, 0x1B1460, 0x1B14B0, 0x1B14E0, 0x1B1530, 0x1B1560,
    0x1B1580, 0x1B15B0, 0x1B15E0, 0x1B1610, 0x1B1650, 0x1B1680, 0x1B16B0, 0x1B16E0, 0x1B1710, 0x1B1740, 0x1B1770,
    0x1B17A0, 0x1B17D0, 0x1B17F0, 0x1B1840, 0x1B1890, 0x1B18E0, 0x1B1940, 0x1B1990, 0x1B1AD0, 0x1B1B20, 0x1B1B70,
    0x1B1BB0, 0x1B1C00, 0x1B1C40, 0x1B1C80, 0x1B1DF0, 0x1B1EA0, 0x1B1F30, 0x1B1FC0, 0x1B2050, 0x1B20E0, 0x1B2170,
    0x1B2200, 0x1B2290, 0x1B2320, 0x1B23C0, 0x1B2410, 0x1B24A0, 0x1B2540, 0x1B25D0, 0x1B2670, 0x1B2700, 0x1B27A0,
    0x1B2830, 0x1B28C0, 0x1B2930, 0x1B2A20, 0x1B2A30, 0x1B2A40, 0x1B2A50, 0x1B2A60, 0x1B2A70, 0x1B2A80, 0x1B2A90,
    0x1B2AA0,
};

using gx::u32;
using gx::va;

// ScriptThread (692 bytes, from the thread pool).
namespace thr {
constexpr u32 kVtbl = 0, kState = 4, kReader = 8, kParam = 12, kNotify = 16, kStack = 20, kFrames = 152,
              kStart = 680, kWaitStart = 684, kWaitLength = 688, kSize = 692;
constexpr va kVtable = 0x2E3868, kBaseVtable = 0x2E3854;
// Virtual slots (byte offsets).
constexpr u32 kDispose = 0, kAbandon = 4, kWaitForChild = 8, kResume = 12, kDelete = 16, kRun = 20,
              kSetNotify = 28;
}  // namespace thr

// State functions of +4.
constexpr va kRunning = 0x1B1A90, kHalted = 0x2236B0, kWaitRelative = 0x1B0CD0, kWaitFromStart = 0x1B0D10;

// ScriptValueStack (thread+20): count, then 32 value pointers.
namespace stk {
constexpr u32 kCount = 0, kSlots = 4, kMax = 32;
}
// ScriptFrameTable (thread+152): row count, two rows of 64, size count, two sizes.
namespace frm {
constexpr u32 kRows = 0, kRow0 = 4, kRowBytes = 256, kSizeCount = 516, kSizes = 520, kMaxRows = 2, kMaxLocals = 64;
}

// ScriptCodeReader (20 bytes, from the code reader pool).
namespace rdr {
constexpr u32 kVtbl = 0, kProgram = 4, kListener = 8, kWaiting = 12, kPos = 16, kSize = 20;
constexpr va kVtable = 0x2E38E0, kBaseVtable = 0x2E3888, kListenerVtable = 0x2E38D8;
// Virtual slots (byte offsets).
constexpr u32 kDelete = 0, kRunStart = 8, kRunHalted = 12, kRunFinished = 16, kPeek = 20, kNext = 24, kAtEnd = 28,
              kSkip = 32, kLookup = 36, kPlaceOut = 40, kPlaceIn = 44, kCreate = 48, kStaticCall = 52,
              kObjectCall = 56, kExtendedCall = 60, kStartChild = 64, kStartNamed = 68, kPassThrough = 72;
}  // namespace rdr

// ScriptProgram virtual slots (byte offsets).
namespace prg {
constexpr u32 kAttach = 8, kFirstWord = 24, kEndWord = 28, kName = 32, kReceiver9 = 36, kReceiver10 = 40,
              kReceiver11 = 44, kPackage = 48, kNewThread = 60;
}

// TypedValue node: tag and payload.
namespace tv {
constexpr u32 kTag = 0, kWord = 4, kWord2 = 8, kWord3 = 12;
// A tag-9 value that has taken over the string object of a text value keeps it at +8 with this
// mark at +12, and gives it back to the pool's release when the value itself is released.
constexpr u32 kOwnsText = 0x54584554;
}  // namespace tv

constexpr va kOpcodeTable = 0x30C578;

// Ends a thread whose code went outside what the interpreter allows (value stack, frame rows,
// code bounds): reports it, puts the thread back in the running state with its read position at the
// end of its code, so the next step sees the end and the registry disposes it.
void end_thread(gx::Fn& f, va thread, const char* what, gx::i32 detail = 0);
// Number of such reports since start (diagnostics and tests).
u32 fault_count();

// Releases a value of the stack or of a frame row, with the text it has taken over, if any.
void release_value(gx::Fn& f, va node);
// Gives the string object of a text value (tag 7 or 8) `from` to the tag-9 value `to` (whose +4
// already holds the text); a tag-9 value that owns a text passes it on the same way. Other values
// keep what they have; `to` then owns nothing.
void hand_over_text(va from, va to);
}  // namespace game::script

// Value stack and frame table operations.
GX_DECL(001B3970);  // push a copy (TypedValue*)
GX_DECL(001B39A0);  // top
GX_DECL(001B39B0);  // push bool
GX_DECL(001B39E0);  // push vector, tag 1
GX_DECL(001B3A10);  // push word, tag 2
GX_DECL(001B3A40);  // push float bits, tag 3
GX_DECL(001B3A70);  // push integer, tag 4
GX_DECL(001B3AA0);  // push vector, tag 6
GX_DECL(001B3AD0);  // push text, tag 9
GX_DECL(001B3B00);  // push three words, tag 5
GX_DECL(001B3B40);  // drop the top
GX_DECL(001B3B60);  // pop bool
GX_DECL(001B3B90);  // pop integer
GX_DECL(001B3BC0);  // pop float (x87)
GX_DECL(001B3BF0);  // pop word (out*)
GX_DECL(001B3C20);  // pop three words (a*, b*, c*)
GX_DECL(001B3C70);  // pop vector (out*)
GX_DECL(001B3870);  // frame: push a row (n)
GX_DECL(001B38D0);  // frame: store (i, node)
GX_DECL(001B38F0);  // frame: pop the row
GX_DECL(001B3950);  // frame: pop every row
