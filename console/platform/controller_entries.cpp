// The controller library's entries outside the replaced ones: the jump to XInitDevices and the
// library's own XGetDevices and XGetDeviceChanges over a device type's three port masks (now,
// changed since the last read, at the last read).
#include "guest/gx.h"

using namespace gx;

GX_DECL(002BFC0C);  // XInitDevices (replaced by the input layer): stdcall (count, entries)

namespace {
constexpr u32 kNow = 0, kChanged = 4, kLastRead = 8;
}

// Entry (count, entries): continues into XInitDevices, which pops the two words.
GX_FN(002C08D8, 8) { f.jump<sub_002BFC0C>(); }

// XGetDevices (device type): the ports that hold a device of that type now; the type's record
// remembers them as read and forgets the changes.
GX_FN_GEN(002C08DD, 4) {
  va type = f.arg(0);
  u32 now = ld<u32>(type + kNow);
  st<u32>(type + kLastRead, now);
  st<u32>(type + kChanged, 0);
  f.ret(now);
}

// XGetDeviceChanges (device type, insertions*, removals*): ports that gained and lost a device
// since the last read; a port that changed while holding a device both times counts as removed
// and inserted. Consumes the changes; 1 when there was any, else 0.
GX_FN_GEN(002C08FF, 12) {
  va type = f.arg(0);
  u32 now = ld<u32>(type + kNow), before = ld<u32>(type + kLastRead), changed = ld<u32>(type + kChanged);
  u32 both = changed & now & before;
  u32 inserted = (now & ~before) | both, removed = (before & ~now) | both;
  st<u32>(type + kLastRead, now);
  st<u32>(type + kChanged, 0);
  st<u32>(f.arg(1), inserted);
  st<u32>(f.arg(2), removed);
  f.ret((inserted | removed) ? 1 : 0);
}
