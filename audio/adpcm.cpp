// Xbox ADPCM: the IMA tables and the block decoder, several channel-streams side by side (four in
// registers, or 32 in 16-bit lanes where the processor has AVX-512).
#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "audio/mixer_internal.h"

// (GCC 12's AVX-512 headers start some results from an undefined vector and warn about it)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace audio {

using namespace detail;

const int16_t kAdpcmStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t kAdpcmIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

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

#ifdef KX_MIX_AVX512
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
  const Adpcm32Tables t = {_mm512_loadu_si512(steps), _mm512_loadu_si512(steps + 32), _mm512_loadu_si512(steps + 64),
                           _mm512_loadu_si512(moves)};
  const __m512i v15 = _mm512_set1_epi16(15);
  __m512i pred = _mm512_loadu_si512(pred0), index = _mm512_loadu_si512(index0);
  __m512i rows[8];
  rows[0] = pred;
  __m512i w = _mm512_setzero_si512();
#pragma GCC unroll 64
  for (int f = 1; f < 64; f++) {  // (sample 64 is no frame's)
    const int h = (f - 1) >> 2, j = (f - 1) & 3;
    if (j == 0) w = _mm512_loadu_si512(nib[h]);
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

void DecodeAdpcmBlock(const uint8_t* block, int channels, int keep, int16_t* out) {
  if (keep > 8) keep = 8;
  if (keep > channels) keep = channels;
  AdpcmStream streams[8];
  for (int c = 0; c < keep; c++)
    streams[c] = {block + 4 * c, block + 4 * channels + 4 * c, 4 * channels, out + c, 8};
  DecodeAdpcmStreams(keep, streams, 65);
}

}  // namespace audio
