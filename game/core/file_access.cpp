// Name lists (first and second parts of data-file path names, read from the game's list files),
// the FileAccess interface that opens streams and answers list lookups, and the PathNames service
// that builds complete path names from keys or texts.
#include "game/core/array_inline.h"
#include "game/core/file_access.h"
#include "game/core/file_streams.h"
#include "game/core/resume.h"
#include "kernel/kernel_log.h"

using namespace gx;
namespace arr = game::arr;
using namespace game::files;

GX_DECL(001A69D0);  // format into a buffer through the scratch buffer: cdecl
GX_DECL(000190C0);  // append a file's first column to a GameString list: cdecl
GX_DECL(0013E041);  // _stricmp
GX_DECL(000174C0);  // clear a run of GameStrings: cdecl (first, count)
GX_DECL(0013D945);  // atexit

namespace {
// The exception frames of the statics' getters and constructors. The image's frame-handler stub of
// these frames is not known here, so the record's handler word is 0: the record links the chain and
// holds the try level, and the unwind actions (below) reach the frame through g_seh_ebp.
constexpr va kFrameHandler = 0;
// Frame layout: the record right under the saved EBP; a constructor keeps the block it is
// constructing in the word under the record.
constexpr u32 kRecordOffset = 16, kBlockOffset = 20;

constexpr va kSharedEmpty = 0x2FA120;
constexpr va kListFileFormat = 0x2C81F4, kFirstListName = 0x2C8224, kSecondListName = 0x2C8218;
constexpr va kPathFormat = 0x2C8344, kPrefix = 0x2C82D0, kFirstFixedA = 0x2C82C0, kFirstFixedB = 0x2C82C8,
             kSecondFixed = 0x2C8310, kSuffix = 0x2C8308;

// The text of entry i of a list; an absent list or a key beyond its count gives the empty text.
va entry_text(va list, u32 i, const char* which) {
  if (!list || i >= ld<u32>(list + arr::kCount)) {
    xbox_log(kLogWarn, "files", "key %u not in the %s name list", i, which);
    return ld<u32>(kSharedEmpty);
  }
  return ld<u32>(ld<u32>(list + arr::kData) + 4 * i);
}

// The held FileAccess's slot 3 (first part) or slot 4 (second part) for a key.
va key_text(Fn& f, u32 slot, u32 key) {
  va fa = ld<u32>(kPathNames);
  if (!fa) {
    xbox_log(kLogWarn, "files", "no file access for key %u", key);
    return ld<u32>(kSharedEmpty);
  }
  return f.vcall(fa, 4 * slot, key);
}

void build(Fn& f, va out, va first, va second) {
  f.call<sub_001A69D0>(out, kPathFormat, kPrefix, first, second, kSuffix);
}
}  // namespace

// ---- NameList -------------------------------------------------------------------------------------

// Constructs the list and fills it from its text file (name).
GX_FN(00017560, 4) {
  va self = f.self();
  va ebp = f.frame(256);
  va buf = ebp - 256;
  arr::construct(f, self, 2);
  f.call<sub_001A69D0>(buf, kListFileFormat, f.arg(0));
  f.call<sub_000190C0>(buf, self);
  f.ret(self);
}

// Find (text, index*): the first entry equal to text without regard to case; AL = 1 and *index.
GX_FN(00017470, 8) {
  va self = f.self();
  for (u32 i = 0; i < ld<u32>(self + arr::kCount); i++) {
    if (f.call<sub_0013E041>(ld<u32>(ld<u32>(self + arr::kData) + 4 * i), f.arg(0)) == 0) {
      st<u32>(f.arg(1), i);
      f.retb(1);
      return;
    }
  }
  f.retb(0);
}

// Destroys the list's storage (the fields stay as they were).
GX_FN(00017500, 0) {
  va self = f.self();
  va data = ld<u32>(self + arr::kData);
  if (data) {
    f.call<sub_000174C0>(data, ld<u32>(self + arr::kCount));
    f.call<sub_0001A510>(data);
    arr::bump(arr::kFrees, 1);
  }
  arr::bump(arr::kDestroyed, 1);
  arr::bump(arr::kReserved, -static_cast<i32>(ld<u32>(self + arr::kCapacity) * 4));
  arr::bump(arr::kUsed, -static_cast<i32>(ld<u32>(self + arr::kCount) * 4));
}

