// Recording and playback of controller input. The recording source writes, every frame, the game
// clock's time, the quantised values of controls 0 to 19 of pad 0 and the input codes the game took;
// the game itself reads the quantised values, so a replay sees what the recorded play saw. The
// playback source reads the frames back, sets the game clock to each recorded time and answers the
// game's pad queries from them; at the end of the file it falls back to the live controllers.
//
// A frame: time (4 bytes), 20 control bytes, code count (4 bytes), count 16-bit codes. The file is
// outside input: playback ends at the first frame that is short or whose count does not fit the
// ten-code list, and nothing is written past the list.
#include "game/objects/pads.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001A4F0);  // operator new on a heap: cdecl (size, HeapRef*)
GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(001A6CB0);  // game heap 11: cdecl (HeapRef* out, tag), EAX = out
GX_DECL(001A7540);  // the GameClock
GX_DECL(001A8C30);  // the clock's current time
GX_DECL(001A74F0);  // GameClock: set the time (new, previous)
GX_DECL(0013E9F8);  // runtime: _ftol2
GX_DECL(0013F680);  // runtime: fopen (name, mode)
GX_DECL(00220930);  // runtime: fread (buffer, size, count, stream)
GX_DECL(0013F5D8);  // runtime: fwrite (buffer, size, count, stream)
GX_DECL(0013F470);  // runtime: fclose (stream)
GX_DECL(00210930);  // the NullPad
GX_DECL(00211280);
GX_DECL(00211240);
GX_DECL(00210D90);
GX_DECL(002109A0);

