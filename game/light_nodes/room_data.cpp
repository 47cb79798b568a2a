// The RoomDataLoader's finishing operation: a room data entry removes the rooms it names from the
// current world object's RoomSet and adds the rooms it lists, with their boxes, convex volumes and
// doorways; then room ancestors are marked and doorways paired again.
//
// The reader keeps its state in its frame so that the entries at its loop heads can resume it.
// Every field is read within the entry's size: a chunk that ends early stops the reading with a
// report, and the rooms read so far stay.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(000352B0);  // address after a text (at most 256 bytes)
GX_DECL(000352D0);  // byte copy (destination, source, count) -> source + count
GX_DECL(000352F0);  // renderer object: the rooms changed
GX_DECL(0013E041);  // runtime: _stricmp
GX_DECL(00028670);  // world object: named node (name, node out, index out) -> AL
GX_DECL(00045D80);  // RoomSet: remove record
GX_DECL(00045EC0);  // RoomSet: new top-level record (node, parent, label)
GX_DECL(00045CA0);  // RoomSet: mark room ancestors (first node)
GX_DECL(00045D10);  // RoomSet: pair doorways
GX_DECL(000522D0);  // RoomRecord: add a doorway (node)
GX_DECL(000573A0);
GX_DECL(000573D0);
GX_DECL(000573E6);
GX_DECL(00057400);
GX_DECL(0005741E);
GX_DECL(00057447);
GX_DECL(00057453);

namespace {
using scene::leave_frame;

constexpr u32 kLoaderSet = 0x04, kSetOwner = 0x04, kSetFirst = 0x08, kRecNext = 0x04, kRecName = 0x44;
constexpr u32 kRecMin = 0x10, kRecMax = 0x20, kRecVolumeCount = 0x30, kRecVolumes = 0x34;
constexpr u32 kOwnerRoot = 0xD8, kDoorWord80 = 0x80, kEntrySize = 0x08;
constexpr u32 kDoorBlock = 64, kPointSize = 12, kPlaneSize = 16;
constexpr i32 kVolumeTag = 0;
constexpr va kRoomsChanged = 0x310133, kRenderer = 0x30FB30;

// Frame locals (offsets below EBP) and the arguments above it.
constexpr u32 kCur = 4, kSet = 8, kEnd = 12, kLeft = 16, kRec = 20, kNextRec = 24, kName = 28;
constexpr u32 kNode = 32, kLabel = 36, kThis = 40, kScratch = 56, kLocals = 56;
constexpr u32 kArgBuffer = 12;

enum Step { kRemovalHead, kCompareHead, kRemoveRecord, kRemovalEnd, kRoomsStart, kRoomHead, kRoomLookup, kDone };

struct Reader {
  Fn& f;
  va ebp;
  u32 get(u32 off) const { return ld<u32>(ebp - off); }
  void put(u32 off, u32 v) const { st<u32>(ebp - off, v); }
  va cur() const { return get(kCur); }
  u32 left_bytes() const { return cur() < get(kEnd) ? get(kEnd) - cur() : 0; }

  bool stop(const char* what) {
    SCENE_REPORT_ONCE("room data: the entry ends inside %s; the rest is not read", what);
    return false;
  }
  // A text at the cursor: the skip reads at most 256 bytes, all within the entry.
  bool text_fits() const {
    const u32 n = left_bytes();
    if (n >= 256) return true;
    for (u32 i = 0; i < n; i++)
      if (!ld<u8>(cur() + i)) return true;
    return false;
  }
  // A name used for a lookup or a comparison: its NUL within its 256 bytes and within the entry.
  // A longer one (which the skip ends after 256 bytes) names nothing.
  bool name_ok() const {
    const u32 n = left_bytes() < 256 ? left_bytes() : 256;
    for (u32 i = 0; i < n; i++)
      if (!ld<u8>(cur() + i)) return true;
    SCENE_REPORT_ONCE("room data: a name of more than 255 characters names nothing");
    return false;
  }
  bool skip_text(const char* what) {
    if (!text_fits()) return stop(what);
    put(kCur, f.call<sub_000352B0>(cur()));
    return true;
  }
  bool read(va dst, u32 n, const char* what) {
    if (left_bytes() < n) return stop(what);
    put(kCur, f.call<sub_000352D0>(dst, cur(), n));
    return true;
  }
  bool skip(u64 n, const char* what) {
    if (left_bytes() < n) return stop(what);
    put(kCur, cur() + static_cast<u32>(n));
    return true;
  }
  va lookup(va name) {
    const va node_out = ebp - kNode;
    put(kNode, 0);
    const va world = ld<u32>(get(kSet) + kSetOwner);
    f.thiscall<sub_00028670>(world, name, node_out, 0u);
    return get(kNode);
  }

