// The script interpreter's dispatch cost: a hand-assembled loop of integer adds run by the real
// thread, code reader and instruction handlers, against the same code words run by a plain switch.
// The typed values and the heap are small host stand-ins here.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/script/script.h"
#include "guest/gx.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;
namespace sc = game::script;

GX_DECL(001B1CE0);  // ScriptThread: run
GX_DECL(001B1D30);  // ScriptThread: deleting destructor

namespace {
constexpr va kCode = 0x00E00000, kPlaces = 0x00D00000, kObjects = 0x00D10000;
constexpr va kHeapBase = 0x02000000, kValues = 0x03000000;
constexpr u32 kLoops = 1000;
// Opcodes of this code.
enum : u16 { kLoadInt = 1, kAdd, kStoreInt, kLess, kJumpFalse, kJump };
constexpr va kHandlers[] = {0, 0x1B1610, 0x1B1580, 0x1B11C0, 0x1B16B0, 0x1B0D70, 0x1B0D50};
enum : va { kNoop0 = 0x00C00000, kNoop4, kPlace, kFirst, kEnd };

// counter = counter + 1 while counter < limit (places 0, 1, 2).
const std::vector<u16> kLoop = {kLoadInt, 0, 0, kLoadInt, 0, 1, kAdd,     kStoreInt, 0,          0, kLoadInt,
                                0,        0, kLoadInt, 0, 2, kLess, kJumpFalse, 3, kJump, static_cast<u16>(-20)};

va g_heap = kHeapBase;
std::vector<va> g_free;
va g_next_value = kValues;

u32 arg(u32 i) { return ld<u32>(regs().esp + 4 + 4 * i); }

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp, pops = 0;
  switch (addr) {
    case 0x000644C0:
      st<u32>(arg(0), 0x365F8C);
      st<u32>(arg(0) + 4, arg(1));
      g.eax = arg(0);
      break;
    case 0x0001A4F0:
      g.eax = g_heap;
      g_heap += (arg(0) + 15) & ~15u;
      break;
    case 0x0001A510:
    case 0x0013D945: break;
    case 0x000649A0: {
      va n;
      if (!g_free.empty()) {
        n = g_free.back();
        g_free.pop_back();
      } else {
        n = g_next_value;
        g_next_value += 16;
      }
      st<u32>(n, arg(0));
      g.eax = n;
      break;
    }
    case 0x00064B90:
      if (g.ecx) g_free.push_back(g.ecx);
      break;
    case 0x0013B710: pops = 4; st<u32>(g.ecx + 4, arg(0)); break;
    case 0x00064740: pops = 4; st<u8>(g.ecx + 4, static_cast<u8>(arg(0))); break;
    case 0x00022F60: g.eax = ld<u8>(g.ecx + 4); break;
    default: return false;
  }
  g.esp = esp + 4 + pops;
  return true;
}

template <u32 Pops>
void noop() {
  regs().esp += 4 + Pops;
}
void place_of() {
  regs().eax = kPlaces + 16 * arg(1);
  regs().esp += 12;
}
template <u32 Offset>
void program_word() {
  regs().eax = ld<u32>(regs().ecx + Offset);
  regs().esp += 4;
}
recomp_fn lookup_hook(uint32_t addr) {
  switch (addr) {
    case kNoop0: return noop<0>;
    case kNoop4: return noop<4>;
    case kPlace: return place_of;
    case kFirst: return program_word<4>;
    case kEnd: return program_word<8>;
    default: return nullptr;
  }
}

void words(va at, std::initializer_list<u32> w) {
  for (u32 v : w) {
    st<u32>(at, v);
    at += 4;
  }
}

void put_int(u32 b, u32 v) {
  st<u32>(kPlaces + 16 * b, 4);
  st<u32>(kPlaces + 16 * b + 4, v);
}

