// Animation bank entries: the entry's constructors, the initialiser of a bank's entry array and
// that of the pointer array every entry carries.
#include "game/core/resume.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(00129350);  // set an owned name (name word, format, ...)
GX_DECL(0012C400);  // 2 MB animation heap getter (HeapRef, tag)
GX_DECL(0013F0CE);  // console runtime: eh vector constructor iterator
GX_DECL(0003FF50);
GX_DECL(0003FFE0);

namespace {
constexpr va kBaseVtable = 0x2CBBB4, kVtable = 0x2CBBD4, kEntryCtor = 0x3FF30, kEntryDtor = 0x362D0;
constexpr u32 kEntrySize = 72;
}  // namespace

// Base constructor.
GX_FN(0003FF50, 0) {
  va e = f.self();
  st<u32>(e + 4, 0);
  f.call<sub_00129350>(e + 4, 0u);
  st<u32>(e, kBaseVtable);
  fill(e + 8, 0, 36);
  va ref = f.local(8);
  f.call<sub_0012C400>(ref, 120u);
  f.thiscall<sub_0003FFE0>(e + 44, ref, 1u, 0u);
  f.ret(e);
}

// Constructor.
GX_FN(0003FF30, 0) {
  va e = f.self();
  f.thiscall<sub_0003FF50>(e);
  st<u32>(e, kVtable);
  st<u32>(e + 68, 0);
  f.ret(e);
}

// Entry array initialiser (HeapRef, growth, capacity, construct now). Without storage the array
// starts empty rather than pointing into nothing.
GX_FN(0003FE80, 16) {
  va a = f.self(), ref = f.arg(0);
  u32 growth = f.arg(1) ? f.arg(1) : 20u, n = f.arg(2);
  bool now = static_cast<u8>(f.arg(3)) != 0;
  fill(a, 0, 12);
  st<u32>(a + 12, growth);
  if (!n) return f.ret(a);
  va block = f.call<sub_0001A4F0>(n * kEntrySize + 4, ref);
  if (!block) return f.ret(a);
  st<u32>(block, n);
  f.stdcall<sub_0013F0CE>(block + 4, kEntrySize, n, kEntryCtor, kEntryDtor);
  st<u32>(a, block + 4);
  st<u32>(a + 8, n);
  st<u32>(a + 4, now ? n : 0u);
  f.ret(a);
}

// Pointer array initialiser (HeapRef, growth, capacity). Its body saves EBP, EBX and ESI, then
// EDI, and keeps `this` in ESI, the capacity in EDI and the growth step in EBX; the entries inside
// it resume the body from their instruction with the registers and stack as they stand there:
//   0x40000  EAX = the HeapRef, to be pushed for the storage allocation
//   0x40001  the HeapRef pushed; the size (EDI x 4) goes into ECX
//   0x40008  the size in ECX, to be pushed; then the allocation and the rest
//   0x40030  EDI restored; ECX = the flag word to store at +0
//   0x40032  `this` (ESI) to return; 0x40034..0x40037 the epilogue: pop ESI, EBX, EBP, ret 12.
// Without storage the capacity stays 0.
namespace {
void pointer_array_body(Fn& f, va from) {
  GuestRegisterFile& r = f.r;
  switch (from) {
    case 0x3FFE0:
      push(r.ebp);
      push(r.ebx);
      push(r.esi);
      r.esi = r.ecx;
      r.ebx = f.arg(1) ? f.arg(1) : 10u;
      push(r.edi);
      r.edi = f.arg(2);
      if (!r.edi) {
        st<u32>(r.esi + 4, 0);
        st<u32>(r.esi + 12, 0);
        goto fields;
      }
      r.eax = f.arg(0);
      [[fallthrough]];
    case 0x40000:
      push(r.eax);
      [[fallthrough]];
    case 0x40001:
      r.ecx = r.edi * 4;
      [[fallthrough]];
    case 0x40008:
      push(r.ecx);
      game::call_pushed<sub_0001A4F0>(f, 8);
      st<u32>(r.esi + 4, r.eax);
      st<u32>(r.esi + 12, r.eax ? r.edi : 0u);
    fields:
      st<u32>(r.esi + 8, 0);
      st<u32>(r.esi + 20, 0);
      st<u32>(r.esi + 16, r.ebx);
      r.edi = pop();
      r.ecx = ld<u32>(r.esi) & ~1u;
      [[fallthrough]];
    case 0x40030:
      st<u32>(r.esi, r.ecx);
      [[fallthrough]];
    case 0x40032:
      r.eax = r.esi;
      [[fallthrough]];
    case 0x40034:
      r.esi = pop();
      [[fallthrough]];
    case 0x40035:
      r.ebx = pop();
      [[fallthrough]];
    case 0x40036:
      r.ebp = pop();
      [[fallthrough]];
    default:
      game::ret_resumed(f, 12);
  }
}
}  // namespace

GX_FN(0003FFE0, 12) { pointer_array_body(f, 0x3FFE0); }
GX_FN(00040000, 0) { pointer_array_body(f, 0x40000); }
GX_FN(00040001, 0) { pointer_array_body(f, 0x40001); }
GX_FN(00040008, 0) { pointer_array_body(f, 0x40008); }
GX_FN(00040030, 0) { pointer_array_body(f, 0x40030); }
GX_FN(00040032, 0) { pointer_array_body(f, 0x40032); }
GX_FN(00040034, 0) { pointer_array_body(f, 0x40034); }
GX_FN(00040035, 0) { pointer_array_body(f, 0x40035); }
GX_FN(00040036, 0) { pointer_array_body(f, 0x40036); }
GX_FN(00040037, 0) { pointer_array_body(f, 0x40037); }
