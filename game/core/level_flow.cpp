// Levels: the hand-over stream that carries state across a level change, the level flow (set-up,
// tear-down, change), and the level requests that the per-frame level update carries out.
#include "console/crt.h"
#include "game/core/array_inline.h"
#include "game/core/level_flow.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace game::level;

GX_DECL(00078AF0);  // AudioManager pointer
GX_DECL(001B91A0);  // InGameSession
GX_DECL(001B8C70);  // RegistryFacade
GX_DECL(001B89D0);  // facade: notify, memory-log marker
GX_DECL(001B89F0);  // facade: registry state into a writer
GX_DECL(001B8D20);  // facade: reset for a requested level without a reader
GX_DECL(001B8D70);  // facade: restore from a reader (reader, level id)
GX_DECL(001B8DE0);  // facade: set up without a reader (level id)
GX_DECL(001B8E60);  // facade: tear-down (level id)
GX_DECL(0001A640);  // GameWideObject
GX_DECL(0001A770);  // PartyManager
GX_DECL(00018700);  // PathNames
GX_DECL(00018590);  // PathNames: first-part text of a key
GX_DECL(00139F30);  // file-system trace print: cdecl (format, ...)
GX_DECL(00139FA0);  // file-system setting text: cdecl (text)
GX_DECL(001A78D0);  // memory-log marker: cdecl (text)
GX_DECL(00065110);  // GameWideObject: early set-up step
GX_DECL(00064FD0);  // GameWideObject: last set-up step
GX_DECL(001AD2D0);  // the empty function
GX_DECL(00068790);  // PartyManager: level set-up (level id)
GX_DECL(00067B70);  // PartyManager: after the level id
GX_DECL(00068DA0);  // PartyManager: tear-down
GX_DECL(00084370);  // registered object: level set-up
GX_DECL(000843A0);  // registered object: level tear-down
GX_DECL(0006BD40);  // GameState: level set-up
GX_DECL(0006BE00);  // GameState: tear-down
GX_DECL(0006BF80);  // GameState: character by name
GX_DECL(002162B0);  // InGameSession: tear-down
GX_DECL(00130470);  // animation objects: tear-down
GX_DECL(000FD0D0);  // player states: object
GX_DECL(000FD0C0);  // player states: tear-down
GX_DECL(000616A0);  // service singleton
GX_DECL(000619C0);  // service: tear-down
GX_DECL(0009A970);  // registry-slot-2 object
GX_DECL(0002BF70);  // world core: end of tear-down
GX_DECL(00115C60);  // game-core heap getter: cdecl (result, tag)
GX_DECL(00070F60);  // hero: level request notice
GX_DECL(001AABC0);  // vector-UI host object
GX_DECL(001AADF0);  // vector-UI host: arm
GX_DECL(001A6990);  // default text into a buffer
GX_DECL(001A69B0);  // copy text
GX_DECL(001A69D0);  // format through the scratch buffer: cdecl
GX_DECL(000681F0);  // PartyManager: text of a request
GX_DECL(00115B20);  // run-time marker: deadline check
GX_DECL(00115B10);  // run-time marker: fire if armed

namespace {
constexpr va kKeptNames[3] = {0x2C9888, 0x2C8C10, 0x2C987C};
constexpr va kKeptRecords[3] = {0x376B60, 0x376CFC, 0x376E98};
constexpr va kKeptBits = 0x376B58;
constexpr va kRestartByte = 0x310140;
constexpr va kHandOverTag = 0x2DA274;
constexpr va kRegisteredObject = 0x367570, kGameState = 0x3660C8;

// The transfer rule of both cursors: the whole transfer fits below byte 8191, or nothing moves.
bool fits(i32 cursor, i32 len) {
  return len >= 0 && cursor >= 0 && static_cast<i64>(cursor) + len <= kHandOverRoom;
}

// The level name of an id: the first-part text of the key, through PathNames.
va level_name(Fn& f, u32 id) { return f.thiscall<sub_00018590>(f.call<sub_00018700>(), id); }

// Formats `fmt` with the one text argument into `buf` of `cap` bytes (cut to fit).
void format_name(Fn& f, va buf, u32 cap, va fmt, va text) {
  va arg = f.local(4);
  st<u32>(arg, text);
  crt::format(buf, cap, fmt, arg);
}
}  // namespace

// ---- hand-over stream -----------------------------------------------------------------------------