// A thread on the loop's program, made through the program's own method (the real pools).
struct Interpreter {
  va thread = 0;
  Interpreter() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    recomp_dispatch_init();
    regs() = GuestRegisterFile{};
    regs().esp = 0x00F7FFF0;
    for (u16 op = 1; op <= kJump; op++) st<u32>(sc::kOpcodeTable + 4 * op, kHandlers[op]);
    words(sc::thr::kVtable, {0, 0, 0x001B1A60, 0x001B1CD0, 0x001B1D30, 0x001B1CE0});
    words(sc::rdr::kVtable, {0x001B31A0, 0, kNoop0, kNoop0, kNoop4, 0x001B2D00, 0x001B2D10, 0x001B2D20, 0x001B2D40, 0,
                             kPlace, kPlace});
    for (size_t i = 0; i < kLoop.size(); i++) st<u16>(kCode + 2 * static_cast<u32>(i), kLoop[i]);
    words(kObjects, {0, 0, kNoop4, 0, 0, 0, kFirst, kEnd, 0, 0, 0, 0, 0, 0, 0, 0x000196F0});
    words(kObjects + 0x80, {kObjects, kCode, kCode + 2 * static_cast<u32>(kLoop.size())});
  }
  void hooks(bool on) {
    g_recomp_lookup_hook = on ? lookup_hook : nullptr;
    g_recomp_missing_hook = on ? serve : nullptr;
    g_recomp_override_hook = on ? serve : nullptr;
  }
  void start() {
    GuestRegisterFile& g = regs();
    u32 esp = g.esp;
    push(0u);
    g.ecx = kObjects + 0x80;
    recomp_icall(0x000196F0, 0x0BADC0DE);
    g.esp = esp;
    thread = g.eax;
  }
  void run() {
    put_int(0, 0);
    put_int(1, 1);
    put_int(2, kLoops);
    va reader = ld<u32>(thread + sc::thr::kReader);
    st<u32>(reader + sc::rdr::kPos, kCode);
    GuestRegisterFile& g = regs();
    u32 esp = g.esp;
    g.ecx = thread;
    push(0x0BADC0DE);
    sub_001B1CE0();
    g.esp = esp;
  }
};

void BM_ScriptAddLoopInterpreter(benchmark::State& state) {
  static Interpreter in;
  in.hooks(true);
  if (!in.thread) in.start();
  for (auto _ : state) {
    in.run();
    benchmark::DoNotOptimize(ld<u32>(kPlaces + 4));
  }
  if (ld<u32>(kPlaces + 4) != kLoops) state.SkipWithError("the loop did not count to its limit");
  in.hooks(false);
  state.SetItemsProcessed(state.iterations() * kLoops);
}
BENCHMARK(BM_ScriptAddLoopInterpreter);

// The same code words through a plain switch over host integers.
void BM_ScriptAddLoopSwitch(benchmark::State& state) {
  std::vector<u16> code = kLoop;
  for (auto _ : state) {
    int32_t places[3] = {0, 1, static_cast<int32_t>(kLoops)};
    int32_t stack[32];
    int sp = 0;
    size_t pc = 0;
    benchmark::DoNotOptimize(code.data());
    while (pc < code.size()) {
      switch (code[pc++]) {
        case kLoadInt: stack[sp++] = places[code[pc + 1]]; pc += 2; break;
        case kAdd: sp--; stack[sp - 1] = static_cast<int32_t>(static_cast<uint32_t>(stack[sp - 1]) + static_cast<uint32_t>(stack[sp])); break;
        case kStoreInt: places[code[pc + 1]] = stack[--sp]; pc += 2; break;
        case kLess: sp--; stack[sp - 1] = stack[sp - 1] < stack[sp]; break;
        case kJumpFalse: {
          int16_t w = static_cast<int16_t>(code[pc++]);
          if (!stack[--sp]) pc += w - 1;
          break;
        }
        case kJump: pc += static_cast<int16_t>(code[pc]); break;
        default: pc = code.size(); break;
      }
    }
    benchmark::DoNotOptimize(places[0]);
  }
  state.SetItemsProcessed(state.iterations() * kLoops);
}
BENCHMARK(BM_ScriptAddLoopSwitch);
}  // namespace
