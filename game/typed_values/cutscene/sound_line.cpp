// Sound lines of a cutscene: the sound is resolved and started when the line's window opens, let go
// at the line's time with its caption shown, and stopped at its end; and the one-caption-at-a-time
// arbitration by priority that caption nodes share.
#include <algorithm>

#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(001B7D20);  // kind-257 node constructor (record)
GX_DECL(001B7F10);  // kind-257 Load (loader)
GX_DECL(001B7F70);  // kind-257 base steps: late start check
GX_DECL(001B8070);  // pending start (may set +16)
GX_DECL(001B8170);  // start
GX_DECL(001B81C0);  // end
GX_DECL(001B7D50);  // key node of the line
GX_DECL(001B8050);  // stop byte of the record
GX_DECL(001B5D50);  // key node: sound key to index
GX_DECL(001B5DA0);  // key node: caption key to index
GX_DECL(001B58A0);  // key node: caption object of a key
GX_DECL(001A6230);  // kind-257 steps at line start and end
GX_DECL(001A6250);
GX_DECL(001A62A0);
GX_DECL(001A6290);  // node time (record +8)
GX_DECL(001A5070);  // player: word +28 negative
GX_DECL(001A51C0);  // player: line start for an item (item, value)
GX_DECL(001A5310);  // player: line end for an item (item, value)
GX_DECL(001A5670);  // record reader: open-node entry (index)
GX_DECL(001E7640);  // word +20 (the open-node count)
GX_DECL(00052FF0);  // node kind
GX_DECL(002095E0);  // audio dispatcher: sound id of an index
GX_DECL(00209710);  // audio dispatcher: clear the byte +28 (0)
GX_DECL(00209730);  // audio dispatcher: the byte +28 (0)
GX_DECL(00136070);  // sound-side manager: sound ready (id)
GX_DECL(001352C0);  // audio manager: caption duration of a handle
GX_DECL(001AF3D0);  // UI: show a caption (object, value)

GX_DECL(000616A0);
GX_DECL(00062B10);
GX_DECL(00063250);
GX_DECL(000632A0);
GX_DECL(00063DB0);
GX_DECL(00063DE0);
GX_DECL(00063F20);
GX_DECL(00063F80);
GX_DECL(00063FE0);
GX_DECL(00064150);

namespace {
constexpr va kAudioManager = 0x366254, kAudioDispatcher = 0x366258;
constexpr va kRequestVtable = 0x2CF458;
constexpr va kMsgStarted = 0x2CF4A0, kMsgStartedToo = 0x2CF468, kMsgOpened = 0x2CF46C, kMsgRelease = 0x2CF4A4,
             kMsgStop = 0x2CF4A8;
constexpr u32 kPending = 16, kPosition = 20, kPlaying = 24, kCaptionWord = 28, kOffset = 32, kResolved = 36,
              kReady = 37, kStarted = 38;
constexpr u32 kLead = 500;

va record(va node) { return ld<u32>(node + 4); }
va dispatcher() { return ld<u32>(kAudioDispatcher); }
va player() { return ld<u32>(kPlayerWord); }

// Posts a message {vtable, words...} to the request handler of the dispatcher (its slot 8).
u32 post(Fn& f, va disp, va vtable, std::initializer_list<u32> words) {
  va msg = f.local(4 + 4 * static_cast<u32>(words.size()));
  st<u32>(msg, vtable);
  u32 i = 1;
  for (u32 w : words) st<u32>(msg + 4 * i++, w);
  return f.vcall(ld<u32>(disp + 4), 8 * 4, msg);
}

// The line's time: its own time plus the offset of its outermost kind-261 ancestor.
u32 line_time(Fn& f, va node) { return f.thiscall<sub_001A6290>(node) + ld<u32>(node + kOffset); }

// Calls `step` of the player for every entry of the record's list at +32.
template <fn_t Step>
void each_entry(Fn& f, va node, u32 value) {
  for (va e = ld<u32>(record(node) + 32); e; e = ld<u32>(e + 20)) f.thiscall<Step>(player(), ld<u32>(e + 24), value);
}

// The dispatcher's start on its frame (EBP): the handle, announced with two messages.
void start_body(Fn& f, va disp, va ebp) {
  u32 value = ld<u32>(ebp + 8), req = ld<u32>(ebp + 12);
  u32 handle = f.vcall(ld<u32>(disp + 4), 3 * 4, value, req);
  if (handle) {
    post(f, disp, kMsgStarted, {handle});
    post(f, disp, kMsgStartedToo, {});
  }
  f.ret(handle);
}
}  // namespace

// ---- the audio dispatcher's start and stop -----------------------------------------------------

GX_FN(00063F80, 8) {
  va ebp = f.frame();
  start_body(f, f.self(), ebp);
}

