// The DerivedCommandInterface: a ScriptCommandInterface with a hit record of its own, speech lines a
// command may load into it and three flag bytes; its create function, constructors, set-up and
// destructors.
#include "game/base_commands/command_kit.h"

using namespace commands;

GX_DECL(0011B760);  // game-object heap: allocation record (record, tag), cdecl
GX_DECL(0001A4F0);  // operator new with an allocation record (size, record), cdecl
GX_DECL(0001A510);  // operator delete (block), cdecl
GX_DECL(001D1D70);  // ScriptCommandInterface: constructor from a creation record
GX_DECL(001E5830);  // ScriptCommandInterface: parameterless constructor
GX_DECL(001E56A0);  // ScriptCommandInterface: destructor
GX_DECL(00096460);  // hit record: constructor
GX_DECL(00096580);  // hit record: u16 at +22
GX_DECL(000965A0);  // hit record: byte at +28
GX_DECL(00112060);  // word at +0
GX_DECL(0013B710);  // word at +4
GX_DECL(00135BE0);  // word at +8
GX_DECL(0001C900);  // word at +32
GX_DECL(0006F030);  // SpeechLinePool: release one reference
GX_DECL(001A8C30);  // TypedValue: int getter
GX_DECL(0005EFC0);  // TypedValue: float getter (x87)
GX_DECL(00022F60);  // TypedValue: bool getter (AL)
GX_DECL(001C92B0);
GX_DECL(001C7B50);
GX_DECL(001C7CB0);
GX_DECL(001C9370);

namespace {
constexpr va kVtable = 0x2E7448, kVtable2 = 0x2E7438;
constexpr u32 kSecondVtable = 16;
constexpr u32 kRecord = 76;        // the embedded hit record
constexpr u32 kSpeechPool = 112;
constexpr u32 kSetupFlag = 116;    // byte: creation argument 7
constexpr u32 kOwnsSpeech = 117;   // byte
constexpr u32 kTouched = 118;      // byte
constexpr u32 kSize = 120;
constexpr u32 kCreationArgs = 20;  // creation record: the argument array

va creation_arg(va creation, u32 n) { return ld<u32>(ld<u32>(creation + kCreationArgs) + 4 * n); }
}  // namespace

// Create function of the type factory: cdecl (creation record).
GX_FN(001C93A0, 0) {
  f.frame();
  EhFrame eh(0x2558E1);
  va rec = f.local(8);
  va keep = f.local(8);  // the record's and the block's addresses, for the unwind
  push(56);
  push(rec);
  push(f.addr);
  sub_0011B760();
  push(f.r.eax);
  push(kSize);
  push(f.addr);
  sub_0001A4F0();
  f.r.esp += 16;
  va block = f.r.eax;
  st<u32>(keep, rec);
  st<u32>(keep + 4, block);
  eh.level(0);
  u32 result = block ? f.thiscall<sub_001C92B0>(block, f.arg(0)) : 0;
  eh.level(-1);
  f.ret(block ? result : 0);
}

// Constructor from a creation record.
GX_FN(001C92B0, 4) {
  f.frame();
  EhFrame eh(0x2558B8);
  va self = f.self();
  va creation = f.arg(0);
  f.thiscall<sub_001D1D70>(self, creation);
  eh.level(0);
  st<u32>(self, kVtable);
  st<u32>(self + kSecondVtable, kVtable2);
  f.thiscall<sub_00096460>(self + kRecord);
  u32 a3 = f.thiscall<sub_001A8C30>(creation_arg(creation, 3));
  u32 a4 = f.thiscall<sub_001A8C30>(creation_arg(creation, 4));
  u32 a5 = f.thiscall<sub_001A8C30>(creation_arg(creation, 5));
  f.thiscall<sub_0005EFC0>(creation_arg(creation, 6));
  u32 a6 = fbits(static_cast<float>(x87::pop()));
  u32 a7 = f.thiscall<sub_00022F60>(creation_arg(creation, 7)) & 0xFFu;
  f.thiscall<sub_001C7B50>(self, a3, a4, a5, a6, a7, ld<u32>(creation));
  eh.level(-1);
  f.ret(self);
}

// Set-up (value1 .. value6): the record's fields, the flag and the cleared speech fields.
GX_FN(001C7B50, 24) {
  f.frame();
  va self = f.self(), rec = self + kRecord;
  f.thiscall<sub_00112060>(rec, f.arg(0));
  f.thiscall<sub_0013B710>(rec, f.arg(1));
  f.thiscall<sub_00135BE0>(rec, f.arg(3));
  f.thiscall<sub_000965A0>(rec, f.arg(4));
  f.thiscall<sub_00096580>(rec, f.arg(2));
  f.thiscall<sub_0001C900>(rec, self);
  st<u8>(self + kSetupFlag, static_cast<u8>(f.arg(4)));
  st<u32>(self + kSpeechPool, 0);
  st<u8>(self + kOwnsSpeech, 0);
  st<u8>(self + kTouched, 0);
  f.ret(0);
}

// Parameterless constructor: no set-up runs.
GX_FN(001C7C40, 0) {
  f.frame();
  EhFrame eh(0x255718);
  va self = f.self();
  f.thiscall<sub_001E5830>(self);
  eh.level(0);
  st<u32>(self, kVtable);
  st<u32>(self + kSecondVtable, kVtable2);
  f.thiscall<sub_00096460>(self + kRecord);
  st<u8>(self + kOwnsSpeech, 0);
  eh.level(-1);
  f.ret(self);
}

// Destructor: releases the speech lines it owns, then the ScriptCommandInterface part.
GX_FN(001C7CB0, 0) {
  f.frame();
  EhFrame eh(0x255718);
  va self = f.self();
  st<u32>(self, kVtable);
  st<u32>(self + kSecondVtable, kVtable2);
  eh.level(0);
  if (ld<u8>(self + kOwnsSpeech) && ld<u32>(self + kSpeechPool)) f.thiscall<sub_0006F030>(ld<u32>(self + kSpeechPool));
  eh.level(-1);
  f.thiscall<sub_001E56A0>(self);
}

// Deleting destructor (flags): bit 0 frees the block.
GX_FN(001C9370, 4) {
  va self = f.self();
  f.thiscall<sub_001C7CB0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// The deleting destructor entered through the secondary vtable.
GX_FN(001C9290, 4) {
  f.r.ecx = f.self() - kSecondVtable;
  f.jump<sub_001C9370>();
}

GX_FN(001C7CA0, 0) { f.ret(53); }
GX_FN(001C92A0, 0) { f.ret(3); }
