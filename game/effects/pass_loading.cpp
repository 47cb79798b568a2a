// Render passes read from the model data: the stage setting table (its tracks, read cursor, group
// starts and lifetime), the pass loader with its static stage build block, and the pass copy with
// the deleting destructors of the pass and its binding table.
//
// The data blocks come from the game's files, so every read stays inside the cursor's block: a
// header, name, binding array, stage record or track that does not fit fails the load, and the
// static per-stage tables take at most 128 stages.
#include <cstdio>

#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0001A4F0);  // operator new (size, record)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(00016D90);  // static record getter (result unused)
GX_DECL(0002DAD0);  // ViewObject: a new stage state object
GX_DECL(0005C260);  // read cursor: read a text (buffer, size)
GX_DECL(0005C1D0);  // SmallString from a text
GX_DECL(0005C1B0);  // SmallString from a SmallString
GX_DECL(0005C8E0);  // vertex array layout: record the arrays (cursor, count, format)
GX_DECL(000587A0);  // stage builder: build a stage (build block)
GX_DECL(00058940);  // stage builder: auxiliary object (pass, 0, 1, flag, owner, which)
GX_DECL(00043AE0);  // stage entry: its figure for the pass totals
GX_DECL(00046A70);  // RenderPass destructor body
GX_DECL(00046970);  // auxiliary record release
GX_DECL(000461A0);
GX_DECL(000461D0);
GX_DECL(000462D0);
GX_DECL(00046140);
GX_DECL(00046170);
GX_DECL(00046210);
GX_DECL(000467E0);
GX_DECL(00047770);
GX_DECL(00047820);
GX_DECL(00047B10);
GX_DECL(00047BB0);
GX_DECL(00047C20);
GX_DECL(00048010);
GX_DECL(00048330);

namespace {
constexpr va kSettingsVtable = 0x2CD080, kRefBaseVtable = 0x2CA768, kBindingVtable = 0x2CD0A0;
// The stage build block and the per-stage tables of one load.
constexpr va kLayout = 0x3139AC, kRecord = 0x3139E8, kRecordFormat = 0x3139F8, kRecordCount = 0x3139FC;
constexpr va kRecordJ = 0x313A00, kLayoutCopy = 0x313A10, kStateMask = 0x313A48, kValues16 = 0x313A4C;
constexpr va kValues8 = 0x313A50, kBlockState = 0x313A54, kBlockFlags = 0x313A58, kBinding = 0x313A5C;
constexpr va kFirstUse = 0x313A60, kSlotCount = 0x31347C, kNeedsAux = 0x313480, kStageCounts = 0x313484;
constexpr va kStageJ = 0x313684, kStageBytes = 0x313884, kLoadState = 0x313920, kBuilder = 0x312AF8;
constexpr u32 kMaxStages = 128, kMaxTrackWords = 65536;
// Pass fields.
constexpr u32 pTable = 8, pCount = 12, pFlags = 16, pSettings = 44, pName = 48, pBindings = 52;
constexpr u32 pTotal1 = 56, pTotal2 = 60;
// Stage setting table fields.
constexpr u32 sSource = 8, sCursorA = 12, sStates = 20, sOwner = 24, sWordsA = 28, sCountA = 32;
constexpr u32 sGroupsA = 36, sStartsA = 40, sWordsB = 44, sCountB = 48, sGroupsB = 52, sStartsB = 56;

va scene_new(Fn& f, u32 size, u32 tag) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, tag);
  return f.call<sub_0001A4F0>(size, rec);
}

void bad_data(const char* what) { std::fprintf(stderr, "render pass data: %s; the pass is not loaded\n", what); }

// Bytes left in a read cursor's block (0 when the cursor already stands past its end).
u32 left(va cursor) {
  u32 cur = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  return end > cur ? end - cur : 0;
}

// A track block at the cursor fits when its header and W words lie inside the block, W is
// addressable by 16-bit group starts, and its G groups end inside its words.
bool track_fits(va cursor) {
  if (left(cursor) < 8) return false;
  va h = ld<u32>(cursor);
  u32 w = ld<u32>(h), g = ld<u32>(h + 4);
  if (w > kMaxTrackWords || (left(cursor) - 8) / 4 < w) return false;
  u32 k = 0;
  for (u32 group = 0; group < g; group++) {
    for (;;) {
      if (k >= w) return false;
      u16 half = ld<u16>(h + 8 + 4 * k++);
      if (half & 0x8000) break;
    }
  }
  return true;
}

