// The mixing pass: gains per mix bin, the stereo and 5.1 layouts, sample fetch (PCM and Xbox ADPCM),
// loop and end handling, and the conversion of the float block to 16-bit PCM.
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

namespace audio {

const int16_t kAdpcmStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t kAdpcmIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

bool GuestSpanOk(uint64_t address, uint64_t size) {
  if (size > (uint64_t(1) << 32)) return false;
  uint64_t end = address + size;
  uint64_t mapped = xbox_GetMappedSize() ? xbox_GetMappedSize() : xbox_layout::kDefaultRam;
  if (address >= 4096 && end <= mapped) return true;
  return address >= xbox_layout::kContiguous &&
         end <= uint64_t(xbox_layout::kContiguous) + xbox_layout::kContiguousSize;
}

namespace {

// Each step of the decoder as one look-up: the signed difference and the next index for every
// (index, nibble), built from the two tables.
struct AdpcmSteps {
  int32_t diff[89 * 16];
  uint16_t next[89 * 16];  // the next index x 16
  AdpcmSteps() {
    for (int index = 0; index < 89; index++)
      for (int n = 0; n < 16; n++) {
        int step = kAdpcmStep[index];
        int d = step >> 3;
        if (n & 1) d += step >> 2;
        if (n & 2) d += step >> 1;
        if (n & 4) d += step;
        diff[index * 16 + n] = (n & 8) ? -d : d;
        next[index * 16 + n] = uint16_t(std::clamp(index + kAdpcmIndex[n], 0, 88) * 16);
      }
  }
};
const AdpcmSteps& Steps() {
  static const AdpcmSteps steps;
  return steps;
}

}  // namespace

namespace {

// S streams side by side (S fixed, so their state stays in registers).
template <int S>
void DecodeLockstep(const AdpcmSteps& t, const AdpcmStream* st, int frames) {
  int pred[S], index[S];
  for (int k = 0; k < S; k++) {
    pred[k] = int16_t(st[k].header[0] | (st[k].header[1] << 8));
    index[k] = (st[k].header[2] > 88 ? 88 : st[k].header[2]) * 16;
    st[k].out[0] = int16_t(pred[k]);
  }
  for (int g = 0; g < 8; g++)
    for (int b = 0; b < 4; b++) {
      int bytes[S];
      for (int k = 0; k < S; k++) bytes[k] = st[k].nibbles[g * st[k].group_stride + b];
      for (int half = 0; half < 2; half++) {
        const int frame = 1 + g * 8 + b * 2 + half;
        if (frame >= frames) return;
        for (int k = 0; k < S; k++) {
          const int e = index[k] + ((bytes[k] >> (4 * half)) & 15);
          pred[k] = std::clamp(pred[k] + t.diff[e], -32768, 32767);
          index[k] = t.next[e];
          st[k].out[frame * st[k].out_stride] = int16_t(pred[k]);
        }
      }
    }
}

}  // namespace

void DecodeAdpcmStreams(int count, const AdpcmStream* streams, int frames) {
  const AdpcmSteps& t = Steps();
  int k = 0;
  for (; k + 4 <= count; k += 4) DecodeLockstep<4>(t, streams + k, frames);
  switch (count - k) {
    case 3: DecodeLockstep<3>(t, streams + k, frames); break;
    case 2: DecodeLockstep<2>(t, streams + k, frames); break;
    case 1: DecodeLockstep<1>(t, streams + k, frames); break;
    default: break;
  }
}

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KX_MIX_AVX512 1
bool g_allow_avx2 = true;
bool g_allow_avx512 = true;
bool HaveAvx512() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  }();
  return have && g_allow_avx2 && g_allow_avx512;
}

// One sample of every lane (nibble n): the step, the difference, the predictor and the index.
struct Adpcm32Tables {
  __m512i t0, t1, t2, moves;
};
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void Adpcm32Sample(const Adpcm32Tables& t, __m512i n,
                                                                                     __m512i& pred, __m512i& index) {
  const __m512i v63 = _mm512_set1_epi16(63), v88 = _mm512_set1_epi16(88), zero = _mm512_setzero_si512();
  __m512i step = _mm512_permutex2var_epi16(t.t0, index, t.t1);
  step = _mm512_mask_mov_epi16(step, _mm512_cmpgt_epi16_mask(index, v63), _mm512_permutexvar_epi16(index, t.t2));
  __m512i b = _mm512_srli_epi16(step, 3);
  b = _mm512_mask_add_epi16(b, _mm512_test_epi16_mask(n, _mm512_set1_epi16(1)), b, _mm512_srli_epi16(step, 2));
  b = _mm512_mask_add_epi16(b, _mm512_test_epi16_mask(n, _mm512_set1_epi16(2)), b, _mm512_srli_epi16(step, 1));
  const __m512i a = _mm512_maskz_mov_epi16(_mm512_test_epi16_mask(n, _mm512_set1_epi16(4)), step);
  const __mmask32 neg = _mm512_test_epi16_mask(n, _mm512_set1_epi16(8));
  pred = _mm512_mask_subs_epi16(_mm512_adds_epi16(pred, a), neg, pred, a);
  pred = _mm512_mask_subs_epi16(_mm512_adds_epi16(pred, b), neg, pred, b);
  index = _mm512_min_epi16(_mm512_max_epi16(_mm512_add_epi16(index, _mm512_permutexvar_epi16(n, t.moves)), zero), v88);
}

// Eight frames of 32 lanes (r[f], lane k = stream k) to eight frames of each of the first m streams
// (out[k * 64 + f]): an 8 x 8 transpose in each 128-bit quarter.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void Adpcm32Store(const __m512i* r, int16_t* out,
                                                                                    int m) {
  const __m512i t0 = _mm512_unpacklo_epi16(r[0], r[1]), t1 = _mm512_unpackhi_epi16(r[0], r[1]);
  const __m512i t2 = _mm512_unpacklo_epi16(r[2], r[3]), t3 = _mm512_unpackhi_epi16(r[2], r[3]);
  const __m512i t4 = _mm512_unpacklo_epi16(r[4], r[5]), t5 = _mm512_unpackhi_epi16(r[4], r[5]);
  const __m512i t6 = _mm512_unpacklo_epi16(r[6], r[7]), t7 = _mm512_unpackhi_epi16(r[6], r[7]);
  const __m512i u0 = _mm512_unpacklo_epi32(t0, t2), u1 = _mm512_unpackhi_epi32(t0, t2);
  const __m512i u2 = _mm512_unpacklo_epi32(t1, t3), u3 = _mm512_unpackhi_epi32(t1, t3);
  const __m512i u4 = _mm512_unpacklo_epi32(t4, t6), u5 = _mm512_unpackhi_epi32(t4, t6);
  const __m512i u6 = _mm512_unpacklo_epi32(t5, t7), u7 = _mm512_unpackhi_epi32(t5, t7);
  const __m512i x[8] = {_mm512_unpacklo_epi64(u0, u4), _mm512_unpackhi_epi64(u0, u4), _mm512_unpacklo_epi64(u1, u5),
                        _mm512_unpackhi_epi64(u1, u5), _mm512_unpacklo_epi64(u2, u6), _mm512_unpackhi_epi64(u2, u6),
                        _mm512_unpacklo_epi64(u3, u7), _mm512_unpackhi_epi64(u3, u7)};
  for (int e = 0; e < 8; e++) {
    if (e < m) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e * 64), _mm512_castsi512_si128(x[e]));
    if (8 + e < m) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (8 + e) * 64), _mm512_extracti32x4_epi32(x[e], 1));
    if (16 + e < m) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (16 + e) * 64), _mm512_extracti32x4_epi32(x[e], 2));
    if (24 + e < m) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (24 + e) * 64), _mm512_extracti32x4_epi32(x[e], 3));
  }
}

// Up to 32 streams side by side, one per 16-bit lane: the first 64 samples of stream k go to
// out[k * 64 + frame].
// The step comes from the table by two permutes; the difference is built from the step's shifts and
// added to the predictor in two parts of the same sign with saturation, which clamps exactly as one
// clamped sum does.
__attribute__((target("avx512f,avx512bw"))) void DecodeAdpcm32(const AdpcmStream* st, int count, int16_t* out) {
  alignas(64) int16_t pred0[32] = {}, index0[32] = {}, steps[96] = {}, moves[32] = {};
  alignas(64) uint16_t nib[16][32] = {};
  for (int k = 0; k < 89; k++) steps[k] = kAdpcmStep[k];
  for (int k = 0; k < 16; k++) moves[k] = kAdpcmIndex[k];
  for (int k = 0; k < count; k++) {
    pred0[k] = int16_t(st[k].header[0] | st[k].header[1] << 8);
    index0[k] = int16_t(std::min<int>(st[k].header[2], 88));
    for (int g = 0; g < 8; g++) {
      const uint8_t* p = st[k].nibbles + g * st[k].group_stride;
      nib[2 * g][k] = uint16_t(p[0] | p[1] << 8);
      nib[2 * g + 1][k] = uint16_t(p[2] | p[3] << 8);
    }
  }
  const Adpcm32Tables t = {_mm512_load_si512(steps), _mm512_load_si512(steps + 32), _mm512_load_si512(steps + 64),
                           _mm512_load_si512(moves)};
  const __m512i v15 = _mm512_set1_epi16(15);
  __m512i pred = _mm512_load_si512(pred0), index = _mm512_load_si512(index0);
  __m512i rows[8];
  rows[0] = pred;
  __m512i w = _mm512_setzero_si512();
#pragma GCC unroll 64
  for (int f = 1; f < 64; f++) {  // (sample 64 is no frame's)
    const int h = (f - 1) >> 2, j = (f - 1) & 3;
    if (j == 0) w = _mm512_load_si512(nib[h]);
    Adpcm32Sample(t, _mm512_and_si512(_mm512_srli_epi16(w, 4 * j), v15), pred, index);
    rows[f & 7] = pred;
    if ((f & 7) == 7) Adpcm32Store(rows, out + (f - 7), count);
  }
}
#endif

}  // namespace

