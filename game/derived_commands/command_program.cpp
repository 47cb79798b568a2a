// The command program of a command table: the filed records run as places of a program, one pass
// per update and at most 50 command steps in it, through each queued command's kind, step, start and
// stop operations; a jump moves the program to another place.
#include "game/base_commands/command_kit.h"

using namespace commands;

namespace {
constexpr u32 kKind = 0, kStep = 4, kStart = 8, kStop = 12;  // queued command vtable slots
constexpr i32 kHolding = 1;                                   // kind of a command that holds the program
constexpr int kBudget = 50;

// The record at a place, when the table is set up, the place lies in its record array and a command
// is filed there; 0 otherwise.
inline va record_at(va table, i32 index) {
  if (!ld<u8>(table + kTableReady)) return 0;
  va records = ld<u32>(table + kTableRecords);
  if (!records || index < 0 || index >= ld<i32>(table + kTableCapacity)) return 0;
  va rec = ld<u32>(records + 4 * static_cast<u32>(index));
  if (!rec || !ld<u32>(rec + kRecordValue)) return 0;
  return rec;
}
}  // namespace

// CommandTable constructor.
GX_FN(00213D50, 0) {
  va t = f.self();
  st<u32>(t + kTableCount, 0);
  st<u32>(t + kTableArgument, 0);
  st<u8>(t + kTableReady, 0);
  st<u8>(t + kTablePaused, 0);
  st<u32>(t + kTablePool, 0);
  f.ret(t);
}

// One pass of the program. A place outside the record array or without a command, and a step that
// names a word the record does not have, end the pass.
GX_FN(00213D70, 0) {
  va t = f.self();
  if (u8 paused = ld<u8>(t + kTablePaused)) return f.retb(paused);
  bool reached = false;
  i32 first = -1;
  for (int budget = kBudget; budget > 0; budget--) {
    i32 cur = ld<i32>(t + kTableCurrent);
    va rec = record_at(t, cur);
    if (!rec) return f.ret(0);
    va cmd = ld<u32>(rec + kRecordValue);
    if (static_cast<i32>(f.vcall(cmd, kKind)) == kHolding) {
      if (first == -1) first = cur;
      if (reached) {
        // The second holding command of the pass: stop the started one; the next pass starts this.
        i32 started = ld<i32>(t + kTableStarted);
        f.ret(static_cast<u32>(started));
        if (started >= 0 && started != cur) {
          if (va srec = record_at(t, started))
            f.vcall(ld<u32>(srec + kRecordValue), kStop, ld<u32>(t + kTableArgument));
        }
        return;
      }
      reached = true;
      if (cur != ld<i32>(t + kTableStarted)) {
        f.vcall(cmd, kStart, ld<u32>(t + kTableArgument));
        st<i32>(t + kTableStarted, cur);
      }
    }
    u32 k = f.vcall(cmd, kStep, ld<u32>(t + kTableArgument));
    if (k >= ld<u16>(rec + kRecordWordCount)) return f.ret(0);
    i32 next = ld<i16>(rec + kRecordWords + 2 * k);
    st<i32>(t + kTableCurrent, next == -1 ? first : next);
  }
  f.ret(0);
}

// Jump: stops the current command when it was started, then goes to the place given.
GX_FN(00213E50, 4) {
  va t = f.self();
  i32 index = f.argi(0);
  i32 cur = ld<i32>(t + kTableCurrent);
  if (cur == ld<i32>(t + kTableStarted))
    if (va rec = record_at(t, cur)) f.vcall(ld<u32>(rec + kRecordValue), kStop, ld<u32>(t + kTableArgument));
  st<i32>(t + kTableCurrent, index);
  st<i32>(t + kTableStarted, -1);
  st<u8>(t + kTablePaused, 0);
  f.reti(index);
}
