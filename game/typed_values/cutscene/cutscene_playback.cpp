// Cutscene playback: one cutscene at a time is taken from the play queue, its tree built and
// started, advanced by the game clock until its timeline ends, then ended (camera restored,
// listeners told, data and record given back, end trigger fired). Skip and flush end it early.
#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(00139F30);  // file-system trace print (format, ...)
GX_DECL(00070230);  // speech-side singleton: speech channel clean-up
GX_DECL(0001A770);  // game-wide object
GX_DECL(0006A300);  // bind a name (name, out word*)
GX_DECL(00082470);  // cutscene start clean-up
GX_DECL(001B91A0);  // InGameSession
GX_DECL(001A53B0);  // player: step to the elapsed time
GX_DECL(001A5080);  // player: skipping byte
GX_DECL(001A50D0);  // player: pass over its nodes
GX_DECL(001A7540);  // game clock
GX_DECL(001A8C30);  // word +4
GX_DECL(001B3E80);  // timeline: limit
GX_DECL(001B3E70);  // timeline: position
GX_DECL(001B8C70);  // RegistryFacade
GX_DECL(001B88D0);  // facade: resolve (key object, out or 0)
GX_DECL(00031B40);  // ViewObject: set up from a camera
GX_DECL(00083890);  // CameraRegistry: camera command (id, argument list)
GX_DECL(001A78D0);  // event recorder (text)

GX_DECL(000616A0);
GX_DECL(000611F0);
GX_DECL(000612B0);
GX_DECL(000614C0);
GX_DECL(00061760);
GX_DECL(00061C50);
GX_DECL(00061D60);
GX_DECL(00061E70);
GX_DECL(00061DE0);
GX_DECL(00061F10);
GX_DECL(00061FC0);
GX_DECL(00062040);
GX_DECL(00062090);
GX_DECL(00062100);
GX_DECL(00061230);
GX_DECL(00062170);

namespace {
constexpr va kTracePlay = 0x2CEFC0, kTraceEnd = 0x2CF0DC, kSkipEvent = 0x2CEF40;
constexpr va kLevelLoaded = 0x31014C, kRestartByte = 0x310140;
constexpr va kSpeechSide = 0x3660D0, kCameraRegistry = 0x366244, kViewObject = 0x30F948;
constexpr u32 kSessionSetCamera = 5 * 4, kSessionGetCamera = 6 * 4;

va player_base(Fn& f) { return f.call<sub_00061C50>() + 4; }

va timeline() { return ld<u32>(kActiveTimeline); }

// A slot of the active timeline; data without a timeline node leaves none to tell.
void tell_timeline(Fn& f, u32 slot) {
  if (va t = timeline()) f.vcall(t, 4 * slot);
}

// The key object of a name, bound by the current entry of the game-wide object into `out`.
void bind(Fn& f, va name, va out) {
  va g = f.call<sub_0001A770>();
  i32 n = ld<i32>(g + 196);
  if (n <= 0) return;
  va binder = ld<u32>(ld<u32>(g + 168) + 80 * static_cast<u32>(n) + 28);
  if (binder) f.thiscall<sub_0006A300>(binder, name, out);
}

void resolve(Fn& f, va key) { f.thiscall<sub_001B88D0>(f.call<sub_001B8C70>(), key, 0u); }

void tell_stopped(Fn& f, va s) {
  for (u32 off : {kListenerB, kListenerA})
    if (va l = ld<u32>(s + off)) f.vcall(l, 0);
}
}  // namespace

// Play next (hook flag, end trigger name, object, skip allowed, skip trigger name). A streamed
// record whose item brought no data is given back unplayed.
GX_FN(00061940, 20) {
  va s = f.self();
  if (ld<u32>(s + kCurrent) || !ld<u32>(s + kPlayQueue + kQHead)) return;
  va rec = f.thiscall<sub_00061760>(s + kPlayQueue);
  st<u32>(s + kCurrent, rec);
  f.thiscall<sub_000611F0>(s);
  if (!ld<u32>(rec + kRData)) {
    st<u32>(s + kCurrent, 0);
    f.thiscall<sub_00061E70>(rec);
    f.thiscall<sub_000614C0>(s, rec);
    return;
  }
  f.call<sub_00139F30>(kTracePlay, rec + kRName);
  st<u8>(s + kSkipAllowed, static_cast<u8>(f.arg(3)));
  f.thiscall<sub_00061F10>(rec, f.arg(0) & 0xFF, f.arg(1), f.arg(2), f.arg(4));
  f.thiscall<sub_00070230>(ld<u32>(kSpeechSide));
}

// Play (hook flag, end trigger name, object, skip trigger name): thiscall on a record.
GX_FN(00061F10, 16) {
  va rec = f.self();
  va obj = f.arg(2);
  f.thiscall<sub_00061D60>(rec);
  if ((f.arg(0) & 0xFF) == 1) {
    st<u32>(rec + kRHooked, obj);
    f.vcall(obj, 8);
  }
  if (va name = f.arg(1)) bind(f, name, rec + kREndTrigger);
  if (va name = f.arg(3)) bind(f, name, rec + kRSkipTrigger);
  if (ld<u8>(kLevelLoaded)) f.thiscall<sub_00061DE0>(rec);
}