void DecodeAdpcmLanes(int count, const AdpcmStream* streams, int16_t* out) {
  AdpcmStream st[32];
  alignas(64) int16_t stage[65 * 32];
  for (int c = 0; c < count; c += 32) {
    const int m = std::min(32, count - c);
#ifdef KX_MIX_AVX512
    if (HaveAvx512()) {
      DecodeAdpcm32(streams + c, m, out + c * 64);
      continue;
    }
#endif
    for (int k = 0; k < m; k++) {
      st[k] = streams[c + k];
      st[k].out = stage + k;
      st[k].out_stride = 32;
    }
    DecodeAdpcmStreams(m, st, 64);
    // Each stream's samples in a row of their own.
    int16_t* o = out + c * 64;
    for (int f = 0; f < 64; f++)
      for (int k = 0; k < m; k++) o[k * 64 + f] = stage[f * 32 + k];
  }
}

void SetMixerAvx512(bool allow) {
#ifdef KX_MIX_AVX512
  g_allow_avx512 = allow;
#else
  (void)allow;
#endif
}

void DecodeAdpcmBlock(const uint8_t* block, int channels, int keep, int16_t* out) {
  if (keep > 8) keep = 8;
  if (keep > channels) keep = channels;
  AdpcmStream streams[8];
  for (int c = 0; c < keep; c++)
    streams[c] = {block + 4 * c, block + 4 * channels + 4 * c, 4 * channels, out + c, 8};
  DecodeAdpcmStreams(keep, streams, 65);
}

namespace {

bool Adpcm(const HostVoice& v) { return v.tag == kTagXboxAdpcm; }
uint32_t Channels(const HostVoice& v) { return v.channels ? v.channels : 1; }
uint32_t Align(const HostVoice& v) { return v.block_align ? v.block_align : 1; }

// 10^(mb / 2000) as a float; the values met last are kept (voices mostly repeat a few levels).
float Level(int32_t mb) {
  // Slot mb & 63; at first every key is one that belongs to another slot (1 in slot 0, 0 elsewhere).
  static thread_local int32_t keys[64] = {1};
  static thread_local float values[64];
  const int slot = int(uint32_t(mb) & 63);
  if (keys[slot] != mb) {
    keys[slot] = mb;
    values[slot] = float(std::pow(10.0, mb / 2000.0));
  }
  return values[slot];
}

float BinGain(const HostVoice& v, int b) {
  int32_t mb = v.bin_mb[b];
  float g = mb >= -9999 ? Level(mb) : 0.0f;
  g *= v.volume * v.headroom;
  if (v.is3d) g *= Attenuation(v, b);
  return g;
}
bool Audible(const HostVoice& v, int b) { return b <= 9 && v.bin_mb[b] >= -9999; }

// Speaker of a mix bin on 5.1 output; -1 for none.
int Speaker(int b) {
  if (b <= 5) return b;
  if (b <= 7) return b - 6;
  if (b <= 9) return b - 4;
  return -1;
}

void Raise(float& cell, float g) { cell = std::max(cell, g); }

// The voice's bin list, the default (bins 0 and 1) when it names none.
int BinList(const HostVoice& v, uint8_t* out) {
  if (!v.nbins) {
    out[0] = 0, out[1] = 1;
    return 2;
  }
  int n = std::min<int>(v.nbins, 8);
  for (int i = 0; i < n; i++) out[i] = v.bins[i] & 31;
  return n;
}

void StereoTargets(const HostVoice& v, float* t) {
  uint8_t bins[8];
  int n = BinList(v, bins);
  int K = int(Channels(v));
  int m = K <= 2 ? n : std::min(n, std::max(2, n / ((K - 1) / 2 + 1)));
  int stride = K == 1 ? 1 : 2;
  bool any = false;
  for (int p = 0; p < m; p++)
    if (bins[p] != 3 && Audible(v, bins[p])) any = true;
  for (int row = 0; row < 2; row++) {
    if (row == 1 && (K == 1 || m <= 1)) break;
    for (int p = row; p < m; p += stride) {
      int b = bins[p];
      float g = BinGain(v, b);
      if (b == 2) g *= 0.707f;
      if (any) {
        if (b == 3 || b > 9) continue;
        if (b == 2) {
          Raise(t[row * 2 + 0], g);
          Raise(t[row * 2 + 1], g);
        } else {
          Raise(t[row * 2 + (b & 1)], g);
        }
      } else {
        Raise(t[row * 2 + 0], g);
        Raise(t[row * 2 + 1], g);
      }
    }
  }
}

void SurroundTargets(const HostVoice& v, float* t) {
  uint8_t bins[8];
  int n = BinList(v, bins);
  int K = int(Channels(v));
  if (K > 2) {
    for (int k = 0; k < std::min(K, 6); k++) {
      int b = k < n ? bins[k] : k;
      if (b <= 9) t[k * 6 + Speaker(b)] = BinGain(v, b);
    }
    return;
  }
  bool any = false;
  for (int p = 0; p < n; p++)
    if (Audible(v, bins[p])) any = true;
  int stride = K == 1 ? 1 : 2;
  for (int row = 0; row < K; row++) {
    for (int p = row; p < n; p += stride) {
      int b = bins[p];
      float g = BinGain(v, b);
      if (any) {
        if (b <= 9) Raise(t[row * 6 + Speaker(b)], g);
      } else {
        Raise(t[row * 6 + 0], g);
        Raise(t[row * 6 + 1], g);
      }
    }
  }
}

// Channels 0 to n - 1 of frame i (a channel beyond the voice's last reads the last), 0 where the
// frame lies outside the voice's data.
void FetchFrame(HostVoice& v, uint32_t i, float* out, uint32_t n, bool data_ok) {
  uint32_t ch = Channels(v);
  if (!data_ok) {
    for (uint32_t c = 0; c < n; c++) out[c] = 0.0f;
    return;
  }
  if (Adpcm(v)) {
    uint64_t block_bytes = uint64_t(ch) * 36;
    uint64_t off = uint64_t(i / 64) * block_bytes;
    if (off + block_bytes > v.data_size) {
      for (uint32_t c = 0; c < n; c++) out[c] = 0.0f;
      return;
    }
    int64_t addr = int64_t(v.data) + int64_t(off);
    const uint8_t* block = gx::hp(uint32_t(addr));
    if (addr != v.dec_addr && i % 64 == 0) {
      // The first frame of a block is its header's predictor: no need to decode the block for it.
      for (uint32_t c = 0; c < n; c++) {
        uint32_t k = std::min(c, ch - 1);
        out[c] = k < 8 ? int16_t(block[4 * k] | block[4 * k + 1] << 8) / 32768.0f : 0.0f;
      }
      return;
    }
    if (addr != v.dec_addr) {
      DecodeAdpcmBlock(block, int(ch), int(std::min<uint32_t>(ch, 8)), v.decoded);
      v.dec_addr = addr;
    }
    const int16_t* row = v.decoded + (i % 64) * 8;
    for (uint32_t c = 0; c < n; c++) {
      uint32_t k = std::min(c, ch - 1);
      out[c] = k < 8 ? row[k] / 32768.0f : 0.0f;
    }
    return;
  }
  uint64_t off = uint64_t(i) * Align(v);
  const uint8_t* frame = gx::hp(v.data) + off;
  if (v.bits == 8) {
    for (uint32_t c = 0; c < n; c++) {
      uint32_t k = std::min(c, ch - 1);
      out[c] = off + k + 1 <= v.data_size ? (int(frame[k]) - 128) / 128.0f : 0.0f;
    }
    return;
  }
  for (uint32_t c = 0; c < n; c++) {
    uint32_t k = std::min(c, ch - 1);
    int16_t x = 0;
    if (off + 2 * k + 2 <= v.data_size) memcpy(&x, frame + 2 * k, 2);
    out[c] = x / 32768.0f;
  }
}

void Stop(HostVoice& v) {
  v.playing = 0;
  v.pos = 0;
}

}  // namespace

uint32_t FramesOf(const HostVoice& v, uint32_t bytes) {
  if (Adpcm(v)) return bytes / (Channels(v) * 36) * 64;
  return bytes / Align(v);
}