// The pass name at the cursor: its terminator within 256 bytes and its padding inside the block.
bool name_fits(va cursor) {
  u32 room = left(cursor);
  va cur = ld<u32>(cursor);
  for (u32 n = 0; n < 256 && n < room; n++)
    if (!ld<u8>(cur + n)) return ((n + 4) & ~3u) <= room;
  return false;
}

// The slot count of the load in progress, which bounds the auxiliary record's scan.
u32 g_load_slots = 0;
// Set by a stage whose data ran past the end of its block.
bool g_stage_overran = false;
}  // namespace

// ---- the stage setting table ---------------------------------------------------------------------

// Usage mask from a flags byte: cdecl.
GX_FN(000461A0, 0) {
  u32 b = f.arg(0) & 0xFF;
  u32 m = b & 3;
  if (b & 4) m |= 4;
  if (b & 8) m |= 8;
  f.ret(m);
}

GX_FN(000461D0, 4) {
  va t = f.self();
  st<u32>(t + 4, 1);
  st<u32>(t, kSettingsVtable);
  st<u32>(t + sSource, 0);
  st<u32>(t + sCursorA, 0);
  st<u32>(t + sStates, 0);
  st<u32>(t + sOwner, f.arg(0));
  for (u32 off : {sWordsA, sCountA, sGroupsA, sWordsB, sGroupsB, 60u}) st<u32>(t + off, 0);
  f.ret(t);
}

// Read cursor skip (n).
GX_FN(00046140, 4) {
  va c = f.self();
  u32 cur = ld<u32>(c) + f.arg(0);
  st<u32>(c, cur);
  if (ld<u32>(c + 4) < cur) {
    st<u32>(c, ld<u32>(c + 4));
    f.retb(0);
    return;
  }
  f.retb(1);
}

// Read cursor read (dest, n).
GX_FN(00046170, 8) {
  va c = f.self(), dest = f.arg(0);
  u32 n = f.arg(1);
  va src = ld<u32>(c);
  for (u32 i = 0; i < n / 4; i++) st<u32>(dest + 4 * i, ld<u32>(src + 4 * i));
  for (u32 i = n & ~3u; i < n; i++) st<u8>(dest + i, ld<u8>(src + i));
  st<u32>(c, src + n);
  f.retb(1);
}

// Group starts (G, words, out).
GX_FN(000462D0, 12) {
  u32 g = f.arg(0);
  va words = f.arg(1), out = f.arg(2), p = words;
  for (u32 k = 0; k < g; k++) {
    st<u16>(out + 2 * k, static_cast<u16>((p - words) / 4));
    u16 half;
    do {
      half = ld<u16>(p);
      p += 4;
    } while (!(half & 0x8000));
  }
}

namespace {
// The last steps of the destructor: free the state object table, restore the base table. `this`
// stays in the frame's first local, where the second entry finds it.
constexpr i32 kThisLocal = -4;
void settings_last_steps(Fn& f, va t) {
  f.call<sub_0001A510>(ld<u32>(t + sStates));
  st<u32>(t, kRefBaseVtable);
}
}  // namespace

GX_FN(00046210, 0) {
  va t = f.self();
  va ebp = f.frame(4);
  st<u32>(ebp + kThisLocal, t);
  st<u32>(t, kSettingsVtable);
  if (va src = ld<u32>(t + sSource)) {
    f.vcall(src, 0);
    st<u32>(t, kRefBaseVtable);
    return;
  }
  for (u32 off : {sWordsA, sStartsA, sWordsB, sStartsB}) f.call<sub_0001A510>(ld<u32>(t + off));
  if (va states = ld<u32>(t + sStates)) {
    va owner = ld<u32>(t + sOwner);
    for (u32 i = 0; owner && i < ld<u16>(owner + pCount); i++)
      if (va s = ld<u32>(states + 4 * i)) f.vcall(s, 0, 1u);
  }
  settings_last_steps(f, t);
}

// Second entry into the destructor's last steps, its frame in EBP.
GX_FN(000462A0, 0) {
  va ebp = f.r.ebp;
  settings_last_steps(f, ld<u32>(ebp + kThisLocal));
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 - f.esp0 - 4);
}

