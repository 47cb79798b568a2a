// The mixing pass: gains per mix bin, the stereo and 5.1 layouts, sample fetch (PCM and Xbox ADPCM),
// loop and end handling, the frame-by-frame mix of one voice, and the conversion of the float block to
// 16-bit PCM. The block-at-a-time pass is in mixer_block.cpp, the ADPCM decoder in adpcm.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/mixer_internal.h"
#include "guest/gx.h"
#include "host/cpu.h"
#include "runtime/xbox_memory_layout.h"

namespace audio {

using namespace detail;

bool GuestSpanOk(uint64_t address, uint64_t size) {
  if (size > (uint64_t(1) << 32)) return false;
  uint64_t end = address + size;
  uint64_t mapped = xbox_GetMappedSize() ? xbox_GetMappedSize() : xbox_layout::kDefaultRam;
  if (address >= 4096 && end <= mapped) return true;
  return address >= xbox_layout::kContiguous &&
         end <= uint64_t(xbox_layout::kContiguous) + xbox_layout::kContiguousSize;
}

namespace {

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

}  // namespace

namespace detail {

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

}  // namespace detail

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

namespace detail {

#ifdef KX_MIX_AVX2
bool g_allow_avx2 = true;
bool g_allow_avx512 = true;
bool HaveAvx2() { return kx::cpu::HasAvx2() && g_allow_avx2; }
bool HaveAvx512() { return kx::cpu::HasAvx512() && g_allow_avx2 && g_allow_avx512; }
#endif

}  // namespace detail

void SetMixerAvx2(bool allow) {
#ifdef KX_MIX_AVX2
  g_allow_avx2 = allow;
#else
  (void)allow;
#endif
}

void SetMixerAvx512(bool allow) {
#ifdef KX_MIX_AVX512
  g_allow_avx512 = allow;
#else
  (void)allow;
#endif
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
