// LightSet: filling a world's set of lights from its light file (a text of header and light lines)
// or from the light nodes of its scene.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;

GX_DECL(0013A060);  // load a whole file (name, heap ref, data out, size out, 0, 0)
GX_DECL(0013F772);  // runtime: sscanf
GX_DECL(0013EFE0);  // runtime: strstr
GX_DECL(0005C1D0);  // SmallString: assign a text
GX_DECL(00044E70);  // next line (cursor, end), cdecl
GX_DECL(00044E30);  // LightSet: append (light)
GX_DECL(000429F0);  // SceneNode: set name (text)
GX_DECL(00056950);  // LightNode default constructor
GX_DECL(00056870);  // LightNode: set colour (rgb)
GX_DECL(00045340);  // LightNode: copy (source)
GX_DECL(000283A0);  // world object: its name
GX_DECL(000455A0);  // NodeBlockIterator start (first block)
GX_DECL(000455E0);  // NodeBlockIterator step
GX_DECL(000452C0);
GX_DECL(00044EB0);
GX_DECL(000453B0);

namespace {
constexpr u32 kSetName = 8;
constexpr u32 kLightType = 108, kLightFlags = 112, kLightMode = 116, kRange = 140;
constexpr u32 kLightSize = 148, kNameRoom = 256, kLongestLine = 255;
constexpr i32 kFileTag = 120, kLightTag = 140;
constexpr u32 kLightNodeType = 3;
constexpr va kHeader1 = 0x2CD020, kHeader2 = 0x2CD010;
constexpr va kType0Named = 0x2CCFF0, kType0 = 0x2CCFD4, kType1Named = 0x2CCFB4, kType1 = 0x2CCF94;
constexpr va kNameOnly = 0x2CCF88, kMarker1 = 0x2CCF8C, kMarker2 = 0x2CCF80;

// The scan's locals: red, green, blue, x, y, z, range, then the header word.
struct Scan {
  va vals, name;
  va v(u32 i) const { return vals + 4 * i; }
};

u32 scan(Fn& f, va line, va format, const Scan& s, u32 floats, bool named) {
  switch (floats) {
    case 6:
      return named ? f.call<sub_0013F772>(line, format, s.v(0), s.v(1), s.v(2), s.v(3), s.v(4), s.v(5), s.name)
                   : f.call<sub_0013F772>(line, format, s.v(0), s.v(1), s.v(2), s.v(3), s.v(4), s.v(5));
    default:
      return named ? f.call<sub_0013F772>(line, format, s.v(0), s.v(1), s.v(2), s.v(3), s.v(4), s.v(5), s.v(6), s.name)
                   : f.call<sub_0013F772>(line, format, s.v(0), s.v(1), s.v(2), s.v(3), s.v(4), s.v(5), s.v(6));
  }
}

// A new default light of `type` with the scanned colour; 0 (reported) when the heap refuses.
va new_light(Fn& f, const Scan& s, i32 type) {
  va light = scene_new(f, kLightSize, kLightTag);
  if (!light) {
    SCENE_REPORT_ONCE("light file: no room for a light; the line is skipped");
    return 0;
  }
  f.thiscall<sub_00056950>(light);
  st<i32>(light + kLightType, type);
  f.thiscall<sub_00056870>(light, s.v(0));
  return light;
}

bool contains(Fn& f, va text, va marker) { return f.call<sub_0013EFE0>(text, marker) != 0; }
}  // namespace

// Load (name) -> AL: the light file read whole, the set named after it, then parsed.
GX_FN(000452C0, 4) {
  const va set = f.self(), name = f.arg(0);
  const va data = f.local(4), size = f.local(4);
  st<u32>(data, 0);
  st<u32>(size, 0);
  const va ref = f.local(8);
  f.call<sub_00041530>(ref, kFileTag);
  if (static_cast<i32>(f.call<sub_0013A060>(name, ref, data, size, 0u, 0u)) < 0) return f.retb(0);
  f.thiscall<sub_0005C1D0>(set + kSetName, name);
  const u8 ok = static_cast<u8>(f.thiscall<sub_00044EB0>(set, ld<u32>(data), ld<u32>(size)));
  game_delete(f, ld<u32>(data));
  f.retb(ok);
}

