// Frame captures: one console frame written as a text log of its clears, copies and draws, the
// HLSL of its shaders and BMP images of its render targets and textures.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "gpu/draw_types.h"

namespace gpu {

// The values of the previous captured draw, for the "what changed" part of a record.
struct CapPrev {
  u32 render_states[166] = {};
  u32 nv2a[2048] = {};
  u32 stages[4][32] = {};
  Material material;
  Light lights[8];
  u32 light_enable = 0;
};

struct CapturedTexture {
  DevHandle resource = 0;
  u32 view_format = 0;
  u32 address = 0;
  u32 width = 0, height = 0;
};

struct CaptureState {
  FILE* file = nullptr;  // the open frame.txt; non-null exactly while a capture is written
  std::filesystem::path dir;
  u32 step = 0;
  u32 last = 0;          // normalised address of the previous step's colour target
  bool draws = false;    // RECOMP_CAP_DRAWS was set when the capture started
  std::filesystem::path burst_dir;
  int burst_left = 0;
  u32 burst_index = 0;
  std::unordered_set<u64> captured_keys;
  std::unordered_set<u64> dumped_shaders;
  std::vector<u32> sampled_targets;
  std::vector<CapturedTexture> captured_textures;
  std::unique_ptr<CapPrev> prev = std::make_unique<CapPrev>();
  // The clock the folder names come from (hour, minute, second); tests set their own.
  void (*clock)(u32& hour, u32& minute, u32& second) = nullptr;
};

// A top-down 32-bit BMP of `width` x `height` B8G8R8A8 pixels.
std::vector<u8> BmpBytes(const u8* bgra, u32 width, u32 height);
// Normalised data address of a surface: physical addresses move to the contiguous window.
constexpr u32 NormalisedAddress(u32 data) { return data < 0x04000000u ? data + 0x80000000u : data; }
// The `RECOMP_CAP_VERTS` selection text: 1 "add" (any case), 2 a hexadecimal texture address, 0 none.
int ParseCapVerts(const char* text, u32& address);

}  // namespace gpu
