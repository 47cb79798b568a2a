// The LayerScriptParser's layout, shared by its reader and its commands, and the switch helper of
// their jump tables.
#pragma once
#include "game/scene/scene.h"

namespace layer_script {
using namespace gx;

// LayerScriptParser (one static instance).
constexpr va kParser = 0x363218;
constexpr u32 kPos = 0, kLength = 4, kState = 8, kBlocks = 12, kRefused = 16, kText = 20, kItems = 68;
constexpr u32 kLine = 80, kLayerCount = 660, kValue = 664, kLayers = 668, kLayerRecord = 676, kBlockName = 3372;
constexpr u32 kTail = 3432;
// LineWords (at parser +80).
constexpr u32 kWordCount = 0, kLineLength = 2, kWords = 4, kLineText = 68, kMaxWords = 16, kMaxLine = 255;
// ParsedLayer.
constexpr u32 kNameCount = 0, kLayer = 4, kNames = 436, kNameSize = 60, kMaxNames = 4, kMaxLayers = 4;
// TextureLayer fields the commands write.
constexpr u32 kLFrames = 64, kLDuration = 68, kLSteps = 72, kLBlend = 80, kLWave = 100, kLAddress = 400;
constexpr u32 kLFlags = 412, kLOption = 416, kLLevel1 = 420, kLLevel2 = 424, kLayerSize = 432;
constexpr u32 kStepBase = 136, kStepSize = 88, kStepAxis = 84;
// NameTable lookups of the commands.
constexpr va kCommands = 0x2FADA8, kBlendNames = 0x2FADB0, kStepNames = 0x2FADB8, kWaveNames = 0x2FADC0;
constexpr va kAddressNames = 0x2FADC8, kAxisNames = 0x2FADD0, kOptionNames = 0x2FADD8;

inline u32 word_count(va p) { return ld<u16>(p + kLine + kWordCount); }
inline va word(va p, u32 w) { return ld<u32>(p + kLine + kWords + 4 * w); }
// The last begun ParsedLayer, or 0 when none is (or the one begun last was refused).
inline va parsed_layer(va p) {
  const u32 n = ld<u32>(p + kLayerCount);
  if (!n || n > kMaxLayers || ld<u32>(p + kRefused)) return 0;
  return p + kLayers + kLayerRecord * (n - 1);
}

// A switch through a jump table of the image with the known labels of its bodies (0: not known
// yet). Returns the body's position in `labels`, or -1 after the indirect jump an unknown entry
// takes; the caller must then return at once.
template <size_t N>
int body(Fn& f, va table, u32 index, const va (&labels)[N]) {
  va known[N] = {};
  int where[N] = {};
  int n = 0;
  for (size_t i = 0; i < N; i++)
    if (labels[i]) {
      known[n] = labels[i];
      where[n++] = static_cast<int>(i);
    }
  const int k = f.switch_label(table, index, known, n);
  return k < 0 ? -1 : where[k];
}
}  // namespace layer_script

namespace layer_script {
// Writes the identity matrix (1.0 on the diagonal, 0 elsewhere).
inline void identity(gx::va m) {
  for (gx::u32 i = 0; i < 16; i++) gx::st<gx::u32>(m + 4 * i, i % 5 == 0 ? scene::kOneBits : 0u);
}
}  // namespace layer_script
