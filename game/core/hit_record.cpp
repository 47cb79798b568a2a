// HitRecord: one hit delivered by one game object to another (kind, two amounts, the causing
// object's matrix and handle, a second handle, the invulnerability time it grants, a flag), with its
// constructors, accessors and delivery.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A640);  // GameWideObject
GX_DECL(00211C80);  // ComponentTable: broadcast (number, data)
GX_DECL(00096460);

namespace {
constexpr va kInvulnerableLength = 0x3677B8;  // InvulnerableLengthWhenNotKnocked
}  // namespace

// Constructor: kind 0 and the current invulnerability time.
GX_FN(00096460, 0) {
  va h = f.self();
  st<u32>(h + 0, 0);
  st<u32>(h + 8, 0);
  st<u32>(h + 16, 0);
  st<u16>(h + 20, 0);
  st<u16>(h + 22, 0);
  st<u32>(h + 24, ld<u32>(kInvulnerableLength));
  st<u8>(h + 28, 0);
  f.ret(h);
}

// Constructor (kind, first amount as a raw word).
GX_FN(00096490, 8) {
  va h = f.self();
  f.thiscall<sub_00096460>(h);
  st<u32>(h + 0, f.arg(0));
  st<u32>(h + 8, f.arg(1));
  f.ret(h);
}

GX_FN(00096510, 0) { f.retf(ldf(f.self() + 8)); }
GX_FN(00096530, 0) { f.retf(ldf(f.self() + 12)); }
GX_FN(00096540, 4) {
  st<u32>(f.self() + 12, f.arg(0));
  f.ret(f.arg(0));
}
GX_FN(00096550, 4) {
  st<u32>(f.self() + 16, f.arg(0));
  f.ret(f.arg(0));
}
GX_FN(00096560, 4) {
  st<u16>(f.self() + 20, static_cast<u16>(f.arg(0)));
  f.r.eax = (f.r.eax & 0xFFFF0000u) | (f.arg(0) & 0xFFFF);
}
GX_FN(00096570, 0) { f.reti(ld<i16>(f.self() + 20)); }
GX_FN(00096580, 4) {
  st<u16>(f.self() + 22, static_cast<u16>(f.arg(0)));
  f.r.eax = (f.r.eax & 0xFFFF0000u) | (f.arg(0) & 0xFFFF);
}
GX_FN(00096590, 0) { f.reti(ld<i16>(f.self() + 22)); }
GX_FN(000965A0, 4) {
  st<u8>(f.self() + 28, static_cast<u8>(f.arg(0)));
  f.retb(static_cast<u8>(f.arg(0)));
}
GX_FN(000965B0, 0) { f.ret(ld<u8>(f.self() + 28)); }

// Delivery (target): message 12 to the target's components; unless one handled it, the target's
// slot 14 with the record.
GX_FN(000964C0, 4) {
  va h = f.self(), target = f.arg(0);
  va ebp = f.frame(16);
  va msg = ebp - 16;
  st<u32>(msg + 4, ld<u32>(f.call<sub_0001A640>() + 84));
  st<u32>(msg + 8, h);
  st<u8>(msg + 12, 0);
  f.thiscall<sub_00211C80>(ld<u32>(target + 40), 12u, msg);
  u8 handled = ld<u8>(msg + 12);
  if (handled) {
    f.retb(handled);
    return;
  }
  f.ret(f.vcall(target, 56, h));
}
