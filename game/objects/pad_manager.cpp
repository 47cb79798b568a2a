// The controller manager: the game's one way to the controllers. It owns the pad source chosen at
// start-up (live controllers, a recording of them or a playback), polls it once a frame, counts its
// updates and hands out a pad for every port: the null pad where there is none, and the remapping
// wrapper while the remap flag is set.
#include "game/objects/pads.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0013D945);  // runtime: atexit
GX_DECL(0001A4F0);  // operator new on a heap: cdecl (size, HeapRef*)
GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(001A6CB0);  // game heap 11: cdecl (HeapRef* out, tag), EAX = out
GX_DECL(001A71D0);  // start-up setting lookup: cdecl (name, buffer, size), AL = found
GX_DECL(001A7540);  // the GameClock
GX_DECL(001A8C30);  // the clock's current time (the word at +4)
GX_DECL(00211120);  // LivePadSource constructor
GX_DECL(00210F50);  // PadRecordingSource constructor (file name, live source)
GX_DECL(00210C90);  // PadPlaybackSource constructor (file name, live source)
GX_DECL(00210930);  // the NullPad
GX_DECL(002105B0);

namespace {
constexpr va kRecordKey = 0x2EA248, kPlaybackKey = 0x2EA23C, kDefaultFile = 0x2EA22C;
constexpr va kManagerExit = 0x264B50;
constexpr va kNullValueStick = 0x2C87F8, kNullValueOther = 0x2C8738;
constexpr u32 kLiveSize = 52, kRecordingSize = 76, kPlaybackSize = 72;
constexpr u32 kHeapTag = 3;
// The constructor's frame: the allocation's HeapRef, the setting buffer, the caller's ESI.
constexpr u32 kHeapRef = 8, kBuffer = 0x108, kSavedEsi = 0x10C;

// Leaves a function through the frame at `ebp` (leave; ret n): the caller's EBP comes back, ESP
// passes the return address and `arg_bytes` of arguments. For the entries that begin inside a
// function and return the way it does.
void return_through_frame(Fn& f, va ebp, u32 arg_bytes) {
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 4 + arg_bytes - f.esp0);
}

// A source of `size` bytes from heap 11, built by `ctor` (file name, live source); 0 when either
// the block or the setting is missing.
template <fn_t Ctor>
va wrapped_source(Fn& f, va ebp, u32 size, va name, va live) {
  va ref = f.call<sub_001A6CB0>(ebp - kHeapRef, kHeapTag);
  va p = f.call<sub_0001A4F0>(size, ref);
  return p ? f.thiscall<Ctor>(p, name, live) : 0;
}

// The constructor from its first allocation on (`block`: the live source's block or 0).
void construct_from_live_block(Fn& f, va self, va block, va ebp) {
  st<u32>(self + kPmSource, block ? f.thiscall<sub_00211120>(block) : 0);
  va buf = ebp - kBuffer;
  va key = 0;
  bool recording = false;
  if (f.call<sub_001A71D0>(kRecordKey, buf, 256u) & 0xFF) {
    key = kRecordKey;
    recording = true;
  } else if (f.call<sub_001A71D0>(kPlaybackKey, buf, 256u) & 0xFF) {
    key = kPlaybackKey;
  }
  if (!key) return;
  va name = ld<u8>(buf) ? buf : kDefaultFile;
  va live = ld<u32>(self + kPmSource);
  va src = recording ? wrapped_source<sub_00210F50>(f, ebp, kRecordingSize, name, live)
                     : wrapped_source<sub_00210C90>(f, ebp, kPlaybackSize, name, live);
  // Without the recording or playback source the manager keeps the live one rather than none.
  if (src) st<u32>(self + kPmSource, src);
}

// GetPad (port word): the source's pad, the null pad for none, the remapping wrapper while the
// remap flag is set.
va get_pad(Fn& f, va self, u32 port) {
  va src = ld<u32>(self + kPmSource);
  va pad = src ? f.vcall(src, kSrcGetPad, port) : 0;
  if (!pad) pad = f.call<sub_00210930>();
  if (ld<u8>(kRemapFlag)) {
    st<u32>(kRemappedPad + 4, pad);
    return kRemappedPad;
  }
  return pad;
}
void remapped_guard() {
  if (guard_once(kRemappedGuard)) st<u32>(kRemappedPad, kRemappedVtable);
}
}  // namespace

// The manager's getter.
GX_FN(002107B0, 0) {
  if (guard_once(kPadManagerGuard)) {
    f.thiscall<sub_002105B0>(kPadManager);
    f.call<sub_0013D945>(kManagerExit);
  }
  f.ret(kPadManager);
}

