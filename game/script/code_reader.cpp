// The script code reader: a thread's view of the program it runs. It reads the 16-bit code words,
// keeps jumps inside the code, routes the script's calls to the managers of the system registry
// and to the objects they made, and starts other programs of the same package.
#include "game/core/node_pool.h"
#include "game/script/script.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace game::script;

GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(00019280);  // GrowableArray element (index)
GX_DECL(001B2FB0);  // code reader pool
GX_DECL(001B3640);  // SystemRegistry
GX_DECL(001B34F0);  // registry: start a program (program, out)
GX_DECL(001B3520);  // registry: start a program with a parameter (program, parameter, out)
GX_DECL(001B2EB0);  // receiver dispatch: slot 3 (kind, key, word)
GX_DECL(001B2F30);  // receiver dispatch: slot 1 (kind, key, object)
GX_DECL(001B3770);  // binding forwarder: this slot 7

namespace {
constexpr u32 kSlotArray = 8, kSlotCount = 4;  // the array at +8, its count at +4 of it
constexpr u32 kManagerCall = 0, kManagerCreate = 8, kManagerExtended = 12;  // manager slots 0, 2, 3
constexpr u32 kPackageFind = 8;                                              // package slot 2

va code_end(Fn& f, va reader) { return f.vcall(ld<u32>(reader + rdr::kProgram), prg::kEndWord); }

// The word at the read position, or 0 when the position is not inside the code (reported).
bool word_at(Fn& f, va reader, u16& word) {
  va pos = ld<u32>(reader + rdr::kPos);
  if (pos >= code_end(f, reader)) {
    xbox_log(kLogWarn, "SCRIPT", "code read past the end of program %08X", ld<u32>(reader + rdr::kProgram));
    word = 0;
    return false;
  }
  word = ld<u16>(pos);
  return true;
}

// The manager in registry slot s, 0 for an empty slot or a slot the registry does not have.
va manager(Fn& f, i32 s) {
  va registry = f.call<sub_001B3640>();
  if (s < 0 || s >= ld<i32>(registry + kSlotArray + kSlotCount)) return 0;
  // The element getter reads the array at +8 of the object it is called on.
  return f.thiscall<sub_00019280>(registry, static_cast<u32>(s));
}

// The program of the reader's package named `name`, or 0.
va find_program(Fn& f, va reader, va name) {
  va found = f.local(4);
  st<u32>(found, 0);
  va package = f.vcall(ld<u32>(reader + rdr::kProgram), prg::kPackage);
  if (!static_cast<u8>(f.vcall(package, kPackageFind, name, found))) return 0;
  return ld<u32>(found);
}
}  // namespace

GX_FN(001B3040, 4) {  // constructor (program)
  va self = f.self(), program = f.arg(0);
  st<u32>(self + rdr::kVtbl, rdr::kVtable);
  st<u32>(self + rdr::kProgram, program);
  st<u32>(self + rdr::kListener, rdr::kListenerVtable);
  st<u32>(self + rdr::kWaiting, 0);
  st<u32>(self + rdr::kPos, f.vcall(program, prg::kFirstWord));
  f.ret(self);
}

GX_FN(001B31A0, 4) {  // deleting destructor (flags): the node goes back to the reader pool
  st<u32>(f.self(), rdr::kBaseVtable);
  if (f.arg(0) & 1) f.thiscall<sub_001A7B40>(f.call<sub_001B2FB0>(), f.self());
  f.ret(f.self());
}