GX_FN(000176C0, 0) { f.jump<sub_00017500>(); }

// ---- NameListPair ---------------------------------------------------------------------------------

// Constructor (ECX = the pair): both lists, each in a 24-byte block (tag 5), or 0. The block being
// constructed stays in the frame for the exception frame's unwind action.
GX_FN(00017600, 0) {
  va self = f.self();
  va ebp = f.frame();
  f.seh_push(kFrameHandler, 0, -1);
  va block = f.local(4);
  st<u32>(block, 0);
  va ref = arr::heap_ref(f, 5);
  for (u32 i = 0; i < 2; i++) {
    va list = f.call<sub_0001A4F0>(24u, ref);
    st<u32>(ebp - kBlockOffset, list);
    if (list) {
      f.seh_level(static_cast<i32>(i));
      list = f.thiscall<sub_00017560>(list, i == 0 ? kFirstListName : kSecondListName);
      f.seh_level(-1);
    }
    st<u32>(self + 4 * i, list);
  }
  f.seh_pop();
  f.ret(self);
}

namespace {
// The first-use path of the pair's getter, inside its exception frame (try level 0).
void build_name_lists(Fn& f) {
  st<u32>(kNameListGuard, ld<u32>(kNameListGuard) | 1);
  st<u32>(kNameListPair, 0);
  st<u32>(kNameListPair + 4, 0);
  va rec = f.r.seh_ebp - kRecordOffset;
  st<i32>(rec + 12, 0);
  f.thiscall<sub_00017600>(kNameListPair);
  st<i32>(rec + 12, -1);
  f.call<sub_0013D945>(0x2641D0u);
}
}  // namespace

// Getter of the pair: built on first use.
GX_FN(000176D0, 0) {
  f.frame();
  f.seh_push(kFrameHandler, 0, -1);
  if (!(ld<u32>(kNameListGuard) & 1)) build_name_lists(f);
  f.seh_pop();
  f.ret(kNameListPair);
}

// Second entry of the pair's getter: its first-use path, after the guard test.
GX_FN(000176FF, 0) {
  va base = game::resumed_frame(f);
  build_name_lists(f);
  game::leave_resumed(f, base, 0, base - kRecordOffset);
  f.ret(kNameListPair);
}

// Unwind action of the pair's getter: a construction that failed is tried again on the next call.
GX_FN(0024BE00, 0) { st<u32>(kNameListGuard, ld<u32>(kNameListGuard) & ~1u); }

// Exit thunk of the pair: destroys and frees both lists.
GX_FN(002641D0, 0) {
  for (u32 i = 0; i < 2; i++) {
    va list = ld<u32>(kNameListPair + 4 * i);
    if (list) {
      f.thiscall<sub_000176C0>(list);
      f.call<sub_0001A510>(list);
    }
  }
  st<u32>(kNameListPair, 0);
  st<u32>(kNameListPair + 4, 0);
}

// ---- FileAccess -----------------------------------------------------------------------------------

GX_FN(00017740, 0) {
  va self = f.self();
  st<u32>(self, kFileAccessVtable);
  f.call<sub_000176D0>();
  f.ret(self);
}

