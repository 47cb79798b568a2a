// The animation bank loader: a loaded bank image becomes an AnimBank with one entry per
// animation, registered under the bank's name; the bank's small members; and the single owner of
// the image that the bank and its resource object share.
#include "game/registered_types/anim_bank.h"
#include "kernel/kernel_log.h"

using namespace gx;

GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0012C400);  // 2 MB animation heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(0012BE20);  // fix up a bank image (image, base)
GX_DECL(0012A6B0);  // AnimBank base constructor (five words)
GX_DECL(0003FE80);  // entry array initialiser
GX_DECL(0012B460);  // append entries (count, initialise)
GX_DECL(00129810);  // size the track tables (count)
GX_DECL(00129C80);  // clear the track tables
GX_DECL(0012C300);  // bind the track tables (tables, record)
GX_DECL(00129800);  // AnimBank: name
GX_DECL(0012B680);  // fill a bank record (name, bank, extra)
GX_DECL(0012BBC0);  // bank registry
GX_DECL(0012B0B0);  // AnimBank destructor body
GX_DECL(00129780);  // owning pointer release

namespace {
constexpr va kVtable = 0x2CC334, kBaseVtable = 0x2CC350, kRateScale = 0x2CC330, kExtra = 0x362470;
constexpr va kRegistry = 0x37E120, kLoader = 0x311844;
constexpr u32 kMagic = 0x1EE7F00D, kHeader = 32, kRecord = 48, kEntry = 72;

u32 refuse(const char* what) {
  xbox_log(kLogWarn, "anim", "animation bank refused: %s", what);
  return 0;
}

// Whether an offset of the image names `n` bytes inside the block.
bool inside(u32 off, u32 n, u32 size) { return off <= size && size - off >= n; }

// Whether the stored offsets of the image lie inside the block (before the fix-up).
const char* check_image(va image, u32 size) {
  if (size < kHeader) return "header past the block's end";
  if (ld<u32>(image) != kMagic || ld<u8>(image + 4) != 1 || ld<u8>(image + 5) != 7) return "magic or version";
  u32 count = ld<u16>(image + 8);
  if (!inside(kHeader, count * kRecord, size)) return "entries past the block's end";
  u32 name = ld<u32>(image + 16);
  if (!inside(name, 1, size)) return "name outside the block";
  u32 len = 0;
  while (name + len < size && len < 64 && ld<u8>(image + name + len)) len++;
  if (name + len >= size || len >= 64) return "name unterminated or over 63 characters";
  for (u32 i = 0; i < count; i++) {
    if (!inside(ld<u32>(image + kHeader + kRecord * i + 44), 1, size)) return "track data outside the block";
  }
  return nullptr;
}
}  // namespace

bool anim::bank_holds(va image) {
  for (va rec = ld<u32>(kRegistry); rec; rec = ld<u32>(rec)) {
    va bank = ld<u32>(rec + 72);
    if (bank && ld<u32>(bank + 48) == image) return true;
  }
  return false;
}

// Whether a filed resource object still holds the image at +4.
static bool resource_holds(va image) {
  va loader = ld<u32>(kLoader);
  if (!loader) return false;
  for (va g = ld<u32>(loader); g; g = ld<u32>(g + 8)) {
    va table = ld<u32>(g + 4);
    for (u32 b = 0; table && b < 256; b++) {
      for (va o = ld<u32>(table + 4 * b); o; o = ld<u32>(o + 8)) {
        va vt = ld<u32>(o);
        if ((vt == 0x2CC1D4 || vt == 0x2CC2B8) && ld<u32>(o + 4) == image) return true;
      }
    }
  }
  return false;
}