GX_FN(000467B0, 4) {
  va t = f.self();
  f.thiscall<sub_00046210>(t);
  if (f.arg(0) & 1) f.call<sub_0001A510>(t);
  f.ret(t);
}

// Load (cursor, usage, has track A, has track B). A wanted track that does not fit its block, and
// an unwanted one that runs past it, fail the load; without a table nothing is wanted.
GX_FN(000467E0, 16) {
  va t = f.self(), c = f.arg(0);
  u8 usage = t ? static_cast<u8>(f.arg(1)) : 0;
  bool has_a = f.arg(2) & 0xFF, has_b = f.arg(3) & 0xFF;
  if (has_a) {
    if (left(c) < 8) {
      st<u32>(c, ld<u32>(c + 4));
      f.retb(0);
      return;
    }
    if (usage & 3) {
      if (!track_fits(c)) {
        bad_data("track A does not fit its block");
        st<u32>(c, ld<u32>(c + 4));
        f.retb(0);
        return;
      }
      va h = ld<u32>(c);
      st<u32>(c, h + 8);
      st<u32>(t + sCountA, ld<u32>(h));
      st<u32>(t + sGroupsA, ld<u32>(h + 4));
      u32 bytes = 4 * ld<u32>(t + sCountA);
      st<u32>(t + sWordsA, scene_new(f, bytes, 170));
      if (ld<u32>(t + sWordsA)) copy(ld<u32>(t + sWordsA), ld<u32>(c), bytes);
      st<u32>(c, ld<u32>(c) + bytes);
      st<u32>(t + sStartsA, scene_new(f, 2 * ld<u32>(t + sGroupsA), 171));
      if (ld<u32>(t + sWordsA) && ld<u32>(t + sStartsA))
        f.thiscall<sub_000462D0>(t, ld<u32>(t + sGroupsA), ld<u32>(t + sWordsA), ld<u32>(t + sStartsA));
    } else {
      va h = ld<u32>(c);
      u32 cur = h + 8 + 4 * ld<u32>(h);
      st<u32>(c, cur);
      if (ld<u32>(c + 4) < cur || cur < h) {
        st<u32>(c, ld<u32>(c + 4));
        f.retb(0);
        return;
      }
    }
  }
  if (has_b) {
    if (left(c) < 8) {
      st<u32>(c, ld<u32>(c + 4));
      f.retb(0);
      return;
    }
    va h = ld<u32>(c);
    if (usage & 0x0C) {
      if (!track_fits(c)) {
        bad_data("track B does not fit its block");
        st<u32>(c, ld<u32>(c + 4));
        f.retb(0);
        return;
      }
      st<u32>(c, h + 8);
      st<u32>(t + sCountB, ld<u32>(h));
      st<u32>(t + sGroupsB, ld<u32>(h + 4));
      st<u32>(t + sWordsB, scene_new(f, 4 * ld<u32>(t + sCountB), 172));
      va words = ld<u32>(t + sWordsB);
      if (!words) {
        st<u32>(c, ld<u32>(c) + 4 * ld<u32>(t + sCountB));
        f.retb(1);
        return;
      }
      if (!(f.thiscall<sub_00046170>(c, words, 4 * ld<u32>(t + sCountB)) & 0xFF)) {
        f.retb(0);
        return;
      }
      st<u32>(t + sStartsB, scene_new(f, 2 * ld<u32>(t + sGroupsB), 173));
      if (ld<u32>(t + sStartsB))
        f.thiscall<sub_000462D0>(t, ld<u32>(t + sGroupsB), ld<u32>(t + sWordsB), ld<u32>(t + sStartsB));
      f.retb(1);
      return;
    }
    st<u32>(c, h + 8);
    u32 w = ld<u32>(h);
    if (w > 0x3FFFFFFFu) {
      st<u32>(c, ld<u32>(c + 4));
      f.retb(0);
      return;
    }
    f.retb(static_cast<u8>(f.thiscall<sub_00046140>(c, 4 * w)));
    return;
  }
  f.retb(1);
}

// ---- the pass loader -------------------------------------------------------------------------------

