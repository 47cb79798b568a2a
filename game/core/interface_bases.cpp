// LinkedBase and FileAccessBase, and two virtual-dispatch forwarders.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A510);  // operator delete

namespace {
constexpr va kLinkedVtable = 0x2E3038, kFileAccessBaseVtable = 0x2C7CA8;
}  // namespace

GX_FN(001A7C40, 0) {
  va self = f.self();
  st<u32>(self, kLinkedVtable);
  st<u32>(self + 4, 0);
  f.ret(self);
}

GX_FN(001A7C50, 0) { st<u32>(f.self(), kLinkedVtable); }

GX_FN(001A7C80, 4) {
  va self = f.self();
  st<u32>(self, kLinkedVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

GX_FN(00011160, 0) { st<u32>(f.self(), kFileAccessBaseVtable); }

GX_FN(00011130, 4) {
  va self = f.self();
  st<u32>(self, kFileAccessBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Jumps to virtual slot 2 of ECX with the stack as it stands.
GX_FN(001A7C60, 0) { f.jump(ld<u32>(ld<u32>(f.self()) + 8)); }

// Release through slot 0: when ECX is not 0, its scalar deleting destructor with 1.
GX_FN(001A7C70, 0) {
  if (f.self()) f.vcall(f.self(), 0, 1u);
}
