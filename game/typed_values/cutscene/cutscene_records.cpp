// Cutscene records and loading: a cutscene is queued by name, its data read whole through open by
// name or streamed in as an 'ORCS' item that the service's item handler hands to the oldest record
// still waiting; releasing a record's data frees its block and node arena.
#include <algorithm>

#include "console/crt.h"
#include "game/core/node_pool.h"
#include "game/file_system/file_system.h"
#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(00139F30);  // file-system trace print (format, ...)
GX_DECL(0013AB00);  // base name (path, out)
GX_DECL(001A71D0);  // start switch lookup (key, buffer, size)
GX_DECL(0013A060);  // open by name (name, AllocContext*, buffer word*, size word*, length, offset)
GX_DECL(001A78D0);  // event recorder (text)
GX_DECL(001A7A70);  // streaming library poll
GX_DECL(0001A4F0);  // new on a heap (size, AllocContext*)
GX_DECL(0001A510);  // delete (block)
GX_DECL(0013E041);  // _stricmp

GX_DECL(000616A0);
GX_DECL(00061450);
GX_DECL(00061700);
GX_DECL(00061760);
GX_DECL(00061BB0);
GX_DECL(00061CA0);
GX_DECL(00061CE0);
GX_DECL(00061D00);
GX_DECL(00061D30);
GX_DECL(00061D50);
GX_DECL(000617C0);
GX_DECL(000618F0);
GX_DECL(00061920);

namespace {
constexpr va kTraceQueue = 0x2CF00C, kCompanionFormat = 0x2CEFE8, kStreamSwitch = 0x2CEFA8;
constexpr va kStreamEvent = 0x2CEF78, kStreamFormat = 0x2CEF54, kEndText = 0x2CF100, kReleaseSuffix = 0x2CF0D4;
constexpr u32 kSuffixBytes = 6;
constexpr u32 kTextBytes = 256;
constexpr i32 kReleaseText = -128, kReleaseThis = -132;

va services_heap(Fn& f, u32 tag) {
  va ctx = f.local(8);
  f.call<sub_00061BB0>(ctx, tag);
  return ctx;
}

void request(Fn& f, va name) {
  f.vcall(ld<u32>(game::file_system::kFileSystem), game::file_system::fs_slot::kRequest, name);
}

// Formats `fmt` with one text into a 256-byte local (cut to fit).
va format_text(Fn& f, va fmt, va text) {
  va buf = f.local(kTextBytes);
  va arg = f.local(4);
  st<u32>(arg, text);
  crt::format(buf, kTextBytes, fmt, arg);
  return buf;
}

// The record's name = text, cut at 127 characters.
void set_name(va rec, va text) {
  u32 n = std::min(strlen_g(text, kNameField), kNameField - 1);
  copy(rec + kRName, text, n);
  st<u8>(rec + kRName + n, 0);
}

// Release from the name copy on: a streamed record asks for its companion file (its name up to the
// last '.', then the six bytes of the image), then the arena and the data block are freed and the
// timeline the tree made active is dropped.
void release_from_name_copy(Fn& f, va ebp) {
  va rec = ld<u32>(ebp + kReleaseThis);
  va text = ebp + kReleaseText;
  if (ld<u8>(rec + kRStreamed)) {
    u32 n = std::min(strlen_g(rec + kRName, kNameField), kNameField - 1);
    copy(text, rec + kRName, n);
    st<u8>(text + n, 0);
    for (u32 i = n; i-- > 0;)
      if (ld<u8>(text + i) == '.') {
        n = i;
        break;
      }
    // The suffix always fits: the stem gives way.
    n = std::min(n, kNameField - kSuffixBytes);
    copy(text + n, kReleaseSuffix, kSuffixBytes);
    st<u8>(text + kNameField - 1, 0);
    request(f, text);
  }
  va arena = ld<u32>(rec + kRArena);
  f.call<sub_0001A510>(arena);
  f.call<sub_0001A510>(ld<u32>(rec + kRData));
  // Only a record whose tree was built owns the active timeline: releasing a queued record (a
  // flush does so before it releases the current one) leaves the current cutscene's timeline.
  if (arena) st<u32>(kActiveTimeline, 0);
  st<u32>(rec + kRArena, 0);
  st<u32>(rec + kRData, 0);
}
}  // namespace

// ---- the record -------------------------------------------------------------------------------

GX_FN(00061CA0, 0) {
  va rec = f.self();
  for (u32 off = 0; off <= kRSkipTrigger; off += 4) st<u32>(rec + off, 0);
  st<u32>(rec + kRStreamed, 0);
  st<u8>(rec + kRName, 0);
  f.ret(rec);
}

GX_FN(00061CE0, 4) { set_name(f.self(), f.arg(0)); }

GX_FN(00061D00, 4) {
  va rec = f.self();
  set_name(rec, f.arg(0));
  st<u8>(rec + kRStreamed, 1);
  st<u8>(rec + kRLoading, 1);
  f.retb(1);
}

GX_FN(00061D30, 8) {
  va rec = f.self();
  st<u32>(rec + kRData, f.arg(0));
  st<u32>(rec + kRSize, f.arg(1));
  st<u8>(rec + kRPresent, 1);
}

