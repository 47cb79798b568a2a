// A Material's resources by name: the lookup with the shared fallback, the shared fallback and
// default resources, filling a Material from a definition, and the clone.
#include "game/core/resume.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(0003D450);  // name registry: resolve (name, request)
GX_DECL(0003D360);  // name registry: path composer (name, request, buffer, size)
GX_DECL(0013A300);  // file existence check (path)
GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(000400D0);  // Material factory
GX_DECL(000405E0);  // Material copy (source)

namespace {
constexpr va kRegistry = 0x3113E8, kSlotTable = 0x311868;
constexpr va kThirdDefault = 0x311880, kCleared = 0x311884, kWideView = 0x311888, kClearedByte = 0x311889;
constexpr va kFallback = 0x311898, kDefault = 0x31189C, kSetUpDone = 0x2FA768, kPathSwitch = 0x2FA769;
constexpr va kViewPtr = 0x30F948, kIntensityK = 0x2C8738, kKindTable = 0x40774;
constexpr u32 kNoLoad = 0x20000000, kNoPrefix = 0x40000000, kNoInit = 0x80000000;
constexpr u32 kFrameTag = 180;

u32 path_bit() { return ld<u8>(kPathSwitch) == 0 ? kNoPrefix : 0u; }

void add_ref(va res) {
  if (res) st<u32>(res + 4, ld<u32>(res + 4) + 1);
}

// The registry's resolve, or the fallback resource with a reference.
va resolve(Fn& f, va name, u32 word) {
  va res = f.thiscall<sub_0003D450>(ld<u32>(kRegistry), name, word);
  if (res) return res;
  va path = f.local(256);
  f.call<sub_0003D360>(name, word, path, 256u);
  f.call<sub_0013A300>(path);
  va fb = ld<u32>(kFallback);
  add_ref(fb);
  return fb;
}

va frame_array(Fn& f, u32 frames) {
  va ref = f.local(8);
  f.call<sub_00041530>(ref, kFrameTag);
  return f.call<sub_0001A4F0>(frames * 4, ref);
}
}  // namespace

// Resolve with fallback (name, kind, initialise): cdecl.
GX_FN(000406C0, 0) {
  u32 word = kNoLoad | path_bit() | (static_cast<u8>(f.arg(2)) == 0 ? kNoInit : 0u);
  i32 kind = f.argi(1);
  if (kind >= 1 && kind <= 5) {
    // The kind's type code is chosen by the image's table; its case bodies are not known here.
    if (f.switch_label(kKindTable, static_cast<u32>(kind - 1), nullptr, 0) < 0) return;
  }
  f.ret(resolve(f, f.arg(0), word));
}

// The shared fallback, default and third resources.
GX_FN(00040DC0, 0) {
  st<u32>(kCleared, 0);
  st<u8>(kClearedByte, 0);
  st<u8>(kSetUpDone, 1);
  va view = ld<u32>(kViewPtr);
  st<u8>(kWideView, view && ld<i32>(view + 140) > 1 ? 1 : 0);
  va reg = ld<u32>(kRegistry);
  st<u32>(kFallback, f.thiscall<sub_0003D450>(reg, 0x2CC43Cu, 0u));
  st<u32>(kDefault, f.thiscall<sub_0003D450>(reg, 0x2CA638u, 0u));
  st<u32>(kThirdDefault, f.thiscall<sub_0003D450>(reg, 0x2CC428u, 0u));
}

