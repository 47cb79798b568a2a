// Fuzz target: the scene node reader over arbitrary scene data. The input is read node by node (the
// 104-byte record, its two padded strings and the class record of its type: plain, mesh, camera,
// light, type 4, bare, point array, doorway), with the world core, the heaps and the light manager
// served by small stand-ins. Whatever the bytes, the cursor never passes the data's end, nothing is
// written into or after the data, and every read either gives a node or fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "guest/gx.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(00043790);  // read one node (cursor, context)
GX_DECL(00056950);  // LightNode default constructor
GX_DECL(00056A60);  // BareNode constructor
GX_DECL(00042C90);  // SceneNode constructor (type)

namespace {
constexpr va kData = 0x01200000, kCursor = 0x01100000, kContext = 0x01100010, kWorld = 0x01100100;
constexpr va kHeapBase = 0x01400000, kHeapEnd = 0x01C00000;
constexpr va kPlainLoad = 0x00500000, kPlainDelete = 0x00500010;
constexpr u32 kMaxData = 1u << 16, kGuard = 64, kMaxNodes = 64;
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr u32 kFactoryLabels[9] = {0x433A2, 0x4342C, 0x433E5, 0x43440, 0x4346E, 0x434F9, 0x4356C, 0x434B2, 0x43527};

va g_next = kHeapBase;

void check(bool ok) {
  if (!ok) std::abort();
}
u32 arg(u32 i) { return ld<u32>(regs().esp + 4 + 4 * i); }
va allocate(u32 size) {
  const u32 rounded = (size + 15) & ~15u;
  if (size > kHeapEnd - g_next || rounded > kHeapEnd - g_next) return 0;
  const va b = g_next;
  g_next += rounded ? rounded : 16;
  std::memset(hp(b), 0xCD, rounded);
  return b;
}
// Returns from a served routine: EAX, then the return address and `pops` bytes.
bool done(u32 eax, u32 pops) {
  regs().eax = eax;
  regs().esp += 4 + pops;
  return true;
}
// A constructed node from the bump heap, through a translated constructor (thiscall).
va construct(u32 size, void (*ctor)()) {
  const va n = allocate(size);
  if (!n) return 0;
  GuestRegisterFile& g = regs();
  const u32 esp = g.esp, ecx = g.ecx;
  g.ecx = n;
  push(0x0BADC0DE);
  ctor();
  g.esp = esp;
  g.ecx = ecx;
  return n;
}

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x0001A4F0: return done(allocate(arg(0)), 0);   // new (size, heap ref)
    case 0x0001A510: return done(0, 0);                  // delete
    case 0x001A6A90: return done(g.ecx, 20);             // GameHeap constructor
    case 0x0013D945: return done(0, 0);                  // atexit
    case 0x0013DEA6: return done(0, 0);                  // sprintf: the text is dropped
    case 0x00037530: {                                   // row lengths (out)
      const va out = arg(0);
      std::memset(hp(out), 0, 12);
      for (u32 i = 0; i < 3; i++) stf(out + 4 * i, 1.0f);
      return done(out, 4);
    }
    case 0x0003DEF0: return done(construct(148, sub_00056950), 4);  // light manager: a light
    case 0x0003DF60: return done(construct(116, sub_00056A60), 4);  // light manager: a bare node
    case 0x0003D5E0: return done(0, 4);                  // light list: take out
    case 0x00046170: {                                   // stream copy (destination, bytes)
      const va pos = ld<u32>(g.ecx);
      std::memmove(hp(arg(0)), hp(pos), arg(1));
      st<u32>(g.ecx, pos + arg(1));
      return done(1, 8);
    }
    case 0x000372D0: {                                   // camera constructor
      const va n = g.ecx;
      const u32 esp = g.esp;
      push(2);
      push(0x0BADC0DE);
      sub_00042C90();
      g.esp = esp;
      st<u32>(n, 0x2CBD20);
      return done(n, 0);
    }
    case 0x00129780: st<u32>(g.ecx, 0); return done(0, 0);  // owning pointer release
    case 0x000415B0: return done(1, 4);                  // vectors differ (other)
    case 0x00026FC0: {                                   // normalise (out, in), cdecl
      std::memmove(hp(arg(0)), hp(arg(1)), 12);
      return done(arg(0), 0);
    }
    default: return false;
  }
}

// The base classes' load and deleting destructor, reached through their tables.
void plain_load() { done(1, 8); }
void plain_delete() { done(regs().ecx, 4); }
recomp_fn lookup(uint32_t addr) {
  return addr == kPlainLoad ? plain_load : addr == kPlainDelete ? plain_delete : nullptr;
}

void table(va vt, va del, va load) {
  st<u32>(vt + 14 * 4, del);
  st<u32>(vt + 18 * 4, load);
}

void setup() {
  static bool mapped = [] {
    xbox_MemoryLayoutSetQuiet(true);
    check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
    xbox_Nv2aAckStop();
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;  // also where the program defines the routine
    g_recomp_lookup_hook = lookup;
    return true;
  }();
  (void)mapped;
  regs() = GuestRegisterFile{};
  regs().esp = kStackTop;
  regs().fp_control_word = 0x007F;
  regs().fs_base = 0x00004000;
  g_next = kHeapBase;
  for (u32 i = 0; i < 9; i++) st<u32>(0x4357C + 4 * i, kFactoryLabels[i]);
  table(0x2CCCF8, kPlainDelete, kPlainLoad);
  table(0x2CCEA8, kPlainDelete, kPlainLoad);
  table(0x2CBD20, kPlainDelete, kPlainLoad);
  table(0x2CCD50, kPlainDelete, kPlainLoad);
  table(0x2CCDA0, 0x43670, 0x569C0);
  table(0x2CCE40, kPlainDelete, 0x56AA0);
  table(0x2CCDF0, 0x43700, 0x58530);
  table(0x2CD520, 0x58320, 0x58350);
  st<u32>(0x311598, 0x01100200);
  // Image constants the classes read.
  stf(0x2C87D4, 1.0f);
  stf(0x2C87F8, 0.5f);
  stf(0x2CCD44, 1.0f);
  stf(0x2C87A0, 4294967296.0f);
  std::memset(hp(kWorld), 0, 0x200);
  st<u32>(kContext, kWorld);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxData) return 0;
  setup();
  const va end = kData + static_cast<u32>(size);
  std::memcpy(hp(kData), data, size);
  std::memset(hp(end), 0x5A, kGuard);
  st<u32>(kCursor, kData);
  st<u32>(kCursor + 4, end);
  for (u32 i = 0; i < kMaxNodes; i++) {
    const va before = ld<u32>(kCursor);
    GuestRegisterFile& g = regs();
    const u32 esp = g.esp;
    push(kContext);
    push(kCursor);
    push(0x0BADC0DE);
    sub_00043790();
    g.esp = esp;
    const va pos = ld<u32>(kCursor);
    check(pos >= before && pos <= end);
    check(ld<u32>(kCursor + 4) == end);
    if (!g.eax || pos == before) break;
  }
  check(std::memcmp(hp(kData), data, size) == 0);
  for (u32 i = 0; i < kGuard; i++) check(ld<u8>(end + i) == 0x5A);
  return 0;
}
