// The resource check of a loaded Material: each resource asked to load once, failed ones replaced
// by the shared fallback; and the release of the shared fallback and default resources.
#include "game/core/resume.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(00040340);

namespace {
constexpr va kFallback = 0x311898, kDefault = 0x31189C;
constexpr u32 kLoaded = 0x200, kFailed = 0x800;
}  // namespace

// Check one slot (slot word address). The body keeps an EBP frame with ESI and EDI saved below it,
// the slot address in EDI and the resource in ESI; the entries inside it resume the body there:
//   0x40344  ESI saved; EDI to save and the slot address to load from the argument
//   0x40348  EDI = the slot address; the resource to load from it
//   0x4034C  ESI = the resource; its state word to read
//   0x40354  EAX = the state word; the test of the failure bit
//   0x40368  the success path: bit 0x200 to set
//   0x40378  the final return (ret 4)
//   0x40384  the failure path at the release call, EDX = the resource's vtable
//   0x40388  the failure path after the release: the fallback into the slot
namespace {
void check_slot_body(Fn& f, va from) {
  GuestRegisterFile& r = f.r;
  va base = game::resumed_frame(f);
  switch (from) {
    case 0x40340:
      base = f.frame();
      push(r.esi);
      [[fallthrough]];
    case 0x40344:
      push(r.edi);
      r.edi = ld<u32>(base + 8);
      [[fallthrough]];
    case 0x40348:
      r.esi = ld<u32>(r.edi);
      if (!r.esi) goto done;
      [[fallthrough]];
    case 0x4034C:
      r.eax = ld<u32>(r.esi + 16);
      if (r.eax & kLoaded) goto done;
      [[fallthrough]];
    case 0x40354:
      if (r.eax & kFailed) goto failed;
      if (!(f.vcall(r.esi, 16, 0u, 0u) & 0xFF)) goto failed;
      [[fallthrough]];
    case 0x40368:
      st<u32>(r.esi + 16, ld<u32>(r.esi + 16) | kLoaded);
      goto done;
    failed:
      st<u32>(r.esi + 16, ld<u32>(r.esi + 16) | kFailed);
      r.edx = ld<u32>(r.esi);
      [[fallthrough]];
    case 0x40384:
      r.ecx = r.esi;
      recomp_icall(ld<u32>(r.edx), f.addr);
      [[fallthrough]];
    case 0x40388:
      r.eax = ld<u32>(kFallback);
      st<u32>(r.edi, r.eax);
      if (r.eax) st<u32>(r.eax + 4, ld<u32>(r.eax + 4) + 1);
      [[fallthrough]];
    case 0x40378:
    done:
    default:
      r.edi = ld<u32>(base - 8);
      r.esi = ld<u32>(base - 4);
      game::leave_resumed(f, base, 4);
  }
}
}  // namespace

GX_FN(00040340, 4) { check_slot_body(f, 0x40340); }
GX_FN(00040344, 0) { check_slot_body(f, 0x40344); }
GX_FN(00040348, 0) { check_slot_body(f, 0x40348); }
GX_FN(0004034C, 0) { check_slot_body(f, 0x4034C); }
GX_FN(00040354, 0) { check_slot_body(f, 0x40354); }
GX_FN(00040368, 0) { check_slot_body(f, 0x40368); }
GX_FN(00040378, 0) { check_slot_body(f, 0x40378); }
GX_FN(00040384, 0) { check_slot_body(f, 0x40384); }
GX_FN(00040388, 0) { check_slot_body(f, 0x40388); }

// Check a Material: its frames, then its slot words. Slot 0 keeps following its frame when that
// frame is replaced, so it never repeats a released resource.
GX_FN(000403C0, 0) {
  va m = f.self();
  for (u32 i = 0; i < ld<u8>(m + 124); i++) {
    va el = ld<u32>(m + 120) + 4 * i;
    va before = ld<u32>(el);
    f.thiscall<sub_00040340>(m, el);
    if (ld<u32>(m + 8) == before && ld<u32>(el) != before) st<u32>(m + 8, ld<u32>(el));
  }
  for (u32 off = ld<u8>(m + 124) ? 12 : 8; off <= 28; off += 4) f.thiscall<sub_00040340>(m, m + off);
  f.retb(1);
}

// Release the shared fallback and default resources.
GX_FN(00040440, 0) {
  for (va g : {kFallback, kDefault}) {
    if (!ld<u32>(g)) continue;
    f.vcall(ld<u32>(g), 0);
    st<u32>(g, 0);
  }
}

// Gaps between routines: they return at once.
GX_FN(000403B4, 0) {}
GX_FN(000403B8, 0) {}
GX_FN(000403BC, 0) {}
GX_FN(0004043C, 0) {}
