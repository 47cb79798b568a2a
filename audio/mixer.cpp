// The mixing pass: gains per mix bin, the stereo and 5.1 layouts, sample fetch (PCM and Xbox ADPCM),
// loop and end handling, and the conversion of the float block to 16-bit PCM.
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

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

void DecodeAdpcmBlock(const uint8_t* block, int channels, int keep, int16_t* out) {
  if (keep > 8) keep = 8;
  if (keep > channels) keep = channels;
  for (int c = 0; c < keep; c++) {
    const uint8_t* h = block + 4 * c;
    int pred = int16_t(h[0] | (h[1] << 8));
    int index = h[2] > 88 ? 88 : h[2];
    out[c] = int16_t(pred);
    int frame = 1;
    for (int g = 0; g < 8; g++) {
      const uint8_t* bytes = block + 4 * channels + g * 4 * channels + 4 * c;
      for (int k = 0; k < 4; k++) {
        for (int half = 0; half < 2; half++) {
          int n = half ? bytes[k] >> 4 : bytes[k] & 15;
          int step = kAdpcmStep[index];
          int diff = step >> 3;
          if (n & 1) diff += step >> 2;
          if (n & 2) diff += step >> 1;
          if (n & 4) diff += step;
          pred += (n & 8) ? -diff : diff;
          pred = std::clamp(pred, -32768, 32767);
          out[frame * 8 + c] = int16_t(pred);
          frame++;
          index = std::clamp(index + kAdpcmIndex[n], 0, 88);
        }
      }
    }
  }
}