namespace {
constexpr va kFileVtable = 0x2EA340;
constexpr va kReadMode = 0x2EA350, kWriteMode = 0x2EA354;
constexpr u32 kFileStream = 4;
constexpr u32 kFileRead = 0, kFileWrite = 4, kFileDelete = 12;

constexpr va kRecVtable = 0x2EA318, kRecQueueVtable = 0x2EA30C, kRecPadVtable = 0x2EA2F4;
constexpr va kPbVtable = 0x2EA2E0, kPbQueueVtable = 0x2EA2D4, kPbPadVtable = 0x2EA2BC;
constexpr u32 kQueuePart = 0x08, kPadPart = 0x0C, kLive = 0x10;
// Recording.
constexpr u32 kRecFile = 0x18, kRecValues = 0x1C, kRecPending = 0x30, kRecCodes = 0x32, kRecCount = 0x48;
// Playback.
constexpr u32 kPbValues = 0x14, kPbFile = 0x28, kPbIndex = 0x2C, kPbCodes = 0x30, kPbPrevTime = 0x44;

constexpr u32 kControls = 20, kMaxCodes = 10, kFrameFixed = 28;
constexpr u32 kPauseControl = 11, kStopControlA = 4, kStopControlB = 5;
constexpr va kQuantise = 0x2CA1D8, kDequantise = 0x2CA7F4, kHeldAbove = 0x2C87F8;

va live_of(va obj) { return ld<u32>(obj + kLive); }
// Pad 0 of the live source, or 0.
va pad0(Fn& f, va obj) { return f.vcall(live_of(obj), kSrcGetPad, 0u); }
// A control of pad 0 counts as held above the image's threshold; no pad holds nothing.
bool held(Fn& f, va pad, u32 id) { return pad && vcall_f(f, pad, kPadValue, id) > ldf(kHeldAbove); }
// A stored control byte read back as a value.
double dequantised(va byte) { return x87::mul(fild_u32(ld<u8>(byte)), ldf(kDequantise)); }

// Forwards a PadDevice call of the sources to pad 0 of the live source (the null pad when there is
// none), with the caller's stack arguments.
void forward_to_pad0(Fn& f, u32 slot) {
  va pad = pad0(f, f.self() - kPadPart);
  if (!pad) pad = f.call<sub_00210930>();
  f.r.ecx = pad;
  f.jump(ld<u32>(ld<u32>(pad) + slot));
}
u32 file_read(Fn& f, va file, va buf, u32 size) { return f.vcall(file, kFileRead, buf, size); }
void file_write(Fn& f, va file, va buf, u32 size) { f.vcall(file, kFileWrite, buf, size); }

// The interface vtables, bases first.
void store_vtables(va self, va own, va queue, va pad) {
  st<u32>(self + kQueuePart, kCodeQueueVtable);
  st<u32>(self + kPadPart, kPadDeviceVtable);
  st<u32>(self, own);
  st<u32>(self + kQueuePart, queue);
  st<u32>(self + kPadPart, pad);
}
void restore_vtables(va self, va own, va queue, va pad) {
  st<u32>(self, own);
  st<u32>(self + kQueuePart, queue);
  st<u32>(self + kPadPart, pad);
  st<u32>(self + kPadPart, kPadDeviceVtable);
  st<u32>(self + kQueuePart, kCodeQueueVtable);
  st<u32>(self, kPadSourceVtable);
}
// The tail of the recording's deleting destructor: ESI = the source, the caller's ESI pushed below
// the return address.
void recording_delete_tail(Fn& f, va self, u32 flags) {
  if (flags & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
}  // namespace

// ---- InputFile -------------------------------------------------------------------------------------

// Open (name, write flag): cdecl; the file object, or 0.
GX_FN(00211280, 0) {
  va stream = f.call<sub_0013F680>(f.arg(0), (f.arg(1) & 0xFF) ? kWriteMode : kReadMode);
  if (!stream) {
    f.ret(0);
    return;
  }
  va ref = f.call<sub_001A6CB0>(f.local(8), 0u);
  va p = f.call<sub_0001A4F0>(8u, ref);
  if (!p) {
    f.call<sub_0013F470>(stream);  // no object to own the stream: close it
    f.ret(0);
    return;
  }
  st<u32>(p, kFileVtable);
  st<u32>(p + kFileStream, stream);
  f.ret(p);
}
// Read (buffer, size): size when the whole item came, else 0.
GX_FN(002111E0, 8) {
  f.ret(f.call<sub_00220930>(f.arg(0), f.arg(1), 1u, ld<u32>(f.self() + kFileStream)) * f.arg(1));
}
// Write (buffer, size).
GX_FN(00211210, 8) {
  f.ret(f.call<sub_0013F5D8>(f.arg(0), f.arg(1), 1u, ld<u32>(f.self() + kFileStream)) * f.arg(1));
}
// Scalar deleting destructor (flags): closes the stream.
GX_FN(00211250, 4) {
  va self = f.self();
  st<u32>(self, kFileVtable);
  f.call<sub_0013F470>(ld<u32>(self + kFileStream));
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
// Release: deletes the file when there is one.
GX_FN(00211240, 0) {
  if (f.self()) f.vcall(f.self(), kFileDelete, 1u);
}

// ---- construction and destruction --------------------------------------------------------------------

// Recording (file name, live source).
GX_FN(00210F50, 8) {
  va self = f.self();
  store_vtables(self, kRecVtable, kRecQueueVtable, kRecPadVtable);
  st<u8>(self + 4, 0);
  st<u32>(self + kLive, f.arg(1));
  for (u32 o = kRecPending; o <= 0x44; o += 2) st<u16>(self + o, 0);
  st<u32>(self + kRecCount, 0);
  st<u32>(self + kRecFile, f.call<sub_00211280>(f.arg(0), 1u));
  f.ret(self);
}
// Playback (file name, live source).
GX_FN(00210C90, 8) {
  va self = f.self();
  store_vtables(self, kPbVtable, kPbQueueVtable, kPbPadVtable);
  st<u8>(self + 4, 0);
  st<u32>(self + kLive, f.arg(1));
  for (u32 o = kPbValues; o <= 0x24; o += 4) st<u32>(self + o, 0);
  st<u32>(self + kPbIndex, 0);
  for (u32 o = kPbCodes; o <= 0x42; o += 2) st<u16>(self + o, 0);
  st<u32>(self + kPbPrevTime, 0);
  st<u32>(self + kPbFile, f.call<sub_00211280>(f.arg(0), 0u));
  f.ret(self);
}
GX_FN(00210D90, 0) { restore_vtables(f.self(), kRecVtable, kRecQueueVtable, kRecPadVtable); }
GX_FN(002109A0, 0) { restore_vtables(f.self(), kPbVtable, kPbQueueVtable, kPbPadVtable); }

// Recording's scalar deleting destructor (flags).
GX_FN(00211010, 4) {
  va self = f.self();
  va saved = f.local(4);  // push esi
  st<u32>(saved, f.r.esi);
  f.r.esi = self;
  f.thiscall<sub_00210D90>(self);
  recording_delete_tail(f, self, f.arg(0));
  f.r.esi = ld<u32>(saved);
}
// The same, entered where its destructor call returns: ESI = the source, the saved ESI on top of
// the stack, then the return address and the flags.
GX_FN(0021101B, 0) {
  va self = f.r.esi;
  recording_delete_tail(f, self, ld<u32>(f.esp0 + 8));
  f.r.esi = ld<u32>(f.esp0);
  f.set_pops(8);  // pop esi; ret 4
}
// Playback's scalar deleting destructor (flags).
GX_FN(00210D60, 4) {
  va self = f.self();
  f.thiscall<sub_002109A0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// ---- PadSource slots -------------------------------------------------------------------------------------

// GetPad (port): the source's own pad for every port.
GX_FN(002109C0, 4) { f.ret(f.self() ? f.self() + kPadPart : 0); }
// The code queue.
GX_FN(00210DB0, 0) { f.ret(f.self() ? f.self() + kQueuePart : 0); }

// Recording poll: one frame of pad 0 into the file.
GX_FN(00210E40, 0) {
  va self = f.self();
  f.vcall(live_of(self), kSrcPoll);
  u32 now = f.thiscall<sub_001A8C30>(f.call<sub_001A7540>());
  va pad = pad0(f, self);
  if (pad) {
    for (u32 id = 0; id < kControls; id++) {
      x87::push(x87::mul(vcall_f(f, pad, kPadValue, id), ldf(kQuantise)));
      st<u8>(self + kRecValues + id, static_cast<u8>(f.call<sub_0013E9F8>()));
    }
    if (va file = ld<u32>(self + kRecFile)) {
      va word = f.local(4);
      st<u32>(word, now);
      file_write(f, file, word, 4);
      file_write(f, file, self + kRecValues, kControls);
      u32 count = ld<u32>(self + kRecCount);
      st<u32>(word, count);
      file_write(f, file, word, 4);
      if (count) file_write(f, file, self + kRecCodes, 2 * count);
    }
  }
  st<u32>(self + kRecCount, 0);
  f.retb(1);
}

// Playback poll: the next frame, with the pause (control 11 held) and stop (4 and 5 held) controls.
GX_FN(002109D0, 0) {
  va self = f.self();
  va live = live_of(self);
  f.vcall(live, kSrcPoll);
  va file = ld<u32>(self + kPbFile);
  bool end = false;
  if (file) {
    va pad = pad0(f, self);
    while (held(f, pad, kPauseControl)) {
      f.vcall(live, kSrcPoll);
      pad = pad0(f, self);
    }
    if (held(f, pad, kStopControlA) && held(f, pad, kStopControlB)) {
      f.thiscall<sub_00211240>(file);
      st<u32>(self + kPbFile, 0);
      do {
        f.vcall(live, kSrcPoll);
        pad = pad0(f, self);
      } while (held(f, pad, kStopControlA) || held(f, pad, kStopControlB));
    } else {
      va time = f.local(4), count_word = f.local(4);
      st<u32>(time, 0);
      st<u32>(count_word, 0);
      u32 got = file_read(f, file, time, 4);
      got += file_read(f, file, self + kPbValues, kControls);
      got += file_read(f, file, count_word, 4);
      u32 count = ld<u32>(count_word);
      if (count > kMaxCodes) {
        end = true;  // a count the list cannot hold ends playback like a short frame
      } else {
        if (count) got += file_read(f, file, self + kPbCodes, 2 * count);
        if (got == kFrameFixed + 2 * count) {
          for (u32 i = count; i < kMaxCodes; i++) st<u16>(self + kPbCodes + 2 * i, 0);
          u32 t = ld<u32>(time);
          f.thiscall<sub_001A74F0>(f.call<sub_001A7540>(), t, ld<u32>(self + kPbPrevTime));
          st<u32>(self + kPbIndex, 0);
          st<u32>(self + kPbPrevTime, t);
          f.retb(1);
          return;
        }
        end = true;
      }
    }
  }
  if (end) {
    f.thiscall<sub_00211240>(file);
    st<u32>(self + kPbFile, 0);
  }
  st<u32>(self + kPbIndex, 0);
  f.retb(1);
}

// ---- PadDevice part (this = source + 0xC) -------------------------------------------------------------

GX_FN(00210C00, 0) { forward_to_pad0(f, kPadStatus); }
GX_FN(00210F10, 0) { forward_to_pad0(f, kPadKind); }
GX_FN(00210F30, 0) { forward_to_pad0(f, kPadHandle); }
GX_FN(00210C50, 0) { forward_to_pad0(f, kPadSetOutput); }
GX_FN(00210C70, 0) { forward_to_pad0(f, kPadGetOutput); }

// Recording value (id): the stored byte the file gets, read back.
GX_FN(00210EF0, 4) { f.retf(dequantised(f.self() - kPadPart + kRecValues + f.arg(0))); }

// Playback value (id): the frame's byte while playing, else pad 0's value.
GX_FN(00210C10, 0) {
  va obj = f.self() - kPadPart;
  if (ld<u32>(obj + kPbFile)) {
    f.set_pops(4);
    f.retf(dequantised(obj + kPbValues + f.arg(0)));
    return;
  }
  forward_to_pad0(f, kPadValue);
}

// ---- InputCodeQueue part (this = source + 8) ------------------------------------------------------------

// Recording peek (result*): the pending code, taken from the live queue when there is none.
GX_FN(00210DC0, 4) {
  va obj = f.self() - kQueuePart;
  if (ld<u16>(obj + kRecPending) == 0) {
    va queue = f.vcall(live_of(obj), kSrcQueue);
    va code = f.local(4);
    st<u32>(code, 0);
    f.vcall(queue, kQueueTake, code);
    st<u16>(obj + kRecPending, ld<u16>(code));
  }
  st<u16>(f.arg(0), ld<u16>(obj + kRecPending));
  f.ret(f.arg(0));
}
// Recording take (result*): the code goes to the game and, while the frame's list has room, into
// the list the file gets.
GX_FN(00210E00, 4) {
  va self = f.self(), obj = self - kQueuePart;
  va code = f.local(4);
  st<u32>(code, 0);
  f.vcall(self, kQueuePeek, code);
  u16 c = ld<u16>(code);
  st<u16>(obj + kRecPending, 0);
  if (c) {
    u32 n = ld<u32>(obj + kRecCount);
    if (n < kMaxCodes) {
      st<u16>(obj + kRecCodes + 2 * n, c);
      st<u32>(obj + kRecCount, n + 1);
    }
  }
  st<u16>(f.arg(0), c);
  f.ret(f.arg(0));
}

namespace {
// The frame's code at the playback index; 0 past the list.
u16 frame_code(va obj) {
  u32 i = ld<u32>(obj + kPbIndex);
  return i < kMaxCodes ? ld<u16>(obj + kPbCodes + 2 * i) : 0;
}
}  // namespace

// Playback peek (result*).
GX_FN(00210B70, 4) {
  va obj = f.self() - kQueuePart;
  if (!ld<u32>(obj + kPbFile)) {
    f.ret(f.vcall(f.vcall(live_of(obj), kSrcQueue), kQueuePeek, f.arg(0)));
    return;
  }
  st<u16>(f.arg(0), frame_code(obj));
  f.ret(f.arg(0));
}
// Playback take (result*).
GX_FN(00210BB0, 4) {
  va obj = f.self() - kQueuePart;
  if (!ld<u32>(obj + kPbFile)) {
    f.ret(f.vcall(f.vcall(live_of(obj), kSrcQueue), kQueueTake, f.arg(0)));
    return;
  }
  u16 c = frame_code(obj);
  st<u16>(f.arg(0), c);
  if (c) st<u32>(obj + kPbIndex, ld<u32>(obj + kPbIndex) + 1);
  f.ret(f.arg(0));
}
