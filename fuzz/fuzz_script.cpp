// The script interpreter on arbitrary code words: a program made of the input runs on the real
// registry, thread, code reader and every instruction handler, under an opcode table that maps each
// opcode to an instruction, for a bounded number of instructions over a few frames of script time.
// Whatever the words, the thread must stay inside its code, its 32-value stack and its two 64-slot
// frame rows, and every value it holds must be one the value pool handed out and not yet took back.
//
// The input: a repeat count, 64 bytes of place tags, 64 words of place payloads, then code words
// that the harness repeats (1 to 64 times) to make the program, so that short snippets reach the
// limits of the stack and the frames. The typed
// values, the heap and the managers a script calls are stood in for here; the registry, the
// interpreter, the node pools and the game's program object method are the real ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "game/script/script.h"
#include "guest/gx.h"
#include "kernel/kernel_log.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;
namespace sc = game::script;

GX_DECL(001B3640);  // SystemRegistry
GX_DECL(001B3550);  // registry: enter a system (slot, system)
GX_DECL(001B34F0);  // registry: start a program (program, out)
GX_DECL(001B3270);  // registry: poll
GX_DECL(001B32F0);  // registry: set the script time
GX_DECL(001B3230);  // registry: abandon a thread

namespace {
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kCode = 0x00E00000, kPlaces = 0x00D00000, kObjects = 0x00D10000;
constexpr va kHeapBase = 0x02000000, kHeapEnd = 0x02800000;
constexpr va kValues = 0x03000000, kValuesEnd = 0x03100000;
constexpr va kStrings = 0x03200000, kStringsEnd = 0x03300000;
constexpr u32 kPlaceCount = 64, kMaxInstructions = 2000, kFrames = 8, kCanary = 0xC5C5C5C5;
constexpr u32 kMaxCode = 4096;

// Stand-ins reached by dispatch (vtable slots), at addresses where no translated function lives.
enum : va {
  kNoop0 = 0x00C00000, kNoop4, kNoop8, kPlace, kLookup, kSetNotify, kFirst, kEnd, kName, kRecv9, kRecv10, kRecv11,
  kPackage, kPackageFind, kManagerCall, kManagerCreate, kManagerExtended, kReceiver4, kReceiver8,
};

using game::script::kInstructions;
constexpr u32 kInstructionCount = sizeof(kInstructions) / sizeof(kInstructions[0]);

va g_heap = kHeapBase;
va g_next_value = kValues, g_next_string = kStrings;
std::vector<va> g_free_values;
std::set<va> g_live, g_strings;
std::vector<std::pair<va, u32>> g_blocks;  // heap blocks and their sizes (a canary follows each)
va g_program = 0, g_code_end = 0;
u32 g_steps = 0;

void check(bool ok) {
  if (!ok) std::abort();
}
u32 arg(u32 i) { return ld<u32>(regs().esp + 4 + 4 * i); }

va new_value(u32 tag) {
  va n;
  if (!g_free_values.empty()) {
    n = g_free_values.back();
    g_free_values.pop_back();
  } else {
    if (g_next_value + 16 > kValuesEnd) return 0;
    n = g_next_value;
    g_next_value += 16;
  }
  std::memset(hp(n), 0, 16);
  st<u32>(n, tag);
  g_live.insert(n);
  return n;
}

va new_string(const char* text) {
  if (g_next_string + 32 > kStringsEnd) return 0;
  va obj = g_next_string;
  g_next_string += 32;
  st<u32>(obj, obj + 8);
  std::strncpy(reinterpret_cast<char*>(hp(obj + 8)), text, 23);
  g_strings.insert(obj);
  return obj;
}

void release_value(va n) {
  if (!n) return;
  check(g_live.count(n) == 1);  // a value released twice, or one never handed out
  u32 tag = ld<u32>(n);
  if ((tag == 7 || tag == 8) && ld<u32>(n + 4)) {
    va obj = ld<u32>(n + 4);
    check(g_strings.erase(obj) == 1);  // a text freed twice
    st<u32>(obj, 0);
  }
  g_live.erase(n);
  g_free_values.push_back(n);
}

u32 value_word(va v) {
  u32 tag = ld<u32>(v);
  if (tag == 7 || tag == 8) {
    va obj = ld<u32>(v + 4);
    return obj ? ld<u32>(obj) : 0x2C81CC;
  }
  return ld<u32>(v + 4);
}

void set_string(va v, va text) {
  u32 tag = ld<u32>(v);
  if (tag == 9) st<u32>(v + 4, text);
  if (tag == 8) {
    if (va old = ld<u32>(v + 4)) {
      check(g_strings.erase(old) == 1);
      st<u32>(old, 0);
    }
    st<u32>(v + 4, new_string("copy"));
  }
}

void assign(va d, va s) {
  switch (ld<u32>(d)) {
    case 0: st<u8>(d + 4, ld<u8>(s + 4)); break;
    case 1: case 5: case 6: copy(d + 4, s + 4, 12); break;
    case 2: case 3: case 4: st<u32>(d + 4, ld<u32>(s + 4)); break;
    case 8: case 9: set_string(d, value_word(s)); break;
    default: break;
  }
}

// A manager's answer: the result filled by its tag (text results own a new string object).
void fill_result(va result, u32 word) {
  if (!result) return;
  u32 tag = ld<u32>(result);
  if (tag == 7 || tag == 8) st<u32>(result + 4, new_string("answer"));
  else st<u32>(result + 4, word);
}

void check_thread(va t);

// The services stood in for; `pops` bytes beyond the return address.
bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp, pops = 0;
  switch (addr) {
    case 0x001B1A90:  // the running state: the thread checked before each instruction, and the limit
      check_thread(g.ecx);
      if (++g_steps > kMaxInstructions) {
        va reader = ld<u32>(g.ecx + sc::thr::kReader);
        st<u32>(reader + sc::rdr::kPos, ld<u32>(ld<u32>(reader + sc::rdr::kProgram) + 8));
      }
      return false;
    case 0x000644C0:
      st<u32>(arg(0), 0x365F8C);
      st<u32>(arg(0) + 4, arg(1));
      g.eax = arg(0);
      break;
    case 0x0001A4F0: {
      u32 size = (arg(0) + 15) & ~15u;
      if (g_heap + size + 16 > kHeapEnd) {
        g.eax = 0;
        break;
      }
      va block = g_heap;
      g_heap += size + 16;
      std::memset(hp(block), 0, size);
      for (u32 i = 0; i < 16; i += 4) st<u32>(block + size + i, kCanary);
      g_blocks.push_back({block, size});
      g.eax = block;
      break;
    }
    case 0x0001A510:
    case 0x0013D945:
    case 0x001A78D0:
      break;
    case 0x000649A0: g.eax = new_value(arg(0)); break;
    case 0x00064B90: release_value(g.ecx); break;
    case 0x00064740: pops = 4; st<u8>(g.ecx + 4, static_cast<u8>(arg(0))); break;
    case 0x00064750: pops = 4; copy(g.ecx + 4, arg(0), 12); break;
    case 0x0013B710: pops = 4; st<u32>(g.ecx + 4, arg(0)); break;
    case 0x00064A90: pops = 4; set_string(g.ecx, arg(0)); break;
    case 0x00064770:
      pops = 12;
      st<u32>(g.ecx + 4, arg(0));
      st<u32>(g.ecx + 8, arg(1));
      st<u32>(g.ecx + 12, arg(2));
      break;
    case 0x000647B0: g.eax = ld<u32>(g.ecx); break;
    case 0x000647C0: pops = 4; copy(arg(0), g.ecx + 4, 12); g.eax = arg(0); break;
    case 0x00022F60: g.eax = ld<u8>(g.ecx + 4); break;
    case 0x0005EFC0: x87::push(static_cast<double>(ldf(g.ecx + 4))); break;
    case 0x00064B70: g.eax = value_word(g.ecx); break;
    case 0x00064BB0: pops = 4; assign(g.ecx, arg(0)); break;
    case 0x00064C80: {
      va n = new_value(ld<u32>(arg(0)));
      if (n) assign(n, arg(0));
      g.eax = n;
      break;
    }
    case 0x0015F930: g.eax = ld<u32>(g.ecx + 12); break;
    case 0x0015F940: g.eax = ld<u32>(g.ecx + 8); break;
    case 0x001A7440: {
      u32 d = arg(1) - arg(0);
      g.eax = static_cast<i32>(d) < 0 ? d - 1 : d;
      break;
    }
    case 0x002236B0: g.eax = 0; break;
    default: return false;
  }
  g.esp = esp + 4 + pops;
  return true;
}

