// Fuzz target: vertex declarations and vertex assembly. Declaration tokens, streams, strides,
// indices and the draw come from the input; vertex data lies in a bounded arena of guest memory or
// wherever the input points. Assembly must read nothing outside guest memory, and everything it
// describes must stay inside the buffers it describes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/vertex.h"
#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

namespace {

constexpr uint32_t kArena = 0x80100000;
constexpr uint32_t kArenaSize = 0x10000;
constexpr uint32_t kHeaders = 0x80200000;

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  xbox_MemoryLayoutSetQuiet(true);
  if (!xbox_MemoryLayoutInit(nullptr, 0)) __builtin_trap();
}

struct Reader {
  const uint8_t* d;
  size_t n, at = 0;
  uint8_t u8() { return at < n ? d[at++] : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  init_once();
  Reader r{data, size};
  std::memset(gx::hp(kArena), 0, kArenaSize);
  std::memcpy(gx::hp(kArena), data, size < kArenaSize ? size : kArenaSize);

  const uint8_t flags = r.u8();
  const uint32_t prim = r.u8() % 12;
  const uint32_t count = r.u16() % 1025;
  const uint32_t start = (flags & 8) ? r.u32() : r.u16();
  gpu::State s;
  s.base_vertex_index = (flags & 16) ? r.u32() : r.u8();
  if (flags & 1) {
    auto vs = std::make_shared<gpu::VertexShader>();
    const uint32_t tokens = r.u8() % 64;
    for (uint32_t i = 0; i < tokens; i++) vs->declaration.push_back(r.u32());
    gpu::ParseDeclaration(*vs);
    for (const gpu::VertexInput& in : vs->inputs) check(in.stream >= -1 && in.stream < 16);
    vs->handle = 0x00F80001;
    s.vertex_shader = vs->handle;
    if (!(flags & 2)) s.vs = vs;
  } else {
    s.vertex_shader = r.u32() & ~1u;
  }
  for (uint32_t i = 0; i < 16; i++) {
    const uint32_t header = kHeaders + 32 * i;
    const uint8_t how = r.u8();
    uint32_t dataword = kArena + (r.u16() % kArenaSize);
    if (how & 0x80) dataword = r.u32();  // anywhere at all
    gx::st<uint32_t>(header, 1);
    gx::st<uint32_t>(header + 4, dataword);
    s.streams[i].buffer = (how & 1) ? header : ((how & 2) ? r.u32() : 0);
    s.streams[i].stride = (how >> 2) & 0x1F;
  }
  std::vector<uint16_t> indices;
  if (flags & 4)
    for (uint32_t i = 0; i < count; i++) indices.push_back(r.u16());

  gpu::Assembled a;
  if (!gpu::Assemble(s, prim, start, count, indices.empty() ? nullptr : indices.data(), a)) return 0;

  // Every described byte is readable (a read outside guest memory faults on the guard span).
  volatile uint8_t sink = 0;
  check(a.buffer_count <= 16);
  for (uint32_t b = 0; b < a.buffer_count; b++) {
    const gpu::VertexBuffer& vb = a.buffers[b];
    for (uint32_t i = 0; i < vb.size; i++) sink = sink + vb.data[i];
  }
  for (uint32_t reg = 0; reg < 16; reg++)
    if (a.used >> reg & 1) check(a.attributes[reg].buffer < a.buffer_count);
  if (a.index16) {
    const uint16_t* idx = static_cast<const uint16_t*>(a.index_data);
    for (uint32_t i = 0; i < a.index_count; i++) check(int64_t(idx[i]) + a.base_vertex < int64_t(a.vertex_count));
  } else if (a.index_data) {
    for (uint32_t v : a.indices) check(v < a.vertex_count);
  } else {
    check(a.draw_count <= a.vertex_count);
  }
  return 0;
}
