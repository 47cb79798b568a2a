// The immediate-draw batch: ranges of 24-byte vertices handed out from a dynamic vertex buffer
// without waiting, a restart at vertex 0 (waiting for the graphics processor) when a range no longer
// fits, and the draw record of a finished batch.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00268E10);  // vertex-buffer lock (buffer, flags), stdcall: the buffer's console address
GX_DECL(00053000);

namespace {
constexpr u32 kVertexBuffer = 0, kCapacity = 4, kNext = 8, kLocked = 12, kRestart = 13;
constexpr u32 kStride = 24, kFormat = 0x142, kLockAppend = 0x20;
constexpr va kViewPtr = 0x30F948;
constexpr u32 kScreenBuffer = 0x2E20;

// The batch state at 0x363FC0; its last five words are a BatchDrawRecord.
constexpr va kBatchBuffer = 0x363FC0, kBatchCursor = 0x363FC4, kBatchFirst = 0x363FC8, kBatchWritten = 0x363FCC;
constexpr va kBatchStart = 0x363FD0, kBatchVb = 0x363FD4, kBatchStride = 0x363FD8, kBatchCount = 0x363FDC;
constexpr va kBatchFormat = 0x363FE0;
}  // namespace

// Lock (count pointer, start-vertex pointer): EAX = the first reserved vertex's address, or 0.
GX_FN(00053000, 8) {
  va buf = f.self(), count_p = f.arg(0), start_p = f.arg(1);
  st<u32>(start_p, 0);
  u32 count = ld<u32>(count_p);
  if (ld<u32>(buf + kCapacity) < count) return f.ret(0);
  va vb = ld<u32>(buf + kVertexBuffer);
  if (!vb) return f.ret(0);
  u32 flags = kLockAppend;
  if (ld<u8>(buf + kRestart) || static_cast<u64>(ld<u32>(buf + kNext)) + count >= ld<u32>(buf + kCapacity)) {
    st<u8>(buf + kRestart, 0);
    st<u32>(buf + kNext, 0);
    flags = 0;
  }
  va p = f.stdcall<sub_00268E10>(vb, flags);
  st<u8>(buf + kLocked, 1);
  u32 next = ld<u32>(buf + kNext);
  st<u32>(start_p, next);
  st<u32>(buf + kNext, next + ld<u32>(count_p));
  f.ret(p + next * kStride);
}

// Begin (n pairs), cdecl: room for 2n vertices in the screen's buffer. AL = 1 when locked.
GX_FN(00053080, 0) {
  va buf = ld<u32>(ld<u32>(kViewPtr) + kScreenBuffer);
  st<u32>(kBatchBuffer, buf);
  st<u32>(kBatchVb, ld<u32>(buf + kVertexBuffer));
  st<u32>(kBatchStride, kStride);
  st<u32>(kBatchFormat, kFormat);
  st<u32>(f.arg_va(0), 2 * f.arg(0));
  va p = f.thiscall<sub_00053000>(buf, f.arg_va(0), kBatchStart);
  st<u32>(kBatchCursor, p);
  st<u32>(kBatchFirst, p);
  st<u32>(kBatchWritten, 0);
  f.r.eax = p;
  f.retb(p ? 1 : 0);
}

// End (record), cdecl: the record of the vertices written; EAX = the record.
GX_FN(000530F0, 0) {
  va out = f.arg(0);
  st<u32>(kBatchCount, ld<u32>(kBatchWritten));
  va buf = ld<u32>(kBatchBuffer);
  if (ld<u8>(buf + kLocked) && ld<u32>(buf + kVertexBuffer)) st<u8>(buf + kLocked, 0);
  copy(out, kBatchStart, 20);
  f.ret(out);
}