GX_FN(00061DE0, 0) {
  va rec = f.self();
  f.call<sub_00082470>();
  st<u32>(rec + kRCamera, f.vcall(f.call<sub_001B91A0>(), kSessionGetCamera));
  st<u8>(rec + kRStarted, 1);
  f.thiscall<sub_001A53B0>(player_base(f), 0u);
  st<u32>(rec + kRLastTime, f.thiscall<sub_001A8C30>(f.call<sub_001A7540>()));
  st<u32>(rec + kRElapsed, 0);
  f.thiscall<sub_000612B0>(f.call<sub_000616A0>(), rec);
  tell_timeline(f, 5);
}

GX_FN(000612E0, 4) {
  va rec = ld<u32>(f.self() + kCurrent);
  if (!rec || !ld<u8>(kLevelLoaded)) return;
  if (!ld<u8>(rec + kRStarted)) f.thiscall<sub_00061DE0>(rec);
  f.thiscall<sub_00062100>(rec, f.arg(0));
}

GX_FN(00062100, 4) {
  va rec = f.self();
  u32 now = f.arg(0);
  u32 last = ld<u32>(rec + kRLastTime);
  if (!ld<u8>(rec + kRStarted) || !(last < now)) return;
  u32 elapsed = ld<u32>(rec + kRElapsed) + (now - last);
  st<u32>(rec + kRElapsed, elapsed);
  f.thiscall<sub_001A53B0>(player_base(f), elapsed);
  st<u32>(rec + kRLastTime, now);
  // Without a timeline there is nothing left to play.
  va t = timeline();
  if (!t) {
    f.thiscall<sub_00062090>(rec);
    return;
  }
  u32 limit = f.thiscall<sub_001B3E80>(t);
  u32 pos = f.thiscall<sub_001B3E70>(t);
  if (pos < limit) f.thiscall<sub_00062090>(rec);
}

GX_FN(00062090, 0) {
  va rec = f.self();
  f.call<sub_00139F30>(kTraceEnd, rec + kRName);
  f.thiscall<sub_00061FC0>(rec);
  f.thiscall<sub_00061E70>(rec);
  va s = f.call<sub_000616A0>();
  f.thiscall<sub_00061230>(s, rec);
  if (va key = ld<u32>(rec + kREndTrigger)) {
    resolve(f, key);
    st<u32>(rec + kREndTrigger, 0);
  }
  if (va obj = ld<u32>(rec + kRHooked)) {
    f.vcall(obj, 3 * 4);
    st<u32>(rec + kRHooked, 0);
  }
  f.thiscall<sub_000614C0>(s, rec);
}

// Finish: the timeline is told, the shot dropped and the camera of the start (or the registry's
// default) made active again.
GX_FN(00061FC0, 0) {
  va rec = f.self();
  st<u8>(rec + kRStarted, 0);
  tell_timeline(f, 7);
  tell_timeline(f, 4);
  f.vcall(f.call<sub_00061C50>(), 0, 0u);
  va reg = ld<u32>(kCameraRegistry);
  if (!ld<u32>(rec + kRCamera)) st<u32>(rec + kRCamera, ld<u32>(ld<u32>(reg + 144) + 512));
  va cam = ld<u32>(rec + kRCamera);
  f.vcall(f.call<sub_001B91A0>(), kSessionSetCamera, cam);
  f.thiscall<sub_00031B40>(ld<u32>(kViewObject), cam);
  f.thiscall<sub_00083890>(reg, 4u, 0u);
}

GX_FN(00061230, 4) {
  va s = f.self();
  st<u32>(s + kCurrent, 0);
  tell_stopped(f, s);
}

GX_FN(00061520, 4) {
  va s = f.self();
  u8 result = 0;
  va rec = ld<u32>(s + kCurrent);
  if (rec && (ld<u8>(s + kSkipAllowed) || (f.arg(0) & 0xFF))) {
    f.thiscall<sub_00062170>(rec);
    result = 1;
  }
  f.call<sub_001A78D0>(kSkipEvent);
  f.retb(result);
}

// Skip: the end trigger fires (through end), then the skip trigger.
GX_FN(00062170, 0) {
  va rec = f.self();
  va trigger = ld<u32>(rec + kRSkipTrigger);
  st<u32>(rec + kRSkipTrigger, 0);
  f.thiscall<sub_001A5080>(player_base(f), 1u);
  f.thiscall<sub_001A50D0>(player_base(f), 1u);
  f.thiscall<sub_00062090>(rec);
  f.thiscall<sub_001A5080>(player_base(f), 0u);
  if (trigger) resolve(f, trigger);
}

GX_FN(00062040, 0) {
  va rec = f.self();
  bool started = ld<u8>(rec + kRStarted) != 0;
  if (started) f.thiscall<sub_00061FC0>(rec);
  f.thiscall<sub_00061E70>(rec);
  va s = f.call<sub_000616A0>();
  if (started) f.thiscall<sub_00061230>(s, rec);
  if (va obj = ld<u32>(rec + kRHooked)) f.vcall(obj, 1 * 4);
  f.thiscall<sub_000614C0>(s, rec);
}

// Flush: every queued record is released, and the current one unless a restart is pending. The
// current slot never keeps a record that went back to the pool.
GX_FN(000619C0, 0) {
  va s = f.self();
  while (ld<u32>(s + kLoadQueue + kQHead)) f.thiscall<sub_00061760>(s + kLoadQueue);
  while (ld<u32>(s + kPlayQueue + kQHead)) f.thiscall<sub_00062040>(f.thiscall<sub_00061760>(s + kPlayQueue));
  va rec = ld<u32>(s + kCurrent);
  if (rec && !ld<u8>(kRestartByte)) {
    f.thiscall<sub_00062040>(rec);
    st<u32>(s + kCurrent, 0);
  }
}
