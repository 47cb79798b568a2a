// Vertex layouts (flexible-vertex-format codes and console declarations) and the assembly of one
// draw's vertices and indices for the renderer.
#pragma once
#include <cstdint>
#include <vector>

#include "gpu/state.h"

namespace gpu {

// Console primitive types.
enum Primitive : u32 {
  kPointList = 1,
  kLineList = 2,
  kLineLoop = 3,
  kLineStrip = 4,
  kTriangleList = 5,
  kTriangleStrip = 6,
  kTriangleFan = 7,
  kQuadList = 8,
  kQuadStrip = 9,
  kPolygon = 10,
};

// Conversions the vertex shader still applies to an input read in a host format.
enum Fixup : u8 {
  kFixNone = 0,
  kFixW1 = 1,        // three components read as four: w becomes 1
  kFixInt = 2,       // integers read as integers: convert to float
  kFixIntW1 = 3,     // both
  kFixNormal = 4,    // packed normal read as one u32: unpack
  kFixHomogeneous = 5,  // (x, y, w) read as three floats: expand to (x, y, 0, w)
};

struct Attribute {
  u8 format = 0;   // DXGI format number
  u8 buffer = 0;   // index into Assembled::buffers
  u16 offset = 0;  // bytes into a vertex
};

struct VertexBuffer {
  const u8* data = nullptr;  // host pointer into guest memory, or into Assembled
  u32 size = 0;
  u32 stride = 0;
};

struct Assembled {
  std::vector<float> vertices;  // processor-converted vertices
  std::vector<u32> indices;     // index list built here
  u16 used = 0;                 // bit r: vertex register r is fed
  u32 vertex_count = 0;
  u8 topology = 0;              // 0 points, 1 lines, 2 triangles
  u8 strip = 0;
  u8 pretransformed = 0;
  u64 fixups = 0;               // four bits per register
  Attribute attributes[16];
  VertexBuffer buffers[16];
  u32 buffer_count = 0;
  const void* index_data = nullptr;
  u8 index16 = 0;               // 1: the game's 16-bit indices, 0: `indices`
  u32 index_count = 0;
  u32 draw_count = 0;
  i32 base_vertex = 0;          // added by the renderer to every 16-bit index
  std::vector<u8> gathered[16];  // per buffer: vertices copied out of sparse draws

  u32 fixup(u32 reg) const { return u32(fixups >> (4 * reg)) & 15; }
};

// Size in bytes of one element of a console vertex data type.
u32 VertexTypeSize(u32 type);

// Fills inputs, strides and constants of the shader from its declaration.
void ParseDeclaration(VertexShader& shader);
// The layout of a flexible-vertex-format code, in a scratch shader.
VertexShader& FvfInputs(u32 fvf, VertexShader& shader);

// Assembles one draw. `indices` is null or `count` 16-bit indices. False when there is nothing to
// draw, or when a vertex buffer the draw reads lies outside guest memory.
bool Assemble(const State& state, u32 prim, u32 start, u32 count, const u16* indices, Assembled& out);

}  // namespace gpu