void MixVoice(HostVoice& v, int oc, float* mix, uint32_t now) {
  const int cells = oc == 6 ? 36 : 4;
  float* cur = oc == 6 ? v.gains6 : v.gains2;
  float target[36] = {};
  if (!v.stop_req) {
    if (oc == 6) SurroundTargets(v, target);
    else StereoTargets(v, target);
  }
  float step[36];
  if (!v.gains_valid)
    for (int k = 0; k < cells; k++) cur[k] = 0.0f;
  for (int k = 0; k < cells; k++) step[k] = (target[k] - cur[k]) / 256.0f;
  v.gains_valid = 1;

  double rate_step = (v.freq ? v.freq : v.rate) / 48000.0;
  uint32_t K = Channels(v);
  bool data_ok = v.data && GuestSpanOk(v.data, v.data_size);
  bool region = v.looping && v.loop_len;
  int64_t E = region ? FramesOf(v, v.loop_start + v.loop_len) : FramesOf(v, v.data_size);
  int64_t Ls = region ? FramesOf(v, v.loop_start) : 0;

  // The loop works on locals; the voice's position and level sums are written back after it.
  float g[36];
  for (int k = 0; k < cells; k++) g[k] = cur[k];
  double pos = v.pos;
  if (pos < 0 || !std::isfinite(pos)) pos = 0;
  double lsum = 0;
  uint32_t lcount = 0;
  bool stopped = false;
  const uint32_t need = std::min<uint32_t>(K, 6);
  const bool pcm16 = !Adpcm(v) && v.bits != 8 && data_ok;
  const uint8_t* base = data_ok ? gx::hp(v.data) : nullptr;
  const uint64_t align = Align(v), size = v.data_size;
  const bool adpcm = Adpcm(v);
  // The stereo path's gains and steps as scalars.
  float g00 = g[0], g01 = g[1], g10 = g[2], g11 = g[3];
  const float st00 = step[0], st01 = step[1], st10 = step[2], st11 = step[3];
  const uint64_t block_bytes = uint64_t(K) * 36;
  for (int fr = 0; fr < kBlockFrames; fr++) {
    if (pos >= double(E)) {
      // A looping voice wraps into its region as often as it takes, so that even a playback rate far
      // above the region's length never reads outside the data.
      int64_t span = E - Ls;
      if (E == 0 || !v.looping || span <= 0) {
        stopped = true;
        break;
      }
      pos = double(Ls) + std::fmod(pos - double(Ls), double(span));
    }
    uint32_t i = uint32_t(pos);
    uint32_t j = i + 1;
    if (int64_t(j) >= E) j = v.looping ? uint32_t(Ls) : i;
    double f = pos - i;
    if (K <= 2) {
      // A mono or stereo voice: two input rows, fetched without arrays.
      float a0, a1, b0, b1;
      if (pcm16 && (uint64_t(std::max(i, j)) + 1) * align <= size && align >= 2 * K) {
        const uint8_t* pi = base + i * align;
        const uint8_t* pj = base + j * align;
        int16_t x0, x1, y0, y1;
        memcpy(&x0, pi, 2);
        memcpy(&y0, pj, 2);
        if (K == 2) memcpy(&x1, pi + 2, 2), memcpy(&y1, pj + 2, 2);
        else x1 = x0, y1 = y0;
        a0 = x0 / 32768.0f, a1 = x1 / 32768.0f, b0 = y0 / 32768.0f, b1 = y1 / 32768.0f;
      } else if (adpcm && data_ok && j == i + 1 && j % 64 && uint64_t(i / 64 + 1) * block_bytes <= size) {
        // Both frames in one ADPCM block: decode it once (when it is not the one held).
        int64_t addr = int64_t(v.data) + int64_t(i / 64) * int64_t(block_bytes);
        if (addr != v.dec_addr) {
          DecodeAdpcmBlock(gx::hp(uint32_t(addr)), int(K), int(K), v.decoded);
          v.dec_addr = addr;
        }
        const int16_t* row = v.decoded + (i % 64) * 8;
        a0 = row[0] / 32768.0f, b0 = row[8] / 32768.0f;
        a1 = K == 2 ? row[1] / 32768.0f : a0, b1 = K == 2 ? row[9] / 32768.0f : b0;
      } else {
        float fa[2], fb[2];
        FetchFrame(v, i, fa, K, data_ok);
        FetchFrame(v, j, fb, K, data_ok);
        a0 = fa[0], b0 = fb[0];
        a1 = K == 2 ? fa[1] : a0, b1 = K == 2 ? fb[1] : b0;
      }
      float s0 = float(a0 + (b0 - a0) * f), s1 = float(a1 + (b1 - a1) * f);
      lsum += double(s0) * s0 + double(s1) * s1;
      lcount += 2;
      if (oc == 2) {
        g00 += st00, g01 += st01, g10 += st10, g11 += st11;
        float* out = mix + fr * 2;
        out[0] += g00 * s0 + g10 * s1;
        out[1] += g01 * s0 + g11 * s1;
      } else {
        float* out = mix + fr * 6;
        for (int spk = 0; spk < 6; spk++) {
          g[spk] += step[spk];
          g[6 + spk] += step[6 + spk];
          out[spk] += g[spk] * s0 + g[6 + spk] * s1;
        }
      }
      pos += rate_step;
      continue;
    }
    float a[6], b[6], c[6];
    if (pcm16 && K <= 2 && (uint64_t(std::max(i, j)) + 1) * align <= size && align >= 2 * K) {
      int16_t x[4];
      memcpy(&x[0], base + i * align, 2);
      memcpy(&x[2], base + j * align, 2);
      if (K == 2) {
        memcpy(&x[1], base + i * align + 2, 2);
        memcpy(&x[3], base + j * align + 2, 2);
      } else {
        x[1] = x[0], x[3] = x[2];
      }
      a[0] = x[0] / 32768.0f, a[1] = x[1] / 32768.0f;
      b[0] = x[2] / 32768.0f, b[1] = x[3] / 32768.0f;
    } else {
      FetchFrame(v, i, a, need, data_ok);
      FetchFrame(v, j, b, need, data_ok);
    }
    for (uint32_t k = 0; k < need; k++) c[k] = float(a[k] + (b[k] - a[k]) * f);
    float s[6] = {};
    float s0, s1;
    if (oc == 6 && K > 2) {
      for (uint32_t k = 0; k < need; k++) s[k] = c[k];
      s0 = s[0], s1 = s[1];
    } else if (K <= 2) {
      s0 = c[0];
      s1 = K == 1 ? s0 : c[1];
    } else {
      s0 = c[0] + 0.7071f * c[2];
      s1 = c[1] + 0.7071f * c[2];
      if (K >= 6) {
        s0 += 0.7071f * c[4];
        s1 += 0.7071f * c[5];
      }
    }
    lsum += double(s0) * s0 + double(s1) * s1;
    lcount += 2;
    for (int k = 0; k < cells; k++) g[k] += step[k];
    float* out = mix + fr * oc;
    if (oc == 6) {
      if (K <= 2) s[0] = s0, s[1] = s1;
      int rows = K > 2 ? int(need) : 2;
      for (int spk = 0; spk < 6; spk++) {
        float acc = 0;
        for (int r = 0; r < rows; r++) acc += g[r * 6 + spk] * s[r];
        out[spk] += acc;
      }
    } else {
      out[0] += g[0] * s0 + g[2] * s1;
      out[1] += g[1] * s0 + g[3] * s1;
    }
    pos += rate_step;
  }
  v.level_sum += lsum;
  v.level_count += lcount;
  if (stopped) Stop(v);
  else v.pos = pos;
  for (int k = 0; k < cells; k++) cur[k] = target[k];
  SpeechLevelUpdate(v, now);
  if (v.stop_req) {
    v.playing = 0;
    v.gains_valid = 0;
    v.stop_req = 0;
  }
}

// The fast pass. Mono and stereo voices whose data lies in guest memory (the common kind) are mixed
// in stages that carry no long chain of dependent operations: the block's positions, a window of the
// input frames the block reads (ADPCM blocks decoded side by side), the interpolated rows, the level
// terms, the gains and the mix. Every stage computes exactly what the frame-by-frame loop of MixVoice
// computes, in the same order and precision, so both give the same bits; other voices take MixVoice.
namespace {

bool g_fast_path = true;

constexpr int kGroup = 16;       // voices whose level sums are added side by side
constexpr int kWindow = 1024;    // input frames one window holds (beyond it frames are fetched one by one)
constexpr int kWindowBlocks = kWindow / 64 + 2;

// The loops below are compiled twice, for the baseline and for AVX2 when the processor has it (the
// same operations in the same order: the results are the same bits).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KX_MIX_AVX2 1
bool HaveAvx2() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have && g_allow_avx2;
}
#endif

// P[k - 1] = pos + k x d for k = 1..count.
inline __attribute__((always_inline)) void FillRunBody(double* P, int count, double pos, double d) {
  for (int k = 1; k <= count; k++) P[k - 1] = pos + double(k) * d;
}
void FillRunBase(double* P, int count, double pos, double d) { FillRunBody(P, count, pos, d); }
#ifdef KX_MIX_AVX2
__attribute__((target("avx2"))) void FillRunAvx2(double* P, int count, double pos, double d) {
  __m256d k4 = _mm256_setr_pd(1, 2, 3, 4);
  const __m256d four = _mm256_set1_pd(4), vp = _mm256_set1_pd(pos), vd = _mm256_set1_pd(d);
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    _mm256_storeu_pd(P + k, _mm256_add_pd(vp, _mm256_mul_pd(k4, vd)));
    k4 = _mm256_add_pd(k4, four);
  }
  for (; k < count; k++) P[k] = pos + double(k + 1) * d;
}
#endif
#ifdef KX_MIX_AVX512
// The same with the multiples k made from integers (no chain of additions from one vector to the next).
__attribute__((target("avx512f,avx512vl"))) void FillRunAvx512(double* P, int count, double pos, double d) {
  const __m256i iota = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
  const __m512d vp = _mm512_set1_pd(pos), vd = _mm512_set1_pd(d);
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m512d m = _mm512_cvtepi32_pd(_mm256_add_epi32(iota, _mm256_set1_epi32(k)));
    _mm512_storeu_pd(P + k, _mm512_add_pd(vp, _mm512_mul_pd(m, vd)));
  }
  for (; k < count; k++) P[k] = pos + double(k + 1) * d;
}
#endif
void FillRun(double* P, int count, double pos, double d) {
#ifdef KX_MIX_AVX512
  if (HaveAvx512()) return FillRunAvx512(P, count, pos, d);
#endif
#ifdef KX_MIX_AVX2
  if (HaveAvx2()) return FillRunAvx2(P, count, pos, d);
#endif
  FillRunBase(P, count, pos, d);
}

