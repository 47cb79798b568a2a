// Room sets of world objects: construction from the hierarchy (room records with world boxes, their
// doorways, the room-ancestor marks, doorway pairing), record removal, and the services on a set:
// the doorway match, forgetting a room, the per-frame reset, freeing the records, the statistics.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;
using game::math::X87;

GX_DECL(0001ADC0);  // Matrix4 product (ECX = left; out, right)
GX_DECL(000522D0);  // room record: add a doorway (doorway)
GX_DECL(000426B0);  // node box (min out, max out) -> AL
GX_DECL(00041B70);  // box transform (min, max, matrix), cdecl
GX_DECL(00052310);  // room record: grow the box (min, max)
GX_DECL(000521D0);  // room record set-up (node, parent record, set)
GX_DECL(000528A0);  // room record: recount its statistics
GX_DECL(00057F60);  // doorway: world point (out, index)
GX_DECL(0013DEA6);  // runtime: sprintf
GX_DECL(000455A0);  // NodeBlockIterator start (first block)
GX_DECL(000455E0);  // NodeBlockIterator step
GX_DECL(00045F50);
GX_DECL(00045EC0);
GX_DECL(00045CA0);
GX_DECL(00045D10);
GX_DECL(00045A50);
GX_DECL(00045B70);

namespace {
// RoomSet
constexpr u32 kSetNext = 0x00, kSetOwner = 0x04, kSetFirst = 0x08, kSetFlags = 0x0C, kSetSize = 16;
// RoomRecord
constexpr u32 kRecNext = 0x04, kRecDoors = 0x08, kRecFlags = 0x0C, kRecMin = 0x10, kRecMax = 0x20;
constexpr u32 kRecVolumeCount = 0x30, kRecVolumes = 0x34, kRecName = 0x44, kRecStats = 0x48, kRecSize = 84;
// DoorwayNode
constexpr u32 kDoorPartner = 0x70, kDoorFarRoom = 0x74, kDoorNext = 0x78, kDoorRoom = 0x7C, kDoorPointCount = 0x88;
constexpr i32 kRoomTag = 213;
constexpr u32 kOwnerRoot = 0xD8, kOwnerRoomSet = 0x128;
constexpr u32 kFlagRoomBelow = 0x800, kFlagDrawn = 0x1000;
constexpr va kBoxMin = 0x312ACC, kBoxMax = 0x312AC0, kBoxGuard = 0x312AD8;
constexpr va kCurrentRoom = 0x30FB3C, kMeetDistance = 0x2CD050, kMatchFormat = 0x2CD054;
constexpr va kTotals = 0x312AB0;

// Frees the owned volumes and name of a record and clears their words.
void free_record_parts(Fn& f, va r) {
  const va vols = ld<u32>(r + kRecVolumes);
  for (u32 j = 0; vols && j < ld<u32>(r + kRecVolumeCount); j++) {
    if (const va planes = ld<u32>(vols + 8 * j + 4)) game_delete(f, planes);
    st<u32>(vols + 8 * j + 4, 0);
  }
  if (vols) game_delete(f, vols);
  st<u32>(r + kRecVolumes, 0);
  st<u32>(r + kRecVolumeCount, 0);
  if (const va name = ld<u32>(r + kRecName)) game_delete(f, name);
  st<u32>(r + kRecName, 0);
}
}  // namespace

// Create the room set of a world object (world object) -> the set.
GX_FN(000460C0, 0) {
  const va owner = f.arg(0);
  const va set = scene_new(f, kSetSize, kRoomTag);
  if (!set) {
    SCENE_REPORT_ONCE("no room for the room set of world object %08X", owner);
    return f.ret(0);
  }
  st<u32>(set + kSetNext, 0);
  st<u32>(set + kSetOwner, 0);
  st<u32>(set + kSetFirst, 0);
  st<u32>(set + kSetOwner, owner);
  st<u32>(owner + kOwnerRoomSet, set);
  const va root = ld<u32>(owner + kOwnerRoot);
  f.thiscall<sub_00045F50>(set, 0u, root, kIdentity);
  f.thiscall<sub_00045CA0>(set, root);
  f.thiscall<sub_00045D10>(set);
  f.ret(set);
}