// Host stand-ins reached through vtables.
template <u32 Pops>
void noop() {
  regs().esp += 4 + Pops;
}
void place_of() {
  i32 b = static_cast<i32>(arg(1));
  regs().eax = b >= 0 && b < static_cast<i32>(kPlaceCount) ? kPlaces + 16 * static_cast<u32>(b) : 0;
  regs().esp += 12;
}
void lookup() {
  regs().eax = 0;
  regs().esp += 12;
}
void set_notify() {
  st<u32>(regs().ecx + sc::thr::kNotify, arg(0));
  regs().esp += 8;
}
template <u32 Offset>
void program_word() {
  regs().eax = ld<u32>(regs().ecx + Offset);
  regs().esp += 4;
}
void package_find() {
  regs().eax = 0;
  regs().esp += 12;
}
void manager_call() {  // (f, row, result, thread)
  fill_result(arg(2), arg(0));
  regs().esp += 4 + 16;
}
void manager_create() {  // (c, record)
  regs().eax = 0;
  regs().esp += 4 + 8;
}
void manager_extended() {  // (f, x, row, result, thread)
  fill_result(arg(3), arg(1));
  regs().esp += 4 + 20;
}

recomp_fn lookup_hook(uint32_t addr) {
  switch (addr) {
    case kNoop0: return noop<0>;
    case kNoop4: return noop<4>;
    case kNoop8: return noop<8>;
    case kPlace: return place_of;
    case kLookup: return lookup;
    case kSetNotify: return set_notify;
    case kFirst: return program_word<4>;
    case kEnd: return program_word<8>;
    case kName: return program_word<12>;
    case kRecv9:
    case kRecv10:
    case kRecv11: return program_word<20>;
    case kPackage: return program_word<16>;
    case kPackageFind: return package_find;
    case kManagerCall: return manager_call;
    case kManagerCreate: return manager_create;
    case kManagerExtended: return manager_extended;
    case kReceiver4: return noop<4>;
    case kReceiver8: return noop<8>;
    default: return nullptr;
  }
}

