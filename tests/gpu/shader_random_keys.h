// Random inputs for the shader generators: microcode programs with every field random, and keys
// that a console could produce (texture modes in the orders the console's pixel shaders allow, input
// textures from earlier stages), with every flag, operation and argument covered.
#pragma once
#include <random>
#include <vector>

#include "gpu/shader_keys.h"

namespace shader_rand {

using gpu::u32;
using gpu::u64;

// A program of 1 to 12 instructions, every field random; the last-instruction bit is set on the
// last one only, or on none.
inline std::vector<u32> Program(std::mt19937& rng) {
  int n = 1 + static_cast<int>(rng() % 12);
  std::vector<u32> w;
  bool clean = rng() % 4 != 0;  // most programs keep to c0-c191 and R0-R12
  for (int i = 0; i < n; i++) {
    u32 t[4];
    for (u32& x : t) x = static_cast<u32>(rng());
    if (clean) {
      t[1] = (t[1] & ~(0xFFu << 13)) | ((t[1] >> 13) % 192) << 13;
      u32 a = (t[2] >> 28) % 13, b = ((t[2] >> 13) & 15) % 13, c = (((t[2] & 3) << 2) | (t[3] >> 30)) % 13;
      t[2] = (t[2] & 0x0FFE1FFCu) | a << 28 | b << 13 | c >> 2;
      t[3] = (t[3] & 0x3FFFFFFFu) | (c & 3) << 30;
    }
    t[3] &= ~1u;
    w.insert(w.end(), t, t + 4);
  }
  if (rng() % 4 != 0) w.back() |= 1;
  // Some trailing words that make no whole instruction.
  if (rng() % 8 == 0) w.push_back(static_cast<u32>(rng()));
  return w;
}

inline u64 InputTypes(std::mt19937& rng) {
  if (rng() % 2) return 0;
  u64 t = 0;
  for (int n = 0; n < 16; n++) t |= static_cast<u64>(rng() % 16) << (4 * n);
  return t;
}

inline gpu::TexInfo Tex(std::mt19937& rng) {
  gpu::TexInfo t{};
  for (auto& s : t.stage) {
    s.kind = static_cast<gpu::u8>(rng() % 4);
    s.texels = static_cast<gpu::u8>(rng() % 3 == 0);
    s.shadow = static_cast<gpu::u8>(rng() % 5 == 0 ? 1 + rng() % 2 : 0);
    s.flags = static_cast<gpu::u8>(rng());
  }
  return t;
}

// Texture modes in an order the console allows: dot-product modes after the dot products they
// complete, dependent modes reading earlier stages only.
inline void Modes(std::mt19937& rng, gpu::PixelKey& k) {
  u32 m[4] = {};
  static const u32 kFirst[] = {0, 1, 2, 3, 4, 5, 8, 18};
  m[0] = kFirst[rng() % 8];
  static const u32 kLater[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16, 17, 18};
  for (int s = 1; s < 4; s++) m[s] = kLater[rng() % 14];
  switch (rng() % 5) {
    case 0: m[1] = 17, m[2] = 9; break;                         // dot product to (s, t)
    case 1: m[1] = 17, m[2] = 17, m[3] = 13 + rng() % 2; break;  // dot product to 3D / cube
    case 2: m[1] = 17, m[2] = 11, m[3] = 12; break;              // reflection, diffuse and specular
    case 3: m[1] = 17, m[2] = 17, m[3] = 12; break;              // reflection, specular only
    default: break;
  }
  k.texture_modes = m[0] | m[1] << 5 | m[2] << 10 | m[3] << 15;
  // Input textures: stage 2 reads 0 or 1, stage 3 reads 0 to 2 (0 or 1 when stage 2 reflects,
  // whose second dot product takes stage 3's input).
  u32 in2 = rng() % 2, in3 = m[2] == 11 ? rng() % 2 : rng() % 3;
  k.input_texture = in2 << 16 | in3 << 20;
  k.dot_mapping = static_cast<u32>(rng()) & 0xFFF;
  k.compare_mode = static_cast<u32>(rng()) & 0xFFFF;
}

inline gpu::PixelKey PixelKey(std::mt19937& rng) {
  gpu::PixelKey k{};
  k.tex = Tex(rng);
  k.alpha_kill = rng() % 16;
  k.flat = rng() % 2;
  k.two_sided = rng() % 2;
  k.quad = rng() % 2;
  k.wbuffer = rng() % 2;
  if (rng() % 2) {
    k.combiners = 1;
    k.combiner_count = (rng() % 11) | (rng() % 2) << 8 | (rng() % 2) << 12 | (rng() % 2) << 16;
    for (int n = 0; n < 8; n++) {
      k.rgb_inputs[n] = static_cast<u32>(rng());
      k.alpha_inputs[n] = static_cast<u32>(rng());
      k.rgb_outputs[n] = static_cast<u32>(rng()) & 0xFFFFF;
      k.alpha_outputs[n] = static_cast<u32>(rng()) & 0x3FFFF;
    }
    if (rng() % 4) {
      k.final_abcd = static_cast<u32>(rng());
      k.final_efg = static_cast<u32>(rng());
    }
    Modes(rng, k);
  } else {
    for (auto& st : k.stages) {
      st.color_op = rng() % 28;
      st.alpha_op = rng() % 28;
      st.color_arg1 = rng() % 64, st.color_arg2 = rng() % 64, st.color_arg0 = rng() % 64;
      st.alpha_arg1 = rng() % 64, st.alpha_arg2 = rng() % 64, st.alpha_arg0 = rng() % 64;
      st.result_arg = rng() % 8;
    }
    if (k.stages[0].color_op <= 1 && rng() % 2) k.stages[0].color_op = 2 + rng() % 26;
    k.projected = rng() % 16;
  }
  return k;
}

inline gpu::FixedKey FixedKey(std::mt19937& rng) {
  gpu::FixedKey k{};
  k.lighting = rng() % 2 ? (static_cast<u32>(rng()) & 0xFF0F) : 0;
  if (k.lighting) k.lighting |= 1;
  k.lights = static_cast<u32>(rng()) & 0xFFFF;
  for (auto& t : k.texgen) t = static_cast<u32>(rng()) & 0x7F73;
  return k;
}

}  // namespace shader_rand
