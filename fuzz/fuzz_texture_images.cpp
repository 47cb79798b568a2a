// Fuzz target: textures loaded from packed resource images. The input is the image the caller
// holds; the resource readers behave as documented (offset table, record chain, texture record).
// Whatever the bytes, the loader reads pixels only inside the image: every level it copies and the
// pixels it lays a header over lie within the image's size.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_guest.h"

using namespace fz;

GX_DECL(0004FD00);
GX_DECL(0004F0E0);

namespace {
constexpr va kImage = 0x01000000, kTexture = 0x01200000, kHeap = 0x01300000;
constexpr u32 kMaxImage = 1u << 16;
constexpr u32 kStackTop = 0x00F7FFF0;
u32 g_size = 0;
va g_heap = kHeap;

bool inside(va a, uint64_t n) { return a >= kImage && a + n <= static_cast<uint64_t>(kImage) + g_size; }

// Pops the return address and `pops` bytes, with the result in EAX.
bool done(u32 eax, u32 pops) {
  regs().eax = eax;
  regs().esp += 4 + pops;
  return true;
}

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x00016D90: return done(0x30E08C, 0);
    case 0x00041530: st<u32>(arg(0), 0x311A58); st<u32>(arg(0) + 4, arg(1)); return done(arg(0), 0);
    case 0x0001A4F0: {
      va a = g_heap;
      g_heap += (arg(0) + 15) & ~15u;
      return done(a, 0);
    }
    case 0x0001A510: return done(0, 0);
    case 0x00054230: st<u32>(g.ecx, 0x2CD3B0); st<u32>(g.ecx + 4, 1); return done(g.ecx, 0);
    case 0x000541F0: ststr(arg(2), "t.tga"); return done(0, 0);
    case 0x000543F0: return done(0, 0);
    case 0x0005BEA0: st<u32>(g.ecx, arg(0)); return done(0, 4);
    case 0x0005BEB0: {
      va im = ld<u32>(g.ecx);
      u32 off = inside(im + 20 + 8 * arg(0), 4) ? ld<u32>(im + 20 + 8 * arg(0)) : 0;
      return done(im + off, 4);
    }
    case 0x0005BF10: {
      // Records chained by the signed distance in bits 8-31 of their first word; kind 1 is a texture
      // tag (0x60-0x7E). The walk stays in the guest's test region.
      va r = g.ecx;
      for (int steps = 0; steps < 256 && r >= kImage && r < kImage + kMaxImage; steps++) {
        u32 w = ld<u32>(r);
        if ((w & 0xFF) >= 0x60 && (w & 0xFF) <= 0x7E) return done(r, 0);
        i32 d = static_cast<i32>(w) >> 8;
        if (d == 0) break;
        r += static_cast<u32>(d);
      }
      return done(0, 0);
    }
    case 0x0005BDE0: {
      static const u32 kFormats[] = {6, 12, 14, 15, 0, 0x12};
      return done(kFormats[(ld<u8>(g.ecx) - 0x60) % 6], 0);
    }
    case 0x0005BE80: return done((ld<u8>(g.ecx) & 1) ? 16 : 32, 0);
    case 0x0005BF20: return done(g.ecx + 16, 4);
    case 0x0029D2A8: return done(0, 36);
    // The pixels lie in the image (a texture whose levels hold no bytes may point at its end).
    case 0x0026AA50: check(inside(arg(1), 0)); return done(0, 8);
    case 0x0026ABC0: st<u32>(arg(2), 6); return done(0, 12);
    case 0x0026ABD0: return done(0x5000, 8);
    case 0x0026A970: return done(0, 4);
    case 0x00279064: st<u32>(arg(7), 0x7000); return done(0, 32);
    case 0x00278C9B: {
      // (surface, palette, rect, source, format, pitch, palette, rect, filter, key)
      va rect = arg(2), src = arg(3);
      u32 format = arg(4), pitch = arg(5);
      u32 h = ld<u32>(rect + 12);
      u32 rows = (format == 12 || format == 14 || format == 15) ? h / 4 : h;
      check(inside(src, static_cast<uint64_t>(pitch) * rows));
      return done(0, 40);
    }
    case 0x00194F14: return done(0, 4);
    default: return false;
  }
}

void setup() {
  static bool ready = [] {
    map_once();
    recomp_dispatch_init();
    g_recomp_override_hook = serve;
    g_recomp_missing_hook = serve;
    return true;
  }();
  (void)ready;
  // The pixel-format tables as the image holds them: every code maps to A8R8G8B8, 32 bits.
  place_u32s(0x4EECC, {0x4EE67});
  place_u32s(0x4EE98, {0x4EE2A});
  place_u32s(0x4EF44, {0x4EF38});
  place_u32s(0x4EFBC, {0x4EF99});
  place_u32s(0x4F094, {0x4F045});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > kMaxImage) return 0;
  reset(kStackTop, {{kImage, kMaxImage + 64}, {kTexture, 128}});
  regs().fp_control_word = 0x007F;
  g_heap = kHeap;
  std::memcpy(hp(kImage), data, size);
  g_size = static_cast<u32>(size);
  call(sub_0004F0E0, kTexture);
  call(sub_0004FD00, kTexture, kImage, g_size);
  return 0;
}