GX_FN(00061D50, 0) { st<u8>(f.self() + kRLoading, 0); }
GX_FN(00061E40, 0) { f.retb(ld<u8>(f.self() + kRStarted)); }
GX_FN(00061E50, 0) { f.retb(ld<u8>(f.self() + kRLoading)); }
GX_FN(00061E60, 0) { f.ret(f.self() + kRName); }

// Release the data. The frame keeps `this` and the 128-byte text where the second entry finds them.
GX_FN(00061E70, 0) {
  va ebp = f.frame(132);
  st<u32>(ebp + kReleaseThis, f.self());
  release_from_name_copy(f, ebp);
}

// Second entry into the release at its name copy, on the release's frame in EBP.
GX_FN(00061E90, 0) {
  va ebp = f.r.ebp;
  release_from_name_copy(f, ebp);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 - f.esp0 - 4);
}

// ---- loading through the service ------------------------------------------------------------

// Queue by name (name): AL = 1 when a record was queued.
GX_FN(00061AB0, 4) {
  va s = f.self();
  va name = f.arg(0);
  f.call<sub_00139F30>(kTraceQueue, name);
  // The base name never needs more room than the name itself.
  va base = f.local(std::max(kTextBytes, strlen_g(name) + 1));
  f.call<sub_0013AB00>(name, base);
  request(f, format_text(f, kCompanionFormat, base));
  if (f.call<sub_001A71D0>(kStreamSwitch, 0u, 0xFFFFFFFFu) & 0xFF) {
    f.retb(static_cast<u8>(f.thiscall<sub_000617C0>(s, base)));
    return;
  }
  va rec = f.thiscall<sub_00061450>(s);
  if (!rec) {
    f.retb(0);
    return;
  }
  va buf = f.local(4), size = f.local(4);
  st<u32>(buf, 0);
  st<u32>(size, 0);
  f.call<sub_0013A060>(name, services_heap(f, kTagData), buf, size, 0u, 0u);
  if (ld<u32>(buf)) {
    f.thiscall<sub_00061CE0>(rec, name);
    f.thiscall<sub_00061D30>(rec, ld<u32>(buf), ld<u32>(size));
    f.thiscall<sub_00061700>(s + kPlayQueue, rec);
    f.retb(1);
    return;
  }
  f.thiscall<sub_001A7B40>(s + kRecordPool, rec);
  f.retb(0);
}

// Streaming request (base name): the record waits on both queues for its 'ORCS' item.
GX_FN(000617C0, 4) {
  va s = f.self();
  if (!(f.call<sub_001A71D0>(kStreamSwitch, 0u, 0xFFFFFFFFu) & 0xFF)) {
    f.retb(0);
    return;
  }
  va rec = f.call<sub_001A7B60>(kRecordSize, s + kRecordPool);
  if (rec) rec = f.thiscall<sub_00061CA0>(rec);
  if (!rec) {
    f.retb(0);
    return;
  }
  f.call<sub_001A78D0>(kStreamEvent);
  f.thiscall<sub_00061700>(s + kLoadQueue, rec);
  f.thiscall<sub_00061700>(s + kPlayQueue, rec);
  va text = format_text(f, kStreamFormat, f.arg(0));
  f.thiscall<sub_00061D00>(rec, text);
  request(f, text);
  f.retb(1);
}

GX_FN(000618F0, 8) {
  va head = ld<u32>(f.self() + kLoadQueue + kQHead);
  if (head) f.thiscall<sub_00061D30>(ld<u32>(head + kNodeValue), f.arg(0), f.arg(1));
}

GX_FN(00061920, 0) {
  va s = f.self();
  if (!ld<u32>(s + kLoadQueue + kQHead)) {
    f.ret(0);
    return;
  }
  va rec = f.thiscall<sub_00061760>(s + kLoadQueue);
  f.thiscall<sub_00061D50>(rec);
  f.ret(rec);
}

// Wait for the current record: the streaming library is polled until its item has ended.
GX_FN(000611F0, 0) {
  va s = f.self();
  st<u8>(s + kWaiting, 1);
  for (;;) {
    va rec = ld<u32>(s + kCurrent);
    if (!rec || !ld<u8>(rec + kRLoading)) break;
    f.call<sub_001A7A70>();
  }
  st<u8>(s + kWaiting, 0);
}

// ---- the item handler for 'ORCS' --------------------------------------------------------------

// Announce (item, buffer word): a buffer of the item's size from the game-services heap.
GX_FN(000621E0, 8) {
  f.call<sub_000616A0>();
  va item = f.arg(0);
  st<u32>(f.arg(1), f.call<sub_0001A4F0>(ld<u32>(item + 8), services_heap(f, kTagData)));
}

// Discard (item, buffer).
GX_FN(00062210, 8) {
  f.call<sub_000616A0>();
  f.call<sub_0001A510>(f.arg(1));
}

// Complete (item, buffer word): the oldest loading record gets the bytes.
GX_FN(00062230, 8) {
  va s = f.call<sub_000616A0>();
  f.thiscall<sub_000618F0>(s, ld<u32>(f.arg(1)), ld<u32>(f.arg(0) + 8));
}

// Call (item type, text): the end text finishes the oldest loading record.
GX_FN(00062250, 8) {
  va s = f.call<sub_000616A0>();
  if (f.call<sub_0013E041>(f.arg(1), kEndText) == 0) f.thiscall<sub_00061920>(s);
}
