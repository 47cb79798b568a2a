// The packed-chunk decoder against a plain copy of the bytes it produces.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "game/file_system/file_system.h"
#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

namespace {
constexpr va kSrc = 0x01000000, kDst = 0x01400000, kCopy = 0x01800000;

// A chunk of about 64 KB in the usual mix: literal runs and short and long copies.
u32 make_chunk(u32* decoded) {
  std::string body;
  u32 out = 0;
  unsigned seed = 7;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  while (out < 65000) {
    body += static_cast<char>(0xE0 + 3);  // 16 literals
    for (int i = 0; i < 16; i++) body += static_cast<char>('a' + rnd() % 20);
    out += 16;
    u32 dist = 1 + rnd() % (out < 1000 ? out : 1000), count = 5 + rnd() % 60;
    body += static_cast<char>(0xC0 | ((count - 5) >> 8 << 2));
    body += static_cast<char>(((dist - 1) >> 8) & 0xFF);
    body += static_cast<char>((dist - 1) & 0xFF);
    body += static_cast<char>((count - 5) & 0xFF);
    out += count;
  }
  body += static_cast<char>(0xFC);
  std::string chunk = std::string("\x10\xFB", 2) + static_cast<char>(out >> 16) + static_cast<char>(out >> 8) +
                      static_cast<char>(out) + body;
  std::memcpy(hp(kSrc), chunk.data(), chunk.size());
  *decoded = out;
  return static_cast<u32>(chunk.size());
}

struct Chunk {
  u32 bytes = 0, decoded = 0;
  Chunk() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    bytes = make_chunk(&decoded);
  }
};
Chunk& chunk() {
  static Chunk c;
  return c;
}

void BM_PackedChunkDecode(benchmark::State& state) {
  Chunk& c = chunk();
  u32 written = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::file_system::decode_chunk(kSrc, c.bytes, kDst, c.decoded, kDst, &written));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.decoded);
}
BENCHMARK(BM_PackedChunkDecode);

void BM_PackedChunkMemcpy(benchmark::State& state) {
  Chunk& c = chunk();
  for (auto _ : state) {
    std::memcpy(hp(kCopy), hp(kDst), c.decoded);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.decoded);
}
BENCHMARK(BM_PackedChunkMemcpy);
}  // namespace
