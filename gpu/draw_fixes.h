// This game's draws that the host draws differently from the console or that the settings hide:
// lever panels fading from lit to finished, a character skin pass, a cutscene window light, the
// game's bloom composite and the hidden draws.
#pragma once
#include "gpu/draw_types.h"

namespace gpu {

// Each returns the state to draw with: the one given, or a fixed copy in the fix's scratch state.
const State& LeverPanelFade(DrawFixes& fixes, const State& state, u32 count);
const State& NoSecondSkinPass(DrawFixes& fixes, const State& state);
const State& WindowLightOnCharacters(DrawFixes& fixes, const State& state);

// A draw that is left out without being counted; `width` x `height` is the guest target size.
bool HiddenDraw(const State& state, const Assembled& as, u32 width, u32 height);

// The game's bloom composite: what a draw's stage samples, for the test below.
struct BloomInputs {
  bool pretransformed = false;
  u32 vertices = 0;
  bool blend = false;
  u32 src_blend = 0, dest_blend = 0;  // the pipeline key's factors
  bool guest_size_target = false;     // the colour target has the guest target's size
  u32 width = 0, height = 0;
  // Per stage: 0 nothing bound; otherwise the console width of a live render target, or ~0u for
  // anything that is not one.
  u32 stage_target_width[4] = {};
};
enum class Bloom { kNotBloom, kDraw, kLeaveOut };
// Recognises the composite; sets `scale` (the setting over 100, at most 2) for a composite drawn.
Bloom GameBloom(const Assembled& as, const BloomInputs& in, float& scale);

// Forgets the process-wide message memories (tests).
void ResetDrawFixMessages();

}  // namespace gpu
