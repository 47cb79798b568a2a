// The host mixer's pass: 256 playing voices (half 16-bit PCM, half Xbox ADPCM, at varied rates) into
// one 256-frame block, against the block's 5.33 ms of real time (the goal is under 2% of one core,
// about 107 us per pass). The frame-by-frame pass runs too, for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/mixer.h"
#include "guest/gx.h"
#include "runtime/nv2a_ack.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

namespace {

// kind 0: half PCM, half ADPCM; 1: all PCM; 2: all ADPCM.
struct Voices {
  std::vector<audio::HostVoice> v;
  std::vector<audio::HostVoice*> table;
  explicit Voices(int kind) {
    static bool mapped = [] {
      xbox_MemoryLayoutSetQuiet(true);
      xbox_MemoryLayoutInit(nullptr, 0);
      xbox_Nv2aAckStop();  // its thread has nothing to do here
      return true;
    }();
    (void)mapped;
    v.resize(audio::kMaxVoices);
    const u32 bytes = 64 * 1024;
    for (int k = 0; k < audio::kMaxVoices; k++) {
      audio::HostVoice& x = v[k];
      va data = 0x01000000 + u32(k) * bytes;
      for (u32 i = 0; i < bytes; i += 2) st<u16>(data + i, u16(i * 2654435761u >> 16));
      bool adpcm = kind == 0 ? (k & 1) != 0 : kind == 2;
      x.guest_obj = 0x2000 + k;
      x.tag = adpcm ? audio::kTagXboxAdpcm : audio::kTagPcm;
      x.channels = (k % 4) < 2 ? 1 : 2;
      x.bits = adpcm ? 4 : 16;
      x.block_align = adpcm ? u16(36 * x.channels) : u16(2 * x.channels);
      x.rate = k % 3 ? 22050 : 48000;
      x.data = data;
      x.data_size = bytes;
      x.loop_len = bytes;
      x.playing = x.looping = 1;
      x.volume = x.headroom = 1.0f;
      x.min_dist = 1, x.max_dist = 1e9f;
      x.dec_addr = -1;
      table.push_back(&x);
    }
  }
};

void BM_MixPass256Voices(benchmark::State& state) {
  static Voices kinds[3] = {Voices(0), Voices(1), Voices(2)};
  Voices& voices = kinds[state.range(1)];
  const int oc = int(state.range(0));
  audio::SetMixerFastPath(state.range(2) != 0);
  audio::SetMixerAvx2(state.range(3) < 2);
  audio::SetMixerAvx512(state.range(3) == 0);
  std::vector<float> mix(audio::kBlockFrames * 6);
  uint32_t now = 0;
  for (auto _ : state) {
    audio::MixPass(voices.table.data(), audio::kMaxVoices, oc, mix.data(), now += 5);
    benchmark::DoNotOptimize(mix.data());
  }
  audio::SetMixerFastPath(true);
  audio::SetMixerAvx2(true);
  audio::SetMixerAvx512(true);
  state.SetItemsProcessed(state.iterations() * audio::kBlockFrames);
}
// Arguments: output channels, voice kind, the pass (1 block at a time, 0 frame by frame, for
// comparison), the instructions (0 the best the processor has, 1 AVX2 at most, 2 the baseline).
BENCHMARK(BM_MixPass256Voices)
    ->Args({2, 0, 1, 0})
    ->Args({6, 0, 1, 0})
    ->Args({2, 1, 1, 0})
    ->Args({2, 2, 1, 0})
    ->Args({2, 0, 1, 1})
    ->Args({2, 0, 1, 2})
    ->Args({2, 0, 0, 0})
    ->Args({6, 0, 0, 0})
    ->Args({2, 1, 0, 0})
    ->Args({2, 2, 0, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
