// The block-at-a-time mixing pass (MixPass): voices in groups, each voice's block in stages (positions,
// a window of its input frames, interpolation, level terms, gains and mix), with loops for the
// baseline, AVX2 and AVX-512 chosen at run time. Every form gives the frame-by-frame pass's bits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "audio/mixer_internal.h"
#include "guest/gx.h"

// (GCC 12's AVX-512 headers start some results from an undefined vector and warn about it)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace audio {

using namespace detail;

// The fast pass. Mono and stereo voices whose data lies in guest memory (the common kind) are mixed
// in stages that carry no long chain of dependent operations: the block's positions, a window of the
// input frames the block reads, the interpolated rows, the level terms, the gains and the mix. Voices
// go in groups of kGroup: each is planned first (gains, where its window's ADPCM blocks are), the
// group's blocks are decoded together, then the voices are mixed in table order and their level sums
// added side by side. A steady voice (constant gains) runs interpolation, level terms and mix in one
// loop where the processor has AVX-512. Every stage computes exactly what the frame-by-frame loop of
// MixVoice computes, in the same order and precision, so both give the same bits; other voices take
// MixVoice.
namespace {

bool g_fast_path = true;

constexpr int kGroup = 16;       // voices whose level sums are added side by side
constexpr int kWindow = 1024;    // input frames one window holds (beyond it frames are fetched one by one)
constexpr int kWindowBlocks = kWindow / 64 + 2;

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
// The multiples 0..kBlockFrames as doubles (read, not converted, by the loop below).
struct Multiples {
  alignas(64) double k[kBlockFrames + 8];
  Multiples() {
    for (int i = 0; i < kBlockFrames + 8; i++) k[i] = double(i);
  }
};
const Multiples g_multiples;
// The same, eight at a time.
__attribute__((target("avx512f,avx512vl"))) void FillRunAvx512(double* P, int count, double pos, double d) {
  const __m512d vp = _mm512_set1_pd(pos), vd = _mm512_set1_pd(d);
  const double* m = g_multiples.k + 1;
  int k = 0;
  for (; k + 8 <= count; k += 8) _mm512_storeu_pd(P + k, _mm512_add_pd(vp, _mm512_mul_pd(_mm512_loadu_pd(m + k), vd)));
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
      frame6[j] = _mm512_loadu_si512(fi), ga6[j] = _mm512_loadu_ps(ga), gb6[j] = _mm512_loadu_ps(gb);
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
      for (int v = 0; v < 8; v++) r[v] = _mm512_loadu_pd(t + v * kBlockFrames);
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

void MixPass(HostVoice* const* voices, int count, int oc, float* mix, uint32_t now) {
  std::memset(mix, 0, sizeof(float) * kBlockFrames * oc);
  alignas(64) static thread_local double terms[kGroup * kBlockFrames];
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

}  // namespace audio
