// The console runtime library's sorting and searching over guest arrays (qsort, bsearch) with a
// guest comparison routine (cdecl (a, b) -> EAX negative, 0 or positive), reached through dispatch.
#include <vector>

#include "guest/gx.h"

using namespace gx;

namespace {
i32 compare(Fn& f, va cmp, va a, va b) { return static_cast<i32>(f.icall_cdecl(cmp, a, b)); }
}  // namespace

// qsort (base, count, width, compare): cdecl; sorts the array in place in ascending order. Equal
// elements keep their order. The comparison always sees the elements at their original places; the
// array is rearranged once at the end, so a comparison that is not consistent cannot corrupt it.
GX_FN(0013EC90, 0) {
  va base = f.arg(0), cmp = f.arg(3);
  u32 n = f.arg(1), w = f.arg(2);
  if (n < 2 || !w) return;
  std::vector<u32> idx(n), tmp(n);
  for (u32 i = 0; i < n; i++) idx[i] = i;
  // Bottom-up merge sort of element numbers.
  for (u32 run = 1; run < n; run *= 2) {
    for (u32 lo = 0; lo < n; lo += 2 * run) {
      u32 mid = lo + run < n ? lo + run : n, hi = lo + 2 * run < n ? lo + 2 * run : n;
      u32 i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (compare(f, cmp, base + idx[i] * w, base + idx[j] * w) > 0) tmp[k++] = idx[j++];
        else tmp[k++] = idx[i++];
      }
      while (i < mid) tmp[k++] = idx[i++];
      while (j < hi) tmp[k++] = idx[j++];
    }
    idx.swap(tmp);
  }
  std::vector<u8> copy(static_cast<size_t>(n) * w);
  std::memcpy(copy.data(), hp(base), copy.size());
  for (u32 i = 0; i < n; i++) std::memcpy(hp(base + i * w), copy.data() + static_cast<size_t>(idx[i]) * w, w);
}

// bsearch (key, base, count, width, compare): cdecl; the comparison gets (key, element). EAX = the
// address of an element that compares equal, or 0.
GX_FN(00220542, 0) {
  va key = f.arg(0), base = f.arg(1), cmp = f.arg(4);
  u32 lo = 0, hi = f.arg(2), w = f.arg(3);
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    va e = base + mid * w;
    i32 c = compare(f, cmp, key, e);
    if (c == 0) {
      f.ret(e);
      return;
    }
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  f.ret(0);
}