// For a normal x > 0: e with x in [2^(e-1), 2^e) (as frexp gives it), and 2^e for a normal result.
inline int Binade(double x) {
  uint64_t bits;
  memcpy(&bits, &x, 8);
  return int((bits >> 52) & 0x7FF) - 1022;
}
inline double Pow2(int e) {
  const uint64_t bits = uint64_t(e + 1023) << 52;
  double x;
  memcpy(&x, &bits, 8);
  return x;
}

// The positions of the block's frames as the sum `pos += step` gives them frame after frame, bit for
// bit. Inside one binade every such sum advances by the same amount (the step rounded to the binade's
// unit), unless the step falls exactly halfway between two units; such runs are filled at once.
// Returns the frames played; `starts` lists the frames that begin a run of rising positions (frame 0
// and every frame after a wrap), `*runs` of them.
int Positions(double pos, double r, int64_t E, int64_t Ls, bool looping, double* P, int* starts, int* runs,
              bool* stopped, double* end) {
  int n = 0;
  *runs = 0;
  *stopped = false;
  starts[(*runs)++] = 0;
  while (n < kBlockFrames) {
    if (pos >= double(E)) {
      int64_t span = E - Ls;
      if (E == 0 || !looping || span <= 0) {
        *stopped = true;
        *end = pos;
        return n;
      }
      pos = double(Ls) + std::fmod(pos - double(Ls), double(span));
      if (n) starts[(*runs)++] = n;
    }
    P[n++] = pos;
    if (n < kBlockFrames && pos >= 1.0) {
      int e;
      e = Binade(pos);  // pos in [2^(e-1), 2^e), unit 2^(e-53)
      const double limit = Pow2(e), next = pos + r, d = next - pos;
      const double bound = std::min(limit, double(E));
      if (next < limit && pos < bound && std::fabs(r - d) != Pow2(e - 54)) {
        const int room = kBlockFrames - n;
        int cnt = room;
        if (pos + double(cnt) * d >= bound) {
          double q = (bound - pos) / d;
          cnt = q < double(room) ? int(q) : room;
          while (cnt > 0 && pos + double(cnt) * d >= bound) cnt--;
          while (cnt < room && pos + double(cnt + 1) * d < bound) cnt++;
        }
        FillRun(P + n, cnt, pos, d);
        n += cnt;
        if (cnt) pos = P[n - 1];
      }
    }
    pos += r;
  }
  *end = pos;
  return n;
}

// Frames of one run: position P, frame i = int(P) and i + 1 read from the window (which starts at
// frame `lo`), interpolated as MixVoice does.
template <bool kStereo>
inline __attribute__((always_inline)) void InterpBody(const double* P, int count, int32_t lo, const float* w0,
                                                      const float* w1, float* S0, float* S1) {
  for (int k = 0; k < count; k++) {
    const int32_t i = int32_t(P[k]);
    const double f = P[k] - double(i);
    const int32_t x = i - lo;
    const float a0 = w0[x], b0 = w0[x + 1];
    S0[k] = float(a0 + (b0 - a0) * f);
    if (kStereo) {
      const float a1 = w1[x], b1 = w1[x + 1];
      S1[k] = float(a1 + (b1 - a1) * f);
    }
  }
}
// Level terms of every frame (0 past the last played).
inline __attribute__((always_inline)) void TermsBody(const float* S0, const float* S1, int n, double* T) {
  for (int k = 0; k < n; k++) T[k] = double(S0[k]) * S0[k] + double(S1[k]) * S1[k];
  for (int k = n; k < kBlockFrames; k++) T[k] = 0.0;
}

template <bool kStereo>
void InterpBase(const double* P, int count, int32_t lo, const float* w0, const float* w1, float* S0, float* S1) {
  InterpBody<kStereo>(P, count, lo, w0, w1, S0, S1);
}
void TermsBase(const float* S0, const float* S1, int n, double* T) { TermsBody(S0, S1, n, T); }
#ifdef KX_MIX_AVX2
// Four frames at a time: the frames' rows gathered from the window, the interpolation in doubles.
__attribute__((target("avx2"))) inline __m128 InterpFour(const float* w, __m128i x, __m256d f) {
  const __m128 a = _mm_i32gather_ps(w, x, 4);
  const __m128 b = _mm_i32gather_ps(w + 1, x, 4);
  const __m256d d = _mm256_cvtps_pd(_mm_sub_ps(b, a));
  return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(a), _mm256_mul_pd(d, f)));
}
// The same when the four frames lie within 7 frames of the first: its 8 window frames permuted.
__attribute__((target("avx2"))) inline __m128 InterpNear(const float* w, __m256i xa, __m256d f) {
  const __m256 near = _mm256_loadu_ps(w);
  const __m128 a = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(near, xa));
  const __m128 b = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(near, _mm256_add_epi32(xa, _mm256_set1_epi32(1))));
  const __m256d d = _mm256_cvtps_pd(_mm_sub_ps(b, a));
  return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(a), _mm256_mul_pd(d, f)));
}
template <bool kStereo>
__attribute__((target("avx2"))) void InterpAvx2(const double* P, int count, int32_t lo, const float* w0,
                                                const float* w1, float* S0, float* S1) {
  const __m128i base = _mm_set1_epi32(lo);
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d p = _mm256_loadu_pd(P + k);
    const __m128i i = _mm256_cvttpd_epi32(p);
    const __m256d f = _mm256_sub_pd(p, _mm256_cvtepi32_pd(i));
    const int32_t i0 = _mm_cvtsi128_si32(i), i3 = _mm_extract_epi32(i, 3);
    if (i3 - i0 <= 6) {
      const __m256i xa = _mm256_castsi128_si256(_mm_sub_epi32(i, _mm_set1_epi32(i0)));
      _mm_storeu_ps(S0 + k, InterpNear(w0 + (i0 - lo), xa, f));
      if (kStereo) _mm_storeu_ps(S1 + k, InterpNear(w1 + (i0 - lo), xa, f));
      continue;
    }
    const __m128i x = _mm_sub_epi32(i, base);
    _mm_storeu_ps(S0 + k, InterpFour(w0, x, f));
    if (kStereo) _mm_storeu_ps(S1 + k, InterpFour(w1, x, f));
  }
  InterpBody<kStereo>(P + k, count - k, lo, w0, w1, S0 + k, S1 + k);
}
__attribute__((target("avx2"))) void TermsAvx2(const float* S0, const float* S1, int n, double* T) {
  TermsBody(S0, S1, n, T);
}
#endif