// Binding table creation (slot count, indirect byte). Without memory the pass keeps no table.
GX_FN(00047770, 8) {
  va p = f.self();
  u32 count = f.arg(0);
  u8 indirect = static_cast<u8>(f.arg(1));
  va t = scene_new(f, 20, 14);
  if (t) {
    st<u32>(t + 4, 1);
    st<u32>(t, kBindingVtable);
  }
  st<u32>(p + pBindings, t);
  if (!t) return;
  st<u8>(t + 8, indirect);
  st<u32>(t + 16, 0);
  st<u32>(t + 12, scene_new(f, 4 * count, indirect ? 15 : 16));
}

namespace {
// The material bound to a slot while loading: the binding word, or the owner's material at that
// index for an indirect table (0 for an index past the owner's array).
va loading_binding(va pass, u32 slot, va owner) {
  va t = ld<u32>(pass + pBindings);
  if (!t || !ld<u32>(t + 12)) return 0;
  u32 word = ld<u32>(ld<u32>(t + 12) + 4 * slot);
  if (!ld<u8>(t + 8)) return word;
  if (word >= ld<u16>(owner + 200)) return 0;
  return ld<u32>(ld<u32>(owner + 196) + 4 * word);
}
}  // namespace

// One stage (cursor, owner, slot, state mask, extra byte).
GX_FN(00047C20, 20) {
  va p = f.self(), c = f.arg(0), owner = f.arg(1);
  u32 slot = f.arg(2), state = f.arg(3);
  u8 extra = static_cast<u8>(f.arg(4));
  if (guard_once(kFirstUse)) {
    st<u32>(kRecord, 0);
    st<u32>(kRecord + 4, 0);
    st<u32>(kRecord + 8, 0);
  }
  if (left(c) < 40) {
    g_stage_overran = true;
    st<u32>(c, ld<u32>(c + 4));
    f.retb(0);
    return;
  }
  va r = ld<u32>(c);
  st<u32>(c, r + 40);
  va b = loading_binding(p, slot, owner);
  fill(kLayout, 0, 56);
  f.thiscall<sub_0005C8E0>(kLayout, c, ld<u32>(r + 20), ld<u32>(r + 16));
  st<u32>(kBlockFlags, ld<u32>(kBlockFlags) & ~2u);
  u32 j = ld<u32>(r + 24);
  u32 bytes16 = (2 * j + 2) & ~3u, bytes8 = (j + 3) & ~3u;
  if (ld<u32>(c) > ld<u32>(c + 4) || ld<u32>(c) < r + 40 || j > 0x3FFFFFF0u || left(c) < bytes16 ||
      left(c) - bytes16 < bytes8) {
    g_stage_overran = true;
    st<u32>(c, ld<u32>(c + 4));
    f.retb(0);
    return;
  }
  va p16 = ld<u32>(c), p8 = p16 + bytes16;
  st<u32>(c, p8 + bytes8);
  copy(kRecord, r, 40);
  if (ld<u32>(r + 16) & 4) st<u32>(p + pFlags, ld<u32>(p + pFlags) | 4);
  st<u32>(kRecordFormat, ld<u32>(r + 16));
  copy(kLayoutCopy, kLayout, 56);
  st<u32>(kStateMask, state);
  st<u32>(kValues16, p16);
  st<u32>(kValues8, p8);
  st<u32>(kBlockState, ld<u32>(kLoadState));
  st<u32>(kBlockFlags, (ld<u32>(kBlockFlags) & ~1u) | (extra & 1));
  u32 k = ld<u16>(p + pCount);
  st<u8>(kStageBytes + k, 0);
  st<u32>(kStageJ + 4 * k, ld<u32>(kRecordJ));
  st<u32>(kStageCounts + 4 * k, ld<u32>(kRecordCount));
  st<u32>(kBinding, b);
  if (!(f.thiscall<sub_000587A0>(kBuilder, kRecord) & 0xFF)) {
    f.retb(0);
    return;
  }
  va s = ld<u32>(kBuilder);
  st<u32>(p + pTotal2, ld<u32>(p + pTotal2) + f.thiscall<sub_00043AE0>(s));
  st<u32>(ld<u32>(p + pTable) + 4 * k, s);
  st<u16>(p + pCount, static_cast<u16>(k + 1));
  f.retb(1);
}

