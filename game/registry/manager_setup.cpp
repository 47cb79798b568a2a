// The set-up and tear-down of the long-lived managers of the renderer core, the materials, the
// registered object types and the camera, in the fixed order the game's start and end rely on.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00040040);  // object types: block pool
GX_DECL(00034090);  // renderer core: view object
GX_DECL(0003F9A0);  // object types: four small objects and the handler table
GX_DECL(0003E2C0);  // object types: light registry
GX_DECL(0003D240);  // object types: 32-entry table
GX_DECL(001AD2D0);  // the empty routine
GX_DECL(0003CBB0);  // object types: render object maker
GX_DECL(0003C760);  // materials: buffer holder and its object
GX_DECL(0003BF30);  // materials: 784-byte object
GX_DECL(0003ABF0);  // materials: material manager
GX_DECL(00039D90);  // materials: 16-byte object
GX_DECL(000396D0);  // camera manager
GX_DECL(0003CB80);  // materials: buffer holder and its object, released
GX_DECL(0003CD20);  // object types: render object maker, released
GX_DECL(0003EEA0);  // object types: the four small objects, released
GX_DECL(0003B810);  // materials: 784-byte object, released
GX_DECL(0003B720);  // materials: material manager, released
GX_DECL(00039E10);  // materials: 16-byte object, released
GX_DECL(00038C70);  // camera manager, released

GX_FN(00025E30, 0) {  // set-up; the camera manager is the result
  f.call<sub_00040040>();
  f.call<sub_00034090>();
  f.call<sub_0003F9A0>();
  f.call<sub_0003E2C0>();
  f.call<sub_0003D240>();
  f.call<sub_001AD2D0>();
  f.call<sub_0003CBB0>();
  f.call<sub_0003C760>();
  f.call<sub_0003BF30>();
  f.call<sub_0003ABF0>();
  f.call<sub_00039D90>();
  f.jump<sub_000396D0>();
}

GX_FN(00025E70, 0) {  // tear-down
  f.call<sub_0003CB80>();
  f.call<sub_0003CD20>();
  f.call<sub_0003EEA0>();
  f.call<sub_001AD2D0>();
  f.call<sub_0003B810>();
  f.call<sub_0003B720>();
  f.call<sub_00039E10>();
  f.jump<sub_00038C70>();
}
