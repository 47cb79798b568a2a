// The block-at-a-time pass against the frame-by-frame pass (bit for bit) and against a plain
// reference written here, on random voices: rates, loops, wraps, data ends, ramps, formats.
#include <algorithm>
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
    audio::SetMixerAvx2(true);
    audio::SetMixerAvx512(true);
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

// Every form of the block loops, where the processor has them: 0 AVX-512, 1 AVX2, 2 the baseline.
void UseInstructions(int form) {
  audio::SetMixerAvx2(form < 2);
  audio::SetMixerAvx512(form == 0);
}

// Channel c of a K-channel Xbox ADPCM block, decoded sample by sample from the IMA tables.
void ReferenceAdpcm(const uint8_t* block, u32 K, u32 c, int* out) {
  static const int steps[89] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60,
                                66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,
                                371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
                                1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894,
                                6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
                                22385, 24623, 27086, 29794, 32767};
  static const int moves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  int value = int16_t(block[4 * c] | block[4 * c + 1] << 8);
  int index = std::min<int>(block[4 * c + 2], 88);
  out[0] = value;
  for (u32 k = 1; k <= 64; k++) {
    const u32 byte = block[4 * K + ((k - 1) / 8) * 4 * K + 4 * c + ((k - 1) % 8) / 2];
    const u32 nib = (k - 1) % 2 ? byte >> 4 : byte & 15;
    const int step = steps[index];
    const int diff = step / 8 + (nib & 1 ? step / 4 : 0) + (nib & 2 ? step / 2 : 0) + (nib & 4 ? step : 0);
    value = std::clamp(nib & 8 ? value - diff : value + diff, -32768, 32767);
    index = std::clamp(index + moves[nib & 7], 0, 88);
    out[k] = value;
  }
}

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(MixerFastTest, BlockPassEqualsFrameByFramePassBitForBit) {
  std::mt19937 rng(2205);
  for (int round = 0; round < 120; round++) {
    const int oc = round % 2 ? 6 : 2;
    UseInstructions((round / 2) % 3);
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

// A plain model of one full-volume voice on the default bins (left row to the left, right row to the
// right, gains already at their targets): the frames it plays, sample by sample.
struct Model {
  bool adpcm;
  u32 K, data, size, loop_start, loop_len, rate;
  bool looping;
  double pos;
  bool playing = true;

  u32 Frames(u32 bytes) const { return adpcm ? bytes / (36 * K) * 64 : bytes / (2 * K); }
  // Sample x of channel c, 0 outside the data.
  float Sample(u32 x, u32 c) const {
    if (!adpcm) {
      u64 off = u64(x) * 2 * K + 2 * c;
      return off + 2 <= size ? float(ld<i16>(data + u32(off))) / 32768.0f : 0.0f;
    }
    u64 block = u64(x / 64) * 36 * K;
    if (block + 36 * K > size) return 0.0f;
    static const int steps[89] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60,
                                  66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,
                                  371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
                                  1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894,
                                  6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
                                  22385, 24623, 27086, 29794, 32767};
    static const int moves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    u32 at = data + u32(block);
    int value = ld<i16>(at + 4 * c);
    int index = std::min<int>(ld<u8>(at + 4 * c + 2), 88);
    for (u32 k = 1; k <= x % 64; k++) {
      u32 byte = ld<u8>(at + 4 * K + ((k - 1) / 8) * 4 * K + 4 * c + ((k - 1) % 8) / 2);
      u32 nib = (k - 1) % 2 ? byte >> 4 : byte & 15;
      int step = steps[index];
      int diff = step / 8 + (nib & 1 ? step / 4 : 0) + (nib & 2 ? step / 2 : 0) + (nib & 4 ? step : 0);
      value = std::clamp(nib & 8 ? value - diff : value + diff, -32768, 32767);
      index = std::clamp(index + moves[nib & 7], 0, 88);
    }
    return float(value) / 32768.0f;
  }
  // One block into `mix` (stereo).
  void Block(float* mix) {
    const bool region = looping && loop_len;
    const int64_t end = region ? Frames(loop_start + loop_len) : Frames(size);
    const int64_t start = region ? Frames(loop_start) : 0;
    const double step = rate / 48000.0;
    for (int fr = 0; fr < 256; fr++) {
      if (pos >= double(end)) {
        if (!looping || end - start <= 0) {
          playing = false, pos = 0;
          return;
        }
        pos = double(start) + std::fmod(pos - double(start), double(end - start));
      }
      u32 i = u32(pos);
      u32 j = int64_t(i) + 1 < end ? i + 1 : looping ? u32(start) : i;
      double f = pos - i;
      for (u32 c = 0; c < 2; c++) {
        float a = Sample(i, std::min(c, K - 1)), b = Sample(j, std::min(c, K - 1));
        mix[2 * fr + c] = float(a + (b - a) * f);
      }
      pos += step;
    }
  }
};

TEST_F(MixerFastTest, BlockPassEqualsAPlainModelOfTheVoice) {
  std::mt19937 rng(48000);
  static const u32 rates[] = {48000, 44100, 22050, 11025, 32000, 96000, 7, 100000, 250000};
  for (int round = 0; round < 80; round++) {
    UseInstructions(round % 3);
    Model m{};
    m.adpcm = rng() % 2;
    m.K = 1 + rng() % 2;
    const u32 unit = m.adpcm ? 36 * m.K : 2 * m.K;
    m.size = unit * (1 + rng() % 200);
    m.data = alloc(m.size);
    for (u32 k = 0; k < m.size; k++) st<u8>(m.data + k, u8(rng()));
    m.rate = rates[rng() % 9];
    m.looping = rng() % 2;
    if (rng() % 2) m.loop_start = unit * (rng() % 8), m.loop_len = unit * (rng() % 64);
    m.pos = double(rng() % 64) + (rng() % 4) / 4.0;

    HostVoice v{};
    v.tag = m.adpcm ? audio::kTagXboxAdpcm : audio::kTagPcm;
    v.channels = u16(m.K), v.bits = m.adpcm ? 4 : 16, v.block_align = u16(unit);
    v.rate = m.rate, v.data = m.data, v.data_size = m.size;
    v.loop_start = m.loop_start, v.loop_len = m.loop_len, v.looping = m.looping, v.pos = m.pos;
    v.playing = 1, v.volume = 1.0f, v.headroom = 1.0f;
    v.gains_valid = 1;
    if (m.K == 1) v.gains2[0] = v.gains2[1] = 1.0f;
    else v.gains2[0] = v.gains2[3] = 1.0f;
    v.dec_addr = -1;
    HostVoice* table[1] = {&v};
    for (int pass = 0; pass < 3 && m.playing; pass++) {
      float want[512] = {};
      m.Block(want);
      std::vector<float> got(512);
      audio::MixPass(table, 1, 2, got.data(), 2000);
      for (int s = 0; s < 512; s++) ASSERT_EQ(got[s], want[s]) << "round " << round << " pass " << pass << " sample " << s;
      ASSERT_EQ(v.playing != 0, m.playing) << round;
      ASSERT_EQ(v.pos, m.pos) << round;
    }
  }
}

// Many streams decoded side by side (one lane each, more than one set of lanes) against the plain
// decoder: random blocks, and blocks that drive the predictor into both limits at the largest steps.
TEST_F(MixerFastTest, StreamsDecodedSideBySideMatchThePlainDecoder) {
  std::mt19937 rng(1411);
  for (int form = 0; form < 3; form++) {
    UseInstructions(form);
    for (int count : {1, 3, 31, 32, 33, 64, 70}) {
      SCOPED_TRACE(::testing::Message() << "form " << form << " streams " << count);
      std::vector<std::vector<uint8_t>> blocks;
      std::vector<audio::AdpcmStream> streams;
      std::vector<u32> channels, channel;
      for (int k = 0; k < count; k++) {
        const u32 K = 1 + rng() % 3, c = rng() % K;
        std::vector<uint8_t> b(36 * K);
        for (auto& x : b) x = uint8_t(rng());
        if (k % 5 == 1) {
          // Loud: the largest index and nibbles of one sign for a while, then the other.
          b[4 * c] = 0x00, b[4 * c + 1] = uint8_t(k % 2 ? 0x7F : 0x80), b[4 * c + 2] = uint8_t(80 + k % 20);
          for (u32 g = 0; g < 8; g++)
            for (u32 j = 0; j < 4; j++) b[4 * K + g * 4 * K + 4 * c + j] = g < 4 ? 0x77 : 0xFF;
        }
        blocks.push_back(std::move(b));
        channels.push_back(K), channel.push_back(c);
      }
      for (int k = 0; k < count; k++) {
        const uint8_t* b = blocks[k].data();
        const u32 K = channels[k], c = channel[k];
        streams.push_back({b + 4 * c, b + 4 * K + 4 * c, int(4 * K), nullptr, 0});
      }
      std::vector<int16_t> out(size_t(count) * 64 + 32 * 64, 0x5A5A);
      audio::DecodeAdpcmLanes(count, streams.data(), out.data());
      for (int k = 0; k < count; k++) {
        int want[65];
        ReferenceAdpcm(blocks[k].data(), channels[k], channel[k], want);
        for (int f = 0; f < 64; f++) ASSERT_EQ(out[size_t(k) * 64 + f], want[f]) << "stream " << k << " sample " << f;
      }
      for (size_t x = size_t(count) * 64; x < out.size(); x++) ASSERT_EQ(out[x], 0x5A5A) << "written past the streams";
    }
  }
}

}  // namespace
}  // namespace audiotest
