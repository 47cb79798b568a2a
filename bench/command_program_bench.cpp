// The command program's update: one pass of 50 pass-through commands run by the real update through
// the queued commands' virtual operations, against a plain C++ loop over the same records.
#include <benchmark/benchmark.h>

#include "guest/gx.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(00213D70);  // CommandTable: update

namespace {
constexpr va kTable = 0x00D00000, kRecords = 0x00D00100, kRecs = 0x00D01000, kCmds = 0x00D02000;
constexpr va kVtable = 0x00D03000;
// The command class's operations are small translated functions reached through the dispatch table,
// as in the game: kind answers the i16 at +22 (0: passes through), step stores the command argument
// (0) there and answers it, so every step names word 0.
constexpr va kKind = 0x00096590, kStep = 0x00096580;
constexpr u32 kPlaces = 64, kSteps = 50;

struct Program {
  Program() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    xbox_Nv2aAckStop();  // the graphics acknowledge thread has nothing to do here
    recomp_dispatch_init();
    regs() = GuestRegisterFile{};
    regs().esp = 0x00F7FFF0;
    st<u32>(kVtable, kKind);
    st<u32>(kVtable + 4, kStep);
    st<u32>(kVtable + 8, kStep);
    st<u32>(kVtable + 12, kStep);
    // Place i runs a pass-through command whose one word names place i + 1 (the last, place 0).
    for (u32 i = 0; i < kPlaces; i++) {
      va rec = kRecs + 32 * i, cmd = kCmds + 32 * i;
      st<u32>(cmd, kVtable);
      st<u32>(rec + 4, cmd);
      st<u16>(rec + 8, static_cast<u16>(i));
      st<u16>(rec + 10, 1);
      st<u16>(rec + 12, static_cast<u16>((i + 1) % kPlaces));
      st<u32>(kRecords + 4 * i, rec);
    }
    st<u32>(kTable + 4, kPlaces);
    st<u32>(kTable + 8, kRecords);
    st<i32>(kTable + 16, -1);
    st<u8>(kTable + 24, 1);
  }
};

void BM_CommandProgramPass(benchmark::State& state) {
  static Program p;
  GuestRegisterFile& g = regs();
  for (auto _ : state) {
    st<i32>(kTable + 12, 0);
    u32 esp = g.esp;
    g.ecx = kTable;
    push(0x0BADC0DE);
    sub_00213D70();
    g.esp = esp;
    benchmark::DoNotOptimize(ld<i32>(kTable + 12));
  }
  if (ld<i32>(kTable + 12) != static_cast<i32>(kSteps)) state.SkipWithError("the pass did not take 50 steps");
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_CommandProgramPass);

// The same records and steps in a plain loop: each command's kind and step (the same work) called
// through a host function pointer, the next place read from the record's word.
using Op = i32 (*)(va cmd);
i32 plain_kind(va cmd) { return ld<i16>(cmd + 22); }
i32 plain_step(va cmd) {
  st<u16>(cmd + 22, 0);
  return 0;
}
void BM_CommandProgramPlainLoop(benchmark::State& state) {
  static Program p;
  Op ops[2] = {plain_kind, plain_step};
  benchmark::DoNotOptimize(ops);
  i32 cur = 0;
  for (auto _ : state) {
    cur = 0;
    for (u32 n = 0; n < kSteps; n++) {
      va rec = ld<u32>(kRecords + 4 * static_cast<u32>(cur));
      va cmd = ld<u32>(rec + 4);
      if (ops[0](cmd) == 1) break;
      i32 k = ops[1](cmd);
      cur = ld<i16>(rec + 12 + 2 * k);
    }
    benchmark::DoNotOptimize(cur);
  }
  if (cur != static_cast<i32>(kSteps)) state.SkipWithError("the loop did not take 50 steps");
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_CommandProgramPlainLoop);
}  // namespace
