// DataFileLoader: opens one data file by key or name through its FileAccess and hands the stream to
// a reader (a SavedStateTable, a NamedRecordList, or an object that reloads itself).
#include "game/core/array_inline.h"
#include "game/core/data_file_loader.h"
#include "game/core/file_access.h"
#include "game/core/file_streams.h"
#include "game/core/resume.h"
#include "kernel/kernel_log.h"

using namespace gx;
namespace arr = game::arr;
using namespace game::loader;

GX_DECL(001A6990);  // default text into a buffer
GX_DECL(00039A30);  // returns its ECX
GX_DECL(0013D945);  // atexit
GX_DECL(00017F40);  // SavedStateTable reader, value list only (stream, out): cdecl
GX_DECL(00018440);  // NamedRecordList reader (owner, stream, out): cdecl

namespace {
enum class Reader { kStateTable, kRecordList, kReload };

// Frame of a loader method: the 256-byte path buffer, then the stream under it (the method's tail
// entry reads it there).
constexpr u32 kBufferOffset = 256, kStreamOffset = 260;
// Frame of the constructor: the exception record under the saved EBP, the block under construction
// under the record.
constexpr u32 kCtorBlockOffset = 20;

// The tail every method ends with: the stream, when there is one, is deleted (its slot 0 with 1).
void delete_stream(Fn& f, va s) {
  if (s) f.vcall(s, 0, 1u);
}

// The steps every loader method runs: path name into a 256-byte buffer with `build`, the stream
// from the FileAccess (slot 1), the reader, the stream's deletion. A loader without a FileAccess or a
// file that gives no stream is reported, and the reader is not run (out receives 0).
template <class Build>
void load(Fn& f, Reader reader, va out, va object, Build build) {
  va self = f.self();
  va ebp = f.frame(kStreamOffset);
  va buf = ebp - kBufferOffset;
  st<u32>(ebp - kStreamOffset, 0);
  f.thiscall<sub_001A6990>(buf);
  build(f.call<sub_00018700>(), buf);
  va fa = ld<u32>(self + kFileAccess);
  if (!fa) {
    xbox_log(kLogWarn, "files", "data-file loader without file access: %s", ldstr(buf, 256).c_str());
    if (reader != Reader::kReload) st<u32>(out, 0);
    return;
  }
  va text = f.thiscall<sub_00039A30>(buf);
  va s = f.vcall(fa, 4, text, 1u);
  st<u32>(ebp - kStreamOffset, s);
  if (!s) {
    xbox_log(kLogWarn, "files", "data file %s gave no stream", ldstr(buf, 256).c_str());
    if (reader != Reader::kReload) st<u32>(out, 0);
    return;
  }
  switch (reader) {
    case Reader::kStateTable: f.call<sub_00017F40>(s, out); break;
    case Reader::kRecordList: f.call<sub_00018440>(0xFFFFFFFFu, s, out); break;
    case Reader::kReload: f.vcall(object, 28, s); break;
  }
  delete_stream(f, ld<u32>(ebp - kStreamOffset));
}
}  // namespace

// Constructor: its FileAccess in a 4-byte block (tag 1), or 0. The construction runs under an
// exception frame (try level 0) with the block in the word under the record, so that a failing
// member constructor's block can be freed. The image's handler stub of this frame is not known
// here: the record's handler word is 0.
GX_FN(00017280, 0) {
  va self = f.self();
  va ebp = f.frame();
  f.seh_push(0, 0, -1);
  va block = f.local(4);
  st<u32>(block, 0);
  st<u32>(self, kVtable);
  va ref = arr::heap_ref(f, 1);
  va fa = f.call<sub_0001A4F0>(4u, ref);
  st<u32>(ebp - kCtorBlockOffset, fa);
  if (fa) {
    f.seh_level(0);
    fa = f.thiscall<sub_00017740>(fa);
    f.seh_level(-1);
  }
  st<u32>(self + kFileAccess, fa);
  f.seh_pop();
  f.ret(self);
}

// Destructor body: deletes the FileAccess.
GX_FN(00016F50, 0) {
  va self = f.self();
  st<u32>(self, kVtable);
  va fa = ld<u32>(self + kFileAccess);
  if (fa) f.vcall(fa, 0, 1u);
}

GX_FN(00017300, 4) {
  va self = f.self();
  f.thiscall<sub_00016F50>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Getter of the game's loader static.
GX_FN(000110B0, 0) {
  if (guard_once(kStaticGuard)) {
    f.thiscall<sub_00017280>(kStatic);
    st<u32>(kStatic, kDerivedVtable);
    f.call<sub_0013D945>(0x2641C0u);
  }
  f.ret(kStatic);
}

GX_FN(00011120, 0) { f.jump<sub_000110B0>(); }

GX_FN(00011070, 0) {
  va self = f.self();
  st<u32>(self, kDerivedVtable);
  f.thiscall<sub_00016F50>(self);
}

GX_FN(00011080, 4) {
  va self = f.self();
  st<u32>(self, kDerivedVtable);
  f.thiscall<sub_00016F50>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Exit thunk of the static.
GX_FN(002641C0, 0) { f.thiscall<sub_00011070>(kStatic); }

// ---- loader methods -------------------------------------------------------------------------------

// (key1, out): a SavedStateTable's value list.
GX_FN(00016F70, 8) {
  u32 key1 = f.arg(0);
  load(f, Reader::kStateTable, f.arg(1), 0, [&](va pn, va buf) { f.thiscall<sub_00018630>(pn, key1, buf); });
}

// (out)
GX_FN(00016FE0, 4) {
  load(f, Reader::kStateTable, f.arg(0), 0, [&](va pn, va buf) { f.thiscall<sub_00018500>(pn, buf); });
}

// (key1, name, out): a NamedRecordList.
GX_FN(00017050, 12) {
  u32 key1 = f.arg(0), name = f.arg(1);
  load(f, Reader::kRecordList, f.arg(2), 0, [&](va pn, va buf) { f.thiscall<sub_00018670>(pn, key1, name, buf); });
}

// (name, out)
GX_FN(000170C0, 8) {
  u32 name = f.arg(0);
  load(f, Reader::kRecordList, f.arg(1), 0, [&](va pn, va buf) { f.thiscall<sub_00018530>(pn, name, buf); });
}

// (key1, key2, out)
GX_FN(00017130, 12) {
  u32 key1 = f.arg(0), key2 = f.arg(1);
  load(f, Reader::kRecordList, f.arg(2), 0, [&](va pn, va buf) { f.thiscall<sub_000186B0>(pn, key1, key2, buf); });
}

// (name, out)
GX_FN(00017210, 8) {
  u32 name = f.arg(0);
  load(f, Reader::kRecordList, f.arg(1), 0, [&](va pn, va buf) { f.thiscall<sub_00018560>(pn, name, buf); });
}

// Second entry inside the (name, out) method's tail: deletes the stream kept in the frame and
// returns from the method.
GX_FN(0001726F, 0) {
  va base = game::resumed_frame(f);
  delete_stream(f, ld<u32>(base - kStreamOffset));
  game::leave_resumed(f, base, 8);
}

// (object, key1, key2): the object reloads itself from the file (its slot 7).
GX_FN(000171A0, 12) {
  u32 object = f.arg(0), key1 = f.arg(1), key2 = f.arg(2);
  load(f, Reader::kReload, 0, object, [&](va pn, va buf) { f.thiscall<sub_000186B0>(pn, key1, key2, buf); });
}