// Build walk (current record, first node, parent matrix): two matrix stack entries a level.
GX_FN(00045F50, 12) {
  const va set = f.self(), first = f.arg(1), parent = f.arg(2);
  const va rec = f.arg(0);
  const va world = matrix_stack_push();
  if (!world) return;
  const va parent_copy = matrix_stack_push();
  if (!parent_copy) {
    matrix_stack_pop();
    return;
  }
  copy(parent_copy, parent, 64);
  if (guard_once(kBoxGuard, 1)) fill(kBoxMin, 0, 12);
  if (guard_once(kBoxGuard, 2)) fill(kBoxMax, 0, 12);
  const va tmp = f.local(64);
  for (va n = first; n; n = ld<u32>(n + kNextSibling)) {
    f.thiscall<sub_0001ADC0>(n + kLocal, tmp, parent_copy);
    copy(world, tmp, 64);
    const u8 type = ld<u8>(n + kType);
    if (type == 8) {
      if (rec) f.thiscall<sub_000522D0>(rec, n);
      else SCENE_REPORT_ONCE("doorway node %08X lies outside every room node: skipped", n);
    }
    if (rec && type == 1 && (f.thiscall<sub_000426B0>(n, kBoxMin, kBoxMax) & 0xFF)) {
      f.call<sub_00041B70>(kBoxMin, kBoxMax, world);
      f.thiscall<sub_00052310>(rec, kBoxMin, kBoxMax);
    }
    va inner = rec;
    if (ld<u32>(n + kFlags) & kFlagRoom) inner = f.thiscall<sub_00045EC0>(set, n, rec, 0u);
    if (const va child = ld<u32>(n + kFirstChild)) f.thiscall<sub_00045F50>(set, inner, child, world);
  }
  matrix_stack_pop();
  matrix_stack_pop();
}

// Create record (room node, parent record, unused) -> the record, first in the set.
GX_FN(00045EC0, 12) {
  const va set = f.self(), node = f.arg(0), parent = f.arg(1);
  const va r = scene_new(f, kRecSize, kRoomTag);
  if (!r) {
    SCENE_REPORT_ONCE("no room for the record of room node %08X", node);
    return f.ret(0);
  }
  set_vec4(r + kRecMin, 0, 0, 0, kOneBits);
  set_vec4(r + kRecMax, 0, 0, 0, kOneBits);
  f.thiscall<sub_000521D0>(r, node, parent, set);
  st<u32>(r + kRecNext, ld<u32>(set + kSetFirst));
  st<u32>(set + kSetFirst, r);
  f.ret(r);
}

// Mark room ancestors (first node): every node above a room node gets 0x800.
GX_FN(00045CA0, 4) {
  for (va n = f.arg(0); n; n = ld<u32>(n + kNextSibling)) {
    if (ld<u32>(n + kFlags) & kFlagRoom) {
      for (va p = ld<u32>(n + kParent); p; p = ld<u32>(p + kParent))
        st<u32>(p + kFlags, ld<u32>(p + kFlags) | kFlagRoomBelow);
    } else if (const va child = ld<u32>(n + kFirstChild)) {
      f.thiscall<sub_00045CA0>(f.self(), child);
    }
  }
}

// Pair doorways: every unpaired doorway with the doorway of another room that meets it.
GX_FN(00045D10, 0) {
  const va set = f.self();
  for (va r = ld<u32>(set + kSetFirst); r; r = ld<u32>(r + kRecNext))
    for (va g = ld<u32>(r + kRecDoors); g; g = ld<u32>(g + kDoorNext)) {
      if (ld<u32>(g + kDoorPartner)) continue;
      const va u = f.thiscall<sub_00045A50>(set, g, r);
      if (!u) continue;
      st<u32>(g + kDoorPartner, u);
      st<u32>(g + kDoorFarRoom, ld<u32>(u + kDoorRoom));
      st<u32>(u + kDoorPartner, g);
      st<u32>(u + kDoorFarRoom, ld<u32>(g + kDoorRoom));
    }
}

// Remove record (record): unlinked, forgotten by every doorway, its parts and itself freed.
GX_FN(00045D80, 4) {
  const va set = f.self(), x = f.arg(0);
  va prev = 0, r = ld<u32>(set + kSetFirst);
  while (r && r != x) {
    prev = r;
    r = ld<u32>(r + kRecNext);
  }
  if (!r) return;
  if (prev) st<u32>(prev + kRecNext, ld<u32>(x + kRecNext));
  else st<u32>(set + kSetFirst, ld<u32>(x + kRecNext));
  f.thiscall<sub_00045B70>(set, x);
  free_record_parts(f, x);
  if (ld<u32>(kCurrentRoom) == x) st<u32>(kCurrentRoom, 0);
  fill(x, 0, kRecSize);
  game_delete(f, x);
}

// Find matching doorway (doorway, room to skip) -> an unpaired doorway of another room meeting the
// first three points of the given one, or 0.
GX_FN(00045A50, 8) {
  const va set = f.self(), p = f.arg(0), skip = f.arg(1);
  const va a = f.local(12), b = f.local(12);
  X87 x;
  for (va r = ld<u32>(set + kSetFirst); r; r = ld<u32>(r + kRecNext)) {
    if (r == skip) continue;
    for (va d = ld<u32>(r + kRecDoors); d; d = ld<u32>(d + kDoorNext)) {
      u32 matches = 0;
      for (u32 k = 0; k < 3; k++) {
        f.thiscall<sub_00057F60>(p, a, k);
        for (u32 i = 0; i < ld<u32>(d + kDoorPointCount); i++) {
          f.thiscall<sub_00057F60>(d, b, i);
          const double dx = x.sub(ldf(b), ldf(a)), dy = x.sub(ldf(b + 4), ldf(a + 4));
          const double dz = x.sub(ldf(b + 8), ldf(a + 8));
          const double dist = x.sqrt(x.add(x.add(x.mul(dx, dx), x.mul(dy, dy)), x.mul(dz, dz)));
          if (dist < ldf(kMeetDistance) && !ld<u32>(d + kDoorPartner)) {
            matches++;
            break;
          }
        }
      }
      if (matches > 2) {
        const va text = f.local(1024);
        const va dn = f.vcall(d, kSlotName, d);
        const va pn = f.vcall(p, kSlotName, p);
        f.call<sub_0013DEA6>(text, kMatchFormat, pn, dn);
        return f.ret(d);
      }
    }
  }
  f.ret(0);
}

