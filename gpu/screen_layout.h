// Screen-layout fix-ups for a 16:9 picture: the game's 2D elements squeezed back to 4:3
// proportions about a chosen centre, zoomed menu items kept centred on their text, and the cutscene
// letterbox bars noticed. They write only the `squeeze` field of a draw's constants.
#pragma once
#include <array>
#include <string>

#include "gpu/draw_constants.h"
#include "gpu/draw_types.h"

namespace gpu {

// The bounding rectangle {x0, y0, x1, y1} of the first two components of an input register over all
// the draw's vertices; false when there is none (see the checks in the definition).
bool RegisterRect(const Assembled& as, u32 reg, float rect[4]);
// Whether every vertex's x of the register equals x0 or x1 within 0.01.
bool PlainRectangle(const Assembled& as, u32 reg, float x0, float x1);

// The input registers that the outputs oT0 to oT3 and oPos copy unchanged (-1: none), from the
// generated vertex shader text.
using CopiedRegisters = std::array<int, 5>;
CopiedRegisters ParseCopiedRegisters(const std::string& hlsl);
CopiedRegisters CopiedTexcoords(const State& state, const Assembled& as, const DrawShaders& shaders);

// The projection is the game's HUD view on a 16:9 screen.
bool HudView(const State& state, u32 width);
void SqueezeCos(const State& state, const Assembled& as, const DrawShaders& shaders, u32 width, bool tex0_target,
                u64 frame, bool scene_drawn, DrawConstants& dc);
void CentreZoomCopy(const State& state, const Assembled& as, const DrawShaders& shaders, u64 frame, DrawConstants& dc);
// Stamps the time of a cutscene letterbox bar drawn at full width.
void NoteLetterbox(const Assembled& as, u32 width);
// Forgets every memory of the fix-ups (tests).
void ResetScreenLayout();

}  // namespace gpu
