// The per-room drawing pass of one view: the camera's room, then the doorway walk from it or every
// scene object whole; and the drawing of one room through its doorway window matrix.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;
using game::math::X87;

GX_DECL(00035580);  // start-up switch (AL)
GX_DECL(000518D0);  // doorway test matrix from the view's camera
GX_DECL(00045BB0);  // section: clear the per-frame marks
GX_DECL(00045CF0);  // section: prepare its scene object once a frame
GX_DECL(00045E50);  // section: draw the nodes left after the doorway walk (first node)
GX_DECL(00051510);  // room set: room containing a point
GX_DECL(00051DC0);  // room set: doorway walk (room, entered through, rectangle, mode)
GX_DECL(0002B1C0);  // scene object: draw a node with its descendants (mode, node)
GX_DECL(00041080);  // render list: act on a node
GX_DECL(00052390);
GX_DECL(000523C0);

namespace {
constexpr va kRestartByte = 0x310140, kDrawMask = 0x313AC0, kMaskCount = 0x35DC44, kDoorwayMode = 0x2FAA68;
constexpr va kHook = 0x2FA7B8, kRoomsHook = 0x4E9A0, kRenderListOn = 0x362438, kRenderList = 0x3119B0;
constexpr va kWindow = 0x2FA978, kC1 = 0x2CA778, kC2 = 0x2CB414;
constexpr u32 kCamera = 204, kRootNode = 216;
constexpr u32 kSetCameraRoom = 20;

// The window matrix from the third row on. Frame of the console routine (24 bytes of locals):
// y1 at EBP-4, y0 over the argument at EBP+8, the third row staged at EBP-24..EBP-12; sx, x0 and x1
// on the x87 stack; sy already stored in row 1.
void window_rows_from_third(Fn& f, bool store_last_local) {
  X87 x;
  const va ebp = f.r.ebp;
  if (store_last_local) st<u32>(ebp - 12, 0);
  st<u32>(kWindow + 32, f.r.eax);
  st<u32>(kWindow + 36, f.r.ecx);
  st<u32>(kWindow + 40, f.r.edx);
  st<u32>(kWindow + 44, ld<u32>(ebp - 12));
  for (u32 o : {4u, 8u, 12u, 16u, 24u, 28u, 56u}) st<u32>(kWindow + o, 0);
  st<u32>(kWindow + 60, kOneBits);
  const double sx = x87::pop(), x0 = x87::pop(), x1 = x87::pop();
  const double c2 = ldf(kC2);
  stf(kWindow + 48, static_cast<float>(x.mul(x.mul(x.add(x0, x1), c2), sx)));
  const double y0 = ldf(ebp + 8), y1 = ldf(ebp - 4), sy = ldf(kWindow + 20);
  stf(kWindow + 52, static_cast<float>(x.mul(x.mul(x.add(y0, y1), c2), sy)));
}
}  // namespace

// The pass (flags) over a RoomSet.
GX_FN(00052020, 4) {
  va set = f.self();
  u32 flags = f.arg(0);
  if (!(f.call<sub_00035580>() & 0xFF) && ld<u8>(kRestartByte)) return;
  if (!ld<u32>(set)) return;
  u32 shift = (2 * ld<u32>(kMaskCount)) % 32;
  st<u32>(kDrawMask, (flags & 8) ? (1u << shift) - 1u : 0u);
  for (u32 o = 4; o <= 16; o += 4) st<u32>(set + o, 0);
  f.call<sub_000518D0>();
  for (va sec = ld<u32>(set); sec; sec = ld<u32>(sec)) f.thiscall<sub_00045BB0>(sec);
  va cam = ld<u32>(ld<u32>(kViewPtr) + kCamera);
  va pos = f.local(12);
  copy(pos, cam + kLocal + 48, 12);
  va room = f.thiscall<sub_00051510>(set, pos);
  st<u32>(set + kSetCameraRoom, room);
  if (!room) st<u32>(set + kSetCameraRoom, room = ld<u32>(ld<u32>(set) + 8));
  if (room) st<u32>(room + 12, ld<u32>(room + 12) | 8u);
  if (ld<u8>(kDoorwayMode) && room) {
    va rect = f.local(32);
    for (u32 i = 0; i < 4; i++) {
      stf(rect + 4 * i, -1.0f);
      stf(rect + 16 + 4 * i, 1.0f);
    }
    f.thiscall<sub_00051DC0>(set, room, 0u, rect, flags);
    for (va sec = ld<u32>(set); sec; sec = ld<u32>(sec))
      f.thiscall<sub_00045E50>(sec, ld<u32>(ld<u32>(sec + 4) + kRootNode));
    return;
  }
  for (va sec = ld<u32>(set); sec; sec = ld<u32>(sec)) {
    f.thiscall<sub_00045CF0>(sec);
    va obj = ld<u32>(sec + 4);
    f.thiscall<sub_0002B1C0>(obj, 0u, ld<u32>(obj + kRootNode));
  }
}

// Room drawing (rectangle, mode).
GX_FN(00052640, 8) {
  va room = f.self(), rect = f.arg(0);
  va node = ld<u32>(room);
  if (!rect || !node) return;
  f.thiscall<sub_00052390>(room, 0u);
  u32 kept = ld<u32>(kHook);
  st<u32>(kHook, kRoomsHook);
  f.thiscall<sub_000523C0>(room, rect);
  f.thiscall<sub_0002B1C0>(ld<u32>(ld<u32>(room + 64) + 4), f.arg(1), node);
  if (ld<u8>(kRenderListOn)) f.thiscall<sub_00041080>(kRenderList, node);
  st<u32>(kHook, kept);
  f.thiscall<sub_00052390>(room, 1u);
}

// Slot 7 (flag) of every nested room's node, in list order.
GX_FN(00052390, 4) {
  for (va r = ld<u32>(f.self() + 56); r; r = ld<u32>(r + 60)) f.vcall(ld<u32>(r), kSlotNestedRoom, f.arg(0));
}

// Doorway window matrix (rectangle) at 0x2FA978.
GX_FN(000523C0, 4) {
  X87 x;
  va rect = f.arg(0);
  const va ebp = f.frame(24);
  const double x0 = ldf(rect), x1 = ldf(rect + 16), y0 = ldf(rect + 4), y1 = ldf(rect + 20);
  const double c1 = ldf(kC1);
  const double sx = x.div(c1, x.sub(x1, x0));
  const double sy = x.div(c1, x.sub(y1, y0));
  stf(ebp - 8, static_cast<float>(sy));
  stf(ebp - 4, static_cast<float>(y1));
  stf(ebp + 8, static_cast<float>(y0));
  stf(kWindow, static_cast<float>(sx));
  st<u32>(kWindow + 20, ld<u32>(ebp - 8));
  st<u32>(ebp - 24, 0);
  st<u32>(ebp - 20, 0);
  st<u32>(ebp - 16, kOneBits);
  f.r.eax = 0;
  f.r.ecx = 0;
  f.r.edx = kOneBits;
  x87::push(x1);
  x87::push(x0);
  x87::push(sx);
  window_rows_from_third(f, true);
}

// Second entries: from the store of the third row's last local, and one instruction later.
GX_FN(00052402, 0) {
  window_rows_from_third(f, true);
  leave_frame(f, 4);
}
GX_FN(00052409, 0) {
  window_rows_from_third(f, false);
  leave_frame(f, 4);
}