  // The volumes of a room into record r (0: a room that is skipped).
  bool volumes(va r) {
    const va scratch = ebp - kScratch;
    if (!read(scratch, 4, "a volume count")) return false;
    const u32 count = ld<u32>(scratch);
    if (count > left_bytes() / 4) return stop("the volumes");
    va vols = 0;
    if (r && count) {
      vols = scene::scene_new(f, count * 8, kVolumeTag);
      if (vols) fill(vols, 0, count * 8);
      else SCENE_REPORT_ONCE("room data: no room for %u volumes", count);
      st<u32>(r + kRecVolumes, vols);
      st<u32>(r + kRecVolumeCount, vols ? count : 0);
    }
    for (u32 v = 0; v < count; v++) {
      if (!read(scratch, 4, "a plane count")) return false;
      const u32 planes = ld<u32>(scratch);
      if (planes > left_bytes() / kPlaneSize) return stop("the planes of a volume");
      va arr = 0;
      if (vols && planes) arr = scene::scene_new(f, planes * kPlaneSize, kVolumeTag);
      if (!arr) {
        skip(static_cast<u64>(planes) * kPlaneSize, "the planes of a volume");
        continue;
      }
      st<u32>(vols + 8 * v, planes);
      for (u32 p = 0; p < planes; p++) fill(arr + kPlaneSize * p, 0, 12);
      for (u32 p = 0; p < planes; p++) read(arr + kPlaneSize * p, kPlaneSize, "a plane");
      st<u32>(vols + 8 * v + 4, arr);
    }
    return true;
  }

  bool doorways(va r) {
    const va scratch = ebp - kScratch;
    if (!read(scratch, 4, "a doorway count")) return false;
    const u32 count = ld<u32>(scratch);
    for (u32 d = 0; d < count; d++) {
      if (!skip_text("a doorway") || !skip_text("a doorway")) return false;
      if (!text_fits()) return stop("a doorway name");
      const va node = name_ok() ? lookup(cur()) : 0;
      skip_text("a doorway name");
      if (node && r) {
        f.thiscall<sub_000522D0>(r, node);
        st<u32>(node + kDoorWord80, 0);
      }
      if (!skip(kDoorBlock, "a doorway block") || !read(scratch, 4, "a point count")) return false;
      if (!skip(static_cast<u64>(ld<u32>(scratch)) * kPointSize, "doorway points")) return false;
    }
    return true;
  }

  // One room entry from its name on (the label is already stepped over).
  bool room() {
    const va set = get(kSet);
    if (!text_fits()) return stop("a room name");
    const va node = name_ok() ? lookup(cur()) : 0;
    const va name = cur();
    skip_text("a room name");
    va r = 0;
    if (node) r = f.thiscall<sub_00045EC0>(set, node, 0u, get(kLabel));
    else SCENE_REPORT_ONCE("room data: no node is named '%s'; the room is skipped", ldstr(name, 255).c_str());
    const va scratch = ebp - kScratch;
    const va min = r ? r + kRecMin : scratch, max = r ? r + kRecMax : scratch;
    if (!read(min, 12, "a room box") || !read(max, 12, "a room box")) return false;
    if (r) {
      st<u32>(r + kRecMin + 12, scene::kOneBits);
      st<u32>(r + kRecMax + 12, scene::kOneBits);
    }
    return volumes(r) && doorways(r);
  }