GX_FN(001B2B60, 0) { st<u32>(f.self(), rdr::kBaseVtable); }  // base destructor
GX_FN(001B2B70, 4) {                                          // base deleting destructor (flags)
  st<u32>(f.self(), rdr::kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(f.self());
  f.ret(f.self());
}

GX_FN(001B2BC0, 0) {  // ECX may be 0: its slot 19 with 1
  if (f.self()) f.vcall(f.self(), 19 * 4, 1u);
}

GX_FN(001B2D00, 0) {  // the next word, not consumed
  u16 w;
  word_at(f, f.self(), w);
  f.ret(w);
}

GX_FN(001B2D10, 0) {  // the next word, consumed
  u16 w;
  if (word_at(f, f.self(), w)) st<u32>(f.self() + rdr::kPos, ld<u32>(f.self() + rdr::kPos) + 2);
  f.ret(w);
}

GX_FN(001B2D20, 0) { f.retb(ld<u32>(f.self() + rdr::kPos) == code_end(f, f.self()) ? 1 : 0); }  // at the end

GX_FN(001B2D40, 4) {  // move by n words; a jump out of the code lands on its end (reported)
  va self = f.self();
  i32 n = f.argi(0);
  va program = ld<u32>(self + rdr::kProgram);
  va start = f.vcall(program, prg::kFirstWord), end = f.vcall(program, prg::kEndWord);
  i64 to = static_cast<i64>(ld<u32>(self + rdr::kPos)) + 2 * static_cast<i64>(n);
  if (to < start || to > end) {
    xbox_log(kLogWarn, "SCRIPT", "jump by %d words leaves program %08X", n, program);
    to = end;
  }
  st<u32>(self + rdr::kPos, static_cast<u32>(to));
  f.ret(static_cast<u32>(n));
}

GX_FN(001B2E90, 4) { f.retb(ld<u32>(f.self() + rdr::kProgram) == f.arg(0) ? 1 : 0); }  // runs program p?

GX_FN(001B2BA0, 0) {  // listener: the sub-script has finished; its waiting thread resumes
  va listener = f.self();
  va waiting = ld<u32>(listener + 4);
  if (waiting) f.vcall(waiting, thr::kResume);
  st<u32>(listener + 4, 0);
}

// ---- calls ---------------------------------------------------------------------------------------

GX_FN(001B2D50, 20) {  // static call (f, s, row, result, thread)
  va m = manager(f, f.argi(1));
  if (!m) return f.ret(0);
  f.ret(f.vcall(m, kManagerCall, f.arg(0), f.arg(2), f.arg(3), f.arg(4)));
}

GX_FN(001B2D90, 24) {  // extended call (s, f, x, row, result, thread)
  va m = manager(f, f.argi(0));
  if (!m) return f.ret(0);
  f.ret(f.vcall(m, kManagerExtended, f.arg(1), f.arg(2), f.arg(3), f.arg(4), f.arg(5)));
}

GX_FN(001B3150, 24) {  // object call (m, scope, key, row, result, thread)
  va self = f.self();
  u32 m = f.arg(0), scope = f.arg(1), key = f.arg(2);
  va object = f.vcall(self, rdr::kLookup, scope, key);
  f.thiscall<sub_001B2EB0>(self, scope, key, m);
  if (object) f.vcall(object, 0, m, f.arg(3), f.arg(4), f.arg(5));
}

GX_FN(001B30C0, 24) {  // object creation (s, scope, key, c, row, thread)
  va self = f.self();
  u32 scope = f.arg(1), key = f.arg(2);
  va m = manager(f, f.argi(0));
  if (!m) return f.ret(0);
  va program = ld<u32>(self + rdr::kProgram);
  va rec = f.local(24);
  va receiver = f.vcall(program, prg::kReceiver9);
  st<u32>(rec + 0, f.vcall(program, prg::kPackage));
  st<u32>(rec + 4, f.arg(5));
  st<u32>(rec + 8, receiver);
  st<u32>(rec + 12, scope);
  st<u32>(rec + 16, key);
  st<u32>(rec + 20, f.arg(4));
  va object = f.vcall(m, kManagerCreate, f.arg(3), rec);
  if (object) {
    f.thiscall<sub_001B2F30>(self, scope, key, object);
    f.thiscall<sub_001B3770>(object);
  }
  f.ret(object);
}

// ---- other programs of the package ---------------------------------------------------------------

GX_FN(001B2E50, 4) {  // start the named program on its own
  va program = find_program(f, f.self(), f.arg(0));
  if (!program) return f.ret(0);
  f.ret(f.thiscall<sub_001B34F0>(f.call<sub_001B3640>(), program, 0u));
}

GX_FN(001B2DD0, 8) {  // start the named program as a sub-script the thread waits for (thread, name)
  va self = f.self(), thread = f.arg(0);
  va program = find_program(f, self, f.arg(1));
  if (!program) return;
  va child = f.local(4);
  st<u32>(child, 0);
  u32 status = f.thiscall<sub_001B3520>(f.call<sub_001B3640>(), program, thread, child);
  if (status != 0 || !ld<u32>(child)) {
    f.vcall(self, rdr::kRunStart);
    return;
  }
  f.vcall(thread, thr::kWaitForChild);
  st<u32>(self + rdr::kWaiting, thread);
  f.vcall(ld<u32>(child), thr::kSetNotify, self + rdr::kListener);
}