// Second entry into the start's body, its frame in EBP and the dispatcher in ECX.
GX_FN(00063F90, 0) {
  va ebp = f.r.ebp;
  start_body(f, f.self(), ebp);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + 8 - f.esp0 - 4);
}

GX_FN(00063FE0, 4) { f.ret(post(f, f.self(), kMsgStop, {f.arg(0)})); }

// ---- the shown caption --------------------------------------------------------------------------

// Show (caption, priority, duration): while captions are on and nothing of higher priority shows.
GX_FN(00063250, 0) {
  va cap = f.arg(0);
  i32 prio = f.argi(1);
  if (!cap) return;
  va s = f.call<sub_000616A0>();
  if (!ld<u8>(s + kDisplay) || prio < ld<i32>(kShownPriority)) return;
  f.call<sub_001AF3D0>(cap, f.arg(2));
  st<u32>(kShownCaption, cap);
  st<i32>(kShownPriority, prio);
}

// Hide (caption, priority): only the caption shown, and only from its priority up.
GX_FN(000632A0, 0) {
  va cap = f.arg(0);
  i32 prio = f.argi(1);
  if (!cap || cap != ld<u32>(kShownCaption) || prio < ld<i32>(kShownPriority)) return;
  f.call<sub_001AF3D0>(0u, 0u);
  st<u32>(kShownCaption, 0);
  st<u32>(kShownPriority, 0);
}

// ---- audio requests -----------------------------------------------------------------------------

GX_FN(00063DB0, 8) {
  va q = f.self();
  st<u32>(q, kRequestVtable);
  st<u32>(q + 4, f.arg(0));
  st<u32>(q + 8, f.arg(1));
  for (u32 off = 12; off <= 24; off += 4) st<u32>(q + off, 0);
  f.ret(q);
}

GX_FN(00063DE0, 12) {
  va q = f.self();
  st<u32>(q, kRequestVtable);
  st<u32>(q + 4, f.arg(0));
  st<u32>(q + 8, f.arg(1));
  copy(q + 12, f.arg(2), 12);
  st<u32>(q + 24, 0);
  f.ret(q);
}

GX_FN(00063E20, 0) { f.ret(f.self() + 12); }

// ---- SoundLineNode ------------------------------------------------------------------------------

GX_FN(00063E30, 4) {
  va n = f.self();
  f.thiscall<sub_001B7D20>(n, f.arg(0));
  st<u32>(n + kPlaying, 0);
  st<u32>(n + kCaptionWord, 0);
  st<u8>(n + kResolved, 0);
  st<u8>(n + kReady, 0);
  st<u8>(n + kStarted, 0);
  st<u32>(n, 0x2CF470u);
  f.ret(n);
}

// Load (loader): the base Load, then the time of the outermost kind-261 node open above the line.
GX_FN(00063E60, 4) {
  va n = f.self(), l = f.arg(0);
  f.thiscall<sub_001B7F10>(n, l);
  u32 offset = 0;
  u32 count = f.thiscall<sub_001E7640>(l);
  for (u32 i = 0; i < count; i++) {
    va open = f.thiscall<sub_001A5670>(l, i);
    if (static_cast<i32>(f.thiscall<sub_00052FF0>(open)) == kTimeOffset) {
      offset += ld<u32>(record(open) + 8);
      break;
    }
  }
  st<u32>(n + kOffset, offset);
}

// Window creation (loader): from 500 units before the line (0 at the earliest) to the line.
GX_FN(00063EE0, 4) {
  va n = f.self();
  u32 t = line_time(f, n);
  u32 start = t <= kLead ? 0 : t - kLead;
  f.ret(f.thiscall<sub_00062B10>(f.arg(0), n, start, t));
}

GX_FN(00064150, 0) {
  va n = f.self();
  if (!ld<u8>(n + kResolved)) {
    st<u8>(n + kResolved, 1);
    if (va key = f.thiscall<sub_001B7D50>(n)) {
      u32 index = f.thiscall<sub_001B5D50>(key, ld<u32>(record(n) + 24));
      i32 id = static_cast<i32>(f.thiscall<sub_002095E0>(dispatcher(), index));
      if (id != -1)
        st<u8>(n + kReady, static_cast<u8>(f.thiscall<sub_00136070>(ld<u32>(ld<u32>(kAudioManager) + 188), static_cast<u32>(id))));
    }
  }
  f.retb(ld<u8>(n + kReady));
}