void words(va at, std::initializer_list<u32> w) {
  for (u32 v : w) {
    st<u32>(at, v);
    at += 4;
  }
}

template <class... A>
u32 call(fn_t fn, u32 self, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  g.ecx = self;
  push(0x0BADC0DE);
  fn();
  check(g.esp == esp);
  return g.eax;
}

// The thread's containers stay inside their bounds, and everything they hold is a live value.
void check_thread(va t) {
  i32 n = ld<i32>(t + sc::thr::kStack);
  check(n >= 0 && n <= 32);
  for (i32 i = 0; i < n; i++) check(g_live.count(ld<u32>(t + sc::thr::kStack + 4 + 4 * static_cast<u32>(i))) == 1);
  va table = t + sc::thr::kFrames;
  i32 rows = ld<i32>(table);
  check(rows >= 0 && rows <= 2 && ld<i32>(table + 516) == rows);
  for (i32 r = 0; r < rows; r++) {
    i32 size = ld<i32>(table + 520 + 4 * static_cast<u32>(r));
    check(size >= 0 && size <= 64);
    for (i32 i = 0; i < size; i++) {
      va v = ld<u32>(table + 4 + 256 * static_cast<u32>(r) + 4 * static_cast<u32>(i));
      check(v == 0 || g_live.count(v) == 1);
    }
  }
  va reader = ld<u32>(t + sc::thr::kReader);
  va pos = ld<u32>(reader + sc::rdr::kPos);
  check(pos >= kCode && pos <= g_code_end && (pos & 1) == 0);
}

void setup_once() {
  check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
  recomp_dispatch_init();
  g_log_level = kLogError;
  g_recomp_lookup_hook = lookup_hook;
  g_recomp_missing_hook = serve;
  g_recomp_override_hook = serve;
  // Every non-negative opcode names an instruction.
  for (u32 op = 0; op < 0x8000; op++) st<u32>(sc::kOpcodeTable + 4 * op, kInstructions[op % kInstructionCount]);
  words(sc::thr::kVtable, {0x001B0C30, 0x001B0C50, 0x001B1A60, 0x001B1CD0, 0x001B1D30, 0x001B1CE0, 0, kSetNotify});
  words(sc::rdr::kVtable, {0x001B31A0, 0, kNoop0, kNoop0, kNoop4, 0x001B2D00, 0x001B2D10, 0x001B2D20, 0x001B2D40,
                           kLookup, kPlace, kPlace, 0x001B30C0, 0x001B2D50, 0x001B3150, 0x001B2D90, 0x001B2DD0,
                           0x001B2E50, kNoop0});
  words(sc::rdr::kListenerVtable, {0x001B2BA0});
  stf(0x2C8738, 0.0f);
  stf(0x2CA5CC, 1000.0f);
  std::memcpy(hp(0x2C81CC), "", 1);
}