#ifdef KX_MIX_AVX512
// One frame's level term and its mix with constant gains g (stereo or 5.1 output).
template <int kOc>
inline void TermMixFrame(float s0, float s1, const float* g, float* out, double* T) {
  *T = double(s0) * s0 + double(s1) * s1;
  if (kOc == 2) {
    out[0] += g[0] * s0 + g[2] * s1;
    out[1] += g[1] * s0 + g[3] * s1;
  } else {
    for (int spk = 0; spk < 6; spk++) out[spk] += g[spk] * s0 + g[6 + spk] * s1;
  }
}
// Window rows as doubles (frames 0..count - 1): the interpolation reads them without converting each
// frame twice. Every window sample is a multiple of 2^-15 below 2 in magnitude, so b - a is the same
// in doubles as in floats.
__attribute__((target("avx512f,avx512vl"))) void WidenAvx512(const float* w, int count, double* wd) {
  for (int k = 0; k < count; k += 8) _mm512_storeu_pd(wd + k, _mm512_cvtps_pd(_mm256_loadu_ps(w + k)));
}
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"), always_inline)) inline __m256 InterpD8(__m512d a,
                                                                                                  __m512d b,
                                                                                                  __m512d f) {
  return _mm512_cvtpd_ps(_mm512_add_pd(a, _mm512_mul_pd(_mm512_sub_pd(b, a), f)));
}
template <bool kStereo, int kOc, bool kWhole>
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"))) void RunSteadyAvx512(const double* P, int count,
                                                                                   int32_t lo, const float* w0,
                                                                                   const float* w1, const double* wd0,
                                                                                   const double* wd1, const float* g,
                                                                                   float* mix, double* T) {
  const __m256 g00 = _mm256_set1_ps(g[0]), g01 = _mm256_set1_ps(g[1]), g10 = _mm256_set1_ps(g[2]),
               g11 = _mm256_set1_ps(g[3]);
  const __m512i pair = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  // 5.1: the 48 cells of 8 frames as three vectors; each lane's frame and its speaker's two gains.
  __m512i frame6[3];
  __m512 ga6[3], gb6[3];
  if (kOc == 6)
    for (int j = 0; j < 3; j++) {
      alignas(64) int32_t fi[16];
      alignas(64) float ga[16], gb[16];
      for (int l = 0; l < 16; l++) fi[l] = (16 * j + l) / 6, ga[l] = g[(16 * j + l) % 6], gb[l] = g[6 + (16 * j + l) % 6];
      frame6[j] = _mm512_load_si512(fi), ga6[j] = _mm512_load_ps(ga), gb6[j] = _mm512_load_ps(gb);
    }
  const __m256i base = _mm256_set1_epi32(lo);
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m512d p = _mm512_loadu_pd(P + k);
    const __m256i i = _mm512_cvttpd_epi32(p);
    const __m256i x = _mm256_sub_epi32(i, base);
    const int32_t x0 = _mm256_cvtsi256_si32(x);
    __m256 s0, s1;
    if (kWhole) {
      // Whole positions: a + (b - a) x 0 is a.
      if (_mm256_cmpeq_epi32_mask(x, _mm256_add_epi32(_mm256_set1_epi32(x0), iota)) == 0xFF) {
        s0 = _mm256_loadu_ps(w0 + x0);
        s1 = kStereo ? _mm256_loadu_ps(w1 + x0) : s0;
      } else {
        s0 = _mm256_i32gather_ps(w0, x, 4);
        s1 = kStereo ? _mm256_i32gather_ps(w1, x, 4) : s0;
      }
    } else {
      const __m512d f = _mm512_sub_pd(p, _mm512_cvtepi32_pd(i));
      if (_mm256_extract_epi32(x, 7) - x0 <= 14) {
        // All 8 frames and their next ones within 16 window frames: two permutes of two loads.
        const __m512i ia = _mm512_cvtepi32_epi64(_mm256_sub_epi32(x, _mm256_set1_epi32(x0)));
        const __m512i ib = _mm512_add_epi64(ia, _mm512_set1_epi64(1));
        const __m512d l0 = _mm512_loadu_pd(wd0 + x0), h0 = _mm512_loadu_pd(wd0 + x0 + 8);
        s0 = InterpD8(_mm512_permutex2var_pd(l0, ia, h0), _mm512_permutex2var_pd(l0, ib, h0), f);
        if (kStereo) {
          const __m512d l1 = _mm512_loadu_pd(wd1 + x0), h1 = _mm512_loadu_pd(wd1 + x0 + 8);
          s1 = InterpD8(_mm512_permutex2var_pd(l1, ia, h1), _mm512_permutex2var_pd(l1, ib, h1), f);
        } else {
          s1 = s0;
        }
      } else {
        s0 = InterpD8(_mm512_i32gather_pd(x, wd0, 8), _mm512_i32gather_pd(x, wd0 + 1, 8), f);
        s1 = kStereo ? InterpD8(_mm512_i32gather_pd(x, wd1, 8), _mm512_i32gather_pd(x, wd1 + 1, 8), f) : s0;
      }
    }
    const __m512d d0 = _mm512_cvtps_pd(s0), d1 = _mm512_cvtps_pd(s1);
    _mm512_storeu_pd(T + k, _mm512_add_pd(_mm512_mul_pd(d0, d0), _mm512_mul_pd(d1, d1)));
    if (kOc == 2) {
      const __m256 l = _mm256_add_ps(_mm256_mul_ps(g00, s0), _mm256_mul_ps(g10, s1));
      const __m256 r = _mm256_add_ps(_mm256_mul_ps(g01, s0), _mm256_mul_ps(g11, s1));
      const __m512 lr = _mm512_permutex2var_ps(_mm512_castps256_ps512(l), pair, _mm512_castps256_ps512(r));
      float* out = mix + 2 * k;
      _mm512_storeu_ps(out, _mm512_add_ps(_mm512_loadu_ps(out), lr));
    } else {
      const __m512 a = _mm512_castps256_ps512(s0), b = _mm512_castps256_ps512(s1);
      float* out = mix + 6 * k;
      for (int j = 0; j < 3; j++) {
        const __m512 acc = _mm512_add_ps(_mm512_mul_ps(ga6[j], _mm512_permutexvar_ps(frame6[j], a)),
                                         _mm512_mul_ps(gb6[j], _mm512_permutexvar_ps(frame6[j], b)));
        _mm512_storeu_ps(out + 16 * j, _mm512_add_ps(_mm512_loadu_ps(out + 16 * j), acc));
      }
    }
  }
  for (; k < count; k++) {
    const int32_t i = int32_t(P[k]);
    const double f = P[k] - double(i);
    const int32_t x = i - lo;
    const float a0 = w0[x], b0 = w0[x + 1];
    const float s0 = float(a0 + (b0 - a0) * f);
    float s1 = s0;
    if (kStereo) {
      const float a1 = w1[x], b1 = w1[x + 1];
      s1 = float(a1 + (b1 - a1) * f);
    }
    TermMixFrame<kOc>(s0, s1, g, mix + kOc * k, T + k);
  }
}
#endif

void Interp(bool stereo, const double* P, int count, int32_t lo, const float* w0, const float* w1, float* S0,
            float* S1) {
#ifdef KX_MIX_AVX2
  if (HaveAvx2()) {
    if (stereo) InterpAvx2<true>(P, count, lo, w0, w1, S0, S1);
    else InterpAvx2<false>(P, count, lo, w0, w1, S0, S1);
    return;
  }
#endif
  if (stereo) InterpBase<true>(P, count, lo, w0, w1, S0, S1);
  else InterpBase<false>(P, count, lo, w0, w1, S0, S1);
}
void Terms(const float* S0, const float* S1, int n, double* T) {
#ifdef KX_MIX_AVX2
  if (HaveAvx2()) return TermsAvx2(S0, S1, n, T);
#endif
  TermsBase(S0, S1, n, T);
}

#ifdef KX_MIX_AVX512
// Packed 16-bit mono or stereo frames to float rows (x / 32768, exact), 16 frames at a time.
__attribute__((target("avx512f,avx512vl,avx512bw"))) void ConvertPcm16Avx512(const uint8_t* p, uint32_t K,
                                                                             uint32_t count, float* w0, float* w1) {
  const __m512 scale = _mm512_set1_ps(1.0f / 32768.0f);
  uint32_t k = 0;
  if (K == 1) {
    for (; k + 16 <= count; k += 16) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * k));
      _mm512_storeu_ps(w0 + k, _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(x)), scale));
    }
    for (; k < count; k++) {
      int16_t a;
      memcpy(&a, p + 2 * k, 2);
      w0[k] = a / 32768.0f;
    }
    return;
  }
  for (; k + 16 <= count; k += 16) {
    const __m512i x = _mm512_loadu_si512(p + 4 * k);
    const __m512i a = _mm512_srai_epi32(_mm512_slli_epi32(x, 16), 16), b = _mm512_srai_epi32(x, 16);
    _mm512_storeu_ps(w0 + k, _mm512_mul_ps(_mm512_cvtepi32_ps(a), scale));
    _mm512_storeu_ps(w1 + k, _mm512_mul_ps(_mm512_cvtepi32_ps(b), scale));
  }
  for (; k < count; k++) {
    int16_t a, b;
    memcpy(&a, p + 4 * k, 2);
    memcpy(&b, p + 4 * k + 2, 2);
    w0[k] = a / 32768.0f, w1[k] = b / 32768.0f;
  }
}
#endif

// Input frames lo..hi (channel rows w0, w1) as FetchFrame reads them. ADPCM blocks are decoded side
// by side; the voice's one-block cache supplies the block the last pass ended in and keeps the last
// one decoded here.
void FillWindow(HostVoice& v, uint32_t K, uint32_t lo, uint32_t hi, float* w0, float* w1) {
  const uint64_t align = Align(v), size = v.data_size;
  const uint32_t count = hi - lo + 1;
  if (Adpcm(v)) {
    // Channel c of frame lo / 64 x 64 + k at lin[c][k]; blocks past the data stay silent.
    static thread_local int16_t lin[2][kWindowBlocks * 64];
    AdpcmStream streams[kWindowBlocks * 2];
    int ns = 0;
    const uint64_t block_bytes = uint64_t(K) * 36;
    const uint32_t b0 = lo / 64, b1 = hi / 64;
    for (uint32_t b = b0; b <= b1; b++) {
      int16_t* o0 = lin[0] + (b - b0) * 64;
      int16_t* o1 = lin[1] + (b - b0) * 64;
      if ((uint64_t(b) + 1) * block_bytes > size) {
        std::memset(o0, 0, 128), std::memset(o1, 0, 128);
        continue;
      }
      const int64_t addr = int64_t(v.data) + int64_t(b) * int64_t(block_bytes);
      if (addr == v.dec_addr) {
        for (int k = 0; k < 64; k++) o0[k] = v.decoded[k * 8], o1[k] = v.decoded[k * 8 + (K == 2)];
        continue;
      }
      const uint8_t* block = gx::hp(uint32_t(addr));
      for (uint32_t c = 0; c < K; c++)
        streams[ns++] = {block + 4 * c, block + 4 * K + 4 * c, int(4 * K), lin[c] + (b - b0) * 64, 1};
    }
    DecodeAdpcmStreams(ns, streams, 64);
    const int16_t* l0 = lin[0] + (lo - b0 * 64);
    const int16_t* l1 = lin[K == 2 ? 1 : 0] + (lo - b0 * 64);
    for (uint32_t k = 0; k < count; k++) w0[k] = l0[k] / 32768.0f;
    for (uint32_t k = 0; k < count; k++) w1[k] = l1[k] / 32768.0f;
    // Keep the last block decoded here (the one the next pass most likely starts in) as the cache.
    if ((uint64_t(b1) + 1) * block_bytes <= size) {
      const int64_t addr = int64_t(v.data) + int64_t(b1) * int64_t(block_bytes);
      if (addr != v.dec_addr) {
        const int16_t* d0 = lin[0] + (b1 - b0) * 64;
        const int16_t* d1 = lin[1] + (b1 - b0) * 64;
        for (int k = 0; k < 64; k++) {
          v.decoded[k * 8] = d0[k];
          if (K == 2) v.decoded[k * 8 + 1] = d1[k];
        }
        v.dec_addr = addr;  // (its row 64 is no frame's and is never read)
      }
    }
    return;
  }
  const uint8_t* base = gx::hp(v.data);
  if (v.bits != 8 && align >= 2 * K && (uint64_t(hi) + 1) * align <= size) {
    const uint8_t* p = base + uint64_t(lo) * align;
    // (guest data need not be aligned: samples are copied out, never read through int16_t pointers)
#ifdef KX_MIX_AVX512
    if (align == 2 * K && HaveAvx512()) return ConvertPcm16Avx512(p, K, count, w0, w1);
#endif
    if (K == 1 && align == 2) {
      for (uint32_t k = 0; k < count; k++) {
        int16_t a;
        memcpy(&a, p + 2 * k, 2);
        w0[k] = a / 32768.0f;
      }
      return;
    }
    if (K == 2 && align == 4) {
      for (uint32_t k = 0; k < count; k++) {
        int16_t a, b;
        memcpy(&a, p + 4 * k, 2);
        memcpy(&b, p + 4 * k + 2, 2);
        w0[k] = a / 32768.0f, w1[k] = b / 32768.0f;
      }
      return;
    }
    for (uint32_t k = 0; k < count; k++, p += align) {
      int16_t a, b;
      memcpy(&a, p, 2);
      memcpy(&b, p + (K == 2 ? 2 : 0), 2);
      w0[k] = a / 32768.0f;
      w1[k] = b / 32768.0f;
    }
    return;
  }
  for (uint32_t k = 0; k < count; k++) {
    float f[2];
    FetchFrame(v, lo + k, f, K, true);
    w0[k] = f[0];
    w1[k] = K == 2 ? f[1] : f[0];
  }
}

