// The per-frame walk through the rooms of a level: the camera's room first, then every room seen
// through a chain of doorways, each restricted to its doorway's screen box; the search for the room
// holding a point; and the file requested for a doorway or named node.
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(00045CF0);  // RoomGroup: mark drawn this frame
GX_DECL(00052640);  // Room: draw its contents (clip box, context)
GX_DECL(00058170);  // Doorway: faces the point? (AL)
GX_DECL(0001AD10);  // Matrix4 constructor
GX_DECL(00042A00);  // SceneNode: world matrix (out)
GX_DECL(0001ADC0);  // this x rhs into out
GX_DECL(00052700);  // Room: holds the point? (AL)
GX_DECL(0003EFB0);  // request a file (path)

namespace {
// RoomDrawer.
constexpr u32 kFirstGroup = 0, kDraws = 4, kSum0 = 8, kSum1 = 12, kSum2 = 16;
// RoomGroup.
constexpr u32 kGroupNext = 0, kGroupFirstRoom = 8;
// Room.
constexpr u32 kRoomNext = 4, kRoomFirstDoor = 8, kRoomFlags = 12, kRoomGroup = 64, kRoomCount0 = 72,
              kRoomCount1 = 76, kRoomCount2 = 80;
constexpr u8 kRoomNoEntry = 0x08, kRoomHidden = 0x10;
constexpr u32 kDoorPassed = 0x02, kDoorHasBox = 0x08;
constexpr u32 kCameraPosition = 64;

constexpr va kDoorWorld = 0x3603E8, kDoorClip = 0x3603A8, kDoorGuards = 0x360428;

// File request: the path prefix, the four-character suffix and the file system's holder.
constexpr va kPathPrefix = 0x30FB44, kPathSuffix = 0x2CBA88, kFileRequestThis = 0x311844;
constexpr u32 kPathBuffer = 256, kNameSlot = 44;

void add32(va a, u32 v) { st<u32>(a, ld<u32>(a) + v); }
void unit_box(va box) {
  default_rows(box);  // (0, 0, 0, 1) twice
}
}  // namespace

// Room walk (room, from, clip, context).
GX_FN(00051DC0, 16) {
  va drawer = f.self(), room = f.arg(0), from = f.arg(1), clip = f.arg(2);
  u32 context = f.arg(3);
  if (ld<u8>(room + kRoomFlags) & kRoomHidden) return;
  f.thiscall_at<sub_00045CF0>(0x51DE6, ld<u32>(room + kRoomGroup));
  f.thiscall_at<sub_00052640>(0x51DF5, room, clip, context);
  add32(drawer + kSum0, ld<u32>(room + kRoomCount0));
  add32(drawer + kSum1, ld<u32>(room + kRoomCount1));
  add32(drawer + kSum2, ld<u32>(room + kRoomCount2));
  add32(drawer + kDraws, 1);
  va camera = ld<u32>(ld<u32>(kViewObject) + kViewCamera);
  va p = f.local(12), world = f.local(64), product = f.local(64), s = f.local(32), n = f.local(32);
  copy(p, camera + kCameraPosition, 12);
  for (va w = ld<u32>(room + kRoomFirstDoor); w; w = ld<u32>(w + kDoorNext)) {
    if (w == from) continue;
    if (!ld<u32>(w + kDoorTwin)) continue;
    if (ld<u32>(w + kDoorFlags) & kDoorPassed) return;
    va target = ld<u32>(w + kDoorBeyond);
    if (ld<u8>(target + kRoomFlags) & kRoomNoEntry) continue;
    if (!(f.thiscall_at<sub_00058170>(0x51E7E, w, p) & 0xFF)) continue;
    if (guard_once8(kDoorGuards, 1)) f.thiscall_at<sub_0001AD10>(0x51EA6, kDoorWorld);
    f.thiscall_at<sub_00042A00>(0x51EB4, w, world);
    copy(kDoorWorld, world, 64);
    if (guard_once8(kDoorGuards, 2)) f.thiscall_at<sub_0001AD10>(0x51EE2, kDoorClip);
    f.thiscall_at<sub_0001ADC0>(0x51F18, kDoorWorld, product, kDoorwayProjection);
    copy(kDoorClip, product, 64);
    va box = (ld<u32>(w + kDoorFlags) & kDoorHasBox) ? ld<u32>(w + kDoorBox) : 0;
    if (f.call_at<sub_0004E710>(0x51F3E, kDoorClip, box) == 2) continue;
    unit_box(s);
    if (!(f.call_at<sub_00051A60>(0x51F91, w, kDoorClip, s) & 0xFF)) continue;
    unit_box(n);
    if (!(f.call_at<sub_00051810>(0x51FE1, s, clip, n) & 0xFF)) continue;
    st<u32>(w + kDoorFlags, ld<u32>(w + kDoorFlags) | kDoorPassed);
    f.thiscall_at<sub_00051DC0>(0x52007, drawer, target, ld<u32>(w + kDoorTwin), n, 0u);
  }
}

// The first room of the level that holds the point, or 0.
GX_FN(00051510, 4) {
  va drawer = f.self(), p = f.arg(0);
  for (va g = ld<u32>(drawer + kFirstGroup); g; g = ld<u32>(g + kGroupNext))
    for (va r = ld<u32>(g + kGroupFirstRoom); r; r = ld<u32>(r + kRoomNext))
      if (f.thiscall<sub_00052700>(r, p) & 0xFF) return f.ret(r);
  f.ret(0);
}

// File request for a node: prefix, the node's name and the suffix, handed to the file system. A
// path that would not fit the 256-byte buffer is not requested (AL = 0).
GX_FN(000519C0, 4) {
  va node = f.arg(0);
  va buf = f.local(kPathBuffer);
  std::string prefix = ldstr(kPathPrefix);
  va name = f.vcall_at(0x519EA, node, kNameSlot);
  std::string path = prefix + ldstr(name);
  if (path.size() + 4 >= kPathBuffer) return f.ret(0);
  ststr(buf, path);
  va end = buf + static_cast<u32>(path.size());
  st<u32>(end, ld<u32>(kPathSuffix));
  st<u8>(end + 4, ld<u8>(kPathSuffix + 4));
  const u32 ecx = ld<u32>(kFileRequestThis);
  f.r.ecx = ecx;
  f.ret(f.stdcall_at<sub_0003EFB0>(0x51A4D, buf));
}
