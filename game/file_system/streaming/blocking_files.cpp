// Blocking file operations: post one request, wait for it and retrieve it on the calling thread;
// transfers of any length cut into requests of at most 8 KB chained through a completion callback;
// and the size and whole-file read of a named file as urgent runs of slot 0.
#include "game/file_system/streaming/files.h"

using namespace gx;
using namespace game::streaming;

GX_DECL(0014B320);  // post: open
GX_DECL(0014B3C0);  // post: close
GX_DECL(0014B410);  // post: read
GX_DECL(0014B480);  // post: write
GX_DECL(0014B4F0);  // post: size
GX_DECL(0014B280);  // post: exists
GX_DECL(0014B590);  // post: mount
GX_DECL(0014B650);  // post: unmount
GX_DECL(0014ADA0);  // request: wait
GX_DECL(0014AC40);  // request: retrieve
GX_DECL(0014AEC0);  // request: attach completion callback
GX_DECL(0014B6C0);  // request: urgent run
GX_DECL(0014A1E0);
GX_DECL(0014A280);
GX_DECL(0014A2E0);
GX_DECL(0014A340);
GX_DECL(0014A380);

namespace {
constexpr u32 kChunk = 0x2000;
// TransferContext (36 bytes).
constexpr u32 kLevel = 0, kHandle = 4, kOffset = 8, kLeft = 12, kMoved = 16, kChunkSize = 20, kBuffer = 24;
constexpr u32 kPoster = 28, kInFlight = 32, kContextSize = 36;
constexpr va kChunkDone = 0x0014A140;

// Wait and retrieve: (status after the wait, retrieved value).
std::pair<i32, u32> finish(Fn& f, u32 id) {
  i32 status = static_cast<i32>(f.call<sub_0014ADA0>(id));
  return {status, f.call<sub_0014AC40>(id)};
}

u32 post_chunk(Fn& f, va ctx) {
  return f.icall_cdecl(ld<u32>(ctx + kPoster), ld<u32>(ctx + kHandle), ld<u32>(ctx + kOffset), ld<u32>(ctx + kBuffer),
                       ld<u32>(ctx + kChunkSize), ld<u32>(ctx + kLevel), ctx);
}

u32 transfer(Fn& f, va poster) {
  u32 eax = f.r.eax, ecx = f.r.ecx, edx = f.r.edx, esi = f.r.esi;
  f.r.ecx = poster;
  f.r.eax = f.arg(3);
  f.r.esi = f.arg(2);
  f.r.edx = f.arg(4);
  u32 n = f.call<sub_0014A1E0>(f.arg(0), f.arg(1));
  f.r.eax = eax, f.r.ecx = ecx, f.r.edx = edx, f.r.esi = esi;
  return n;
}
// A posted request's value into `out` (0 when it could not be posted): AL true when it completed.
void finish_into(Fn& f, u32 id, va out) {
  if (!id) {
    st<u32>(out, 0);
    f.retb(0);
    return;
  }
  auto [status, value] = finish(f, id);
  st<u32>(out, value);
  f.retb(status == 1);
}
}  // namespace

// Open (name, mode, level, handle out): AL true when the request completed.
GX_FN(0014A280, 0) {
  finish_into(f, f.call<sub_0014B320>(f.arg(0), f.arg(1), f.arg(2), 0u), f.arg(3));
}

// Close (handle, level): AL = the retrieved value nonzero.
GX_FN(0014A340, 0) {
  u32 id = f.call<sub_0014B3C0>(f.arg(0), f.arg(1), 0u);
  f.retb(id && finish(f, id).second != 0);
}

// Size (handle, level).
GX_FN(0014A380, 0) {
  u32 id = f.call<sub_0014B4F0>(f.arg(0), f.arg(1), 0u);
  f.ret(id ? finish(f, id).second : 0);
}

// Exists (name, level): AL.
GX_FN(0014A460, 0) {
  u32 id = f.call<sub_0014B280>(f.arg(0), f.arg(1), 0u);
  f.retb(id && finish(f, id).second != 0);
}

// Mount (archive name, memory kind, level, mount id out): AL true when the request completed.
GX_FN(0014A3C0, 0) {
  finish_into(f, f.call<sub_0014B590>(f.arg(0), f.arg(1), f.arg(2), 0u), f.arg(3));
}

// Unmount (mount id, level): AL.
GX_FN(0014A420, 0) {
  u32 id = f.call<sub_0014B650>(f.arg(0), f.arg(1), 0u);
  f.retb(id && finish(f, id).second != 0);
}

