// The start-up switch file, the path alias file and package manifest tags from arbitrary text: every
// name, value, key and target handed on lies inside the loaded text and ends there, nothing is
// written outside it, and the walks always end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "guest/gx.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(00139770);  // read the switch file
GX_DECL(0013BAD0);  // PathAliasTable: load the alias file
GX_DECL(0013CB40);  // manifest: next tag
GX_DECL(0013C940);  // manifest: attribute value

namespace {
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kText = 0x01000000, kTable = 0x00E00000;
constexpr u32 kMaxInput = 1u << 14, kCanary = 256;
u32 g_size = 0;

void check(bool ok) {
  if (!ok) std::abort();
}
void inside_text(va p) {
  check(p >= kText && p <= kText + g_size);
  check(strlen_g(p, kText + g_size + 1 - p) <= kText + g_size - p);
}

template <class... A>
u32 call(fn_t fn, u32 self, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  g.ecx = self;
  push(0x0BADC0DE);
  fn();
  g.esp = esp;
  return g.eax;
}

// Stand-ins: the text load (name, heapRef, bufferOut, sizeOut), the switch store's add (name,
// value), the alias add (thiscall prefix, target; pops 8), the delete, the heap reference.
bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  u32 pops = 0;
  switch (addr) {
    case 0x0013AA40:
      st<u32>(ld<u32>(g.esp + 12), kText);
      if (ld<u32>(g.esp + 16)) st<u32>(ld<u32>(g.esp + 16), g_size + 1);
      g.eax = 0;
      break;
    case 0x001A7290:
      inside_text(ld<u32>(g.esp + 4));
      if (ld<u32>(g.esp + 8)) inside_text(ld<u32>(g.esp + 8));
      break;
    case 0x0013B8E0:
      inside_text(ld<u32>(g.esp + 4));
      inside_text(ld<u32>(g.esp + 8));
      g.eax = 1;
      pops = 8;
      break;
    case 0x0001A510: check(ld<u32>(g.esp + 4) == kText); break;
    case 0x0013B7B0: g.eax = ld<u32>(g.esp + 4); break;
    default: return false;
  }
  g.esp += 4 + pops;
  return true;
}
bool override_hook(uint32_t addr) { return addr != 0x00139770 && addr != 0x0013BAD0 && serve(addr); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    check(xbox_MemoryLayoutInit(nullptr, 0) == 1);
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = override_hook;
    return true;
  }();
  (void)ready;
  if (size < 1 || size > kMaxInput) return 0;
  regs() = GuestRegisterFile{};
  regs().esp = kStackTop;
  // The image's sets: separators tab and space (and '=' from the first byte), line ends CR and LF.
  ststr(0x2DB93C, (data[0] & 1) ? "\t =" : "\t ");
  ststr(0x2DB938, "\r\n");
  g_size = static_cast<u32>(size - 1);
  std::memcpy(hp(kText), data + 1, g_size);
  st<u8>(kText + g_size, 0);
  std::memset(hp(kText + g_size + 1), 0xA5, kCanary);
  if (data[0] & 4) {
    // Manifest tags: from each '<' on, read tags while they read.
    va adapter = kTable + 0x100, key = kTable + 0x200;
    ststr(key, "file=");
    va cur = kText;
    for (u32 guard = 0; guard <= g_size; guard++) {
      while (cur < kText + g_size && ld<u8>(cur) != '<') cur++;
      if (cur >= kText + g_size) break;
      st<u32>(adapter + 8, cur + 1);
      bool ok = call(sub_0013CB40, adapter) & 0xFF;
      va now = ld<u32>(adapter + 8);
      check(now > cur && now <= kText + g_size);
      if (ok) {
        inside_text(ld<u32>(adapter + 12));
        if (va v = call(sub_0013C940, adapter, key)) inside_text(v);
      }
      cur = now;
    }
  } else if (data[0] & 2) {
    call(sub_0013BAD0, kTable);
  } else {
    call(sub_00139770, 0);
  }
  for (u32 i = 0; i < kCanary; i++) check(ld<u8>(kText + g_size + 1 + i) == 0xA5);
  check(regs().esp == kStackTop);
  return 0;
}