// The stages (cursor, n, state mask, owner, extra byte): AL 0 when a stage ran past its block.
GX_FN(00048010, 20) {
  va p = f.self(), c = f.arg(0), owner = f.arg(3);
  u32 n = f.arg(1), state = f.arg(2), extra = f.arg(4);
  st<u32>(kSlotCount, 0);
  st<u32>(kNeedsAux, 0);
  fill(kStageCounts, 0, 4 * kMaxStages);
  fill(kStageJ, 0, 4 * kMaxStages);
  if (state & 0xAAAAAAAAu) st<u32>(owner + 184, ld<u32>(owner + 184) | 8);
  st<u32>(kLoadState, f.thiscall<sub_0002DAD0>(view()));
  if (state & 0xAAAAAAAAu) st<u32>(owner + 188, ld<u32>(owner + 188) | 1);
  st<u16>(p + pCount, 0);
  g_stage_overran = false;
  for (u32 k = 0; k < n && !g_stage_overran; k++) f.thiscall<sub_00047C20>(p, c, owner, k, state, extra);
  if (va s = ld<u32>(kLoadState)) f.vcall(s, 0, 1u);
  st<u32>(kLoadState, 0);
  if (g_stage_overran) bad_data("a stage record runs past its block");
  f.retb(g_stage_overran ? 0 : 1);
}

// The binding table's auxiliary record, when the stage builder asked for one (owner).
GX_FN(00047820, 4) {
  va p = f.self(), owner = f.arg(0);
  if (!ld<u32>(kNeedsAux)) return;
  va t = ld<u32>(p + pBindings);
  if (!t) return;
  va a = scene_new(f, 16, 167);
  st<u32>(t + 16, a);
  if (!a) return;
  st<u8>(a, 1);
  st<u8>(a + 1, 1);
  u32 flag = 0, e = ld<u32>(kSlotCount);
  if (e > g_load_slots) e = g_load_slots;
  for (u32 i = 0; i < e; i++) {
    va m = loading_binding(p, i, owner);
    if (m && (ld<u32>(m + mFlags) & 0x10)) flag = 1;
  }
  st<u32>(a + 4, f.thiscall<sub_00058940>(kBuilder, p, 0u, 1u, flag, owner, 0u));
  st<u32>(a + 8, f.thiscall<sub_00058940>(kBuilder, p, 0u, 1u, flag, owner, 1u));
  st<u32>(a + 12, 0);
}

// Load (cursor, usage, state mask, owner).
GX_FN(00048330, 16) {
  va p = f.self(), c = f.arg(0), owner = f.arg(3);
  u32 usage = f.arg(1), state = f.arg(2);
  f.frame(256);
  va buffer = f.r.ebp - 256;
  st<u32>(p + pTotal1, 0);
  st<u32>(p + pTotal2, 0);
  st<u32>(p + pFlags, ld<u32>(p + pFlags) | 1);
  u8 extra = 0;
  if (left(c) < 28) {
    bad_data("the header runs past the block");
    st<u32>(c, ld<u32>(c + 4));
    f.retb(0);
    return;
  }
  va h = ld<u32>(c);
  st<u32>(c, h + 28);
  for (u32 i = 0; i < 6; i++) st<u32>(p + 20 + 4 * i, ld<u32>(h + 4 + 4 * i));
  if (!name_fits(c)) {
    bad_data("the name does not end inside the block within 256 bytes");
    st<u32>(c, ld<u32>(c + 4));
    f.retb(0);
    return;
  }
  f.thiscall<sub_0005C260>(c, buffer, 256u);
  f.thiscall<sub_0005C1D0>(p + pName, buffer);
  u32 n = ld<u16>(h);
  u8 flags = ld<u8>(h + 2);
  if (flags & 8) {
    st<u32>(p + pFlags, ld<u32>(p + pFlags) | 0x20);
    extra = 1;
  }
  if (flags & 2) extra = 1;
  if (flags & 0x40) st<u32>(p + pFlags, ld<u32>(p + pFlags) | 0x80);
  if (flags & 4) usage |= 0xF;
  if (n > kMaxStages || ld<u32>(c) > ld<u32>(c + 4) || left(c) / 4 < n) {
    bad_data(n > kMaxStages ? "more than 128 stages" : "the bindings run past the block");
    st<u32>(c, ld<u32>(c + 4));
    f.retb(0);
    return;
  }
  g_load_slots = n;
  st<u32>(p + pTable, scene_new(f, 4 * n, 13));
  f.thiscall<sub_00047770>(p, n, (ld<u32>(owner + 184) >> 27) & 1);
  if (va t = ld<u32>(p + pBindings); t && ld<u32>(t + 12)) copy(ld<u32>(t + 12), ld<u32>(c), 4 * n);
  st<u32>(c, ld<u32>(c) + 4 * n);
  if (extra) usage |= 0xA;
  if (usage && (flags & 0x11)) {
    va t = scene_new(f, 64, 169);
    if (t) t = f.thiscall<sub_000461D0>(t, p);
    st<u32>(p + pSettings, t);
    state |= f.call<sub_000461A0>(usage);
  }
  f.call<sub_00016D90>();
  if (!ld<u32>(p + pTable) && n) {
    f.retb(0);
    return;
  }
  if (!(f.thiscall<sub_00048010>(p, c, n, state, owner, static_cast<u32>(extra)) & 0xFF)) {
    f.retb(0);
    return;
  }
  if (!(f.thiscall<sub_000467E0>(ld<u32>(p + pSettings), c, usage, flags & 1u, (flags >> 4) & 1u) & 0xFF)) {
    f.retb(0);
    return;
  }
  f.thiscall<sub_00047820>(p, owner);
  f.call<sub_00016D90>();
  f.retb(1);
}

