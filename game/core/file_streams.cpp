// The data files' streams: the InputStream and OutputStream interfaces, MemoryFileStream (a whole
// file loaded at construction, read by a cursor) and BufferedFile (a name and a byte buffer handed to
// the file system at destruction).
#include "game/core/array_inline.h"
#include "game/core/file_streams.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace game::stream;

GX_DECL(0013E850);  // strpbrk (text, set)
GX_DECL(0013E041);  // _stricmp
GX_DECL(0013A060);  // file system: find or load a file
GX_DECL(0013A020);  // file system: load through the file object
GX_DECL(0013A780);  // byte-buffer object constructor (growth step)
GX_DECL(0013A4E0);  // byte buffer: hand to the file system (name)
GX_DECL(00039A30);  // returns its ECX
GX_DECL(001A6990);  // default text into a buffer

namespace {
constexpr va kExtensionSet = 0x2C836C;
constexpr va kPackedExtension = 0x2C8368;
}  // namespace

// ---- InputStream ----------------------------------------------------------------------------------

GX_FN(00018760, 0) { st<u32>(f.self(), kInputVtable); }

GX_FN(00018770, 4) {
  va self = f.self();
  st<u32>(self, kInputVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// ---- MemoryFileStream -----------------------------------------------------------------------------

// Constructor (name, large-file flag): loads the whole file. The block and size words start at 0,
// so a file that cannot be loaded gives an empty stream.
GX_FN(00018830, 8) {
  va self = f.self();
  va name = f.arg(0);
  u8 large = static_cast<u8>(f.arg(1));
  f.frame();
  st<u32>(self, kMemoryVtable);
  st<u32>(self + kBlock, 0);
  st<u32>(self + kCursor, 0);
  st<u32>(self + kRemaining, 0);
  va ref = game::arr::heap_ref(f, large ? 19 : 4);
  va dot = f.call<sub_0013E850>(name, kExtensionSet);
  bool packed = dot && f.call<sub_0013E041>(dot + 1, kPackedExtension) == 0;
  if (packed) f.call<sub_0013A020>(name, ref, self + kBlock, self + kRemaining, 0u, 0u);
  else f.call<sub_0013A060>(name, ref, self + kBlock, self + kRemaining, 0u, 0u);
  st<u32>(self + kCursor, ld<u32>(self + kBlock));
  f.ret(self);
}

// Read (destination, byte count). A read beyond the bytes remaining delivers what remains, fills the
// rest of the destination with zeros and is reported (once, when it crosses the end): the stream
// never reads past its block.
GX_FN(000187F0, 8) {
  va self = f.self();
  va dst = f.arg(0);
  u32 n = f.arg(1);
  u32 remaining = ld<u32>(self + kRemaining);
  va cursor = ld<u32>(self + kCursor);
  u32 take = n <= remaining ? n : remaining;
  if (take) copy(dst, cursor, take);
  if (take < n) {
    if (remaining) xbox_log(kLogWarn, "stream", "read of %u bytes past the end of a data file (%u left)", n, remaining);
    fill(dst + take, 0, n - take);
  }
  st<u32>(self + kCursor, cursor + take);
  st<u32>(self + kRemaining, remaining - take);
  f.ret(self);
}

// Destructor: frees the file's block.
GX_FN(000187A0, 0) {
  va self = f.self();
  st<u32>(self, kMemoryVtable);
  f.call<sub_0001A510>(ld<u32>(self + kBlock));
  st<u32>(self, kInputVtable);
}

GX_FN(000188F0, 4) {
  va self = f.self();
  f.thiscall<sub_000187A0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// ---- OutputStream ---------------------------------------------------------------------------------

GX_FN(00018920, 0) { st<u32>(f.self(), kOutputVtable); }

GX_FN(00018930, 4) {
  va self = f.self();
  st<u32>(self, kOutputVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// ---- BufferedFile ---------------------------------------------------------------------------------

// Constructor (name): a byte buffer from the general heap (tag 18) and the name, at most 255
// characters.
GX_FN(000189C0, 4) {
  va self = f.self();
  va name = f.arg(0);
  f.frame();
  st<u32>(self, kBufferedVtable);
  va ref = game::arr::heap_ref(f, 18);
  va buf = f.call<sub_0001A4F0>(32u, ref);
  if (buf) buf = f.thiscall<sub_0013A780>(buf, 0u);
  st<u32>(self + kBuffer, buf);
  f.thiscall<sub_001A6990>(self + kFileName);
  u32 i = 0;
  for (; i < kFileNameMax - 1; i++) {
    u8 c = ld<u8>(name + i);
    if (!c) break;
    st<u8>(self + kFileName + i, c);
  }
  st<u8>(self + kFileName + i, 0);
  f.ret(self);
}

// Destructor: hands the buffer and the name to the file system, then destroys the buffer.
GX_FN(00018960, 0) {
  va self = f.self();
  st<u32>(self, kBufferedVtable);
  va buf = ld<u32>(self + kBuffer);
  if (buf) {
    va name = f.thiscall<sub_00039A30>(self + kFileName);
    f.thiscall<sub_0013A4E0>(buf, name);
    f.vcall(buf, 8, 1u);
  }
  st<u32>(self, kOutputVtable);
}

GX_FN(00018A50, 4) {
  va self = f.self();
  f.thiscall<sub_00018960>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

namespace game::stream {
i32 checked_count(i32 n, const char* what) {
  if (n >= 0) return n;
  xbox_log(kLogWarn, "stream", "negative %s %d in a data file taken as 0", what, n);
  return 0;
}
}  // namespace game::stream