// Window opening: the sound starts ahead of the line (at the line's position when it has one).
GX_FN(00064220, 0) {
  va n = f.self();
  va key = f.thiscall<sub_001B7D50>(n);
  if (ld<u8>(n + kStarted) || !key) return;
  if (!(f.thiscall<sub_00064150>(n) & 0xFF)) return;
  va disp = dispatcher();
  f.thiscall<sub_00209710>(disp, 0u);
  va rec = record(n);
  u32 index = f.thiscall<sub_001B5D50>(key, ld<u32>(rec + 24));
  i32 id = static_cast<i32>(f.thiscall<sub_002095E0>(disp, index));
  i32 cap = static_cast<i32>(f.thiscall<sub_001B5DA0>(key, ld<u32>(rec + 28)));
  if (id == -1 || cap == -1) return;
  va req = f.local(28);
  if (va src = ld<u32>(n + kPosition)) f.thiscall<sub_00063DE0>(req, static_cast<u32>(id), static_cast<u32>(cap), src + 24);
  else f.thiscall<sub_00063DB0>(req, static_cast<u32>(id), static_cast<u32>(cap));
  u32 handle = f.thiscall<sub_00063F80>(disp, 0u, req);
  st<u32>(n + kPlaying, handle);
  if (handle) post(f, disp, kMsgOpened, {handle, index});
  if (f.thiscall<sub_00209730>(disp, 0u) & 0xFF) {
    f.thiscall<sub_00063FE0>(disp, ld<u32>(n + kPlaying));
    st<u32>(n + kPlaying, 0);
  }
}

// Late start: a line reached 1 to 499 units late still starts its sound.
GX_FN(00064350, 0) {
  va n = f.self();
  u8 ready = static_cast<u8>(f.thiscall<sub_00064150>(n));
  if (!ready || ld<u32>(n + kPlaying) || ld<u32>(n + kPending)) {
    f.jump<sub_001B7F70>();
    return;
  }
  u32 d = ld<u32>(player()) - line_time(f, n);
  if (d - 1 >= kLead - 1) return;
  va disp = dispatcher();
  f.thiscall<sub_00209710>(disp, 0u);
  f.thiscall<sub_001B8070>(n);
  if (va pending = ld<u32>(n + kPending)) {
    if (!(f.thiscall<sub_00209730>(disp, 0u) & 0xFF)) {
      st<u32>(n + kPlaying, pending);
      f.thiscall<sub_00063F20>(n, f.thiscall<sub_001B7D50>(n));
    } else {
      f.thiscall<sub_00063FE0>(disp, pending);
    }
    st<u32>(n + kPending, 0);
  }
}

// Line start: the sound is let go and the caption shown.
GX_FN(00064010, 0) {
  va n = f.self();
  st<u8>(n + kStarted, 1);
  if (!ld<u32>(n + kPlaying)) {
    f.jump<sub_001B8170>();
    return;
  }
  va key = f.thiscall<sub_001B7D50>(n);
  f.thiscall<sub_001A6230>(n);
  if (u32 h = ld<u32>(n + kPlaying)) post(f, dispatcher(), kMsgRelease, {h});
  u32 neg = f.thiscall<sub_001A5070>(player()) & 0xFF;
  each_entry<sub_001A51C0>(f, n, neg);
  f.thiscall<sub_00063F20>(n, key);
}

// Line end: the sound stops when the record asks for it, and the line's caption is hidden.
GX_FN(000640B0, 0) {
  va n = f.self();
  if (!ld<u32>(n + kPlaying)) {
    f.jump<sub_001B81C0>();
    return;
  }
  if (f.thiscall<sub_001B8050>(n) & 0xFF) {
    post(f, dispatcher(), kMsgStop, {ld<u32>(n + kPlaying)});
    st<u32>(n + kPlaying, 0);
  }
  u32 v = f.thiscall<sub_001A62A0>(n);
  each_entry<sub_001A5310>(f, n, v);
  f.thiscall<sub_001A6250>(n);
  f.call<sub_000632A0>(ld<u32>(n + kCaptionWord), 1u);
}

// Stop early (flag): with flag 1 and no stop at the end, the sound stops now.
GX_FN(000641B0, 4) {
  va n = f.self();
  if (f.arg(0) != 1 || (f.thiscall<sub_001B8050>(n) & 0xFF)) return;
  if (u32 h = ld<u32>(n + kPlaying)) {
    post(f, dispatcher(), kMsgStop, {h});
    st<u32>(n + kPlaying, 0);
  } else if (u32 p = ld<u32>(n + kPending)) {
    f.thiscall<sub_00063FE0>(dispatcher(), p);
    st<u32>(n + kPending, 0);
  }
}

// Show the caption (key node): for as long as the sound lasts, at most the record's longest time.
GX_FN(00063F20, 4) {
  va n = f.self(), key = f.arg(0);
  if (!key) return;
  va rec = record(n);
  va cap = f.thiscall<sub_001B58A0>(key, ld<u32>(rec + 28));
  st<u32>(n + kCaptionWord, cap);
  u32 d = f.thiscall<sub_001352C0>(ld<u32>(kAudioManager), ld<u32>(n + kPlaying));
  f.call<sub_00063250>(cap, 1u, std::min(d, ld<u32>(rec + 12)));
}
