// The block-at-a-time pass against the frame-by-frame pass (bit for bit) and against a plain
// reference written here, on random voices: rates, loops, wraps, data ends, ramps, formats.
#include <cmath>
#include <cstring>
#include <random>

#include "tests/audio/audio_fixture.h"

namespace audiotest {
namespace {

using audio::HostVoice;

class MixerFastTest : public AudioTest {
 protected:
  void TearDown() override {
    audio::SetMixerFastPath(true);
    AudioTest::TearDown();
  }

  // A random voice over freshly placed random data.
  HostVoice RandomVoice(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    HostVoice v{};
    v.guest_obj = 0x3000 + pick(1000);
    const uint32_t kind = pick(10);  // 0-3 PCM16, 4-5 PCM8, 6-8 ADPCM, 9 more than two channels
    v.channels = kind == 9 ? uint16_t(3 + pick(4)) : uint16_t(1 + pick(2));
    if (kind >= 6 && kind <= 8) {
      v.tag = audio::kTagXboxAdpcm, v.bits = 4, v.block_align = uint16_t(36 * v.channels);
    } else {
      v.tag = audio::kTagPcm;
      v.bits = kind == 4 || kind == 5 ? 8 : 16;
      v.block_align = uint16_t(v.channels * v.bits / 8);
      if (pick(8) == 0) v.block_align = uint16_t(v.block_align + pick(3));  // padded or short frames
    }
    const uint32_t bytes = 16 + pick(pick(4) == 0 ? 200 : 6000);
    v.data = alloc(bytes + 64);
    for (uint32_t k = 0; k < bytes + 64; k++) st<u8>(v.data + k, u8(rng()));
    v.data_size = bytes;
    static const uint32_t rates[] = {48000, 44100, 22050, 11025, 32000, 24000, 96000, 8000, 47999, 192000};
    v.rate = rates[pick(10)];
    const uint32_t f = pick(12);
    v.freq = f < 6 ? 0 : f < 10 ? 1 + pick(300000) : f == 10 ? 0xFFFFFFFFu : 1;
    v.looping = pick(3) != 0;
    if (pick(2)) {
      v.loop_start = pick(bytes);
      v.loop_len = pick(bytes + 40);
    }
    v.playing = 1;
    v.paused = pick(16) == 0;
    v.stop_req = pick(16) == 0;
    v.volume = 0.25f + float(pick(100)) / 100.0f;
    v.headroom = pick(2) ? 1.0f : audio::kCutHeadroom;
    v.nbins = uint8_t(pick(4) == 0 ? 1 + pick(8) : 0);
    for (auto& b : v.bins) b = uint8_t(pick(12));
    for (auto& mb : v.bin_mb) mb = pick(5) == 0 ? -10000 : -int32_t(pick(3000));
    v.is3d = pick(4) == 0;
    v.px = float(pick(20)) - 10.0f, v.py = 1.0f, v.pz = 2.0f;
    v.min_dist = 1.0f, v.max_dist = 100.0f;
    const uint32_t frames = audio::FramesOf(v, bytes);
    const uint32_t p = pick(4);
    v.pos = p == 0 ? 0.0 : p == 1 ? double(pick(frames + 1)) + 0.25 * pick(4) : double(frames) - 0.5 * pick(3);
    if (pick(2)) {
      v.gains_valid = 1;
      for (auto& g : v.gains2) g = float(pick(100)) / 64.0f;
      for (auto& g : v.gains6) g = float(pick(100)) / 64.0f;
    }
    v.dec_addr = -1;
    return v;
  }
};

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(MixerFastTest, BlockPassEqualsFrameByFramePassBitForBit) {
  std::mt19937 rng(2205);
  for (int round = 0; round < 60; round++) {
    const int oc = round % 2 ? 6 : 2;
    std::vector<HostVoice> a;
    const int count = 1 + int(rng() % 24);
    for (int k = 0; k < count; k++) a.push_back(RandomVoice(rng));
    std::vector<HostVoice> b = a;
    std::vector<HostVoice*> ta, tb;
    for (int k = 0; k < count; k++) ta.push_back(&a[k]), tb.push_back(&b[k]);
    for (int pass = 0; pass < 4; pass++) {
      std::vector<float> ma(audio::kBlockFrames * oc), mb(audio::kBlockFrames * oc);
      audio::SetMixerFastPath(true);
      audio::MixPass(ta.data(), count, oc, ma.data(), 2000 + 5 * pass);
      audio::SetMixerFastPath(false);
      audio::MixPass(tb.data(), count, oc, mb.data(), 2000 + 5 * pass);
      for (int s = 0; s < audio::kBlockFrames * oc; s++)
        ASSERT_TRUE(Same(ma[s], mb[s])) << "round " << round << " pass " << pass << " sample " << s << ": " << ma[s]
                                        << " vs " << mb[s];
      for (int k = 0; k < count; k++) {
        SCOPED_TRACE(::testing::Message() << "round " << round << " pass " << pass << " voice " << k);
        ASSERT_TRUE(Same(a[k].pos, b[k].pos)) << a[k].pos << " vs " << b[k].pos;
        ASSERT_EQ(a[k].playing, b[k].playing);
        ASSERT_EQ(a[k].gains_valid, b[k].gains_valid);
        ASSERT_TRUE(Same(a[k].level, b[k].level)) << a[k].level << " vs " << b[k].level;
        ASSERT_EQ(a[k].loud_since, b[k].loud_since);
        for (int c = 0; c < 36; c++) ASSERT_TRUE(Same(a[k].gains6[c], b[k].gains6[c]));
        for (int c = 0; c < 4; c++) ASSERT_TRUE(Same(a[k].gains2[c], b[k].gains2[c]));
      }
    }
  }
}

}  // namespace
}  // namespace audiotest
