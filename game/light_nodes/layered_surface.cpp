// LayeredSurface: the room-owned object carrying its own layer binding and texture layer set;
// its reset after construction and its per-frame update.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(00039EB0);  // LayerBinding: clear every field
GX_DECL(00053690);  // TextureLayerSet: clear the counts, initialise the four layers
GX_DECL(000541C0);  // TextureLayerSet: update each layer
GX_DECL(0005AAB0);
GX_DECL(0005AB20);

namespace {
constexpr u32 kState = 4, kBinding = 8, kLayerSet = 104;
constexpr u32 kCleared0 = 1848, kDefaults = 1852, kDefaultsSize = 18, kCleared1 = 1912;
constexpr va kDefaultsImage = 0x2CD654;
}  // namespace

// Reset: an empty binding, the fields cleared, the 18 default bytes copied, the layer set cleared.
GX_FN(0005AAB0, 0) {
  const va s = f.self();
  f.thiscall<sub_00039EB0>(s + kBinding);
  st<u32>(s + kCleared0, 0);
  st<u32>(s + kCleared1, 0);
  st<u32>(s + kCleared1 + 4, 0);
  copy(s + kDefaults, kDefaultsImage, kDefaultsSize);
  st<u32>(s + kCleared1 + 8, 0);
  st<u32>(s + kCleared1 + 12, 0);
  f.ret(f.thiscall<sub_00053690>(s + kLayerSet));
}

// Update: the layers when the state is 1, then the class's slot 0 with this same stack.
GX_FN(0005AB20, 0) {
  const va s = f.self();
  if (ld<u32>(s + kState) == 1) f.thiscall<sub_000541C0>(s + kLayerSet);
  f.r.ecx = s;
  f.jump(ld<u32>(ld<u32>(s)));
}
