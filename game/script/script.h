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