// What one fast voice leaves for the end of its group: its level terms and the rest of its update.
struct Pending {
  HostVoice* v;
  uint32_t lcount;
};

bool FastKind(const HostVoice& v) {
  if (Channels(v) > 2 || !v.data || !GuestSpanOk(v.data, v.data_size)) return false;
  bool region = v.looping && v.loop_len;
  int64_t E = region ? FramesOf(v, v.loop_start + v.loop_len) : FramesOf(v, v.data_size);
  return E < (int64_t(1) << 30);
}

// One fast voice of a group between its plan and its mix: gains, where its block starts and, for ADPCM,
// where the decoded blocks of its first run's window are (all the group's blocks are decoded together).
struct FastPlan {
  HostVoice* v;
  float target[36], step[36];
  double pos, rate_step;
  int64_t E, Ls;
  uint32_t K;
  bool planned;              // the first run's window comes from the group's decode
  uint32_t wb0;              // its first block
  int wblocks;
  int32_t src[kWindowBlocks];  // per block: -1 silent (past the data), -2 the voice's cache, else a stream
};

constexpr int kGroupStreams = kGroup * kWindowBlocks * 2;

// The voice's gains, positions and window plan; its ADPCM streams are added to `streams`.
void PlanVoice(HostVoice& v, int oc, FastPlan& pl, AdpcmStream* streams, int* nstreams) {
  pl.v = &v;
  const int cells = oc == 6 ? 36 : 4;
  float* cur = oc == 6 ? v.gains6 : v.gains2;
  float* target = pl.target;
  if (oc == 6) {
    for (int k = 0; k < 36; k++) target[k] = 0.0f;
    if (!v.stop_req) SurroundTargets(v, target);
  } else {
    // (the four cells one by one: the targets are stored one by one and read back at once otherwise)
    float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!v.stop_req) StereoTargets(v, t);
    target[0] = t[0], target[1] = t[1], target[2] = t[2], target[3] = t[3];
  }
  if (!v.gains_valid)
    for (int k = 0; k < cells; k++) cur[k] = 0.0f;
  for (int k = 0; k < cells; k++) pl.step[k] = (target[k] - cur[k]) / 256.0f;
  v.gains_valid = 1;

  pl.rate_step = (v.freq ? v.freq : v.rate) / 48000.0;
  pl.K = Channels(v);
  const bool region = v.looping && v.loop_len;
  pl.E = region ? FramesOf(v, v.loop_start + v.loop_len) : FramesOf(v, v.data_size);
  pl.Ls = region ? FramesOf(v, v.loop_start) : 0;
  double pos = v.pos;
  if (pos < 0 || !std::isfinite(pos)) pos = 0;
  pl.pos = pos;

  pl.planned = false;
  if (!Adpcm(v)) return;
  // The positions are worked out here for the window and again when the voice is mixed (the same).
  alignas(64) static thread_local double P[kBlockFrames];
  int starts[kBlockFrames + 1], runs;
  bool stopped;
  double end;
  const int n = Positions(pos, pl.rate_step, pl.E, pl.Ls, v.looping != 0, P, starts, &runs, &stopped, &end);
  starts[runs] = n;
  if (starts[1] <= 0) return;
  const uint32_t lo = uint32_t(P[0]), hi = uint32_t(P[starts[1] - 1]) + 1;
  if (hi - lo >= uint32_t(kWindow)) return;
  const uint64_t block_bytes = uint64_t(pl.K) * 36;
  pl.planned = true;
  pl.wb0 = lo / 64;
  pl.wblocks = int(hi / 64 - lo / 64 + 1);
  for (int k = 0; k < pl.wblocks; k++) {
    const uint32_t b = pl.wb0 + uint32_t(k);
    const int64_t addr = int64_t(v.data) + int64_t(b) * int64_t(block_bytes);
    if ((uint64_t(b) + 1) * block_bytes > v.data_size) {
      pl.src[k] = -1;
    } else if (addr == v.dec_addr) {
      pl.src[k] = -2;
    } else {
      pl.src[k] = *nstreams;
      const uint8_t* block = gx::hp(uint32_t(addr));
      for (uint32_t c = 0; c < pl.K; c++)
        streams[(*nstreams)++] = {block + 4 * c, block + 4 * pl.K + 4 * c, int(4 * pl.K), nullptr, 0};
    }
  }
}

#ifdef KX_MIX_AVX512
// Channels 0 and 1 of `count` rows of the voice's decoded block (8 samples a row) to float rows, 16
// rows at a time (each row's first two samples gathered as one 32-bit word).
__attribute__((target("avx512f,avx512vl,avx512bw"))) void CachedRowsAvx512(const int16_t* rows, uint32_t K, int count,
                                                                           float* w0, float* w1) {
  const __m512 scale = _mm512_set1_ps(1.0f / 32768.0f);
  const __m512i offsets = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                             _mm512_set1_epi32(16));
  int k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m512i x = _mm512_i32gather_epi32(offsets, rows + k * 8, 1);
    const __m512 a = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(x, 16), 16)), scale);
    _mm512_storeu_ps(w0 + k, a);
    _mm512_storeu_ps(w1 + k, K == 2 ? _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srai_epi32(x, 16)), scale) : a);
  }
  for (; k < count; k++) {
    w0[k] = rows[k * 8] / 32768.0f;
    w1[k] = rows[k * 8 + (K == 2)] / 32768.0f;
  }
}
#endif

// The first run's window from the group's decoded streams (`lanes`, 64 samples each),
// the voice's cache or silence; the last block becomes the voice's cache, as FillWindow leaves it.
void FillPlannedWindow(const FastPlan& pl, const int16_t* lanes, uint32_t lo, uint32_t hi, float* w0, float* w1) {
  HostVoice& v = *pl.v;
  const uint32_t K = pl.K;
  const int16_t* last[2] = {nullptr, nullptr};
  int last_stride = 0;
  for (int k = 0; k < pl.wblocks; k++) {
    const uint32_t first = (pl.wb0 + uint32_t(k)) * 64;
    const uint32_t f0 = std::max(lo, first), f1 = std::min(hi, first + 63);
    const int32_t src = pl.src[k];
    const int16_t* c0;
    const int16_t* c1;
    int stride;
    if (src == -1) {
      for (uint32_t f = f0; f <= f1; f++) w0[f - lo] = 0.0f, w1[f - lo] = 0.0f;
      continue;
    }
    if (src == -2) {
      c0 = v.decoded, c1 = v.decoded + (K == 2), stride = 8;
#ifdef KX_MIX_AVX512
      if (HaveAvx512()) {
        CachedRowsAvx512(v.decoded + (f0 - first) * 8, K, int(f1 - f0 + 1), w0 + (f0 - lo), w1 + (f0 - lo));
        continue;
      }
#endif
      for (uint32_t f = f0; f <= f1; f++) w0[f - lo] = c0[(f - first) * 8] / 32768.0f;
      for (uint32_t f = f0; f <= f1; f++) w1[f - lo] = c1[(f - first) * 8] / 32768.0f;
    } else {
      c0 = lanes + src * 64;
      c1 = c0 + (K == 2) * 64;
      stride = 1;
      float* o0 = w0 + (f0 - lo);
      float* o1 = w1 + (f0 - lo);
      const int16_t* i0 = c0 + (f0 - first);
      const int16_t* i1 = c1 + (f0 - first);
      const int cnt = int(f1 - f0 + 1);
#ifdef KX_MIX_AVX512
      if (HaveAvx512()) {
        ConvertPcm16Avx512(reinterpret_cast<const uint8_t*>(i0), 1, uint32_t(cnt), o0, nullptr);
        ConvertPcm16Avx512(reinterpret_cast<const uint8_t*>(i1), 1, uint32_t(cnt), o1, nullptr);
      } else
#endif
      {
        for (int f = 0; f < cnt; f++) o0[f] = i0[f] / 32768.0f;
        for (int f = 0; f < cnt; f++) o1[f] = i1[f] / 32768.0f;
      }
    }
    if (k == pl.wblocks - 1 && src >= 0) last[0] = c0, last[1] = c1, last_stride = stride;
  }
  if (last[0]) {
    const int64_t addr = int64_t(v.data) + int64_t(pl.wb0 + uint32_t(pl.wblocks - 1)) * int64_t(K * 36);
    for (int k = 0; k < 64; k++) {
      v.decoded[k * 8] = last[0][k * last_stride];
      if (K == 2) v.decoded[k * 8 + 1] = last[1][k * last_stride];
    }
    v.dec_addr = addr;  // (its row 64 is no frame's and is never read)
  }
}

