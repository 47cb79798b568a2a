// Derived script commands, first group: the DerivedCommandInterface's commands whose queued commands
// are built by their classes' constructors, and the command that loads the interface's speech lines.
#include "game/base_commands/command_kit.h"

using namespace commands;

GX_DECL(0006DBA0);  // SpeechLinePool: set up empty
GX_DECL(0006DC00);  // SpeechLinePool: load (line count, file name, two strings)

namespace {
constexpr u32 kSpeechPool = 112;  // DerivedCommandInterface: the speech lines it loaded
constexpr u32 kOwnsSpeech = 117;  // byte: the interface owns them
constexpr CtorArg Copy(u8 slot) { return {kVecCopy, slot}; }
constexpr CtorArg Product(u8 slot) { return {kProduct, slot}; }
}  // namespace

// Loads a SpeechLinePool into the interface itself: (file name, two strings, line count); files
// nothing.
GX_FN(001C7BB0, 16) {
  f.frame();
  EhFrame eh(0x2558E1);
  va rec = f.local(8);
  va self = f.self();
  st<u8>(self + kOwnsSpeech, 1);
  va block = allocate(f, rec, 207, 12);
  eh.level(0);
  if (block) block = f.thiscall<sub_0006DBA0>(block);
  eh.level(-1);
  st<u32>(self + kSpeechPool, block);
  if (!block) {
    report_dropped(f.addr, "no room for the speech lines; nothing is loaded", -1);
    return f.ret(0);
  }
  f.thiscall<sub_0006DC00>(block, f.arg(3), f.arg(0), f.arg(1), f.arg(2));
}

GX_FN(001C9410, 8) { wrap(f, "SSSI", sub_001C7BB0); }

// The same wrapper entered past its frame push: the word at the stack top is taken as the saved
// frame pointer, the arguments lie one word further up.
GX_FN(001C9411, 12) {
  f.r.ebp = ld<u32>(f.esp0);
  wrap(f, "SSSI", sub_001C7BB0, f.arg(1));
}

// Wrapper, creator, slot kinds, (allocation tag, size, vtable, interned slots, words), constructor,
// exception handler, constructor arguments.
KX_DERIVED_BUILT(001C9460, 001C7F20, "SSSSV", (derived_row(213, 48, 0x2EB2AC, {0, 1}, {1})), 0021C810, 0x255861,
                 A(2), A(3), Copy(4))
KX_DERIVED_BUILT(001C94D0, 001C7FE0, "SSSBSV", (derived_row(213, 48, 0x2EB2C0, {0, 1}, {1})), 0021C840, 0x255861,
                 A(2), A(3), A(4), Copy(5))
KX_DERIVED_BUILT(001C9550, 001C80A0, "SIFFS", (derived_row(214, 16, 0x2EB2D4, {0, 4}, {4})), 0021C870, 0x255781,
                 A(1), A(2), A(3))
KX_DERIVED_BUILT(001C95B0, 001C7DC0, "SFVFS", (derived_row(211, 24, 0x2EB2F4, {0, 4}, {4})), 0021CA10, 0x255781,
                 A(1), A(3), Copy(2))
KX_DERIVED_BUILT(001C9610, 001C7E80, "SFFBS", (derived_row(211, 16, 0x2EB304, {0, 4}, {4})), 0021CBC0, 0x255781,
                 A(1), A(2), A(3))
KX_DERIVED_BUILT(001C9670, 001C7D20, "SFS", (derived_row(210, 8, 0x2EB2E4, {0, 2}, {2})), 0021C9F0, 0x255801, A(1))
KX_DERIVED_BUILT(001C96B0, 001C8140, "SSISB", (derived_row(215, 40, 0x2EB314, {0, 3}, {3})), 0021CBF0, 0x2557A1,
                 A(1), A(2), A(4))
KX_DERIVED_BUILT(001C9720, 001C81E0, "SFFFFS", (derived_row(216, 20, 0x2EB324, {0, 5}, {5})), 0021CC30, 0x255821,
                 A(1), A(2), A(3), A(4))
KX_DERIVED_BUILT(001C9790, 001C8290, "SFFFFVS", (derived_row(217, 32, 0x2EB334, {0, 6}, {6})), 0021CC60, 0x255741,
                 A(1), A(2), A(3), A(4), CtorArg{kVecX, 5}, CtorArg{kVecY, 5}, CtorArg{kVecZ, 5})
KX_DERIVED_BUILT(001C9810, 001C8340, "SIIBIIS", (derived_row(218, 24, 0x2EB354, {0, 6}, {6})), 0021CCD0, 0x255741,
                 A(1), A(2), A(3), A(4), A(5))
KX_DERIVED_BUILT(001C9890, 001C83F0, "SSW", (derived_row(219, 8, 0x2EB364, {0, 1}, {1})), 0021CD00, 0x255861, A(2))
KX_DERIVED_BUILT(001C98D0, 001C8490, "SFS", (derived_row(225, 12, 0x2EB254, {0, 2}, {2, -1})), 0021C4E0, 0x255801,
                 A(1))
KX_DERIVED_BUILT(001C9910, 001C8530, "SFFS", (derived_row(226, 12, 0x2EB264, {0, 3}, {3, -1})), 0021C500, 0x2557A1,
                 A(1), A(2))
KX_DERIVED_BUILT(001C9960, 001C85D0, "SFFSFFFS", (derived_row(227, 48, 0x2EB284, {0, 7}, {7, -1})), 0021C550,
                 0x255761, A(1), Product(2), A(3), A(4), A(6), A(5))
KX_DERIVED_BUILT(001C99F0, 001C8690, "SFFFS", (derived_row(228, 20, 0x2EB274, {0, 4}, {4, -1})), 0021C520, 0x255781,
                 A(1), A(2), A(3))
KX_DERIVED_BUILT(001C9A50, 001C8730, "SFBS", (derived_row(229, 12, 0x2EB204, {0, 3}, {3, -1})), 0021A760, 0x2557A1,
                 A(1), A(2))
