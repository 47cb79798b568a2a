// The script thread: construction, destruction, the run operation the registry calls once a frame,
// and the running state that executes one instruction through the image's opcode table.
#include <algorithm>
#include <iterator>

#include "game/core/node_pool.h"
#include "game/script/script.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace game::script;

GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(001B19D0);  // thread pool
GX_DECL(001B3640);  // SystemRegistry

namespace {
constexpr u32 kRegistryTime = 96;

static_assert(std::is_sorted(std::begin(kInstructions), std::end(kInstructions)));

bool is_instruction(va handler) {
  return std::binary_search(std::begin(kInstructions), std::end(kInstructions), handler);
}

// Calls the state function at +4 on the thread.
u32 step(Fn& f, va thread) {
  f.r.ecx = thread;
  return f.icall(ld<u32>(thread + thr::kState));
}
}  // namespace

// ---- ScriptThreadBase and ScriptThread ------------------------------------------------------------

GX_FN(001B0C70, 0) {  // destructor
  va self = f.self();
  st<u32>(self + thr::kVtbl, thr::kVtable);
  f.vcall(ld<u32>(self + thr::kReader), rdr::kDelete, 1u);
  f.thiscall<sub_001B3950>(self + thr::kFrames);
  st<u32>(self + thr::kVtbl, thr::kBaseVtable);
}

GX_FN(001B0BF0, 4) {  // ScriptThreadBase deleting destructor (flags)
  st<u32>(f.self(), thr::kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(f.self());
  f.ret(f.self());
}

GX_FN(001B0C20, 0) { st<u32>(f.self(), thr::kBaseVtable); }

GX_FN(001B0C30, 0) {  // end report to the notify object, then the thread's slot 4 with 1
  if (va notify = ld<u32>(f.self() + thr::kNotify)) f.vcall(notify, 0);
  f.vcall(f.self(), thr::kDelete, 1u);
}

GX_FN(001B0C50, 0) {  // ECX may be 0
  if (f.self()) f.vcall(f.self(), thr::kDelete, 1u);
}

GX_FN(001B0C60, 0) {  // on to the code reader's slot 18 with the caller's arguments
  va reader = ld<u32>(f.self() + thr::kReader);
  va target = ld<u32>(ld<u32>(reader) + rdr::kPassThrough);
  f.r.ecx = reader;
  f.jump(target);
}

GX_FN(001B1D60, 8) {  // constructor (reader, parameter)
  va self = f.self();
  st<u32>(self + thr::kVtbl, thr::kVtable);
  st<u32>(self + thr::kState, kRunning);
  st<u32>(self + thr::kReader, f.arg(0));
  st<u32>(self + thr::kParam, f.arg(1));
  st<u32>(self + thr::kNotify, 0);
  st<u32>(self + thr::kStack, 0);
  st<u32>(self + thr::kFrames, 0);
  st<u32>(self + thr::kFrames + frm::kSizeCount, 0);
  va registry = f.call<sub_001B3640>();
  st<u32>(self + thr::kWaitStart, 0);
  st<u32>(self + thr::kWaitLength, 0);
  st<u32>(self + thr::kStart, ld<u32>(registry + kRegistryTime));
  f.ret(self);
}

GX_FN(001B1D30, 4) {  // deleting destructor (flags): the node goes back to the thread pool
  f.thiscall<sub_001B0C70>(f.self());
  if (f.arg(0) & 1) f.thiscall<sub_001A7B40>(f.call<sub_001B19D0>(), f.self());
  f.ret(f.self());
}

// ---- running -----------------------------------------------------------------------------------

GX_FN(001B1CE0, 0) {  // run: until the thread waits, halts or ends
  va self = f.self();
  va reader = ld<u32>(self + thr::kReader);
  f.vcall(reader, rdr::kRunStart);
  u32 r = step(f, self);
  while (r == 1) r = step(f, self);
  if (r == 0) {
    f.vcall(reader, rdr::kRunHalted);
    return f.ret(0);
  }
  if (r == 2) {
    f.vcall(reader, rdr::kRunFinished, self);
    return f.ret(2);
  }
  f.ret(r);
}

GX_FN(001B1A90, 0) {  // running state: one instruction
  va self = f.self();
  va reader = ld<u32>(self + thr::kReader);
  if (static_cast<u8>(f.vcall(reader, rdr::kAtEnd))) return f.ret(2);
  i32 op = static_cast<i16>(f.vcall(reader, rdr::kNext));
  if (op < 0) {
    end_thread(f, self, "negative opcode", op);
  } else {
    va handler = ld<u32>(kOpcodeTable + 4 * static_cast<u32>(op));
    if (is_instruction(handler)) {
      f.r.ecx = self;
      f.icall(handler);
    } else if (recomp_lookup_binary(handler)) {
      xbox_log(kLogWarn, "SCRIPT", "opcode %d names %08X, which is no instruction", op, handler);
      end_thread(f, self, "opcode without an instruction", op);
    } else {
      // Not a translated function: dispatch reports it (or a stand-in answers).
      bool known = recomp_resolve(handler) != nullptr;
      f.r.ecx = self;
      f.icall(handler);
      if (!known) end_thread(f, self, "opcode without an instruction", op);
    }
  }
  f.ret(ld<u32>(self + thr::kState) == kRunning ? 1 : 0);
}

GX_FN(001B1CD0, 0) { st<u32>(f.self() + thr::kState, kRunning); }  // resume
GX_FN(001B1A60, 0) { st<u32>(f.self() + thr::kState, kHalted); }   // halt