namespace {

bool Adpcm(const HostVoice& v) { return v.tag == kTagXboxAdpcm; }
uint32_t Channels(const HostVoice& v) { return v.channels ? v.channels : 1; }
uint32_t Align(const HostVoice& v) { return v.block_align ? v.block_align : 1; }

float BinGain(const HostVoice& v, int b) {
  int32_t mb = v.bin_mb[b];
  float g = mb >= -9999 ? float(std::pow(10.0, mb / 2000.0)) : 0.0f;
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
// input frames the block reads (decoded once), the interpolated rows, the gains and the mix. Every
// stage computes exactly what the frame-by-frame loop of MixVoice computes, in the same order and
// precision, so both give the same bits; other voices take MixVoice itself.
namespace {

bool g_fast_path = true;

constexpr int kGroup = 8;        // voices whose level sums are added side by side
constexpr int kWindow = 1024;    // input frames one window holds (beyond it frames are fetched one by one)

// The positions of the block's frames as the sum `pos += step` gives them frame after frame, bit for
// bit. Inside one binade every such sum advances by the same amount (the step rounded to the binade's
// unit), unless the step falls exactly halfway between two units; those runs are filled at once.
// Returns the frames played; `seg[n]` is 1 where frame n starts a run after a wrap (and at 0).
int Positions(double pos, double r, int64_t E, int64_t Ls, bool looping, double* P, uint8_t* seg,
              bool* stopped, double* end) {
  int n = 0;
  bool wrapped = true;
  *stopped = false;
  while (n < kBlockFrames) {
    if (pos >= double(E)) {
      int64_t span = E - Ls;
      if (E == 0 || !looping || span <= 0) {
        *stopped = true;
        *end = pos;
        return n;
      }
      pos = double(Ls) + std::fmod(pos - double(Ls), double(span));
      wrapped = true;
    }
    seg[n] = wrapped;
    wrapped = false;
    P[n++] = pos;
    if (n < kBlockFrames && pos >= 1.0) {
      int e;
      std::frexp(pos, &e);  // pos in [2^(e-1), 2^e), unit 2^(e-53)
      const double limit = std::ldexp(1.0, e), next = pos + r, d = next - pos;
      const double bound = std::min(limit, double(E));
      if (next < limit && pos < bound && std::fabs(r - d) != std::ldexp(1.0, e - 54)) {
        const int room = kBlockFrames - n;
        int cnt = room;
        if (pos + double(cnt) * d >= bound) {
          double q = (bound - pos) / d;
          cnt = q < double(room) ? int(q) : room;
          while (cnt > 0 && pos + double(cnt) * d >= bound) cnt--;
          while (cnt < room && pos + double(cnt + 1) * d < bound) cnt++;
        }
        for (int k = 1; k <= cnt; k++) {
          seg[n] = 0;
          P[n++] = pos + double(k) * d;
        }
        if (cnt) pos = P[n - 1];
      }
    }
    pos += r;
  }
  *end = pos;
  return n;
}

// One ADPCM block of the voice, decoded through the voice's one-block cache; nullptr when the block
// lies past the data.
const int16_t* AdpcmBlock(HostVoice& v, uint32_t block, uint32_t K) {
  const uint64_t block_bytes = uint64_t(K) * 36;
  if ((uint64_t(block) + 1) * block_bytes > v.data_size) return nullptr;
  int64_t addr = int64_t(v.data) + int64_t(block) * int64_t(block_bytes);
  if (addr != v.dec_addr) {
    DecodeAdpcmBlock(gx::hp(uint32_t(addr)), int(K), int(K), v.decoded);
    v.dec_addr = addr;
  }
  return v.decoded;
}

// Input frames lo..hi (channel rows w0, w1) as FetchFrame reads them.
void FillWindow(HostVoice& v, uint32_t K, uint32_t lo, uint32_t hi, float* w0, float* w1) {
  const uint64_t align = Align(v), size = v.data_size;
  const uint32_t count = hi - lo + 1;
  if (Adpcm(v)) {
    for (uint32_t x = lo; x <= hi;) {
      uint32_t blk = x / 64, first = x % 64;
      uint32_t take = std::min<uint32_t>(64 - first, hi - x + 1);
      const int16_t* d = AdpcmBlock(v, blk, K);
      float* o0 = w0 + (x - lo);
      float* o1 = w1 + (x - lo);
      if (!d) {
        for (uint32_t k = 0; k < take; k++) o0[k] = o1[k] = 0.0f;
      } else {
        const int16_t* row = d + first * 8;
        for (uint32_t k = 0; k < take; k++) {
          o0[k] = row[k * 8] / 32768.0f;
          o1[k] = K == 2 ? row[k * 8 + 1] / 32768.0f : o0[k];
        }
      }
      x += take;
    }
    return;
  }
  const uint8_t* base = gx::hp(v.data);
  if (v.bits != 8 && align >= 2 * K && (uint64_t(hi) + 1) * align <= size) {
    const uint8_t* p = base + uint64_t(lo) * align;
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
  return E < (int64_t(1) << 31);
}

// Mixes one fast voice into `mix` and writes its level terms to terms[frame * kGroup] (0 past its
// last frame).
void MixVoiceFast(HostVoice& v, int oc, float* mix, double* terms, Pending* pend) {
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

  const double rate_step = (v.freq ? v.freq : v.rate) / 48000.0;
  const uint32_t K = Channels(v);
  const bool region = v.looping && v.loop_len;
  const int64_t E = region ? FramesOf(v, v.loop_start + v.loop_len) : FramesOf(v, v.data_size);
  const int64_t Ls = region ? FramesOf(v, v.loop_start) : 0;
  double pos = v.pos;
  if (pos < 0 || !std::isfinite(pos)) pos = 0;

  alignas(16) double P[kBlockFrames];
  alignas(16) double F[kBlockFrames];
  alignas(16) int32_t I[kBlockFrames];
  uint8_t seg[kBlockFrames];
  bool stopped;
  double end;
  const int n = Positions(pos, rate_step, E, Ls, v.looping != 0, P, seg, &stopped, &end);
  for (int fr = 0; fr < n; fr++) I[fr] = int32_t(P[fr]);
  for (int fr = 0; fr < n; fr++) F[fr] = P[fr] - double(I[fr]);

  // The rows a (frame i) and b (frame j) of every frame, run by run.
  alignas(16) float A0[kBlockFrames], A1[kBlockFrames], B0[kBlockFrames], B1[kBlockFrames];
  static thread_local float w0[kWindow + 1], w1[kWindow + 1];
  for (int f0 = 0; f0 < n;) {
    int f1 = f0 + 1;
    while (f1 < n && !seg[f1]) f1++;
    const uint32_t lo = uint32_t(I[f0]), hi = uint32_t(I[f1 - 1]) + 1;
    if (hi - lo < kWindow) {
      FillWindow(v, K, lo, hi, w0, w1);
      for (int fr = f0; fr < f1; fr++) {
        uint32_t x = uint32_t(I[fr]) - lo;
        A0[fr] = w0[x], A1[fr] = w1[x], B0[fr] = w0[x + 1], B1[fr] = w1[x + 1];
      }
      // The frame after the last of the data or region: the loop's start, or the frame itself.
      for (int fr = f1 - 1; fr >= f0 && int64_t(I[fr]) + 1 >= E; fr--) {
        if (v.looping) {
          float f[2];
          FetchFrame(v, uint32_t(Ls), f, K, true);
          B0[fr] = f[0], B1[fr] = K == 2 ? f[1] : f[0];
        } else {
          B0[fr] = A0[fr], B1[fr] = A1[fr];
        }
      }
    } else {
      for (int fr = f0; fr < f1; fr++) {
        uint32_t i = uint32_t(I[fr]), j = i + 1;
        if (int64_t(j) >= E) j = v.looping ? uint32_t(Ls) : i;
        float fa[2], fb[2];
        FetchFrame(v, i, fa, K, true);
        FetchFrame(v, j, fb, K, true);
        A0[fr] = fa[0], B0[fr] = fb[0];
        A1[fr] = K == 2 ? fa[1] : fa[0], B1[fr] = K == 2 ? fb[1] : fb[0];
      }
    }
    f0 = f1;
  }
  alignas(16) float S0[kBlockFrames], S1[kBlockFrames];
  for (int fr = 0; fr < n; fr++) S0[fr] = float(A0[fr] + (B0[fr] - A0[fr]) * F[fr]);
  if (K == 2)
    for (int fr = 0; fr < n; fr++) S1[fr] = float(A1[fr] + (B1[fr] - A1[fr]) * F[fr]);
  else
    memcpy(S1, S0, sizeof(float) * n);
  for (int fr = 0; fr < n; fr++) terms[fr * kGroup] = double(S0[fr]) * S0[fr] + double(S1[fr]) * S1[fr];
  for (int fr = n; fr < kBlockFrames; fr++) terms[fr * kGroup] = 0.0;

  // Gains: constant when the voice is steady, else the ramp frame by frame (cells side by side).
  const int rows_used = oc == 6 ? 12 : 4;
  int used[12];
  for (int k = 0; k < rows_used; k++) used[k] = oc == 6 ? (k < 6 ? k : k) : k;
  bool steady = true;
  for (int k = 0; k < rows_used; k++) steady = steady && step[k] == 0.0f;
  (void)used;
  if (oc == 2) {
    if (steady) {
      const __m128 g00 = _mm_set1_ps(cur[0]), g01 = _mm_set1_ps(cur[1]), g10 = _mm_set1_ps(cur[2]),
                   g11 = _mm_set1_ps(cur[3]);
      int fr = 0;
      for (; fr + 4 <= n; fr += 4) {
        __m128 s0 = _mm_load_ps(S0 + fr), s1 = _mm_load_ps(S1 + fr);
        __m128 l = _mm_add_ps(_mm_mul_ps(g00, s0), _mm_mul_ps(g10, s1));
        __m128 r = _mm_add_ps(_mm_mul_ps(g01, s0), _mm_mul_ps(g11, s1));
        float* out = mix + fr * 2;
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(l, r)));
      }
      for (; fr < n; fr++) {
        float* out = mix + fr * 2;
        out[0] += cur[0] * S0[fr] + cur[2] * S1[fr];
        out[1] += cur[1] * S0[fr] + cur[3] * S1[fr];
      }
    } else {
      float g00 = cur[0], g01 = cur[1], g10 = cur[2], g11 = cur[3];
      for (int fr = 0; fr < n; fr++) {
        g00 += step[0], g01 += step[1], g10 += step[2], g11 += step[3];
        float* out = mix + fr * 2;
        out[0] += g00 * S0[fr] + g10 * S1[fr];
        out[1] += g01 * S0[fr] + g11 * S1[fr];
      }
    }
  } else {
    bool steady6 = true;
    for (int k = 0; k < 12; k++) steady6 = steady6 && step[k] == 0.0f;
    float g[12];
    for (int k = 0; k < 12; k++) g[k] = cur[k];
    if (steady6) {
      const __m128 ga = _mm_loadu_ps(g), gb = _mm_loadu_ps(g + 6);
      for (int fr = 0; fr < n; fr++) {
        float* out = mix + fr * 6;
        const float s0 = S0[fr], s1 = S1[fr];
        __m128 acc = _mm_add_ps(_mm_mul_ps(ga, _mm_set1_ps(s0)), _mm_mul_ps(gb, _mm_set1_ps(s1)));
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), acc));
        out[4] += g[4] * s0 + g[10] * s1;
        out[5] += g[5] * s0 + g[11] * s1;
      }
    } else {
      for (int fr = 0; fr < n; fr++) {
        float* out = mix + fr * 6;
        for (int spk = 0; spk < 6; spk++) {
          g[spk] += step[spk];
          g[6 + spk] += step[6 + spk];
          out[spk] += g[spk] * S0[fr] + g[6 + spk] * S1[fr];
        }
      }
    }
  }

  if (stopped) Stop(v);
  else v.pos = end;
  for (int k = 0; k < cells; k++) cur[k] = target[k];
  pend->v = &v;
  pend->lcount = 2 * uint32_t(n);
}