// Parse (text, size) -> AL: two header lines of one value each, then one light a line. Lines
// longer than 255 characters are skipped so no name can pass the name buffer.
GX_FN(00044EB0, 8) {
  const va set = f.self(), text = f.arg(0);
  const va end = text + f.arg(1);
  if (text >= end) return f.retb(0);
  const Scan s{f.local(32), f.local(kNameRoom)};
  const va cursor = f.local(4);
  st<u32>(cursor, text);
  va line = f.call<sub_00044E70>(cursor, end);
  if (f.call<sub_0013F772>(line, kHeader1, s.v(7)) != 1) return f.retb(0);
  line = f.call<sub_00044E70>(cursor, end);
  if (!line || f.call<sub_0013F772>(line, kHeader2, s.v(7)) != 1) return f.retb(0);
  while ((line = f.call<sub_00044E70>(cursor, end)) != 0) {
    if (strlen_g(line, kLongestLine + 1) > kLongestLine) {
      SCENE_REPORT_ONCE("light file: a line of more than %u characters is skipped", kLongestLine);
      continue;
    }
    st<u8>(s.name, 0);
    for (u32 i = 3; i < 6; i++) st<u32>(s.v(i), 0);
    va light = 0;
    if (scan(f, line, kType0Named, s, 6, true) == 7 || scan(f, line, kType0, s, 6, false) == 6) {
      if ((light = new_light(f, s, 0)) != 0) {
        copy(light + kLocal + 32, s.v(3), 12);
        st<u32>(light + kLocal + 44, 0);
        f.thiscall<sub_00044E30>(set, light);
      }
    } else if (scan(f, line, kType1Named, s, 7, true) == 8 || scan(f, line, kType1, s, 7, false) == 7) {
      if ((light = new_light(f, s, 1)) != 0) {
        copy(light + kLocal + 48, s.v(3), 12);
        st<u32>(light + kRange, ld<u32>(s.v(6)));
        f.thiscall<sub_00044E30>(set, light);
      }
    }
    if (!light) continue;
    if (contains(f, s.name, kMarker1)) {
      st<u32>(light + kLightFlags, ld<u32>(light + kLightFlags) & ~2u);
      if (f.call<sub_0013F772>(line, kNameOnly, s.name) == 1) {
        f.thiscall<sub_000429F0>(light, s.name);
        if (contains(f, s.name, kMarker2)) st<i32>(light + kLightMode, 2);
      }
    } else if (ld<u8>(s.name)) {
      f.thiscall<sub_000429F0>(light, s.name);
      if (contains(f, s.name, kMarker2)) st<i32>(light + kLightMode, 2);
      if (f.call<sub_0013F772>(line, kNameOnly, s.name) == 1 && contains(f, s.name, kMarker1))
        st<u32>(light + kLightFlags, ld<u32>(light + kLightFlags) & ~2u);
    }
  }
  f.retb(1);
}

// Build from the scene (world object) -> AL: a copy of every light node of the world's node blocks.
GX_FN(000453B0, 4) {
  const va set = f.self(), world = f.arg(0);
  const va first = ld<u32>(world + kOwnerNodeBlocks);
  if (!first) return f.retb(0);
  const va it = f.local(12);
  f.thiscall<sub_000455A0>(it, first);
  while (const va block = ld<u32>(it + 4)) {
    if (ld<u16>(it + 8) >= ld<u16>(block + 4)) {  // a block without slots: on to the next
      st<u32>(it + 4, ld<u32>(block + 8));
      st<u16>(it + 8, 0);
      continue;
    }
    const va n = ld<u32>(ld<u32>(block) + 4 * ld<u16>(it + 8));
    if (n && ld<u8>(n + kType) == kLightNodeType) {
      if (const va light = scene_new(f, kLightSize, kLightTag)) {
        f.thiscall<sub_00056950>(light);
        f.thiscall<sub_00045340>(light, n);
        f.thiscall<sub_00044E30>(set, light);
      } else {
        SCENE_REPORT_ONCE("light set: no room for a copy of a scene light");
      }
    }
    f.thiscall<sub_000455E0>(it);
  }
  f.thiscall<sub_0005C1D0>(set + kSetName, f.thiscall<sub_000283A0>(world));
  f.retb(1);
}