// Read (destination, length): thiscall on the reader.
GX_FN(00114AD0, 8) {
  va s = f.self();
  va dst = f.arg(0);
  i32 len = f.argi(1);
  i32 rc = ld<i32>(s + kReadCursor);
  if (fits(rc, len)) {
    copy(dst, s + kBuffer + static_cast<u32>(rc), static_cast<u32>(len));
    st<i32>(s + kReadCursor, rc + len);
  }
  f.ret(s);
}

// Write (source, length): thiscall on the writer (the object + 4).
GX_FN(00114B20, 8) {
  va w = f.self();
  va src = f.arg(0);
  i32 len = f.argi(1);
  i32 wc = ld<i32>(w + kWriteCursor - 4);
  if (fits(wc, len)) {
    copy(w + 4 + static_cast<u32>(wc), src, static_cast<u32>(len));
    st<i32>(w + kWriteCursor - 4, wc + len);
  }
  f.ret(w);
}

// Destructor: the base vtables of both interfaces.
GX_FN(00115480, 0) {
  va s = f.self();
  st<u32>(s + 4, kWriterBaseVtable);
  st<u32>(s, kReaderBaseVtable);
}

GX_FN(00114B70, 4) {
  va s = f.self();
  f.thiscall<sub_00115480>(s);
  if (f.arg(0) & 1) f.call<sub_0001A510>(s);
  f.ret(s);
}

// Writer-side thunk of the scalar deleting destructor.
GX_FN(001154F0, 4) {
  f.r.ecx = f.self() - 4;
  f.jump<sub_00114B70>();
}

// ---- level flow -----------------------------------------------------------------------------------

GX_FN(001154B0, 0) {
  if (guard_once(kLevelFlowGuard)) {
    st<u8>(kLevelFlow, 0);
    st<u8>(kLevelFlow + 1, 0);
  }
  f.ret(kLevelFlow);
}

GX_FN(001154E0, 0) { st<u32>(kKeptBits, 0); }

// Hand-over save (writer): the tag, the party manager's two level words, the registry's state.
GX_FN(00115860, 4) {
  va w = f.arg(0);
  va ebp = f.frame(4);
  va tmp = ebp - 4;
  f.vcall(w, 4, kHandOverTag, 4u);
  va pm = f.call<sub_0001A770>();
  st<u32>(tmp, ld<u32>(pm + kPmLevelId));
  f.vcall(w, 4, tmp, 4u);
  st<u32>(tmp, ld<u32>(pm + kPmLevelWord));
  f.vcall(w, 4, tmp, 4u);
  f.thiscall<sub_001B89F0>(f.call<sub_001B8C70>(), w);
  f.retb(1);
}

// Hand-over load (reader, slot): tag 3, then A into the slot and B into the party manager's +204.
GX_FN(001158C0, 8) {
  va rd = f.arg(0), slot = f.arg(1);
  va ebp = f.frame(12);
  va tag = ebp - 4, a = ebp - 8, b = ebp - 12;
  st<u32>(tag, 0);
  st<u32>(a, 0);
  st<u32>(b, 0);
  f.vcall(rd, 8, tag, 4u);
  if (ld<u32>(tag) != 3) {
    f.retb(0);
    return;
  }
  f.vcall(rd, 8, a, 4u);
  f.vcall(rd, 8, b, 4u);
  st<u32>(f.call<sub_0001A770>() + kPmSecondWord, ld<u32>(b));
  st<u32>(slot, ld<u32>(a));
  f.retb(1);
}

// Level set-up (reader or 0, level id).
GX_FN(00115500, 8) {
  va self = f.self();
  va rd = f.arg(0);
  u32 id = f.arg(1);
  va ebp = f.frame(64 + 256);
  va buf64 = ebp - 64, buf256 = ebp - 320;
  f.call<sub_00139F30>(0x2DA2CCu);
  format_name(f, buf64, 64, 0x2DA2B0, level_name(f, id));
  f.call<sub_00139FA0>(buf64);
  format_name(f, buf256, 256, 0x2DA29C, level_name(f, id));
  f.call<sub_001A78D0>(buf256);
  st<u8>(self, 1);
  va gwo = f.call<sub_0001A640>();
  f.thiscall<sub_00065110>(gwo);
  va pm = f.call<sub_0001A770>();
  f.thiscall<sub_001AD2D0>(pm);
  f.thiscall<sub_00068790>(pm, id);
  f.thiscall<sub_00067B70>(pm);
  f.thiscall<sub_00084370>(ld<u32>(kRegisteredObject));
  f.thiscall<sub_0006BD40>(ld<u32>(kGameState));
  va rf = f.call<sub_001B8C70>();
  if (rd) {
    f.thiscall<sub_001B8D70>(rf, rd, id);
    if (f.vcall(rd, 4) & 0xFF) f.vcall(rd, 0, 1u);
  } else {
    f.thiscall<sub_001B8DE0>(rf, id);
    for (u32 i = 0; i < 3; i++) {
      va ch = f.thiscall<sub_0006BF80>(ld<u32>(kGameState), kKeptNames[i]);
      if (ch && (ld<u32>(kKeptBits) & (1u << i))) f.vcall(ch, 119 * 4, kKeptRecords[i]);
    }
  }
  st<u32>(kKeptBits, 0);
  f.thiscall<sub_00064FD0>(gwo);
}