// A fresh state per input: the registry, facade and pool statics, the objects and the heap.
void setup() {
  std::memset(hp(0x003BA000), 0, 0x1000);
  std::memset(hp(kObjects), 0, 0x1000);
  regs() = GuestRegisterFile{};
  regs().esp = kStackTop;
  regs().fs_base = 0x00004000;
  g_heap = kHeapBase;
  g_blocks.clear();
  g_next_value = kValues;
  g_next_string = kStrings;
  g_free_values.clear();
  g_live.clear();
  g_strings.clear();
  g_steps = 0;
  // Program: vtable, then the object (+4 first word, +8 end, +12 name, +16 package, +20 receiver).
  va pvt = kObjects;
  words(pvt, {0, 0, kNoop4, 0, 0, 0, kFirst, kEnd, kName, kRecv9, kRecv10, kRecv11, kPackage, 0, 0, 0x000196F0});
  va package = kObjects + 0x100;
  words(package, {kObjects + 0x110});
  words(kObjects + 0x110, {kNoop0, kNoop4, kPackageFind});
  // A receiver answering slots 1, 3 (two arguments), 4 and 5 (one argument).
  va receiver = kObjects + 0x200;
  words(receiver, {kObjects + 0x210});
  words(kObjects + 0x210, {kNoop0, kReceiver8, kReceiver8, kReceiver8, kReceiver4, kReceiver4, 0, 0, kReceiver4});
  g_program = kObjects + 0x80;
  words(g_program, {pvt, kCode, g_code_end, kObjects + 0x300, package, receiver});
  std::memcpy(hp(kObjects + 0x300), "fuzz", 5);
  // The registry with both handlers and a manager in slot 1.
  va reg = call(sub_001B3640, 0);
  st<u32>(reg, receiver);
  st<u32>(reg + 4, receiver);
  va manager = kObjects + 0x400;
  words(manager, {kObjects + 0x410});
  words(kObjects + 0x410, {kManagerCall, 0, kManagerCreate, kManagerExtended});
  call(sub_001B3550, reg, 1u, manager);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    setup_once();
    return true;
  }();
  (void)ready;
  constexpr size_t kHead = 1 + kPlaceCount + 4 * kPlaceCount;
  if (size < kHead || size > kHead + 2 * kMaxCode) return 0;
  const u32 repeat = 1 + data[0] % 64;
  data += 1;
  size_t snippet = (size - kHead) / 2, n = 0;
  for (u32 r = 0; r < repeat && n + snippet <= kMaxCode; r++, n += snippet)
    std::memcpy(hp(kCode + 2 * static_cast<u32>(n)), data + kHead - 1, 2 * snippet);
  g_code_end = kCode + 2 * static_cast<u32>(n);
  for (u32 i = 0; i < 8; i += 4) st<u32>(g_code_end + i, kCanary);
  setup();
  for (u32 i = 0; i < kPlaceCount; i++) {
    st<u32>(kPlaces + 16 * i, data[i] % 10);
    std::memcpy(hp(kPlaces + 16 * i + 4), data + kPlaceCount + 4 * i, 4);
    st<u32>(kPlaces + 16 * i + 8, 0);
    st<u32>(kPlaces + 16 * i + 12, 0);
    if (data[i] % 10 == 7 || data[i] % 10 == 8) st<u32>(kPlaces + 16 * i + 4, 0);  // text places hold no string
  }
  va reg = call(sub_001B3640, 0);
  va thread_word = 0x00E80000;
  st<u32>(thread_word, 0);
  call(sub_001B34F0, reg, g_program, thread_word);
  u32 time = 0;
  for (u32 frame = 0; frame < kFrames; frame++) {
    for (u32 e = 0; e < 16; e++) {
      if (va t = ld<u32>(reg + 32 + 4 * e)) check_thread(t);
    }
    time += 250;
    call(sub_001B32F0, reg, time);
    call(sub_001B3270, reg);
  }
  for (u32 e = 0; e < 16; e++) {
    if (va t = ld<u32>(reg + 32 + 4 * e)) {
      check_thread(t);
      call(sub_001B3230, reg, t);
    }
  }
  // Nothing written past the code or past any heap block (the thread and reader nodes among them).
  check(ld<u32>(g_code_end) == kCanary && ld<u32>(g_code_end + 4) == kCanary);
  for (auto& [block, bytes] : g_blocks) {
    for (u32 i = 0; i < 16; i += 4) check(ld<u32>(block + bytes + i) == kCanary);
  }
  check(regs().esp == kStackTop);
  return 0;
}