// Chunked transfer: poster in ECX, count in EAX, buffer in ESI, level in EDX; (handle, offset).
GX_FN(0014A1E0, 0) {
  va ctx = f.local(kContextSize);
  u32 count = f.r.eax;
  st<u32>(ctx + kLevel, f.r.edx);
  st<u32>(ctx + kHandle, f.arg(0));
  st<u32>(ctx + kOffset, f.arg(1));
  st<u32>(ctx + kLeft, count);
  st<u32>(ctx + kMoved, 0);
  st<u32>(ctx + kChunkSize, count < kChunk ? count : kChunk);
  st<u32>(ctx + kBuffer, f.r.esi);
  st<u32>(ctx + kPoster, f.r.ecx);
  u32 id = post_chunk(f, ctx);
  st_shared(ctx + kInFlight, id);
  if (!id) {
    f.ret(0);
    return;
  }
  f.call<sub_0014AEC0>(id, kChunkDone);
  for (;;) {
    f.call<sub_0014ADA0>(ld_shared(ctx + kInFlight));
    if (!ld_shared(ctx + kLeft) && !ld_shared(ctx + kInFlight)) break;
  }
  f.ret(ld_shared(ctx + kMoved));
}

// Chunk completion (request id, status, transfer context).
GX_FN(0014A140, 0) {
  va ctx = f.arg(2);
  i32 status = f.argi(1);
  u32 n = f.call<sub_0014AC40>(f.arg(0));
  st_shared(ctx + kInFlight, 0);
  if (status != 1) {
    st_shared(ctx + kLeft, 0);
    return;
  }
  st<u32>(ctx + kOffset, ld<u32>(ctx + kOffset) + n);
  st_shared(ctx + kMoved, ld_shared(ctx + kMoved) + n);
  st<u32>(ctx + kBuffer, ld<u32>(ctx + kBuffer) + n);
  u32 left = n < ld<u32>(ctx + kChunkSize) ? 0 : ld_shared(ctx + kLeft) - n;
  if (static_cast<i32>(left) <= 0) {
    st_shared(ctx + kLeft, 0);
    return;
  }
  st<u32>(ctx + kChunkSize, left < kChunk ? left : kChunk);
  u32 id = post_chunk(f, ctx);
  // The next chunk's id is in place before the bytes left say the transfer goes on.
  st_shared(ctx + kInFlight, id);
  st_shared(ctx + kLeft, id ? left : 0);
  if (id) f.call<sub_0014AEC0>(id, kChunkDone);
}

// Read and write of any length (handle, offset, buffer, count, level): the bytes moved.
GX_FN(0014A2E0, 0) { f.ret(transfer(f, 0x0014B410)); }
GX_FN(0014A310, 0) { f.ret(transfer(f, 0x0014B480)); }

// Urgent-run bodies (level, context): size of a named file, and its whole read.
GX_FN(0014A000, 0) {
  i32 level = f.argi(0);
  va h = f.local(4);
  if (!(f.call<sub_0014A280>(ld<u32>(f.arg(1)), 1u, static_cast<u32>(level), h) & 0xFF)) {
    f.ret(0);
    return;
  }
  u32 size = f.call<sub_0014A380>(ld<u32>(h), static_cast<u32>(level - 1));
  f.call<sub_0014A340>(ld<u32>(h), static_cast<u32>(level - 1));
  f.ret(size);
}
GX_FN(0014A090, 0) {
  i32 level = f.argi(0);
  va c = f.arg(1);
  va h = f.local(4);
  if (!(f.call<sub_0014A280>(ld<u32>(c), 1u, static_cast<u32>(level), h) & 0xFF)) {
    f.ret(0);
    return;
  }
  i32 limit = ld<i32>(c + 8);
  u32 n = f.call<sub_0014A2E0>(ld<u32>(h), 0u, ld<u32>(c + 4), static_cast<u32>(limit < 1 ? 0x7FFFFFFF : limit),
                               static_cast<u32>(level - 1));
  f.call<sub_0014A340>(ld<u32>(h), static_cast<u32>(level - 1));
  f.ret(n);
}

// Size of a named file (name), and its whole read (name, buffer, byte limit).
GX_FN(0014A050, 0) {
  va c = f.local(4);
  st<u32>(c, f.arg(0));
  f.ret(f.call<sub_0014B6C0>(0x0014A000u, 0u, ld<u32>(kUrgentLevel), c));
}
GX_FN(0014A0F0, 0) {
  va c = f.local(12);
  st<u32>(c, f.arg(0));
  st<u32>(c + 4, f.arg(1));
  st<u32>(c + 8, f.arg(2));
  f.ret(f.call<sub_0014B6C0>(0x0014A090u, 0u, ld<u32>(kUrgentLevel), c));
}
