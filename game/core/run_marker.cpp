// The run-time marker (a start switch opens a file that is closed at, or a set game time after, a
// requested level set-up) and the game core's own heap.
#include "game/core/game_heap.h"

using namespace gx;

namespace {
constexpr va kN = 0x37703C, kArmAction = 0x377040, kDeadlineAction = 0x377044, kDeadline = 0x377048;
constexpr va kWriter = 0x37704C;
}  // namespace

GX_DECL(001A71D0);  // start-switch lookup
GX_DECL(001A85E0);  // FileWriter::Open with the second mode
GX_DECL(001A8690);  // FileWriter::WriteText
GX_DECL(001A8630);  // FileWriter::Close
GX_DECL(0013E8E8);  // atoi
GX_DECL(001A7540);  // game clock getter
GX_DECL(001A8C30);  // game time of a clock
GX_DECL(00115A90);

namespace {
u32 game_time(Fn& f) { return f.thiscall<sub_001A8C30>(f.call<sub_001A7540>()); }
}  // namespace

// Arms the marker from the start switch.
GX_FN(00115A90, 0) {
  va buf = f.local(64);
  if (!(f.call<sub_001A71D0>(0x2DA35Cu, buf, 64u) & 0xFF)) return;
  f.thiscall<sub_001A85E0>(kWriter, 0x2DA340u);
  f.thiscall<sub_001A8690>(kWriter, 0x2DA32Cu);
  u32 n = f.call<sub_0013E8E8>(buf);
  st<u32>(kN, n);
  st<u32>(kArmAction, n ? 0x00115A60u : 0x00115A30u);
}

GX_FN(00115B00, 0) { f.jump<sub_00115A90>(); }

// After a requested level set-up: runs the arm action.
GX_FN(00115B10, 0) {
  va a = ld<u32>(kArmAction);
  if (a) f.jump(a);
}

// Sets the deadline N game-time units ahead.
GX_FN(00115A60, 0) {
  st<u32>(kDeadlineAction, 0x00115A30u);
  st<u32>(kDeadline, ld<u32>(kN) + game_time(f));
}

// Writes the two closing texts and closes the file.
GX_FN(00115A30, 0) {
  f.thiscall<sub_001A8690>(kWriter, 0x2DA320u);
  f.thiscall<sub_001A8690>(kWriter, 0x2DA310u);
  f.r.ecx = kWriter;
  f.jump<sub_001A8630>();
}

// Deadline check, every frame.
GX_FN(00115B20, 0) {
  va a = ld<u32>(kDeadlineAction);
  if (a && game_time(f) >= ld<u32>(kDeadline)) f.jump(a);
}

// The game-core heap getter (HeapRef* out, tag): cdecl.
GX_FN(00115C60, 0) {
  game::heap_getter(f, {0x377054, 0x377088, false, 0x2DA410, 0x200000, 4, 0x2DA388, 17, 0x264670});
}
