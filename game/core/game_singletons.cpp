// The game-wide singletons: the GameWideObject, the PartyManager and the GameWideInterface, heap
// objects whose pointers sit in globals; start-up creates them, the getters only read them.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kGameWideObject = 0x30E2AC, kPair = 0x30E2B0, kPartyManager = 0x30E2B4, kPartyReady = 0x30E2B8;
constexpr va kGameWideInterface = 0x30E2BC;
}  // namespace

GX_DECL(0001A4F0);  // operator new (size, HeapRef*)
GX_DECL(0001A530);  // operator new on the default heap
GX_DECL(0001A510);  // operator delete
GX_DECL(001A6CB0);  // heap 11 getter
GX_DECL(0001A650);
GX_DECL(00213540);  // pair object constructor
GX_DECL(00066DB0);  // GameWideObject base constructor
GX_DECL(00067160);  // GameWideObject destructor
GX_DECL(00069AA0);  // PartyManager constructor
GX_DECL(00069D10);  // PartyManager destructor
GX_DECL(0006A9B0);  // party heap getter
GX_DECL(0006A520);  // party record constructor

GX_FN(0001A640, 0) { f.ret(ld<u32>(kGameWideObject)); }
GX_FN(0001A770, 0) { f.ret(ld<u32>(kPartyManager)); }
GX_FN(0001A780, 0) { f.ret(ld<u32>(kGameWideInterface)); }

// The pair object, created when missing.
GX_FN(0001A650, 0) {
  if (!ld<u32>(kPair)) {
    va p = f.call<sub_0001A530>(8u);
    if (p) p = f.thiscall<sub_00213540>(p);
    st<u32>(kPair, p);
  }
  f.ret(ld<u32>(kPair));
}

// Creates the GameWideObject when missing.
GX_FN(0001A6C0, 0) {
  if (ld<u32>(kGameWideObject)) return;
  f.frame();
  f.seh_push(0x24C0DB, 0, 0);
  f.call<sub_0001A650>();
  va o = f.call<sub_0001A530>(128u);
  if (o) {
    f.thiscall<sub_00066DB0>(o);
    st<u32>(o, 0x2C84D4);
  }
  st<u32>(kGameWideObject, o);
  f.seh_pop();
}

// Creates the PartyManager when missing, then runs its slot 7.
GX_FN(0001A820, 0) {
  if (ld<u32>(kPartyManager)) return;
  f.frame();
  f.seh_push(0x24C101, 0, 0);
  va ref = f.local(8);
  f.call<sub_001A6CB0>(ref, 2u);
  va o = f.call<sub_0001A4F0>(832u, ref);
  if (o) {
    f.thiscall<sub_00069AA0>(o);
    st<u32>(o, 0x2C8504);
  }
  st<u32>(kPartyManager, o);
  f.seh_pop();
  // The slot-7 call needs an object: without one the manager stays missing and is not marked.
  if (!o) return;
  f.vcall(o, 28);
  st<u8>(kPartyReady, 1);
}

// Creates the GameWideInterface when missing.
GX_FN(0001A8F0, 0) {
  if (ld<u32>(kGameWideInterface)) return;
  va ref = f.local(8);
  f.call<sub_001A6CB0>(ref, 2u);
  va o = f.call<sub_0001A4F0>(4u, ref);
  if (o) st<u32>(o, 0x2C8524);
  st<u32>(kGameWideInterface, o);
}

// GameWideObject scalar deleting destructor (flags) and destructor jump.
GX_FN(0001A730, 4) {
  va self = f.self();
  f.thiscall<sub_00067160>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
GX_FN(0001A760, 0) { f.jump<sub_00067160>(); }

// PartyManager scalar deleting destructor (flags) and destructor jump.
GX_FN(0001A8B0, 4) {
  va self = f.self();
  f.thiscall<sub_00069D10>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
GX_FN(0001A8E0, 0) { f.jump<sub_00069D10>(); }

// New party record (argument): 44 bytes on the party heap, tag 0.
GX_FN(0001A790, 4) {
  va ref = f.local(8);
  f.call<sub_0006A9B0>(ref, 0u);
  va o = f.call<sub_0001A4F0>(44u, ref);
  if (o) o = f.thiscall<sub_0006A520>(o, f.arg(0));
  f.ret(o);
}

// PartyManager: the word +12 of the object at +28 of entry i (80-byte entries at this+168).
GX_FN(0001A800, 4) {
  va entry = ld<u32>(f.self() + 168) + 80 * f.arg(0);
  f.ret(ld<u32>(ld<u32>(entry + 28) + 12));
}