// Adds each pending voice's level terms in frame order (the voices side by side) and finishes them
// in table order: level sums, the level update, a requested stop.
void FinishGroup(Pending* pend, int count, double* terms, uint32_t now) {
  if (!count) return;
  for (int k = count; k < kGroup; k++)
    for (int fr = 0; fr < kBlockFrames; fr++) terms[fr * kGroup + k] = 0.0;
  double sum[kGroup] = {};
  for (int fr = 0; fr < kBlockFrames; fr++)
    for (int k = 0; k < kGroup; k++) sum[k] += terms[fr * kGroup + k];
  for (int k = 0; k < count; k++) {
    HostVoice& v = *pend[k].v;
    v.level_sum += sum[k];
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
  alignas(16) static thread_local double terms[kBlockFrames * kGroup];
  Pending pend[kGroup];
  int pending = 0;
  for (int i = 0; i < count; i++) {
    HostVoice* v = voices[i];
    if (!v || v->paused || !v->playing) continue;
    bool again = false;
    for (int k = 0; k < pending; k++) again = again || pend[k].v == v;
    if (g_fast_path && !again && FastKind(*v)) {
      MixVoiceFast(*v, oc, mix, terms + pending, &pend[pending]);
      if (++pending == kGroup) {
        FinishGroup(pend, pending, terms, now);
        pending = 0;
      }
      continue;
    }
    FinishGroup(pend, pending, terms, now);
    pending = 0;
    if (v->paused || !v->playing) continue;
    MixVoice(*v, oc, mix, now);
  }
  FinishGroup(pend, pending, terms, now);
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
