// The layer script's commands: each fills fields of the TextureLayer being parsed from the words of
// the current line (frames and their timing, blend mode, addressing, visibility wave, transform
// steps, projector placement, light levels, option and flag bits).
//
// Texture names keep at most 59 characters, a layer at most four, and a frames rate that gives a
// duration of 0 ticks is refused (the duration becomes 1, reported) so no layer divides by zero.
#include "game/light_nodes/layer_script.h"

using namespace gx;
using namespace layer_script;
using game::math::X87;

GX_DECL(00118B70);  // NameTable lookup (name) -> id
GX_DECL(0013EAB6);  // runtime: atof (text), result on the x87 stack
GX_DECL(0013E9F8);  // runtime: truncation of the x87 top into EDX:EAX
GX_DECL(0013E041);  // runtime: _stricmp
GX_DECL(0001D760);  // Matrix4 rotation (a, b, c)
GX_DECL(00116C00);  // matrix decomposition (matrix) -> AL invertible, cdecl
GX_DECL(00116C30);  // inverse of the decomposed matrix (out), cdecl
GX_DECL(0005AB40);
GX_DECL(0005AB80);
GX_DECL(0005ABE0);
GX_DECL(0005ACB0);
GX_DECL(0005AD80);
GX_DECL(0005AFC0);
GX_DECL(0005B550);
GX_DECL(0005B6B0);
GX_DECL(0005B0C0);
GX_DECL(0005B1C0);
GX_DECL(0005AE60);
GX_DECL(0005B000);
GX_DECL(0005B030);
GX_DECL(0005B060);
GX_DECL(0005B090);