// Forget room (record): every doorway reference to it cleared.
GX_FN(00045B70, 4) {
  const va set = f.self(), q = f.arg(0);
  for (va r = ld<u32>(set + kSetFirst); r; r = ld<u32>(r + kRecNext))
    for (va d = ld<u32>(r + kRecDoors); d; d = ld<u32>(d + kDoorNext)) {
      if (ld<u32>(d + kDoorFarRoom) == q) {
        st<u32>(d + kDoorPartner, 0);
        st<u32>(d + kDoorFarRoom, 0);
      }
      if (ld<u32>(d + kDoorRoom) == q) st<u32>(d + kDoorRoom, 0);
    }
}

// Per-frame reset: the set's, rooms', doorways' and nodes' marks of the last frame cleared.
GX_FN(00045BB0, 0) {
  const va set = f.self();
  st<u32>(set + kSetFlags, ld<u32>(set + kSetFlags) & ~1u);
  for (va r = ld<u32>(set + kSetFirst); r; r = ld<u32>(r + kRecNext)) {
    st<u32>(r + kRecFlags, ld<u32>(r + kRecFlags) & ~8u);
    for (va d = ld<u32>(r + kRecDoors); d; d = ld<u32>(d + kDoorNext)) st<u32>(d + kFlags, ld<u32>(d + kFlags) & ~2u);
  }
  const va it = f.local(12);
  f.thiscall<sub_000455A0>(it, ld<u32>(ld<u32>(set + kSetOwner) + kOwnerNodeBlocks));
  while (const va block = ld<u32>(it + 4)) {
    if (ld<u16>(it + 8) >= ld<u16>(block + 4)) {  // an empty block: on to the next
      st<u32>(it + 4, ld<u32>(block + 8));
      st<u16>(it + 8, 0);
      continue;
    }
    const va n = ld<u32>(ld<u32>(block) + 4 * ld<u16>(it + 8));
    if (n) st<u32>(n + kFlags, ld<u32>(n + kFlags) & ~kFlagDrawn);
    f.thiscall<sub_000455E0>(it);
  }
}

// Free room records.
GX_FN(00045990, 0) {
  const va set = f.self();
  for (va r = ld<u32>(set + kSetFirst); r;) {
    const va next = ld<u32>(r + kRecNext);
    free_record_parts(f, r);
    if (ld<u32>(kCurrentRoom) == r) st<u32>(kCurrentRoom, 0);
    game_delete(f, r);
    r = next;
  }
  st<u32>(set + kSetFirst, 0);
}

// Sum statistics: every room recounted, the three totals summed.
GX_FN(00045C30, 0) {
  fill(kTotals, 0, 12);
  for (va r = ld<u32>(f.self() + kSetFirst); r; r = ld<u32>(r + kRecNext)) {
    f.thiscall<sub_000528A0>(r);
    for (u32 k = 0; k < 3; k++) st<u32>(kTotals + 4 * k, ld<u32>(kTotals + 4 * k) + ld<u32>(r + kRecStats + 4 * k));
  }
}

// ---- room-aware drawing ------------------------------------------------------------------------

GX_DECL(0002C900);  // world object: per-frame preparation
GX_DECL(0002B1C0);  // world object: draw a subtree (flags, node)
GX_DECL(00045CF0);
GX_DECL(00045E50);

// Begin frame once: the world object's preparation, at most once until the per-frame reset.
GX_FN(00045CF0, 0) {
  const va set = f.self();
  const u32 flags = ld<u32>(set + 0x0C);
  if (flags & 1) return;
  st<u32>(set + 0x0C, flags | 1);
  f.thiscall<sub_0002C900>(ld<u32>(set + 0x04));
}

// Draw walk (first node): everything outside the rooms, through the world object's draw entry.
GX_FN(00045E50, 4) {
  const va set = f.self();
  for (va n = f.arg(0); n; n = ld<u32>(n + kNextSibling)) {
    const u32 fl = ld<u32>(n + kFlags);
    const bool whole = (fl & 0x2000) != 0;
    if (fl & kFlagRoom) {
      if (!whole) continue;
    } else if ((fl & 0x800) && !whole) {
      if (const va child = ld<u32>(n + kFirstChild)) f.thiscall<sub_00045E50>(set, child);
      continue;
    }
    f.thiscall<sub_00045CF0>(set);
    f.thiscall<sub_0002B1C0>(ld<u32>(set + 0x04), 0u, n);
  }
}