// Mixes one planned voice into `mix` and writes its level terms to `terms` (kBlockFrames of them).
void MixVoiceFast(FastPlan& pl, const int16_t* lanes, int oc, float* mix, double* terms, Pending* pend) {
  HostVoice& v = *pl.v;
  const int cells = oc == 6 ? 36 : 4;
  float* cur = oc == 6 ? v.gains6 : v.gains2;
  const float* target = pl.target;
  const float* step = pl.step;
  const double rate_step = pl.rate_step;
  const uint32_t K = pl.K;
  const int64_t E = pl.E, Ls = pl.Ls;
  alignas(64) static thread_local double P[kBlockFrames];
  int starts[kBlockFrames + 1], runs;
  bool stopped;
  double end;
  const int n = Positions(pl.pos, rate_step, E, Ls, v.looping != 0, P, starts, &runs, &stopped, &end);
  starts[runs] = n;

  // The interpolated rows of every frame, run by run.
  alignas(32) float S0[kBlockFrames], S1[kBlockFrames];
  static thread_local float w0[kWindow + 16], w1[kWindow + 16];  // 16 readable past any frame
#ifdef KX_MIX_AVX512
  alignas(64) static thread_local double wd0[kWindow + 16], wd1[kWindow + 16];
#endif
  // A steady voice is interpolated, summed and mixed in one loop where the processor
  // has AVX-512 (frames outside that loop are finished one by one).
  bool fused = false;
#ifdef KX_MIX_AVX512
  {
    bool steady = true;
    for (int k = 0; k < (oc == 6 ? 12 : 4); k++) steady = steady && step[k] == 0.0f;
    fused = steady && HaveAvx512();
  }
#endif
  auto finish = [&](int fr) {
#ifdef KX_MIX_AVX512
    if (fused && oc == 2) TermMixFrame<2>(S0[fr], K == 2 ? S1[fr] : S0[fr], cur, mix + 2 * fr, terms + fr);
    if (fused && oc == 6) TermMixFrame<6>(S0[fr], K == 2 ? S1[fr] : S0[fr], cur, mix + 6 * fr, terms + fr);
#else
    (void)fr;
#endif
  };
  for (int r = 0; r < runs; r++) {
    const int f0 = starts[r], f1 = starts[r + 1];
    if (f0 >= f1) continue;
    const uint32_t lo = uint32_t(P[f0]), hi = uint32_t(P[f1 - 1]) + 1;
    if (hi - lo < kWindow) {
      if (r == 0 && pl.planned) FillPlannedWindow(pl, lanes, lo, hi, w0, w1);
      else FillWindow(v, K, lo, hi, w0, w1);
      // The frames after the last of the data or region read the loop's start (or the frame itself).
      int tail = f1;
      while (tail > f0 && int64_t(P[tail - 1]) + 1 >= E) tail--;
#ifdef KX_MIX_AVX512
      if (fused) {
        // Whole positions (a whole start and step) need no interpolation and no double rows.
        const bool whole = P[f0] == std::floor(P[f0]) && rate_step == std::floor(rate_step);
        const int c = tail - f0;
        const int32_t l = int32_t(lo);
        float* m = mix + oc * f0;
        double* t = terms + f0;
        if (whole) {
          if (oc == 2 && K == 2) RunSteadyAvx512<true, 2, true>(P + f0, c, l, w0, w1, nullptr, nullptr, cur, m, t);
          if (oc == 2 && K == 1) RunSteadyAvx512<false, 2, true>(P + f0, c, l, w0, w1, nullptr, nullptr, cur, m, t);
          if (oc == 6 && K == 2) RunSteadyAvx512<true, 6, true>(P + f0, c, l, w0, w1, nullptr, nullptr, cur, m, t);
          if (oc == 6 && K == 1) RunSteadyAvx512<false, 6, true>(P + f0, c, l, w0, w1, nullptr, nullptr, cur, m, t);
        } else {
          WidenAvx512(w0, int(hi - lo + 1), wd0);
          if (K == 2) WidenAvx512(w1, int(hi - lo + 1), wd1);
          if (oc == 2 && K == 2) RunSteadyAvx512<true, 2, false>(P + f0, c, l, w0, w1, wd0, wd1, cur, m, t);
          if (oc == 2 && K == 1) RunSteadyAvx512<false, 2, false>(P + f0, c, l, w0, w1, wd0, wd1, cur, m, t);
          if (oc == 6 && K == 2) RunSteadyAvx512<true, 6, false>(P + f0, c, l, w0, w1, wd0, wd1, cur, m, t);
          if (oc == 6 && K == 1) RunSteadyAvx512<false, 6, false>(P + f0, c, l, w0, w1, wd0, wd1, cur, m, t);
        }
      } else
#endif
      {
        Interp(K == 2, P + f0, tail - f0, int32_t(lo), w0, w1, S0 + f0, S1 + f0);
      }
      for (int fr = tail; fr < f1; fr++) {
        const uint32_t i = uint32_t(P[fr]);
        const double f = P[fr] - i;
        float b[2];
        if (v.looping) {
          FetchFrame(v, uint32_t(Ls), b, K, true);
        } else {
          b[0] = w0[i - lo], b[1] = w1[i - lo];
        }
        const float a0 = w0[i - lo], a1 = w1[i - lo];
        S0[fr] = float(a0 + (b[0] - a0) * f);
        if (K == 2) S1[fr] = float(a1 + (b[K == 2 ? 1 : 0] - a1) * f);
        finish(fr);
      }
    } else {
      for (int fr = f0; fr < f1; fr++) {
        uint32_t i = uint32_t(P[fr]), j = i + 1;
        if (int64_t(j) >= E) j = v.looping ? uint32_t(Ls) : i;
        const double f = P[fr] - i;
        float a[2], b[2];
        FetchFrame(v, i, a, K, true);
        FetchFrame(v, j, b, K, true);
        S0[fr] = float(a[0] + (b[0] - a[0]) * f);
        if (K == 2) S1[fr] = float(a[1] + (b[1] - a[1]) * f);
        finish(fr);
      }
    }
  }
  const float* s1 = K == 2 ? S1 : S0;
  if (fused) {
    for (int k = n; k < kBlockFrames; k++) terms[k] = 0.0;
  } else {
    Terms(S0, s1, n, terms);
  }

  // Gains: constant when the voice is steady, else the ramp frame by frame.
  if (fused) {
    // (mixed above)
  } else if (oc == 2) {
    if (step[0] == 0.0f && step[1] == 0.0f && step[2] == 0.0f && step[3] == 0.0f) {
      const __m128 g00 = _mm_set1_ps(cur[0]), g01 = _mm_set1_ps(cur[1]), g10 = _mm_set1_ps(cur[2]),
                   g11 = _mm_set1_ps(cur[3]);
      int fr = 0;
      for (; fr + 4 <= n; fr += 4) {
        __m128 a = _mm_load_ps(S0 + fr), b = _mm_loadu_ps(s1 + fr);
        __m128 l = _mm_add_ps(_mm_mul_ps(g00, a), _mm_mul_ps(g10, b));
        __m128 r = _mm_add_ps(_mm_mul_ps(g01, a), _mm_mul_ps(g11, b));
        float* out = mix + fr * 2;
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(l, r)));
      }
      for (; fr < n; fr++) {
        float* out = mix + fr * 2;
        out[0] += cur[0] * S0[fr] + cur[2] * s1[fr];
        out[1] += cur[1] * S0[fr] + cur[3] * s1[fr];
      }
    } else {
      float g00 = cur[0], g01 = cur[1], g10 = cur[2], g11 = cur[3];
      for (int fr = 0; fr < n; fr++) {
        g00 += step[0], g01 += step[1], g10 += step[2], g11 += step[3];
        float* out = mix + fr * 2;
        out[0] += g00 * S0[fr] + g10 * s1[fr];
        out[1] += g01 * S0[fr] + g11 * s1[fr];
      }
    }
  } else {
    bool steady = true;
    for (int k = 0; k < 12; k++) steady = steady && step[k] == 0.0f;
    float g[12];
    for (int k = 0; k < 12; k++) g[k] = cur[k];
    if (steady) {
      const __m128 ga = _mm_loadu_ps(g), gb = _mm_loadu_ps(g + 6);
      for (int fr = 0; fr < n; fr++) {
        float* out = mix + fr * 6;
        const float a = S0[fr], b = s1[fr];
        __m128 acc = _mm_add_ps(_mm_mul_ps(ga, _mm_set1_ps(a)), _mm_mul_ps(gb, _mm_set1_ps(b)));
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), acc));
        out[4] += g[4] * a + g[10] * b;
        out[5] += g[5] * a + g[11] * b;
      }
    } else {
      for (int fr = 0; fr < n; fr++) {
        float* out = mix + fr * 6;
        for (int spk = 0; spk < 6; spk++) {
          g[spk] += step[spk];
          g[6 + spk] += step[6 + spk];
          out[spk] += g[spk] * S0[fr] + g[6 + spk] * s1[fr];
        }
      }
    }
  }

  if (stopped) Stop(v);
  else v.pos = end;
  for (int k = 0; k < cells; k++) cur[k] = target[k];
  if (!stopped && end >= 0 && end < double(E)) {
    // Ask for the data the next pass reads (at most 4 KiB of it) while this pass goes on.
    const uint64_t first = uint64_t(end), last = std::min<uint64_t>(uint64_t(E), first + uint64_t(rate_step * 256) + 2);
    uint64_t b0, b1;
    if (Adpcm(v)) b0 = first / 64 * K * 36, b1 = (last / 64 + 1) * K * 36;
    else b0 = first * Align(v), b1 = (last + 1) * Align(v);
    b1 = std::min<uint64_t>({b1, v.data_size, b0 + 4096});
    const char* base = reinterpret_cast<const char*>(gx::hp(v.data));
    for (uint64_t off = b0 & ~uint64_t(63); off < b1; off += 64) _mm_prefetch(base + off, _MM_HINT_T0);
  }
  pend->v = &v;
  pend->lcount = 2 * uint32_t(n);
}