  // Runs the reader from `step` to its end.
  void run(Step step) {
    const va set = get(kSet);
    while (step != kDone) {
      switch (step) {
        case kRemovalHead:
          if (static_cast<i32>(get(kLeft)) <= 0) {
            step = kRoomsStart;
            break;
          }
          if (!skip_text("a removal") || !text_fits()) {
            stop("a removal name");
            step = kDone;
            break;
          }
          put(kName, cur());
          put(kRec, name_ok() ? ld<u32>(set + kSetFirst) : 0);
          step = kCompareHead;
          break;
        case kCompareHead: {
          const va r = get(kRec);
          if (!r) {
            skip_text("a removal name");
            put(kLeft, get(kLeft) - 1);
            step = kRemovalEnd;
            break;
          }
          put(kNextRec, ld<u32>(r + kRecNext));
          const va text = ld<u32>(r + kRecName);
          if (text && f.call<sub_0013E041>(text, get(kName)) == 0) {
            step = kRemoveRecord;
          } else {
            put(kRec, get(kNextRec));
          }
          break;
        }
        case kRemoveRecord:
          f.thiscall<sub_00045D80>(set, get(kRec));
          put(kRec, get(kNextRec));
          step = kCompareHead;
          break;
        case kRemovalEnd:
          step = static_cast<i32>(get(kLeft)) > 0 ? kRemovalHead : kRoomsStart;
          break;
        case kRoomsStart:
          put(kLeft, 0);
          step = read(ebp - kLeft, 4, "the room count") ? kRoomHead : kDone;
          break;
        case kRoomHead:
          if (static_cast<i32>(get(kLeft)) <= 0) {
            step = kDone;
            break;
          }
          put(kLabel, cur());
          step = skip_text("a room label") ? kRoomLookup : kDone;
          break;
        case kRoomLookup:
          put(kLeft, get(kLeft) - 1);
          step = room() ? kRoomHead : kDone;
          break;
        case kDone:
          break;
      }
    }
    finish();
  }

  void finish() {
    const va set = get(kSet);
    scene::game_delete(f, ld<u32>(ld<u32>(ebp + kArgBuffer)));
    f.thiscall<sub_00045CA0>(set, ld<u32>(ld<u32>(set + kSetOwner) + kOwnerRoot));
    if (set) f.thiscall<sub_00045D10>(set);
    st<u8>(kRoomsChanged, 1);
    f.thiscall<sub_000352F0>(kRenderer);
  }
};

// Resumes the reader at `step` in the frame the function built, and returns from it.
void resume(Fn& f, Step step) {
  Reader{f, f.r.ebp}.run(step);
  leave_frame(f, 8);
}
}  // namespace

// Finish a room data entry (entry, buffer).
GX_FN(000573A0, 8) {
  const va ebp = f.frame(kLocals);
  const va e = f.arg(0), b = f.arg(1), data = ld<u32>(b);
  const va set = ld<u32>(f.self() + kLoaderSet);
  if (!set) {
    SCENE_REPORT_ONCE("room data arrived with no room set; the entry is dropped");
    scene::game_delete(f, data);
    return;
  }
  Reader rd{f, ebp};
  rd.put(kThis, f.self());
  rd.put(kSet, set);
  rd.put(kCur, data);
  rd.put(kEnd, data + ld<u32>(e + kEntrySize));
  rd.put(kLeft, 0);
  if (rd.left_bytes() < 4) {
    rd.stop("the removal count");
    rd.finish();
    return;
  }
  rd.put(kLeft, ld<u32>(data));
  rd.put(kCur, data + 4);
  rd.run(kRemovalHead);
}

GX_FN(000573D0, 0) { resume(f, kRemovalHead); }
GX_FN(000573E6, 0) { resume(f, kCompareHead); }
GX_FN(00057400, 0) { resume(f, kRemoveRecord); }
GX_FN(0005741E, 0) { resume(f, kRemovalEnd); }
GX_FN(00057447, 0) { resume(f, kRoomHead); }
GX_FN(00057453, 0) { resume(f, kRoomLookup); }