// Level tear-down.
GX_FN(001156A0, 0) {
  va self = f.self();
  va ebp = f.frame(256);
  va buf = ebp - 256;
  va pm = f.call<sub_0001A770>();
  format_name(f, buf, 256, 0x2DA2FC, level_name(f, ld<u32>(pm + kPmLevelId)));
  f.call<sub_001A78D0>(buf);
  st<u32>(kKeptBits, 0);
  for (u32 i = 0; i < 3; i++) {
    va ch = f.thiscall<sub_0006BF80>(ld<u32>(kGameState), kKeptNames[i]);
    if (ch) {
      f.vcall(ch + 12, 16, kKeptRecords[i], 0u);
      st<u32>(kKeptBits, ld<u32>(kKeptBits) | (1u << i));
    }
  }
  f.thiscall<sub_000843A0>(ld<u32>(kRegisteredObject));
  f.thiscall<sub_00068DA0>(pm);
  f.thiscall<sub_001B8E60>(f.call<sub_001B8C70>(), ld<u32>(pm + kPmLevelId));
  f.thiscall<sub_002162B0>(f.call<sub_001B91A0>());
  f.call<sub_00130470>();
  f.vcall(f.call<sub_0001A640>(), 16);
  f.thiscall<sub_0006BE00>(ld<u32>(kGameState));
  f.thiscall<sub_000FD0C0>(f.call<sub_000FD0D0>());
  if (ld<u8>(kRestartByte) == 0) f.thiscall<sub_000619C0>(f.call<sub_000616A0>());
  f.vcall(f.call<sub_00078AF0>(), 88 * 4);
  f.vcall(f.call<sub_0009A970>(), 24);
  f.call<sub_0002BF70>();
  format_name(f, buf, 256, 0x2DA2EC, level_name(f, ld<u32>(pm + kPmLevelId)));
  f.call<sub_001A78D0>(buf);
  st<u8>(self, 0);
}

// Deferred tear-down: when +1 is set, clear it and tear the level down.
GX_FN(00115840, 0) {
  va self = f.self();
  if (!ld<u8>(self + 1)) return;
  st<u8>(self + 1, 0);
  f.jump<sub_001156A0>();
}

// Level change (reader, writer): save into the stream, tear down, read the next level's id back,
// set it up. When the stream does not hand a level id back (its tag is not 3) the set-up uses the
// level id the party manager holds instead of the writer's address.
GX_FN(00115920, 8) {
  va self = f.self();
  va rd = f.arg(0), w = f.arg(1);
  va am = f.call<sub_00078AF0>();
  f.vcall(am, 23 * 4);
  va igs = f.call<sub_001B91A0>();
  f.vcall(igs, 40 * 4);
  f.thiscall<sub_00115860>(self, w);
  f.thiscall<sub_001156A0>(self);
  f.thiscall<sub_001B89D0>(f.call<sub_001B8C70>());
  if (!(f.thiscall<sub_001158C0>(self, rd, f.arg_va(1)) & 0xFF)) {
    u32 id = ld<u32>(f.call<sub_0001A770>() + kPmLevelId);
    xbox_log(kLogWarn, "level", "hand-over stream gave no level id: level %u set up again", id);
    st<u32>(f.arg_va(1), id);
  }
  f.thiscall<sub_00115500>(self, rd, ld<u32>(f.arg_va(1)));
  st<u8>(f.call<sub_0001A770>() + kPmChangePending, 0);
  f.vcall(igs, 41 * 4);
  f.vcall(am, 24 * 4);
}

// Level change with a hand-over stream of its own.
GX_FN(001159C0, 0) {
  va self = f.self();
  va ebp = f.frame(kHandOverSize);
  va s = ebp - kHandOverSize;
  handover_construct(s, kWriterVtableLevel);
  f.thiscall<sub_00115920>(self, s, s + 4);
}

// ---- level requests -------------------------------------------------------------------------------

