// Tear-down of the resource loader's groups: every filed object destroyed type by type, from type
// 23 down, each unlinked first; then the groups and their name tables freed.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00056C50);  // group name table: unlink (object, bucket)
GX_DECL(001AD2D0);  // the shared empty function (name table destructor)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(00129780);  // owning pointer release
GX_DECL(0003FB30);

// Destroy every filed object, then the groups. A group without a name table has nothing filed.
GX_FN(0003FB80, 0) {
  va loader = f.self();
  for (i32 t = 23; t >= 0; t--) {
    for (va g = ld<u32>(loader); g; g = ld<u32>(g + 8)) {
      va table = ld<u32>(g + 4);
      if (!table) continue;
      for (i32 b = 255; b >= 0; b--) {
        for (va o = ld<u32>(table + 4 * b), next; o; o = next) {
          next = ld<u32>(o + 8);
          if (static_cast<i32>(f.vcall(o, 32)) != t) continue;
          f.thiscall<sub_00056C50>(table, o, static_cast<u32>(b));
          f.vcall(o, 0, 1u);
        }
      }
    }
  }
  f.thiscall<sub_0003FB30>(loader);
}

// Free the groups.
GX_FN(0003FB30, 0) {
  va loader = f.self();
  for (va g = ld<u32>(loader), next; g; g = next) {
    next = ld<u32>(g + 8);
    va table = ld<u32>(g + 4);
    if (table) {
      f.thiscall<sub_001AD2D0>(table);
      f.call<sub_0001A510>(table);
    }
    f.thiscall<sub_00129780>(g);
    f.call<sub_0001A510>(g);
  }
  st<u32>(loader, 0);
}