namespace {
// The fill's frame (offsets from its EBP): the six slot-table entries as read after the layer scan,
// the path buffer of the fallback step and the frame array's HeapRef, with EBX, ESI and EDI saved
// below them. ESI holds the Material throughout; a lookup keeps the name in EDI and the request
// word in EBX.
constexpr i32 kSlots = -24, kPath = -280, kHeapRef = -288;
constexpr u32 kFillLocals = 288;

// Stages of a lookup, named by the instructions of slot 0's own lookup.
constexpr va kWordStage = 0x40A64, kAddStage = 0x40A6C, kRegistryStage = 0x40A74, kFallbackStage = 0x40A80,
             kPathStage = 0x40A8C, kAfterStage = 0x40AA4;

i32 slot_index(va base, u32 s) { return ld<i32>(base + kSlots + 4 * static_cast<i32>(s)); }

// Resolve with fallback from `stage` on: the name in EDI, the slot's type code added to the word.
u32 lookup(Fn& f, va base, va stage, u32 code) {
  GuestRegisterFile& r = f.r;
  switch (stage) {
    case kWordStage:
      r.ebx = path_bit();
      [[fallthrough]];
    case kAddStage:
      r.ebx += kNoLoad + code;
      push(r.ebx);
      push(r.edi);
      [[fallthrough]];
    case kRegistryStage:
      r.ecx = ld<u32>(kRegistry);
      if (game::call_pushed<sub_0003D450>(f)) return r.eax;
      [[fallthrough]];
    case kFallbackStage:
      push(256);
      push(base + kPath);
      [[fallthrough]];
    case kPathStage:
      push(r.ebx);
      push(r.edi);
      game::call_pushed<sub_0003D360>(f, 16);
      push(base + kPath);
      game::call_pushed<sub_0013A300>(f, 4);
      r.eax = ld<u32>(kFallback);
      [[fallthrough]];
    default:
      add_ref(r.eax);
      return r.eax;
  }
}

// The fill from `from` on: 0x40790 for the whole routine, or one of the entries inside its slot
// steps, which resume it with the registers and frame as they stand there:
//   0x40A64 .. 0x40AA4  slot 0's own lookup, at the stages above (EDI = the name; from 0x40A74 on
//                       EBX = the word; at 0x40A74 name and word pushed; at 0x40A8C size and buffer
//                       pushed; at 0x40AA4 EAX = the fallback resource, its reference not yet taken)
//   0x40AB8  EAX = slot 0's resource, to store at +8
//   0x40AC0  slot 1 from its start
//   0x40AC8  EAX = the flags as read, to store with 0x2 added
//   0x40C37  EAX = slot 5's resource (its reference taken), to store at +28
void fill_body(Fn& f, va from) {
  GuestRegisterFile& r = f.r;
  va base = game::resumed_frame(f);
  va stage = from;
  auto header = [&] { return ld<u32>(base + 8); };
  auto layer = [&](i32 i) { return ld<u32>(ld<u32>(base + 12) + 4 * i); };
  auto name = [&](i32 i) { return ld<u32>(ld<u32>(base + 16) + 4 * i); };
  auto flag = [&](u32 bits) { st<u32>(r.esi + 32, ld<u32>(r.esi + 32) | bits); };
  switch (from) {
    case 0x40790: {
      base = game::enter_saving(f, kFillLocals);
      r.esi = r.ecx;
      va m = r.esi;
      u32 count = ld<u8>(header() + 68);
      auto t = [&](u32 s) { return ld<i32>(kSlotTable + 4 * s); };
      for (u32 s = 0; s < 6; s++) st<i32>(kSlotTable + 4 * s, -1);
      u32 frames = 0;
      for (u32 i = 0; i < count; i++) {
        if (!ld<u8>(name(i))) continue;
        u32 s = ld<u32>(layer(i));
        if (s > 5) continue;  // slots outside the table name nothing
        if (t(s) < 0) st<i32>(kSlotTable + 4 * s, static_cast<i32>(i));
        if (s == 0) frames++;
      }
      if (count <= 5) fill(m + 8 + 4 * count, 0, 4 * (6 - count));
      if (frames > 1) {
        // Without room for the array, slot 0 is resolved by name as for a single frame.
        va ref = base + kHeapRef;
        f.call<sub_00041530>(ref, kFrameTag);
        va arr = f.call<sub_0001A4F0>(frames * 4, ref);
        st<u32>(m + 120, arr);
        st<u8>(m + 124, 0);
        for (u32 i = 0; arr && i < count; i++) {
          if (ld<u32>(layer(i)) != 0 || !ld<u8>(name(i))) continue;
          u8 n = ld<u8>(m + 124);
          r.edi = name(i);
          st<u32>(arr + 4 * n, lookup(f, base, kWordStage, 0));
          st<u8>(m + 124, n + 1);
        }
      }
      st<u32>(m + 32, 0);
      copy(m + 36, header() + 32, 16);
      st<u32>(m + 52, 0);
      double k = ldf(kIntensityK);
      va h = header();
      bool bright = ldf(h + 32) > k || ldf(h + 36) > k || ldf(h + 40) > k;
      if (bright && !(ldf(h + 64) == k)) {
        st<u32>(m + 32, 0x10000);
        st<u32>(m + 52, ld<u32>(h + 64));
      }
      if (!count) goto empty_check;
      for (u32 s = 0; s < 6; s++) st<i32>(base + kSlots + 4 * static_cast<i32>(s), t(s));
      // Slot 0.
      if (slot_index(base, 0) < 0) goto slot1;
      i32 mode = ld<i32>(layer(slot_index(base, 0)) + 8);
      if (mode == 2 || mode == 3) {
        flag(mode == 3 ? 0x300 : 0x100);
        if (slot_index(base, 1) > 0 && ld<u8>(kWideView)) {
          st<i32>(base + kSlots + 4, -1);
          st<i32>(kSlotTable + 4, -1);
        }
      }
      flag(1);
      if (mode == 1) flag(0x400);
      if (ld<u8>(m + 124)) {
        r.eax = ld<u32>(ld<u32>(m + 120));
        goto store_slot0;
      }
      r.edi = name(slot_index(base, 0));
      stage = kWordStage;
    }
      [[fallthrough]];
    case kWordStage:
    case kAddStage:
    case kRegistryStage:
    case kFallbackStage:
    case kPathStage:
    case kAfterStage:
      lookup(f, base, stage, 0);
      [[fallthrough]];
    case 0x40AB8:
    store_slot0:
      st<u32>(r.esi + 8, r.eax);
      [[fallthrough]];
    case 0x40AC0:
    slot1:
      if (slot_index(base, 1) < 0) goto slot2;
      r.eax = ld<u32>(r.esi + 32);
      [[fallthrough]];
    case 0x40AC8:
      st<u32>(r.esi + 32, r.eax | 2);
      r.edi = name(slot_index(base, 1));
      st<u32>(r.esi + 12, lookup(f, base, kWordStage, 1));
    slot2:
      if (slot_index(base, 2) >= 0) {
        flag(0x10);
        r.edi = name(slot_index(base, 2));
        st<u32>(r.esi + 16, lookup(f, base, kWordStage, 2));
      }
      if (slot_index(base, 5) < 0) goto slot3;
      flag(8);
      r.edi = name(slot_index(base, 5));
      lookup(f, base, kWordStage, 5);
      [[fallthrough]];
    case 0x40C37:
      st<u32>(r.esi + 28, r.eax);
      if (u32 mode5 = ld<u32>(layer(slot_index(base, 5)) + 8); mode5 == 2 || mode5 == 3) flag(0x100);
    slot3:
      if (slot_index(base, 3) >= 0) {
        r.edi = name(slot_index(base, 3));
        st<u32>(r.esi + 20, lookup(f, base, kWordStage, 0));
        if (slot_index(base, 4) >= 0) {
          r.edi = name(slot_index(base, 4));
          st<u32>(r.esi + 24, lookup(f, base, kWordStage, 4));
          if (r.eax) flag(4);
        }
      }
      [[fallthrough]];
    default:
    empty_check: {
      bool empty = true;
      for (u32 s = 0; s < 6; s++) empty = empty && ld<u32>(r.esi + 8 + 4 * s) == 0;
      if (empty) {
        flag(1);
        va d = ld<u32>(kDefault);
        st<u32>(r.esi + 8, d);
        add_ref(d);
      }
      game::restore_saved(f, base, kFillLocals);
      game::leave_resumed(f, base, 16);
    }
  }
}
}  // namespace