GX_FN(00017790, 4) {
  va self = f.self();
  st<u32>(self, kFileAccessBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Opens an input stream (name, flag): a MemoryFileStream on tag 19 (flag set) or 3; EAX = it or 0.
GX_FN(00017330, 8) {
  u8 flag = static_cast<u8>(f.arg(1));
  f.frame();
  va ref = arr::heap_ref(f, flag ? 19 : 3);
  va s = f.call<sub_0001A4F0>(16u, ref);
  if (s) s = f.thiscall<sub_00018830>(s, f.arg(0), flag ? 1u : 0u);
  f.ret(s);
}

// Opens an output file (name): a BufferedFile (tag 8); EAX = it or 0.
GX_FN(000173F0, 4) {
  f.frame();
  va ref = arr::heap_ref(f, 8);
  va b = f.call<sub_0001A4F0>(264u, ref);
  if (b) b = f.thiscall<sub_000189C0>(b, f.arg(0));
  f.ret(b);
}

GX_FN(000177C0, 4) { f.ret(entry_text(ld<u32>(f.call<sub_000176D0>() + 0), f.arg(0), "first")); }
GX_FN(000177E0, 4) { f.ret(entry_text(ld<u32>(f.call<sub_000176D0>() + 4), f.arg(0), "second")); }

GX_FN(00017800, 8) {
  va list = ld<u32>(f.call<sub_000176D0>() + 0);
  f.ret(list ? f.thiscall<sub_00017470>(list, f.arg(0), f.arg(1)) : 0u);
}
GX_FN(00017810, 8) {
  va list = ld<u32>(f.call<sub_000176D0>() + 4);
  f.ret(list ? f.thiscall<sub_00017470>(list, f.arg(0), f.arg(1)) : 0u);
}

// ---- PathNames ------------------------------------------------------------------------------------

// Constructor (ECX = the static): its FileAccess in a 4-byte block (tag 1), or 0. The block stays in
// the frame while its constructor runs, for the unwind action that frees it.
GX_FN(000185B0, 0) {
  va self = f.self();
  va ebp = f.frame();
  f.seh_push(kFrameHandler, 0, -1);
  va block = f.local(4);
  st<u32>(block, 0);
  va ref = arr::heap_ref(f, 1);
  va fa = f.call<sub_0001A4F0>(4u, ref);
  st<u32>(ebp - kBlockOffset, fa);
  if (fa) {
    f.seh_level(0);
    fa = f.thiscall<sub_00017740>(fa);
    f.seh_level(-1);
  }
  st<u32>(self, fa);
  f.seh_pop();
  f.ret(self);
}

// Unwind action of the constructor: frees the FileAccess block whose constructor failed.
GX_FN(0024BEE0, 0) { f.call<sub_0001A510>(ld<u32>(game::resumed_frame(f) - kBlockOffset)); }

GX_FN(00018700, 0) {
  f.frame();
  f.seh_push(kFrameHandler, 0, -1);
  if (guard_once(kPathNamesGuard)) {
    f.seh_level(0);
    f.thiscall<sub_000185B0>(kPathNames);
    f.seh_level(-1);
    f.call<sub_0013D945>(0x264220u);
  }
  f.seh_pop();
  f.ret(kPathNames);
}

// Unwind action of the getter: a construction that failed is tried again on the next call.
GX_FN(0024BF00, 0) { st<u32>(kPathNamesGuard, ld<u32>(kPathNamesGuard) & ~1u); }

// Exit thunk of PathNames: deletes its FileAccess.
GX_FN(00264220, 0) {
  va fa = ld<u32>(kPathNames);
  if (fa) f.vcall(fa, 0, 1u);
}

GX_FN(00018500, 4) { build(f, f.arg(0), kFirstFixedA, kSecondFixed); }
GX_FN(00018530, 8) { build(f, f.arg(1), kFirstFixedA, f.arg(0)); }
GX_FN(00018560, 8) { build(f, f.arg(1), kFirstFixedB, f.arg(0)); }
GX_FN(00018630, 8) { build(f, f.arg(1), key_text(f, 3, f.arg(0)), kSecondFixed); }
GX_FN(00018670, 12) { build(f, f.arg(2), key_text(f, 3, f.arg(0)), f.arg(1)); }
GX_FN(000186B0, 12) {
  va first = key_text(f, 3, f.arg(0));
  build(f, f.arg(2), first, key_text(f, 4, f.arg(1)));
}

// The held FileAccess's slot 3 / slot 4 with the caller's argument.
GX_FN(00018590, 4) { f.ret(key_text(f, 3, f.arg(0))); }
GX_FN(000185A0, 4) { f.ret(key_text(f, 4, f.arg(0))); }

GX_FN(000184E0, 0) { f.ret(0x2C831C); }
GX_FN(000184F0, 0) { f.ret(0x2C8330); }
