// Guest writes to textures and surfaces, surface copies performed in guest memory, and the console
// pixel-shader constants.
#pragma once
#include <cstdint>

#include "gpu/state.h"

namespace gpu {

// Records a new epoch for the texel address of the resource at `resource` (0 does nothing).
void MarkDirty(u32 resource);
// The epoch of the last mark of a texel address (as Describe reports it); 0 if never marked.
u64 DirtyEpoch(u32 address);

// Copies `count` rectangles (console address `rects`, four i32 each) of the source surface to the
// destination in guest memory, at the points at console address `points` (two i32 each) or at the
// rectangles' own origins. Count 0 or rects 0: the whole source to the destination's origin. False,
// with nothing copied or marked, for surfaces that cannot be copied between, or for any range
// (rectangles, points, either surface's texels) outside guest memory.
bool CopySurfaceMemory(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points);

// A float colour as A << 24 | R << 16 | G << 8 | B, each component clamped to 0..1.
u32 PackColor(const float rgba[4]);
u32 PackColor(float r, float g, float b, float a);

// Writes the combiner factor registers of `state.nv2a` that use pixel-shader constants
// first .. first + count - 1.
void ApplyPixelConstants(State& state, u32 first, u32 count);

}  // namespace gpu