// Fill from a definition (header, layers, names, extension).
GX_FN(00040790, 16) { fill_body(f, 0x40790); }
GX_FN(00040A64, 0) { fill_body(f, 0x40A64); }
GX_FN(00040A6C, 0) { fill_body(f, 0x40A6C); }
GX_FN(00040A74, 0) { fill_body(f, 0x40A74); }
GX_FN(00040A80, 0) { fill_body(f, 0x40A80); }
GX_FN(00040A8C, 0) { fill_body(f, 0x40A8C); }
GX_FN(00040AA4, 0) { fill_body(f, 0x40AA4); }
GX_FN(00040AB8, 0) { fill_body(f, 0x40AB8); }
GX_FN(00040AC0, 0) { fill_body(f, 0x40AC0); }
GX_FN(00040AC8, 0) { fill_body(f, 0x40AC8); }
GX_FN(00040C37, 0) { fill_body(f, 0x40C37); }

// Clone. The clone gets a frame array of its own, with a reference per frame, so that each
// Material gives up only its own array.
GX_FN(00040E40, 0) {
  va src = f.self();
  va c = f.call<sub_000400D0>();
  if (!c) return f.ret(0);
  f.thiscall<sub_000405E0>(c, src);
  st<u32>(c + 132, ld<u32>(src + 132));
  st<u32>(c + 136, ld<u32>(src + 136));
  add_ref(ld<u32>(c + 4));
  va frames = ld<u32>(src + 120);
  u32 n = ld<u8>(src + 124);
  for (u32 s = 0; s < 6; s++) {
    if (s == 0 && frames) continue;
    add_ref(ld<u32>(c + 8 + 4 * s));
  }
  if (frames) {
    va arr = n ? frame_array(f, n) : 0;
    st<u32>(c + 120, arr);
    st<u8>(c + 124, arr ? n : 0);
    for (u32 i = 0; arr && i < n; i++) {
      va fr = ld<u32>(frames + 4 * i);
      st<u32>(arr + 4 * i, fr);
      add_ref(fr);
    }
    if (!arr) add_ref(ld<u32>(c + 8));  // slot 0 then holds its own reference
  }
  f.ret(c);
}
