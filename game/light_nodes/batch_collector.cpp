// BatchCollector: turns one geometry batch into a BatchDrawObject (vertex colours where the
// material asks for them, weighted batches registered in the collector's table), and the colour
// made from four floats.
#include <cmath>

#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0005C070);  // new BatchDrawObject
GX_DECL(000529A0);  // draw object: copy the descriptor's draw parameters
GX_DECL(00052A20);  // draw object: mark the material's texture stages
GX_DECL(000513A0);  // PrimitiveGeometry: vertex source (descriptor, flags, streams, a, b, mode)
GX_DECL(000587A0);
GX_DECL(00058700);
GX_DECL(00058650);

namespace {
// BatchDescriptor fields.
constexpr u32 kFormat = 16, kVertexCount = 20, kPrimitive = 24, kStageByte = 30, kStreams = 40;
constexpr u32 kColours = 48, kRenderFlags = 96, kValueA = 100, kValueB = 104, kGeometry = 108;
constexpr u32 kLoadFlags = 112, kMaterial = 116, kMaterialFlags = 32, kStreamsSize = 56;
// BatchCollector fields.
constexpr u32 kDrawObject = 0, kTable = 4, kCounts = 1796, kValuesA = 1924, kValuesB = 2052;
constexpr u32 kPrimitives = 2180, kStageBytes = 2308, kEntries = 2436, kTotal = 2440, kTableSize = 32;
constexpr i32 kColourTag = 0;
constexpr va kColourScale = 0x2CD390, kColourLimit = 0x2CA1D8;
constexpr u32 kOne = 0x3F800000;

// Low byte of a float truncated toward zero, as the runtime's 64-bit conversion gives it.
u8 truncated_byte(float p) {
  if (!(std::fabs(p) < 9.2233720368547758e18f)) return 0;  // NaN or beyond: the integer indefinite
  return static_cast<u8>(static_cast<i64>(p));
}
}  // namespace

// Makes the draw object of one batch (descriptor); AL = 1 when one was made.
GX_FN(000587A0, 4) {
  const va c = f.self(), x = f.arg(0);
  va temp = 0;
  u8 made = 0;
  if (ld<u32>(ld<u32>(x + kMaterial) + kMaterialFlags) & 0x10) {
    st<u32>(x + kFormat, (ld<u32>(x + kFormat) & ~2u) | 4u);
    st<u32>(x + kRenderFlags, ld<u32>(x + kRenderFlags) | 0x20);
    if (!ld<u32>(x + kColours)) {
      const u32 n = ld<u32>(x + kVertexCount);
      temp = scene::scene_new(f, n * 4, kColourTag);
      st<u32>(x + kColours, temp);
      if (!temp) SCENE_REPORT_ONCE("scene heap refused %u white vertex colours: the batch goes without", n);
      const va colour = f.local(4);
      for (u32 i = 0; temp && i < n; i++)
        st<u32>(temp + 4 * i, f.thiscall<sub_00058650>(colour, kOne, kOne, kOne, kOne));
    }
  }
  bool skip = false;
  if (ld<u8>(x + kLoadFlags) & 1) {
    if (ld<u32>(x + kFormat) & 8) {
      f.thiscall<sub_00058700>(c, x);
      st<u32>(x + kRenderFlags, ld<u32>(x + kRenderFlags) | 8);
      st<u32>(x + kFormat, ld<u32>(x + kFormat) & ~8u);
    } else {
      skip = true;
    }
  }
  if (!skip) {
    const va d = f.call<sub_0005C070>();
    if (d) {
      st<u32>(c + kDrawObject, d);
      f.thiscall<sub_000529A0>(d, x);
      f.thiscall<sub_00052A20>(d, ld<u32>(x + kMaterial));
      const u32 mode = (ld<u8>(x + kLoadFlags) & 4) ? 2 : 0;
      const va v = f.thiscall<sub_000513A0>(ld<u32>(x + kGeometry), x, ld<u32>(x + kRenderFlags), x + kStreams,
                                            ld<u32>(x + kValueA), ld<u32>(x + kValueB), mode);
      st<u32>(d + 36, v);
      made = 1;
    } else {
      SCENE_REPORT_ONCE("scene heap refused a batch draw object: the batch is skipped");
    }
  }
  if (temp) scene::game_delete(f, temp);
  st<u32>(x + kColours, 0);
  f.retb(made);
}

// Registers a weighted batch (descriptor) in the table; a 33rd is refused.
GX_FN(00058700, 4) {
  const va c = f.self(), x = f.arg(0);
  const u32 n = ld<u32>(c + kEntries);
  if (n >= kTableSize) {
    SCENE_REPORT_ONCE("weighted batch table is full (%u entries): the batch is not registered", n);
    return;
  }
  copy(c + kTable + kStreamsSize * n, x + kStreams, kStreamsSize);
  st<u32>(c + kCounts + 4 * n, ld<u32>(x + kVertexCount));
  st<u32>(c + kValuesA + 4 * n, ld<u32>(x + kValueA));
  st<u32>(c + kPrimitives + 4 * n, ld<u32>(x + kPrimitive));
  st<u32>(c + kValuesB + 4 * n, ld<u32>(x + kValueB));
  st<u32>(c + kStageBytes + 4 * n, ld<u8>(x + kStageByte));
  st<u32>(c + kEntries, n + 1);
  st<u32>(c + kTotal, ld<u32>(c + kTotal) + ld<u32>(x + kVertexCount));
}

// Colour32 from four floats: bytes 0 to 2 scaled by one constant, byte 3 by the limit; products
// above the limit give 255.
GX_FN(00058650, 16) {
  const va s = f.self();
  const float limit = ldf(kColourLimit);
  for (u32 k = 0; k < 4; k++) {
    const float scale = k < 3 ? ldf(kColourScale) : limit;
    const float p = f.argf(k) * scale;
    st<u8>(s + k, p > limit ? 255 : truncated_byte(p));
  }
  f.ret(ld<u32>(s));
}