namespace {
constexpr va kRateNumerator = 0x2CD8F8, kAngleScale1 = 0x2CCCE8, kAngleScale2 = 0x2CD908, kNoTexture = 0x2CD900;
constexpr u32 kNameRoom = kNameSize - 1;

// Value bodies of the switches: the image's labels are not known yet, so every entry takes the
// indirect-jump path until they are; the values each body stores are kept in table order here.
constexpr va kBlendTable = 0x5AD60, kOptionTable = 0x5B5D8, kVisWaveTable = 0x5B19C;
constexpr va kWaveTable = 0x5B370, kPrefixWaveTable = 0x5B38C, kStepTable = 0x5B9F0;
constexpr va kBlendLabels[6] = {0, 0, 0, 0, 0, 0};            // ids 1-6: blend modes 1-6
constexpr va kOptionLabels[4] = {0, 0, 0, 0};                 // ids 1-4: options 1-4
constexpr va kVisWaveLabels[6] = {0, 0, 0, 0, 0, 0};          // ids 2-7: waveforms 1-6
constexpr va kWaveLabels[7] = {0, 0, 0, 0, 0, 0, 0};          // ids 2-8: waveforms 1-6, the prefixed form
constexpr va kPrefixWaveLabels[6] = {0, 0, 0, 0, 0, 0};       // ids 2-7: waveforms 1-6
constexpr va kStepLabels[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // ids 2-11: step kinds 1-10
constexpr u32 kPrefixedBody = 6;

// LayerWave fields.
constexpr u32 kWForm = 0, kWBase = 4, kWAmp = 8, kWPhase = 12, kWFreq = 16, kWMin = 20, kWMax = 24;
// LayerTransformStep fields.
constexpr u32 kSKind = 0, kSWave = 4, kSSix = 32, kSTwo = 56, kSFour = 64, kSOne = 80;

u32 lookup(Fn& f, va table, va w) { return f.thiscall<sub_00118B70>(table, w); }
float number(Fn& f, va w) {
  f.call<sub_0013EAB6>(w);
  return static_cast<float>(x87::pop());
}
void store_number(Fn& f, va at, va w) { stf(at, number(f, w)); }

struct Cmd {
  Fn& f;
  va p = f.self();
  u32 count = word_count(p);
  va pl = parsed_layer(p);
  va layer = pl ? pl + kLayer : 0;
  va w(u32 i) const { return word(p, i); }
  void add_name(va name) { f.thiscall<sub_0005AB40>(p, name); }
};

// Base, amplitude, phase, frequency from words n + 1 to n + 4; minimum and maximum from words
// n + 5 and n + 6 when the line has them, else base ∓ amplitude.
void wave_values(Fn& f, const Cmd& c, va d, u32 n, bool with_range) {
  store_number(f, d + kWBase, c.w(n + 1));
  store_number(f, d + kWAmp, c.w(n + 2));
  store_number(f, d + kWPhase, c.w(n + 3));
  store_number(f, d + kWFreq, c.w(n + 4));
  if (with_range) {
    store_number(f, d + kWMin, c.w(n + 5));
    store_number(f, d + kWMax, c.w(n + 6));
    return;
  }
  X87 x;
  stf(d + kWMin, static_cast<float>(x.sub(ldf(d + kWBase), ldf(d + kWAmp))));
  stf(d + kWMax, static_cast<float>(x.add(ldf(d + kWBase), ldf(d + kWAmp))));
}
}  // namespace

// Add a texture name (name) to the layer being parsed: at most four, 59 characters each.
GX_FN(0005AB40, 4) {
  const va pl = parsed_layer(f.self()), name = f.arg(0);
  if (!pl) return;
  const u32 n = ld<u32>(pl + kNameCount);
  if (n > kMaxNames - 1) return;
  const va dst = pl + kNames + kNameSize * n;
  u32 i = 0;
  for (; i < kNameRoom && ld<u8>(name + i); i++) st<u8>(dst + i, ld<u8>(name + i));
  st<u8>(dst + i, 0);
  st<u32>(pl + kNameCount, n + 1);
}

// The current transform step: layer + 136 + 88 × step count.
GX_FN(0005AB80, 0) {
  const va pl = parsed_layer(f.self());
  const va layer = pl ? pl + kLayer : 0;
  f.ret(layer ? layer + kStepBase + kStepSize * ld<u32>(layer + kLSteps) : 0);
}

// Frames: RATE NAME...: the duration from the rate, then one frame a name (at most four).
GX_FN(0005ABE0, 0) {
  Cmd c{f};
  if (!c.layer || c.count <= 2) return;
  f.call<sub_0013EAB6>(c.w(1));
  const double rate = x87::pop();
  x87::push(x87::div(ldd(kRateNumerator), rate));
  i32 duration = static_cast<i32>(f.call<sub_0013E9F8>());
  if (duration == 0) {
    SCENE_REPORT_ONCE("layer script: a frames rate of '%s' gives no duration; 1 tick is used",
                      ldstr(c.w(1), 64).c_str());
    duration = 1;
  }
  st<i32>(c.layer + kLDuration, duration);
  for (u32 i = 2; i < c.count; i++) {
    if (ld<u32>(c.layer + kLFrames) > 3) continue;
    c.add_name(c.w(i));
    st<u32>(c.layer + kLFrames, ld<u32>(c.layer + kLFrames) + 1);
    st<u32>(c.layer + kLAddress, 0);
  }
}

// Blend mode: NAME.
GX_FN(0005ACB0, 0) {
  Cmd c{f};
  if (!c.layer || c.count <= 1) return;
  const u32 id = lookup(f, kBlendNames, c.w(1));
  if (id < 1 || id > 6) return;
  const int b = body(f, kBlendTable, id, kBlendLabels);
  if (b < 0) return;
  st<u32>(c.layer + kLBlend, static_cast<u32>(b) + 1);
}

// Texture with addressing: NAME [MODE].
GX_FN(0005AD80, 0) {
  Cmd c{f};
  if (!c.layer || c.count < 2) return;
  if (f.call<sub_0013E041>(c.w(1), kNoTexture) != 0) {
    c.add_name(c.w(1));
    st<u32>(c.layer + kLFrames, 1);
  }
  u32 flags = 3;
  if (c.count > 2) {
    switch (lookup(f, kAddressNames, c.w(2))) {
      case 1: flags = 2; break;
      case 2: flags = 1; break;
      case 3: flags = 0; break;
      default: flags = 3; break;
    }
  }
  st<u32>(c.layer + kLAddress, flags);
}

// Texture: NAME.
GX_FN(0005AFC0, 0) {
  Cmd c{f};
  if (!c.layer || c.count <= 1) return;
  c.add_name(c.w(1));
  st<u32>(c.layer + kLAddress, 0);
  st<u32>(c.layer + kLFrames, 1);
}

// Option: NAME.
GX_FN(0005B550, 0) {
  Cmd c{f};
  if (!c.layer || c.count <= 1) return;
  const u32 id = lookup(f, kOptionNames, c.w(1));
  if (id < 1 || id > 4) return;
  const int b = body(f, kOptionTable, id, kOptionLabels);
  if (b < 0) return;
  st<u32>(c.layer + kLOption, static_cast<u32>(b) + 1);
}

// Light levels: VALUE.
GX_FN(0005B000, 0) {
  Cmd c{f};
  if (c.layer && c.count == 2) store_number(f, c.layer + kLLevel1, c.w(1));
}
GX_FN(0005B030, 0) {
  Cmd c{f};
  if (c.layer && c.count == 2) store_number(f, c.layer + kLLevel2, c.w(1));
}

// Flag commands (no words): bits 1 and 2 of the layer flags; the upper bytes are cleared.
GX_FN(0005B060, 0) {
  Cmd c{f};
  if (c.layer && c.count == 1) st<u32>(c.layer + kLFlags, (ld<u32>(c.layer + kLFlags) & 0xFF) | 2);
}
GX_FN(0005B090, 0) {
  Cmd c{f};
  if (c.layer && c.count == 1) st<u32>(c.layer + kLFlags, (ld<u32>(c.layer + kLFlags) & 0xFF) | 4);
}

// Visibility wave: FORM BASE AMPLITUDE PHASE FREQUENCY [MIN MAX].
GX_FN(0005B0C0, 0) {
  Cmd c{f};
  if (!c.layer || c.count <= 5) return;
  const va d = c.layer + kLWave;
  const u32 id = lookup(f, kWaveNames, c.w(1));
  if (id < 2 || id > 7) {
    st<u32>(d + kWForm, 0);
    return;
  }
  const int b = body(f, kVisWaveTable, id, kVisWaveLabels);
  if (b < 0) return;
  st<u32>(d + kWForm, static_cast<u32>(b) + 1);
  wave_values(f, c, d, 1, c.count > 7);
}

// Wave reader (index of the waveform word, destination wave) -> AL 1 when a wave was read.
GX_FN(0005B1C0, 8) {
  Cmd c{f};
  u32 n = f.arg(0) & 0xFFFF;
  const va d = f.arg(1);
  if (c.count < n + 4) return f.retb(0);
  const u32 id = lookup(f, kWaveNames, c.w(n));
  if (id < 2 || id > 8) {
    st<u32>(d + kWForm, 0);
    return f.retb(0);
  }
  const int b = body(f, kWaveTable, id, kWaveLabels);
  if (b < 0) return;
  if (b == static_cast<int>(kPrefixedBody)) {
    u32 k = n + 1;
    u32 axis;
    switch (lookup(f, kAxisNames, c.w(k))) {
      case 0: axis = 1; k++; break;
      case 1: axis = 2; k++; break;
      case 2: axis = 3; k++; break;
      default: axis = 3; break;
    }
    if (const va step = f.thiscall<sub_0005AB80>(c.p)) st<u32>(step + kStepAxis, axis);
    const u32 form_id = k < c.count ? lookup(f, kWaveNames, c.w(k)) : 0;
    if (form_id >= 2 && form_id <= 7) {
      const int fb = body(f, kPrefixWaveTable, form_id, kPrefixWaveLabels);
      if (fb < 0) return;
      st<u32>(d + kWForm, static_cast<u32>(fb) + 1);
      n = k;
    } else {
      st<u32>(d + kWForm, 6);
      n = k - 1;
    }
  } else {
    st<u32>(d + kWForm, static_cast<u32>(b) + 1);
  }
  if (c.count < n + 5) return f.retb(0);
  wave_values(f, c, d, n, c.count >= n + 7);
  f.retb(1);
}

// Transform step: KIND VALUES... (at most two steps a layer).
GX_FN(0005B6B0, 0) {
  Cmd c{f};
  if (!c.layer || c.count <= 1 || ld<u32>(c.layer + kLSteps) >= 2) return;
  st<u32>(c.layer + kLSteps, ld<u32>(c.layer + kLSteps) + 1);
  const va s = f.thiscall<sub_0005AB80>(c.p);
  const u32 id = lookup(f, kStepNames, c.w(1));
  if (id < 2 || id > 11) return;
  const int b = body(f, kStepTable, id, kStepLabels);
  if (b < 0) return;
  const u32 kind = static_cast<u32>(b) + 1;
  auto wave_kind = [&](u32 n) {
    if (f.thiscall<sub_0005B1C0>(c.p, n, s + kSWave) & 0xFF) st<u32>(s + kSKind, kind);
  };
  switch (kind) {
    case 1:
      if (c.count > 7) {
        for (u32 i = 0; i < 6; i++) store_number(f, s + kSSix + 4 * i, c.w(2 + i));
        st<u32>(s + kSKind, 1);
      }
      break;
    case 2:
      wave_kind(1);
      break;
    case 3:
      if (c.count > 3) {
        st<u32>(s + kSKind, 3);
        store_number(f, s + kSFour, c.w(2));
        store_number(f, s + kSFour + 4, c.w(3));
        if (c.count > 5) {
          store_number(f, s + kSFour + 8, c.w(4));
          store_number(f, s + kSFour + 12, c.w(5));
        } else {
          st<u32>(s + kSFour + 8, 0);
          st<u32>(s + kSFour + 12, 0);
        }
      }
      break;
    case 4:
      if (c.count > 3) {
        st<u32>(s + kSKind, 4);
        store_number(f, s + kSTwo, c.w(2));
        store_number(f, s + kSTwo + 4, c.w(3));
      }
      break;
    case 8:
      if (c.count > 2) {
        store_number(f, s + kSOne, c.w(2));
        st<u32>(s + kSKind, 8);
      }
      break;
    case 9:
      st<u32>(s + kSKind, 9);
      break;
    default:  // 5, 6, 7, 10: a wave from word 2
      wave_kind(2);
      break;
  }
}

// Projector placement: X Y Z A B C: the layer projects from that position and orientation.
GX_FN(0005AE60, 0) {
  Cmd c{f};
  if (!c.layer || c.count <= 6) return;
  const va m = c.layer;
  st<u32>(m + kLFlags, (ld<u32>(m + kLFlags) & 0xFF) | 1);
  identity(m);
  X87 x;
  float angle[3];
  for (u32 i = 0; i < 3; i++) {
    const float a = static_cast<float>(x.mul(number(f, c.w(4 + i)), ldf(kAngleScale1)));
    angle[i] = static_cast<float>(x.mul(a, ldf(kAngleScale2)));
  }
  f.thiscall<sub_0001D760>(m, angle[0], angle[1], angle[2]);
  for (u32 i = 0; i < 3; i++)
    stf(m + 48 + 4 * i, static_cast<float>(x.add(ldf(m + 48 + 4 * i), number(f, c.w(1 + i)))));
  if (f.call<sub_00116C00>(m) & 0xFF) {
    const va inv = f.local(64);
    copy(m, f.call<sub_00116C30>(inv), 64);
  }
}