// Each of the group's kGroup voices' level terms summed in frame order, two voices per vector.
void SumTerms(const double* terms, double* s) {
  __m128d sum[kGroup / 2];
  for (int p = 0; p < kGroup / 2; p++) sum[p] = _mm_setzero_pd();
  for (int fr = 0; fr < kBlockFrames; fr += 2)
    for (int p = 0; p < kGroup / 2; p++) {
      const __m128d a = _mm_load_pd(terms + (2 * p) * kBlockFrames + fr);
      const __m128d b = _mm_load_pd(terms + (2 * p + 1) * kBlockFrames + fr);
      sum[p] = _mm_add_pd(sum[p], _mm_unpacklo_pd(a, b));
      sum[p] = _mm_add_pd(sum[p], _mm_unpackhi_pd(a, b));
    }
  for (int p = 0; p < kGroup / 2; p++) _mm_storeu_pd(s + 2 * p, sum[p]);
}
#ifdef KX_MIX_AVX512
// The same eight voices per vector: 8 frames of 8 voices transposed, then added frame after frame.
__attribute__((target("avx512f"))) void SumTermsAvx512(const double* terms, double* s) {
  static_assert(kGroup % 8 == 0, "vectors of eight voices");
  const __m512i lo_a = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), lo_b = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
  __m512d acc[kGroup / 8];
  for (int h = 0; h < kGroup / 8; h++) acc[h] = _mm512_setzero_pd();
  for (int fr = 0; fr < kBlockFrames; fr += 8)
    for (int h = 0; h < kGroup / 8; h++) {
      const double* t = terms + 8 * h * kBlockFrames + fr;
      __m512d r[8];
      for (int v = 0; v < 8; v++) r[v] = _mm512_load_pd(t + v * kBlockFrames);
      const __m512d t0 = _mm512_unpacklo_pd(r[0], r[1]), t1 = _mm512_unpackhi_pd(r[0], r[1]);
      const __m512d t2 = _mm512_unpacklo_pd(r[2], r[3]), t3 = _mm512_unpackhi_pd(r[2], r[3]);
      const __m512d t4 = _mm512_unpacklo_pd(r[4], r[5]), t5 = _mm512_unpackhi_pd(r[4], r[5]);
      const __m512d t6 = _mm512_unpacklo_pd(r[6], r[7]), t7 = _mm512_unpackhi_pd(r[6], r[7]);
      // u: voices 0-3 or 4-7 of frames (0, 4), (2, 6), (1, 5), (3, 7)
      const __m512d u0 = _mm512_permutex2var_pd(t0, lo_a, t2), u1 = _mm512_permutex2var_pd(t0, lo_b, t2);
      const __m512d u2 = _mm512_permutex2var_pd(t1, lo_a, t3), u3 = _mm512_permutex2var_pd(t1, lo_b, t3);
      const __m512d u4 = _mm512_permutex2var_pd(t4, lo_a, t6), u5 = _mm512_permutex2var_pd(t4, lo_b, t6);
      const __m512d u6 = _mm512_permutex2var_pd(t5, lo_a, t7), u7 = _mm512_permutex2var_pd(t5, lo_b, t7);
      __m512d a = acc[h];
      a = _mm512_add_pd(a, _mm512_shuffle_f64x2(u0, u4, 0x44));  // frame 0
      a = _mm512_add_pd(a, _mm512_shuffle_f64x2(u2, u6, 0x44));  // 1
      a = _mm512_add_pd(a, _mm512_shuffle_f64x2(u1, u5, 0x44));  // 2
      a = _mm512_add_pd(a, _mm512_shuffle_f64x2(u3, u7, 0x44));  // 3
      a = _mm512_add_pd(a, _mm512_shuffle_f64x2(u0, u4, 0xEE));  // 4
      a = _mm512_add_pd(a, _mm512_shuffle_f64x2(u2, u6, 0xEE));  // 5
      a = _mm512_add_pd(a, _mm512_shuffle_f64x2(u1, u5, 0xEE));  // 6
      a = _mm512_add_pd(a, _mm512_shuffle_f64x2(u3, u7, 0xEE));  // 7
      acc[h] = a;
    }
  for (int h = 0; h < kGroup / 8; h++) _mm512_storeu_pd(s + 8 * h, acc[h]);
}
#endif

// Adds each pending voice's level terms in frame order and finishes the voices in table order: level
// sums, the level update, a requested stop.
void FinishGroup(Pending* pend, int count, double* terms, uint32_t now) {
  if (!count) return;
  for (int k = count; k < kGroup; k++) std::memset(terms + k * kBlockFrames, 0, sizeof(double) * kBlockFrames);
  alignas(64) double s[kGroup];
#ifdef KX_MIX_AVX512
  if (HaveAvx512()) {
    SumTermsAvx512(terms, s);
  } else
#endif
  {
    SumTerms(terms, s);
  }
  for (int k = 0; k < count; k++) {
    HostVoice& v = *pend[k].v;
    v.level_sum += s[k];
    v.level_count += pend[k].lcount;
    SpeechLevelUpdate(v, now);
    if (v.stop_req) {
      v.playing = 0;
      v.gains_valid = 0;
      v.stop_req = 0;
    }
  }
}

}  // namespace

void SetMixerFastPath(bool on) { g_fast_path = on; }

void SetMixerAvx2(bool allow) {
#ifdef KX_MIX_AVX2
  g_allow_avx2 = allow;
#else
  (void)allow;
#endif
}

void MixPass(HostVoice* const* voices, int count, int oc, float* mix, uint32_t now) {
  std::memset(mix, 0, sizeof(float) * kBlockFrames * oc);
  alignas(32) static thread_local double terms[kGroup * kBlockFrames];
  static thread_local FastPlan plans[kGroup];
  static thread_local AdpcmStream streams[kGroupStreams];
  alignas(64) static thread_local int16_t lanes[kGroupStreams * 64];
  Pending pend[kGroup];
  int pending = 0, nstreams = 0;
  // The group's voices are planned one by one, their blocks decoded together, then mixed in order.
  auto flush = [&] {
    DecodeAdpcmLanes(nstreams, streams, lanes);
    for (int k = 0; k < pending; k++) MixVoiceFast(plans[k], lanes, oc, mix, terms + k * kBlockFrames, &pend[k]);
    FinishGroup(pend, pending, terms, now);
    pending = 0, nstreams = 0;
  };
  for (int i = 0; i < count; i++) {
    HostVoice* v = voices[i];
    if (!v || v->paused || !v->playing) continue;
    bool again = false;
    for (int k = 0; k < pending; k++) again = again || plans[k].v == v;
    if (g_fast_path && !again && FastKind(*v)) {
      PlanVoice(*v, oc, plans[pending], streams, &nstreams);
      if (++pending == kGroup) flush();
      continue;
    }
    flush();
    if (v->paused || !v->playing) continue;
    MixVoice(*v, oc, mix, now);
  }
  flush();
}

void ConvertBlock(const float* in, int16_t* out, int samples, uint32_t* clipped) {
  for (int k = 0; k < samples; k++) {
    float x = in[k];
    if (std::isnan(x)) {
      out[k] = 0;
      ++*clipped;
    } else if (x < -1.0f) {
      out[k] = -32767;
      ++*clipped;
    } else {
      if (x > 1.0f) ++*clipped;
      out[k] = int16_t(32767.0f * std::min(x, 1.0f));
    }
  }
}

float DistanceGain(const HostVoice& v, float* d_out) {
  float len = std::sqrt(v.px * v.px + v.py * v.py + v.pz * v.pz);
  float d = std::min(v.max_dist, len);
  if (d_out) *d_out = d;
  if (v.min_dist >= d || v.min_dist <= 0) return 1.0f;
  return v.min_dist / d;
}

float Attenuation(const HostVoice& v, int b) {
  float d;
  float g = DistanceGain(v, &d);
  float p = d > 0.001f ? v.px / d : 0.0f;
  if (b == 2 || b == 3) return g;
  if (b & 1) return g * std::min(1.0f, 1.0f + p);
  return g * std::min(1.0f, 1.0f - p);
}

}  // namespace audio
