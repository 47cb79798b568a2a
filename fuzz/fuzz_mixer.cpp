// Fuzz target: the mixing pass over one voice whose format, loop region, frequency, mix bins and
// sample bytes come from the input. The sample bytes end exactly at the top of guest RAM, so a read
// past the voice's data faults; the block converts to 16-bit without surprises.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/mixer.h"
#include "fuzz/fuzz_guest.h"
#include "host/vm.h"

namespace {

bool decline(uint32_t) { return false; }

struct Header {
  uint16_t tag, channels, bits, block_align;
  uint32_t rate, freq, loop_start, loop_len;
  uint8_t flags, nbins, oc6, pad;
  uint8_t bins[8];
  int32_t mb[4];
  double pos;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(Header) || size > sizeof(Header) + 65536) return 0;
  fz::map_once();
  static bool hooked = [] {
    recomp_dispatch_init();
    g_recomp_missing_hook = decline;
    g_recomp_override_hook = decline;
    return true;
  }();
  (void)hooked;
  Header h;
  memcpy(&h, data, sizeof h);
  const uint32_t bytes = uint32_t(size - sizeof h);
  const uint32_t top = uint32_t(xbox_GetMappedSize());
  const uint32_t at = top - bytes;
  memcpy(gx::hp(at), data + sizeof h, bytes);

  audio::HostVoice v{};
  v.guest_obj = 0x1000;
  v.tag = h.tag & 1 ? audio::kTagXboxAdpcm : h.tag;
  v.channels = h.channels % 10;
  v.bits = h.bits;
  v.block_align = h.block_align;
  v.rate = h.rate;
  v.freq = h.freq;
  v.data = bytes ? at : 0;
  v.data_size = bytes;
  v.loop_start = h.loop_start % (bytes + 1);
  v.loop_len = h.loop_len % (bytes - v.loop_start + 1);
  v.playing = 1;
  v.looping = h.flags & 1;
  v.stop_req = (h.flags >> 1) & 1;
  v.is3d = (h.flags >> 2) & 1;
  v.px = float(h.mb[3] % 100);
  v.volume = 1.0f;
  v.headroom = 1.0f;
  v.min_dist = 1.0f, v.max_dist = 1e9f;
  v.nbins = h.nbins % 9;
  for (int k = 0; k < 8; k++) v.bins[k] = h.bins[k] & 31;
  for (int k = 0; k < 32; k++) v.bin_mb[k] = h.mb[k % 3] % 20000;
  v.pos = std::isfinite(h.pos) ? h.pos : 0;
  v.dec_addr = -1;

  const int oc = h.oc6 & 1 ? 6 : 2;
  static float mix[audio::kBlockFrames * 6];
  static int16_t pcm[audio::kBlockFrames * 6];
  for (int pass = 0; pass < 3 && v.playing; pass++) {
    audio::HostVoice* table[1] = {&v};
    audio::MixPass(table, 1, oc, mix, 1000 + pass);
    uint32_t clipped = 0;
    audio::ConvertBlock(mix, pcm, audio::kBlockFrames * oc, &clipped);
    for (int k = 0; k < audio::kBlockFrames * oc; k++) fz::check(pcm[k] >= -32767);
    fz::check(std::isfinite(v.pos));
  }
  // A voice that reached its end rewinds; one stopped on request keeps its position.
  if (!v.playing && !((h.flags >> 1) & 1)) fz::check(v.pos == 0);
  return 0;
}