// The loader (cursor): the cursor's block is the image; every offset is checked against the
// block's end before it is used.
GX_FN(0003FC10, 4) {
  va self = f.self(), cursor = f.arg(0);
  va image = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  if (image > end) return f.retb(refuse("block ends before it starts"));
  if (const char* why = check_image(image, end - image)) return f.retb(refuse(why));
  st<u32>(self + 4, image);
  f.call<sub_0012BE20>(image, image);
  va ref = f.local(8);
  f.call<sub_00041530>(ref, 90u);
  va bank = f.call<sub_0001A4F0>(52u, ref);
  if (!bank) return f.retb(refuse("no room for the bank"));
  f.thiscall<sub_0012A6B0>(bank, 0u, 0u, 0u, 0u, 0u);
  st<u32>(bank, kVtable);
  f.call<sub_0012C400>(ref, 78u);
  f.thiscall<sub_0003FE80>(bank + 20, ref, 1u, 0u, 0u);
  st<u32>(bank + 48, image);
  f.thiscall<sub_0012B460>(bank, static_cast<u32>(ld<u16>(image + 8)), 1u);
  for (u32 i = 0; i < ld<u16>(image + 8); i++) {
    va e = image + kHeader + kRecord * i, a = ld<u32>(bank + 20) + kEntry * i;
    st<u32>(a + 68, e);
    f.thiscall<sub_00129810>(a + 20, static_cast<u32>(ld<u16>(image + 10)));
    f.thiscall<sub_00129C80>(a + 20);
    f.call<sub_0012C300>(a + 20, e);
    stf(a + 16, static_cast<float>(x87::mul(static_cast<double>(ld<u16>(e + 12)), ldf(kRateScale))));
    st<u32>(a + 8, static_cast<u32>(ld<u16>(e + 28)));
    st<u32>(a + 12, static_cast<u32>(ld<u16>(e + 30)));
  }
  f.call<sub_0012C400>(ref, 74u);
  va rec = f.call<sub_0001A4F0>(92u, ref);
  if (!rec) {
    st<u32>(kExtra, 0);
    return f.retb(refuse("no room for the bank record"));
  }
  f.thiscall<sub_0012B680>(rec, f.thiscall<sub_00129800>(bank), bank, ld<u32>(kExtra));
  va reg = f.call<sub_0012BBC0>();
  va last = ld<u32>(reg + 4);
  st<u32>(rec + 4, last);
  if (last) {
    st<u32>(rec, ld<u32>(last));
    st<u32>(last, rec);
  }
  if (ld<u32>(rec)) st<u32>(ld<u32>(rec) + 4, rec);
  st<u32>(reg + 4, rec);
  if (!ld<u32>(reg)) st<u32>(reg, rec);
  st<u32>(kExtra, 0);
  f.retb(1);
}

// Entry by index.
GX_FN(0003FE60, 4) { f.ret(ld<u32>(f.self() + 20) + kEntry * f.arg(0)); }

// Base part's deleting destructor (flags).
GX_FN(0003FE00, 4) {
  va b = f.self();
  st<u32>(b, kBaseVtable);
  f.thiscall<sub_00129780>(b + 4);
  if (f.arg(0) & 1) f.call<sub_0001A510>(b);
  f.ret(b);
}

// Deleting destructor (flags). The image goes with the bank only when no resource object still
// holds it; the bank's record no longer names the bank.
GX_FN(0003FE30, 4) {
  va b = f.self();
  if (ld<u32>(b + 48) && resource_holds(ld<u32>(b + 48))) st<u32>(b + 48, 0);
  for (va rec = ld<u32>(kRegistry); rec; rec = ld<u32>(rec)) {
    if (ld<u32>(rec + 72) == b) st<u32>(rec + 72, 0);
  }
  f.thiscall<sub_0012B0B0>(b);
  if (f.arg(0) & 1) f.call<sub_0001A510>(b);
  f.ret(b);
}

// Clean-up of a partly built bank.
GX_FN(0003FDF0, 0) {
  va b = f.self();
  st<u32>(b, kBaseVtable);
  f.r.ecx = b + 4;
  f.jump<sub_00129780>();
}