// Short form (cursor, owner): usage and state 0, always AL 1.
GX_FN(00048590, 8) {
  f.thiscall<sub_00048330>(f.self(), f.arg(0), 0u, 0u, f.arg(1));
  f.retb(1);
}

// ---- copy and destruction -----------------------------------------------------------------------------

// Copy (source pass, copy-table byte), sharing the source's binding and setting tables.
GX_FN(00047EE0, 8) {
  va p = f.self(), src = f.arg(0);
  u8 copytable = static_cast<u8>(f.arg(1));
  if (copytable) {
    st<u16>(p + pCount, ld<u16>(src + pCount));
    st<u32>(p + pTable, scene_new(f, 4 * ld<u16>(p + pCount), 13));
  }
  st<u32>(p + pFlags, ld<u32>(src + pFlags));
  for (u32 i = 0; i < 6; i++) st<u32>(p + 20 + 4 * i, ld<u32>(src + 20 + 4 * i));
  va bt = ld<u32>(src + pBindings);
  st<u32>(p + pBindings, bt);
  if (bt) st<u32>(bt + 4, ld<u32>(bt + 4) + 1);
  st<u32>(p + pSettings, 0);
  if (va source_table = ld<u32>(src + pSettings)) {
    va t = scene_new(f, 64, 169);
    if (t) t = f.thiscall<sub_000461D0>(t, 0u);
    st<u32>(p + pSettings, t);
    if (t) {
      f.thiscall<sub_00047B10>(t, source_table);
      st<u32>(t + 4, 1);
      st<u32>(t + sSource, source_table);
      st<u32>(t + sOwner, p);
      st<u32>(source_table + 4, ld<u32>(source_table + 4) + 1);
    }
  }
  f.thiscall<sub_0005C1B0>(p + pName, src + pName);
  st<u32>(p + pTotal1, ld<u32>(src + pTotal1));
  st<u32>(p + pTotal2, ld<u32>(src + pTotal2));
}

GX_FN(00047B10, 4) {
  va t = f.self(), src = f.arg(0);
  for (u32 off = 4; off <= 60; off += 4) st<u32>(t + off, ld<u32>(src + off));
  f.ret(t);
}

GX_FN(00047740, 4) {
  va p = f.self();
  f.thiscall<sub_00046A70>(p);
  if (f.arg(0) & 1) f.call<sub_0001A510>(p);
  f.ret(p);
}

GX_FN(00047B80, 4) {
  va t = f.self();
  f.thiscall<sub_00047BB0>(t);
  if (f.arg(0) & 1) f.call<sub_0001A510>(t);
  f.ret(t);
}

GX_FN(00047BB0, 0) {
  va t = f.self();
  st<u32>(t, kBindingVtable);
  f.call<sub_0001A510>(ld<u32>(t + 12));
  if (va a = ld<u32>(t + 16)) {
    f.thiscall<sub_00046970>(a);
    f.call<sub_0001A510>(a);
  }
  st<u32>(t, kRefBaseVtable);
}
