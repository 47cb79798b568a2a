// The streaming library's synchronisation records (a critical section with a marker word, an
// auto-reset event handle) and its block copy and overlapping move.
#include "game/file_system/streaming/streaming.h"

using namespace gx;
using namespace game::streaming;

GX_DECL(00015784);  // CreateEvent (attributes, manual reset, initial state, name): stdcall
GX_DECL(000157E5);  // SetEvent (handle): stdcall
GX_DECL(000159B2);  // WaitForSingleObject (handle, milliseconds): stdcall
GX_DECL(00011B32);  // CloseHandle (handle): stdcall

namespace {
// Kernel thunk slots of the critical-section exports.
constexpr va kThunkInitCs = 0x2C7880;   // slot 48: RtlInitializeCriticalSection
constexpr va kThunkEnterCs = 0x2C7810;  // slot 20: RtlEnterCriticalSection
constexpr va kThunkLeaveCs = 0x2C780C;  // slot 19: RtlLeaveCriticalSection
}  // namespace

// ---- LibLock ----------------------------------------------------------------------------------------

// Initialise (lock): the critical section at +4; AL = 0.
GX_FN(00222500, 0) {
  f.icall(ld<u32>(kThunkInitCs), f.arg(0) + kLockSection);
  f.retb(0);
}

// Retire (lock): the marker only; EAX = the record.
GX_FN(00222520, 0) {
  st<u32>(f.arg(0), kLockRetired);
  f.ret(f.arg(0));
}

GX_FN(00222530, 0) { f.icall(ld<u32>(kThunkEnterCs), f.arg(0) + kLockSection); }
GX_FN(00222540, 0) { f.icall(ld<u32>(kThunkLeaveCs), f.arg(0) + kLockSection); }

// ---- LibEvent ---------------------------------------------------------------------------------------

// Create (event): auto-reset, not signalled, unnamed; AL = 1 with the handle at +4, else 0.
GX_FN(00222550, 0) {
  u32 h = f.stdcall<sub_00015784>(0u, 0u, 0u, 0u);
  if (!h) {
    f.retb(0);
    return;
  }
  st<u32>(f.arg(0) + kEventHandle, h);
  f.retb(1);
}

GX_FN(00222570, 0) { f.stdcall<sub_000157E5>(ld<u32>(f.arg(0) + kEventHandle)); }

GX_FN(00222580, 0) { f.ret(f.stdcall<sub_000159B2>(ld<u32>(f.arg(0) + kEventHandle), 0xFFFFFFFFu)); }

GX_FN(00222590, 0) { f.stdcall<sub_00011B32>(ld<u32>(f.arg(0) + kEventHandle)); }

// The identity (value): the queues' default key.
GX_FN(002225A0, 0) { f.ret(f.arg(0)); }

// ---- block copy and move ----------------------------------------------------------------------------

namespace {
// One move of n bytes (n at most 8): read whole, then written.
inline void move_chunk(va d, va s, u32 n) {
  u8 tmp[8];
  std::memcpy(tmp, hp(s), n);
  std::memcpy(hp(d), tmp, n);
}
}  // namespace

// Block copy (destination, source, count): forwards, the destination brought to 32 bytes first;
// EAX = destination + count.
GX_FN(002223F0, 0) {
  va d = f.arg(0), s = f.arg(1);
  u32 n = f.arg(2);
  aligned_pieces(d, n, [&](u32 at, u32 k) {
    for (u32 done = 0; done < k; done += 8) move_chunk(d + at + done, s + at + done, k - done < 8 ? k - done : 8);
  });
  f.ret(d + n);
}

// Move (destination, source, count): backwards byte by byte when the destination starts inside the
// source, else the block copy.
GX_FN(0024BCE0, 0) {
  va d = f.arg(0), s = f.arg(1);
  u32 n = f.arg(2);
  if (s < d && d < s + n) {
    for (u32 i = n; i > 0; i--) st<u8>(d + i - 1, ld<u8>(s + i - 1));
    return;
  }
  f.call<sub_002223F0>(d, s, n);
}