// Constructor: the live source first; a start-up setting can wrap it in a recording or playback.
GX_FN(002105B0, 0) {
  va self = f.self();
  va ebp = f.frame(kBuffer);
  st<u32>(f.local(4), f.r.esi);  // push esi
  f.r.esi = self;
  st<u32>(self, kPadManagerVtable);
  for (u32 o : {kPmTime, kPmCount, kPmReserved, kPmSource}) st<u32>(self + o, 0);
  va ref = f.call<sub_001A6CB0>(ebp - kHeapRef, kHeapTag);
  va block = f.call<sub_0001A4F0>(kLiveSize, ref);
  construct_from_live_block(f, self, block, ebp);
  f.r.esi = ld<u32>(ebp - kSavedEsi);
  f.ret(self);
}

// The constructor entered just after its first allocation: EAX = the block, ESI = the manager,
// the constructor's frame at EBP.
GX_FN(00210600, 0) {
  va self = f.r.esi, block = f.r.eax, ebp = f.r.seh_ebp;
  construct_from_live_block(f, self, block, ebp);
  f.r.esi = ld<u32>(ebp - kSavedEsi);
  return_through_frame(f, ebp, 0);
  f.ret(self);
}

// Update: poll the source, count the update, stamp it with the game clock.
GX_FN(00210710, 0) {
  va self = f.self();
  if (va src = ld<u32>(self + kPmSource)) f.vcall(src, kSrcPoll);
  u32 now = f.thiscall<sub_001A8C30>(f.call<sub_001A7540>());
  st<u32>(self + kPmCount, ld<u32>(self + kPmCount) + 1);
  st<u32>(self + kPmTime, now);
}

// PortStatus (byte port): the source's answer (0 none, 5 open).
GX_FN(00210770, 4) {
  va src = ld<u32>(f.self() + kPmSource);
  if (!src) {
    f.ret(0);
    return;
  }
  f.r.ecx = src;
  f.jump(ld<u32>(ld<u32>(src) + kSrcPortStatus));
}

// Scalar deleting destructor (flags): deletes the source.
GX_FN(00210780, 4) {
  va self = f.self();
  st<u32>(self, kPadManagerVtable);
  if (va src = ld<u32>(self + kPmSource)) f.vcall(src, kSrcDelete, 1u);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// GetPad (port).
GX_FN(00210860, 4) {
  remapped_guard();
  f.ret(get_pad(f, f.self(), f.arg(0)));
}

// GetPad entered after its push of EBP.
GX_FN(00210861, 0) {
  va ebp = f.esp0;  // mov ebp, esp
  remapped_guard();
  f.ret(get_pad(f, f.self(), ld<u32>(ebp + 8)));
  return_through_frame(f, ebp, 4);
}

// GetPad entered after its static initialisation, its frame at EBP.
GX_FN(00210882, 0) {
  va ebp = f.r.ebp;
  f.ret(get_pad(f, f.self(), ld<u32>(ebp + 8)));
  return_through_frame(f, ebp, 4);
}

// The NullPad.
GX_FN(00210930, 0) {
  if (guard_once(kNullPadGuard)) {
    st<u32>(kNullPad, kNullPadVtable);
    st<u16>(kNullPad + 4, 0);
  }
  f.ret(kNullPad);
}

// ---- RemappedPad: asks the wrapped pad for the control the remap table names ------------------

GX_FN(00210810, 0) {
  va pad = ld<u32>(f.self() + 4);
  f.r.ecx = pad;
  f.jump(ld<u32>(ld<u32>(pad) + kPadStatus));
}
GX_FN(00210820, 4) {
  va pad = ld<u32>(f.self() + 4);
  f.vcall(pad, kPadValue, ld<u32>(kRemapTable + 4 * f.arg(0)));  // the float stays on the x87 stack
}
GX_FN(00210840, 4) {
  va pad = ld<u32>(f.self() + 4);
  f.ret(f.vcall(pad, kPadKind, ld<u32>(kRemapTable + 4 * f.arg(0))));
}

// ---- NullPad ---------------------------------------------------------------------------------------

// Control value (id): sticks at rest, everything else released.
GX_FN(002108B0, 4) { f.retf(ldf(f.arg(0) <= 3 ? kNullValueStick : kNullValueOther)); }
// Control kind (id): 1 for ids 12 and 13.
GX_FN(002108E0, 4) { f.ret(f.arg(0) - 12 <= 1 ? 1 : 0); }
// Set output (channel, value byte).
GX_FN(00210900, 8) { st<u8>(f.self() + 4 + f.arg(0), static_cast<u8>(f.arg(1))); }
// Get output (channel): AL = the stored byte, the upper bytes of EAX the channel's.
GX_FN(00210920, 4) {
  f.ret(f.arg(0));
  f.retb(ld<u8>(f.self() + 4 + f.arg(0)));
}