// LevelRequest constructor (level id, second id, text, reader).
GX_FN(001152B0, 16) {
  va self = f.self();
  i32 id = f.argi(0), second = f.argi(1);
  va text = f.arg(2);
  va ebp = f.frame(256);
  va buf = ebp - 256;
  st<i32>(self + kReqLevel, id);
  st<u32>(self + kReqReader, f.arg(3));
  st<i32>(self + kReqSecond, second);
  f.thiscall<sub_001A6990>(self + kReqText);
  if (id != -1 && second != -1) st<i32>(f.call<sub_0001A770>() + kPmSecondId, second);
  if (text) {
    f.call<sub_001A69D0>(buf, text);
    f.thiscall<sub_001A69B0>(self + kReqText, buf);
  }
  f.ret(self);
}

// Take the ids out of a request: EAX = the level id or -1.
GX_FN(00115320, 0) {
  va self = f.self();
  i32 id = ld<i32>(self + kReqLevel);
  if (id == -1) {
    f.reti(-1);
    return;
  }
  i32 second = ld<i32>(self + kReqSecond);
  if (second != -1) {
    va pm = f.call<sub_0001A770>();
    st<i32>(pm + kPmSecondId, second);
    if (ld<u8>(self + kReqText)) f.thiscall<sub_000681F0>(pm, self + kReqText);
  }
  st<i32>(self + kReqLevel, -1);
  st<i32>(self + kReqSecond, -1);
  f.reti(id);
}

// Take the pending request (address for the level id, address for the reader) and free it.
GX_FN(00115420, 8) {
  va req = ld<u32>(kPendingRequest);
  va out_id = f.arg(0), out_reader = f.arg(1);
  if (!req) {  // nothing pending: nothing to take
    st<i32>(out_id, -1);
    st<u32>(out_reader, 0);
    return;
  }
  st<u32>(out_id, f.thiscall<sub_00115320>(req));
  st<u32>(out_reader, ld<u32>(req + kReqReader));
  va block = ld<u32>(kLoadBlock);
  if (block) {
    f.call<sub_0001A510>(block);
    st<u32>(kLoadBlock, 0);
  }
  f.call<sub_0001A510>(req);
  st<u32>(kPendingRequest, 0);
}

// Request a level (level id, second id, text or 0, reader or 0): cdecl.
GX_FN(00115390, 0) {
  va ebp = f.frame(8);
  va ref = ebp - 8;
  f.call<sub_00115C60>(ref, 13u);
  va req = f.call<sub_0001A4F0>(u32{kRequestSize}, ref);
  if (req) req = f.thiscall<sub_001152B0>(req, f.arg(0), f.arg(1), f.arg(2), f.arg(3));
  st<u32>(kPendingRequest, req);
  f.call<sub_00070F60>();
  f.thiscall<sub_001AADF0>(f.call<sub_001AABC0>());
}

// The per-frame level update (one word, not read): AL = 1.
GX_FN(00114E10, 4) {
  va ebp = f.frame(8);
  va id = ebp - 4, rd = ebp - 8;
  f.call<sub_00115B20>();
  va flow = kLevelFlow;
  if (ld<u32>(kPendingRequest)) {
    st<i32>(id, -1);
    st<u32>(rd, 0);
    f.thiscall<sub_00115420>(ld<u32>(kPendingRequest), id, rd);
    f.call<sub_00139F30>(0x2DA224u);
    f.call<sub_00139FA0>(0x2DA204u);
    if (!ld<u32>(rd)) f.thiscall<sub_001B8D20>(f.call<sub_001B8C70>());
    f.call<sub_001154E0>();
    flow = f.call<sub_001154B0>();
    f.thiscall<sub_00115500>(flow, ld<u32>(rd), ld<u32>(id));
    f.call<sub_00139F30>(0x2DA1C8u);
    f.call<sub_001AD2D0>(2u);
    f.call<sub_00115B10>();
  }
  va pm = f.call<sub_0001A770>();
  if (ld<u8>(pm + kPmChangePending) == 1) {
    f.call<sub_00139F30>(0x2DA188u);
    f.thiscall<sub_001159C0>(f.call<sub_001154B0>());
    f.call<sub_00139F30>(0x2DA148u);
  }
  f.thiscall<sub_00115840>(f.call<sub_001154B0>());
  if (ld<u8>(pm + kPmRegistryPending)) {
    st<u8>(pm + kPmRegistryPending, 0);
    f.thiscall<sub_001B89D0>(f.call<sub_001B8C70>());
  }
  f.retb(1);
}
