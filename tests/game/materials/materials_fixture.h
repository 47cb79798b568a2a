// The materials tests' common fixture: models whose one drawn node binds given materials, and
// materials with a named texture.
#pragma once
#include <initializer_list>
#include <string_view>

#include "game/materials/materials.h"
#include "tests/game/effects/effects_fixture.h"

namespace materials_test {
using namespace effects_test;

class MaterialModelsTest : public EffectsTest {
 protected:
  // A model named `name` whose one drawn node's pass binds the given materials directly.
  va model(std::string_view name, std::initializer_list<va> mats) {
    va m = alloc(600);
    st<u32>(m + mat::oName, str(name));
    va pass = alloc(64), table = alloc(20), slots = alloc(4 * static_cast<u32>(mats.size()) + 4);
    u32 i = 0;
    for (va x : mats) st<u32>(slots + 4 * i++, x);
    st<u32>(table + 12, slots);
    st<u32>(pass + 52, table);
    st<u16>(pass + 12, static_cast<u16>(mats.size()));
    va node = alloc(132);
    st<u8>(node + 84, 1);
    st<u32>(node + 108, pass);
    va list = alloc(12), nodes = words({node});
    st<u32>(list, nodes);
    st<u16>(list + 4, 1);
    st<u32>(m + mat::oGroups, list);
    return m;
  }
  // A material with a texture of the given short name.
  va material(std::string_view tex_name) {
    va m = alloc(140), tex = alloc(64);
    st<u32>(tex + mat::kTexName, str(tex_name));
    st<u32>(m + mat::mTexture, tex);
    return m;
  }
};

}  // namespace materials_test
