// Rooms and doorways: the box-against-frustum test, the doorway projection and screen boxes, the
// room walk and the doorway file request.
#pragma once
#include "guest/gx.h"

// Replaced by host wrappers that key on their callers' return addresses; the console code calls
// the plain names.
GX_DECL(0004E710);  // box test (matrix, box) -> 0 straddles, 1 inside, 2 outside
GX_DECL(000518D0);  // doorway-test projection
GX_DECL(00051A60);  // doorway screen box (doorway, matrix, out box) -> AL
GX_DECL(00051810);  // screen-box intersection (a, b, out) -> AL
GX_DECL_GEN(0004E710);
GX_DECL_GEN(000518D0);
GX_DECL_GEN(00051A60);
GX_DECL_GEN(00051810);

GX_DECL(0004E650);  // clip code of a homogeneous point
GX_DECL(0004E9A0);  // box test through an object matrix and the room clip matrix
GX_DECL(0004EAA0);  // box test through the view-projection matrix
GX_DECL(00051560);  // crossing point of an edge with a clip plane
GX_DECL(00051680);  // side test against a clip plane
GX_DECL(00051700);  // clip a polygon by one plane
GX_DECL(00051DC0);  // room walk (room, from, clip, context)
GX_DECL(00051510);  // room holding a point
GX_DECL(000519C0);  // doorway file request (node)

namespace rooms {
using namespace gx;

constexpr va kFrontBound = 0x2C8738;   // float: the near bound of clip z
constexpr va kOne = 0x2C87D4;          // float: the numerator of the screen scales
constexpr va kViewObject = 0x30F948;   // word: the ViewObject
constexpr u32 kViewCamera = 204;       // ViewObject: the current CameraObject
constexpr va kDoorwayProjection = 0x2FAA78;

// Doorway (a scene node).
constexpr u32 kDoorFlags = 88, kDoorBox = 96, kDoorPolygon = 108, kDoorTwin = 112, kDoorBeyond = 116,
              kDoorNext = 120, kDoorVertexCount = 136;

// The four rows (0, 0, 0, 1) of a freshly constructed matrix.
inline void default_rows(va m) {
  fill(m, 0, 64);
  for (u32 i = 0; i < 4; i++) stf(m + 16 * i + 12, 1.0f);
}
}  // namespace rooms

namespace rooms {
// The epilogue of a framed function from one of its second entries: mov esp, ebp; pop ebp;
// ret arg_bytes.
inline void leave_frame(Fn& f, u32 arg_bytes) {
  va ebp = f.r.ebp;
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + arg_bytes - f.esp0 - 4);
}
}  // namespace rooms
