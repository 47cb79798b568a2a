// Direct reads, writes and existence tests by game name, run on the calling thread as urgent runs
// of the request service, and the cache of the last sixteen existence answers.
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(0001A4F0);  // the game's new on a heap reference
GX_DECL(0001A510);  // the game's delete
GX_DECL(002236B0);  // the library's service slot
GX_DECL(0014B6C0);  // request table: urgent run
GX_DECL(0014A280);  // blocking open
GX_DECL(0014A340);  // blocking close
GX_DECL(0014A380);  // blocking size
GX_DECL(0014A2E0);  // blocking read
GX_DECL(0014A310);  // blocking write
GX_DECL(00149FE0);  // load jobs: existence test at the urgent level
GX_DECL(0013B090);  // path mapping
GX_DECL(0013B410);  // short path form
GX_DECL(0013A970);
GX_DECL(0013B550);
GX_DECL(0013B640);
GX_DECL(0013B6B0);

namespace {
// DirectRequest (20 bytes).
constexpr u32 kPath = 0, kOffset = 4, kLength = 8, kBuffer = 12, kHeapRef = 16, kRequestSize = 20;
constexpr va kCache = 0x382290, kCacheNext = 0x3832D0;
constexpr u32 kCacheSlot = 260, kCacheAnswer = 256;
// Marks a request that the urgent run did not run: its callback always writes the result word.
constexpr u32 kNotRun = 0x7FFFFFFF;

void map(Fn& f, va name, va path, bool allow_short) {
  if (allow_short && ld<u8>(kShortNames)) f.call<sub_0013B410>(name, path, 256u);
  else f.call<sub_0013B090>(name, path, 256u);
}
// The urgent run of a callback; -1 when a more urgent run held the slot and it did not run.
i32 urgent(Fn& f, va callback, va request, va result) {
  st<u32>(result, kNotRun);
  u32 slot = f.call<sub_002236B0>();
  i32 r = static_cast<i32>(f.call<sub_0014B6C0>(callback, slot, 100u, request));
  return ld<u32>(result) == kNotRun ? -1 : r;
}
}  // namespace

// Read (name, heapRef, bufferOut, sizeOut, length, offset): 0 or -1.
GX_FN(0013B550, 24) {
  va self = f.self();
  va buffer_out = f.arg(2), size_out = f.arg(3);
  if (ld<u8>(self + kReaderDisabled) == 1) {
    st<u32>(buffer_out, 0);
    f.reti(-1);
    return;
  }
  va path = f.local(256), req = f.local(kRequestSize + 4);
  map(f, f.arg(0), path, true);
  st<u32>(req + kPath, path);
  st<u32>(req + kOffset, f.arg(5));
  st<u32>(req + kLength, f.arg(4));
  st<u32>(req + kBuffer, 0);
  st<u32>(req + kHeapRef, f.arg(1));
  i32 res = urgent(f, 0x0013B230, req, req + kRequestSize);
  if (res >= 0) {
    if (buffer_out) st<u32>(buffer_out, ld<u32>(req + kBuffer));
    if (size_out) st<u32>(size_out, ld<u32>(req + kLength));
  }
  if (u32 cb = ld<u32>(self + kReaderDone)) f.icall_cdecl(cb, 1u);
  f.reti(res);
}

// Read callback (level, request): 0 or -1.
GX_FN(0013B230, 0) {
  va req = f.arg(1);
  st<u32>(req + kRequestSize, 0);
  va h = f.arg_va(0);  // the handle goes into the level's argument word
  if (!(f.call<sub_0014A280>(ld<u32>(req + kPath), 1u, 100u, h) & 0xFF)) {
    f.reti(-1);
    return;
  }
  i32 length = ld<i32>(req + kLength);
  i32 spare = length < 0 ? -length : 0;
  if (length <= 0) length = static_cast<i32>(f.call<sub_0014A380>(ld<u32>(h), 100u));
  i32 total = length + spare;
  bool ok = false;
  va buffer = 0;
  if (total > 0) {
    buffer = f.call<sub_0001A4F0>(static_cast<u32>(total), ld<u32>(req + kHeapRef), 0u, 0u);
    if (buffer) {
      i32 n = static_cast<i32>(f.call<sub_0014A2E0>(ld<u32>(h), ld<u32>(req + kOffset), buffer, static_cast<u32>(length), 100u));
      ok = n == length;
      if (ok) st<i32>(req + kLength, n + spare);
    }
  }
  f.call<sub_0014A340>(ld<u32>(h), 100u);
  if (!ok) {
    if (buffer) f.call<sub_0001A510>(buffer);
    buffer = 0;
  }
  st<u32>(req + kBuffer, buffer);
  f.reti(ok ? 0 : -1);
}

// Write (name, data, size): 0 when every byte was written, else -1.
GX_FN(0013B640, 12) {
  va path = f.local(256), req = f.local(kRequestSize + 4);
  map(f, f.arg(0), path, false);
  st<u32>(req + kPath, path);
  st<u32>(req + kOffset, 0);
  st<u32>(req + kLength, f.arg(2));
  st<u32>(req + kBuffer, f.arg(1));
  st<u32>(req + kHeapRef, 0);
  f.reti(urgent(f, 0x0013B2F0, req, req + kRequestSize));
}

// Write callback (level, request).
GX_FN(0013B2F0, 0) {
  va req = f.arg(1);
  st<u32>(req + kRequestSize, 0);
  va h = f.arg_va(0);
  if (!(f.call<sub_0014A280>(ld<u32>(req + kPath), 6u, 100u, h) & 0xFF)) {
    f.reti(-1);
    return;
  }
  u32 n = f.call<sub_0014A310>(ld<u32>(h), 0u, ld<u32>(req + kBuffer), ld<u32>(req + kLength), 99u);
  f.call<sub_0014A340>(ld<u32>(h), 99u);
  f.reti(n == ld<u32>(req + kLength) ? 0 : -1);
}

// Exists (name): 1 or 0.
GX_FN(0013B6B0, 4) {
  va path = f.local(256);
  map(f, f.arg(0), path, true);
  f.ret((f.call<sub_0013A970>(path) & 0xFF) ? 1 : 0);
}

// The two wrappers on the direct reader: exists (name), write (name, data, size).
GX_FN(0013A300, 0) { f.ret(f.thiscall<sub_0013B6B0>(ld<u32>(kDirectReader), f.arg(0))); }
GX_FN(0013A2E0, 0) { f.ret(f.thiscall<sub_0013B640>(ld<u32>(kDirectReader), f.arg(0), f.arg(1), f.arg(2))); }

// Existence cache (path): the newest of 16 answers first, else asked and kept.
GX_FN(0013A970, 0) {
  va path = f.arg(0);
  std::string want = ldstr(path, 256);
  u32 next = ld<u32>(kCacheNext);
  for (u32 k = 1; k <= 16; k++) {
    va slot = kCache + kCacheSlot * ((next - k) & 15);
    if (ldstr(slot, 256) == want && want.size() < 256) {
      f.ret(ld<u32>(slot + kCacheAnswer));
      return;
    }
  }
  u32 answer = f.call<sub_00149FE0>(path) & 0xFF ? 1 : 0;
  va slot = kCache + kCacheSlot * next;
  u32 n = static_cast<u32>(want.size() > 255 ? 255 : want.size());
  copy(slot, path, n);
  st<u8>(slot + n, 0);
  st<u32>(slot + kCacheAnswer, answer);
  st<u32>(kCacheNext, (next + 1) & 15);
  f.ret(answer);
}
