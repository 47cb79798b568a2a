// The audio processor's voice processor: the front-end methods written to the method port, the
// three voice lists, voice on, off, release and pause, the two envelopes of a voice, and the frame
// walk that reads each active voice's 32 samples, writes its play position back, completes its
// notifications and mixes it into the 32 mix bins.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu.h"

namespace apu {

namespace {

// Descriptor words of voice v.
uint8_t* Desc(MCPXAPUState* s, uint32_t v) { return mcpx_apu_phys(s->reg(kVPVADDR) + v * 128); }
uint32_t Rd(const uint8_t* p, int off) {
  uint32_t w;
  memcpy(&w, p + off, 4);
  return w;
}
void Wr(uint8_t* p, int off, uint32_t w) { memcpy(p + off, &w, 4); }
uint32_t PhysWord(uint32_t a) {
  uint32_t w;
  memcpy(&w, mcpx_apu_phys(a), 4);
  return w;
}

constexpr uint32_t kActive = 1u << 21, kPaused = 1u << 18;

bool Trace() { return getenv("RECOMP_APU_TRACE") != nullptr; }

void SetLow24(uint8_t* d, int off, uint32_t v) { Wr(d, off, (Rd(d, off) & 0xFF000000u) | (v & 0xFFFFFFu)); }

void CompleteNotifier(MCPXAPUState* s, uint32_t v, uint32_t i) {
  uint8_t* n = mcpx_apu_phys(s->reg(kFENADDR) + v * 64 + i * 16 + 32);
  n[14] = 1;
  n[15] = 1;
  s->vp.notifies++;
  s->regs[kISTS].fetch_or(0x60);
  s->recheck.store(true);
}

// One envelope: `shift` picks the state nibble in +84 (28 amplitude, 24 second), `half` the counter
// half of +52, `level_off` the word whose top byte holds the level, `t0`/`t1` the timing words and
// `rel` the release time.
struct Env {
  int shift, half, level_off, t0, t1;
  uint32_t (*rel)(const uint8_t*);
};
uint32_t AmpRelease(const uint8_t* d) { return Rd(d, 108) & 0xFFF; }
uint32_t PitchRelease(const uint8_t* d) { return Rd(d, 24) & 0xFFF; }
constexpr Env kAmp{28, 0, 88, 8, 12, &AmpRelease};
constexpr Env kPitch{24, 16, 92, 16, 20, &PitchRelease};

uint32_t State(const uint8_t* d, const Env& e) { return (Rd(d, 84) >> e.shift) & 15; }
void SetState(uint8_t* d, const Env& e, uint32_t st) {
  Wr(d, 84, (Rd(d, 84) & ~(15u << e.shift)) | (st << e.shift));
}
uint32_t Counter(const uint8_t* d, const Env& e) { return (Rd(d, 52) >> e.half) & 0xFFFF; }
void SetCounter(uint8_t* d, const Env& e, uint32_t c) {
  Wr(d, 52, (Rd(d, 52) & ~(0xFFFFu << e.half)) | ((c & 0xFFFF) << e.half));
}
uint32_t Level(const uint8_t* d, const Env& e) { return Rd(d, e.level_off) >> 24; }
void SetLevel(uint8_t* d, const Env& e, double lv) {
  uint32_t l = lv <= 0 ? 0 : lv >= 255 ? 255 : uint32_t(lv);
  Wr(d, e.level_off, (Rd(d, e.level_off) & 0xFFFFFFu) | (l << 24));
}

void EnterRelease(MCPXAPUState* s, uint32_t v, uint8_t* d, const Env& e) {
  SetCounter(d, e, e.rel(d) * 16);
  SetState(d, e, 6);
  s->vp.v[v].release_from[e.shift == 28 ? 0 : 1] = float(Level(d, e));
}

// One step of an envelope; false when the amplitude envelope stopped the voice.
bool StepEnv(MCPXAPUState* s, uint32_t v, uint8_t* d, const Env& e) {
  uint32_t st = State(d, e), c = Counter(d, e);
  uint32_t attack = Rd(d, e.t0) & 0xFFF, hold = (Rd(d, e.t1) >> 12) & 0xFFF, decay = Rd(d, e.t1) & 0xFFF;
  uint32_t sustain = Rd(d, e.t1) >> 24;
  switch (st) {
    case 0:
      SetCounter(d, e, 0);
      SetLevel(d, e, 255);
      break;
    case 1:
      SetLevel(d, e, 0);
      if (c) c--;
      SetCounter(d, e, c);
      if (!c) SetState(d, e, 2);
      break;
    case 2:
      // A zero attack time ends the attack at once.
      c++;
      if (!attack || c >= attack * 16) {
        SetLevel(d, e, 255);
        SetState(d, e, 3);
        SetCounter(d, e, hold * 16);
      } else {
        SetLevel(d, e, 255.0 * c / (attack * 16.0));
        SetCounter(d, e, c);
      }
      break;
    case 3:
      SetLevel(d, e, 255);
      if (c) c--;
      SetCounter(d, e, c);
      if (!c) {
        SetState(d, e, 4);
        SetCounter(d, e, decay * 16);
      }
      break;
    case 4: {
      // A zero decay time goes straight to the sustain level.
      double lv = decay ? 255.0 * std::pow(0.999888, (decay * 16.0 - c) * 4096.0 / decay) : 0.0;
      if (decay && c && lv > sustain + 0.2) {
        SetLevel(d, e, lv);
        SetCounter(d, e, c - 1);
      } else {
        SetState(d, e, 5);
        SetLevel(d, e, sustain);
      }
      break;
    }
    case 5:
      SetLevel(d, e, sustain);
      break;
    case 6: {
      uint32_t rel = e.rel(d);
      // A zero release time ends the release at once.
      if (rel && c) {
        float from = s->vp.v[v].release_from[e.shift == 28 ? 0 : 1];
        SetLevel(d, e, from * std::exp(-6.91 * std::max(0.0, 1.0 - double(c) / (rel * 16.0))));
        SetCounter(d, e, --c);
      }
      if (rel && c) break;
      SetLevel(d, e, 0);
      SetState(d, e, 7);
      [[fallthrough]];
    }
    case 7:
      if (e.shift == 28) {
        VoiceOff(s, v);
        return false;
      }
      break;
    default:
      fprintf(stderr, "[APU] Unknown envelope state 0x%x\n", st);
  }
  return true;
}

void VoiceOn(MCPXAPUState* s, uint32_t arg) {
  uint32_t v = arg & 0xFFFF;
  if (v >= kVoices) return;
  uint32_t& lockw = s->vp.lock_bits[v / 32];
  bool was_locked = lockw & (1u << (v % 32));
  lockw |= 1u << (v % 32);
  uint8_t* d = Desc(s, v);
  uint32_t ante = s->reg(kFEAV);
  uint32_t sel = (ante >> 16) & 3;
  if (sel >= 1) {
    uint32_t top = kListTop[sel - 1];
    Wr(d, 124, (Rd(d, 124) & 0xFFFF0000u) | (s->reg(top) & 0xFFFF));
    s->set(top, v);
  } else {
    uint8_t* a = Desc(s, ante & 0xFFFF);
    Wr(d, 124, (Rd(d, 124) & 0xFFFF0000u) | (Rd(a, 124) & 0xFFFF));
    Wr(a, 124, (Rd(a, 124) & 0xFFFF0000u) | v);
  }
  SetLow24(d, 88, 0);
  VoiceExtra& x = s->vp.v[v];
  x.list = 0, x.seg = 0;
  x.lp[0] = x.lp[1] = x.bp[0] = x.bp[1] = 0;
  const Env* envs[2] = {&kAmp, &kPitch};
  uint32_t states[2] = {arg >> 28, (arg >> 24) & 15};
  for (int k = 0; k < 2; k++) {
    const Env& e = *envs[k];
    SetState(d, e, states[k]);
    if (states[k] == 1) SetCounter(d, e, ((Rd(d, e.t0) >> 12) & 0xFFF) * 16);
    else if (states[k] == 3) SetCounter(d, e, ((Rd(d, e.t1) >> 12) & 0xFFF) * 16);
    else if (states[k] == 2) SetCounter(d, e, 0);
    else if (states[k] == 6) EnterRelease(s, v, d, e);
  }
  Wr(d, 84, Rd(d, 84) | kActive);
  if (!was_locked) lockw &= ~(1u << (v % 32));
  s->vp.voice_ons++;
}

// Reads sample frame N of a voice into (l, r).
struct Reader {
  MCPXAPUState* s;
  uint8_t* d;
  uint32_t fmt;
  bool stream;
  uint32_t seg_addr = 0, seg_container = 0;
  int64_t cached_block = -1;
  int16_t decoded[65 * 8];

  uint32_t count() const { return ((fmt >> 16) & 0x1F) + 1; }
  uint32_t container() const { return fmt >> 30; }
  bool adpcm() const { return stream ? seg_container == 2 : container() == 2; }
  // Host address of byte `off` of the voice's data.
  uint8_t* At(uint32_t off) {
    if (stream) return mcpx_apu_phys(seg_addr + off);
    uint32_t a = (Rd(d, 32) & 0xFFFFFF) + off;
    uint32_t page = PhysWord(s->reg(kVPSGEADDR) + (a / 4096) * 8) & ~0xFFFu;
    return mcpx_apu_phys(page + a % 4096);
  }
  float Sample(const uint8_t* p) {
    switch ((fmt >> 28) & 3) {
      case 0: return (int(p[0]) - 128) / 128.0f;
      case 1: {
        int16_t v;
        memcpy(&v, p, 2);
        return v / 32768.0f;
      }
      case 2: {
        uint32_t w;
        memcpy(&w, p, 4);
        return float(int32_t(w << 8) / 2147483648.0);
      }
      default: {
        int32_t v;
        memcpy(&v, p, 4);
        return float(v / 2147483648.0);
      }
    }
  }
  void Frame(uint32_t N, float& l, float& r) {
    bool stereo = fmt & (1u << 27);
    if (adpcm()) {
      uint32_t bsize = 36 * count();
      int64_t b = N / 64;
      if (b != cached_block) {
        uint8_t block[36 * 32];
        for (uint32_t k = 0; k < bsize; k += 4) memcpy(block + k, At(uint32_t(b) * bsize + k), 4);
        for (uint32_t c = 0; c < count(); c++)
          if (int8_t(block[4 * c + 2]) < 0) block[4 * c + 2] = 0;
        audio::DecodeAdpcmBlock(block, int(count()), 2, decoded);
        cached_block = b;
      }
      l = decoded[(N % 64) * 8] / 32768.0f;
      r = stereo && count() > 1 ? decoded[(N % 64) * 8 + 1] / 32768.0f : l;
      return;
    }
    static const uint32_t kSize[4] = {1, 2, 0, 4};
    uint32_t cs = kSize[container()] ? kSize[container()] : 2;
    uint32_t stride = cs * count();
    l = Sample(At(N * stride));
    r = stereo ? Sample(At(N * stride + cs)) : l;
  }
};

void Filter(MCPXAPUState* s, uint32_t v, const uint8_t* d, float (*in)[2], bool stereo) {
  VoiceExtra& x = s->vp.v[v];
  for (int c = 0; c < 2; c++) {
    uint32_t w = Rd(d, stereo ? 116 + 4 * c : 116);
    double F = std::clamp(std::pow(2.0, int16_t(w & 0xFFFF) / 4096.0), 0.003906, 1.0);
    double dd = std::clamp((w >> 16) / 32768.0, 0.079407, 1.0);
    double g = std::sqrt(0.5 * dd + 0.01);
    double l = x.lp[c], b = x.bp[c];
    for (int i = 0; i < kFrameSamples; i++) {
      b = b - 0.001 * b * b * b;
      double h = in[i][c] * g - l - dd * b;
      b = b + F * h;
      l = l + F * b;
      in[i][c] = float(std::clamp(l, -1.0, 1.0));
    }
    x.lp[c] = float(l), x.bp[c] = float(b);
  }
}

void Mix(MCPXAPUState* s, uint32_t v, const uint8_t* d, float (*in)[2], float* mix) {
  uint32_t w0 = Rd(d, 0), w4 = Rd(d, 4), fmt = w4;
  bool stereo = fmt & (1u << 27);
  uint32_t mode = (Rd(d, 24) >> 16) & 3;
  if ((mode == 1 && (v < 64 || stereo)) || (!stereo && v >= 64 && (Rd(d, 24) & 0x10000))) Filter(s, v, d, in, stereo);
  uint32_t bins[8] = {w0 & 31, (w0 >> 5) & 31, (w0 >> 10) & 31, (w0 >> 16) & 31,
                      (w0 >> 21) & 31, (w0 >> 26) & 31, w4 & 31, (w4 >> 5) & 31};
  uint32_t a = Rd(d, 96), b = Rd(d, 100), c = Rd(d, 104);
  uint32_t vol[8] = {(a >> 4) & 0xFFF, a >> 20, (b >> 4) & 0xFFF, b >> 20, (c >> 4) & 0xFFF, c >> 20,
                     ((c & 0xF) << 8) | ((b & 0xF) << 4) | (a & 0xF),
                     (((c >> 16) & 0xF) << 8) | (((b >> 16) & 0xF) << 4) | ((a >> 16) & 0xF)};
  float env = std::min(1.0f, ((Rd(d, 84) >> 28) == 0 ? 255 : Rd(d, 88) >> 24) / 255.0f);
  for (int k = 0; k < 8; k++) {
    uint32_t bin = bins[k], shift = s->vp.headroom[bin];
    if (v < 64 && k < 4) bin = s->vp.bins3d[k] & 31, shift = s->vp.headroom3d;
    if (vol[k] == 4095) continue;
    float g = float(std::pow(10.0, -double(vol[k]) / 1280.0) / double(1u << shift)) * env;
    int ch = stereo ? k % 2 : 0;
    for (int i = 0; i < kFrameSamples; i++) mix[bin * 32 + i] += in[i][ch] * g;
  }
}

// The 32 input samples of an active voice; false when the voice stopped meanwhile.
void Input(MCPXAPUState* s, uint32_t v, uint8_t* d, float (*in)[2], float* mix) {
  uint32_t fmt = Rd(d, 4);
  if (fmt & (1u << 21)) {
    uint32_t bin = (fmt >> 16) & 31;
    for (int i = 0; i < kFrameSamples; i++) in[i][0] = in[i][1] = mix[bin * 32 + i];
    if (fmt & (1u << 26)) memset(mix + bin * 32, 0, 32 * sizeof(float));
    return;
  }
  Reader rd{s, d, fmt, (fmt & (1u << 24)) != 0};
  VoiceExtra& x = s->vp.v[v];
  int filled = 0, empty_passes = 0;
  while (filled < kFrameSamples && empty_passes < 5) {
    Wr(d, 84, Rd(d, 84) & ~(1u << 20));
    uint32_t st = Rd(d, 84);
    if (!(st & kActive) || (st & kPaused)) break;
    int64_t N = Rd(d, 88) & 0xFFFFFF;
    int64_t E;
    bool end_now = false;
    if (!rd.stream) {
      E = Rd(d, 92) & 0xFFFFFF;
      if (N > E) {
        if (fmt & (1u << 25)) N = Rd(d, 36) & 0xFFFFFF;
        else VoiceOff(s, v), N = E;
        SetLow24(d, 88, uint32_t(N));
        break;
      }
    } else {
      if (!(fmt & (1u << 23)) && (st >> 28) < 6) {
        VoiceOff(s, v);
        break;
      }
      uint32_t count = x.list ? x.b_count : x.a_count, base = x.list ? x.b_base : x.a_base;
      if (!count) {
        SetLow24(d, 88, 0);
        x.seg = 0;
        if (fmt & (1u << 23)) CompleteNotifier(s, v, x.list);
        else x.list = 0, VoiceOff(s, v);
        break;
      }
      uint32_t entry = s->reg(kVPSSLADDR) + (base + x.seg) * 8;
      rd.seg_addr = PhysWord(entry);
      uint32_t w1 = PhysWord(entry + 4);
      rd.seg_container = (w1 >> 16) & 3;
      rd.cached_block = -1;
      E = int64_t(w1 & 0xFFFF) - 1;
      if (N > E) end_now = true;
    }
    int produced = 0;
    while (!end_now && filled < kFrameSamples && N <= E) {
      rd.Frame(uint32_t(N), in[filled][0], in[filled][1]);
      filled++, produced++, N++;
    }
    if (end_now || N >= E) {
      if (!rd.stream) {
        if (fmt & (1u << 25)) N = Rd(d, 36) & 0xFFFFFF;
        else VoiceOff(s, v), N = E;
      } else {
        uint32_t count = x.list ? x.b_count : x.a_count;
        if (++x.seg >= count) {
          x.seg = 0;
          uint32_t done = x.list;
          x.list ^= 1;
          CompleteNotifier(s, v, done);
        }
        N = 0;
      }
    }
    SetLow24(d, 88, uint32_t(N));
    if (end_now) break;
    if (produced) empty_passes = 0;
    else empty_passes++;
  }
}

}  // namespace

void VoiceOff(MCPXAPUState* s, uint32_t v) {
  if (v >= kVoices) return;
  uint8_t* d = Desc(s, v);
  Wr(d, 84, Rd(d, 84) & ~kActive);
  uint32_t i = (Rd(d, 4) & (1u << 24)) ? s->vp.v[v].list : 0;
  CompleteNotifier(s, v, i);
}

uint32_t VpRead(MCPXAPUState*, uint32_t offset) { return offset == 0x10 ? 0x80 : 0; }

void VpWrite(MCPXAPUState* s, uint32_t m, uint32_t arg) {
  VoiceProcessor& vp = s->vp;
  vp.methods++;
  s->set(kFEDECMETH, m);
  s->set(kFEDECPARAM, arg);
  if ((m == 0x124 || m == 0x128 || m == 0x12C || m == 0x140) && Trace())
    fprintf(stderr, "[APU] method %04X arg %08X\n", m, arg);
  uint32_t cur = s->reg(kFECV) & 0xFFFF;
  uint8_t* d = cur < kVoices ? Desc(s, cur) : nullptr;
  if (m == 0x120) {
    s->set(kFEAV, arg);
  } else if (m == 0x124) {
    std::lock_guard<std::mutex> lk(s->lock);
    VoiceOn(s, arg);
    s->frame_cv.notify_all();
  } else if (m == 0x128) {
    VoiceOff(s, arg & 0xFFFF);
  } else if (m == 0x12C) {
    uint32_t v = arg & 0xFFFF;
    if (v < kVoices) {
      std::lock_guard<std::mutex> lk(s->lock);
      uint8_t* dv = Desc(s, v);
      EnterRelease(s, v, dv, kAmp);
      EnterRelease(s, v, dv, kPitch);
      s->frame_cv.notify_all();
    }
  } else if (m == 0x140) {
    uint32_t v = arg & 0xFFFF;
    if (v < kVoices) {
      uint8_t* dv = Desc(s, v);
      Wr(dv, 84, (Rd(dv, 84) & ~kPaused) | (arg & kPaused));
    }
  } else if (m == 0x160) {
    vp.filter_set = arg & 0xFFFF;
  } else if (m == 0x190) {
    vp.seg_base_index = arg;
  } else if (m >= 0x200 && m <= 0x27C) {
    vp.headroom[(m - 0x200) / 4] = arg & 7;
  } else if (m == 0x280) {
    vp.headroom3d = arg & 7;
  } else if (m == 0x2C0) {
    for (int k = 0; k < 4; k++) vp.bins3d[k] = (arg >> (8 * k)) & 0x1F;
  } else if (m == 0x2F8) {
    s->set(kFECV, arg);
  } else if (m == 0x2FC) {
    std::lock_guard<std::mutex> lk(s->lock);
    if (cur < kVoices) {
      uint32_t& w = vp.lock_bits[cur / 32];
      w = (arg & 1) ? w | (1u << (cur % 32)) : w & ~(1u << (cur % 32));
    }
    s->frame_cv.notify_all();
  } else if (!d) {
    // Descriptor methods without a valid current voice are only recorded.
  } else if (m >= 0x300 && m <= 0x318) {
    Wr(d, int(m - 0x300), arg);
  } else if (m == 0x31C) {
    Wr(d, 28, (Rd(d, 28) & 0xFFFF0000u) | (arg & 0xFFFF));
    if (cur < 64 && (arg & 0xFFFF) != 0xFFFF) {
      const FilterSet& fs = vp.sets[(arg & 0xFFFF) % 16];
      float sum = 0;
      for (float c : fs.c) sum += std::fabs(c);
      for (int k = 0; k < 64; k++) vp.coef3d[cur][k] = (sum == 0 || sum == 1) ? fs.c[k] : fs.c[k] / sum;
    }
  } else if (m == 0x320) {
    vp.v[cur].a_base = arg >> 8, vp.v[cur].a_count = arg & 0xFF;
  } else if (m == 0x35C) {
    vp.v[cur].b_base = arg >> 8, vp.v[cur].b_count = arg & 0xFF;
  } else if (m >= 0x360 && m <= 0x36C) {
    Wr(d, int(96 + (m - 0x360)), arg);
  } else if (m == 0x374 || m == 0x378) {
    Wr(d, m == 0x374 ? 116 : 120, arg);
  } else if (m == 0x37C) {
    Wr(d, 124, (Rd(d, 124) & 0xFFFF) | (arg & 0xFFFF0000u));
  } else if (m == 0x3A0 || m == 0x3A4) {
    SetLow24(d, m == 0x3A0 ? 32 : 36, arg);
  } else if (m == 0x3D8 || m == 0x3DC) {
    SetLow24(d, m == 0x3D8 ? 88 : 92, arg);
  }
  if (m >= 0x400 && m <= 0x438) {
    FilterSet& fs = vp.sets[vp.filter_set % 16];
    for (int k = 0; k < 4; k++) fs.c[(m - 0x400) + k] = int8_t(arg >> (8 * k)) / 128.0f;
  } else if (m == 0x43C) {
    FilterSet& fs = vp.sets[vp.filter_set % 16];
    fs.c[60] = int8_t(arg) / 128.0f;
    fs.c[61] = int8_t(arg >> 8) / 128.0f;
    fs.c[62] = int16_t(arg >> 16) / 512.0f;
  } else if (m >= 0x600 && m <= 0x803) {
    uint32_t a = s->reg(kVPSSLADDR) + vp.seg_base_index * 8 + (m - 0x600);
    memcpy(mcpx_apu_phys(a), &arg, 4);
  } else if (m == 0x804 || m == 0x1800) {
    (m == 0x804 ? vp.page_index : vp.page_index2) = arg;
  } else if (m == 0x808 || m == 0x1808) {
    uint32_t idx = m == 0x808 ? vp.page_index : vp.page_index2;
    uint32_t e = arg & ~0xFFFu;
    memcpy(mcpx_apu_phys(s->reg(kVPSGEADDR) + idx * 8), &e, 4);
  } else if (m == 0x8000) {
    if (s->reg(kFESESTATE) & 0x8000) {
      s->regs[kFECTL].fetch_or(0xFE0);
      EvaluateIrq(s);
    }
  }
}

void VpFrame(MCPXAPUState* s, float* mix) {
  for (int L = 0; L < 3; L++) {
    uint32_t top = kListTop[L];
    s->set(top + 4, s->reg(top));
    uint32_t v = s->reg(top) & 0xFFFF;
    for (int n = 0; n < kVoices && v != 0xFFFF && v < kVoices; n++) {
      uint8_t* d = Desc(s, v);
      s->set(top + 8, Rd(d, 124) & 0xFFFF);
      uint32_t st = Rd(d, 84);
      if (st & kActive) {
        s->vp.voice_frames++;
        if (!(st & kPaused)) {
          float in[kFrameSamples][2] = {};
          StepEnv(s, v, d, kPitch);
          if (StepEnv(s, v, d, kAmp)) {
            Input(s, v, d, in, mix);
            if (Rd(d, 84) & kActive) Mix(s, v, d, in, mix);
          }
        }
      } else {
        VpWrite(s, 0x8000, v);
      }
      v = s->reg(top + 8) & 0xFFFF;
      s->set(top + 4, v);
    }
  }
}

void VpDump(MCPXAPUState* s) {
  for (int L = 0; L < 3; L++) {
    uint32_t v = s->reg(kListTop[L]) & 0xFFFF;
    for (int n = 0; n < kVoices && v < kVoices; n++) {
      uint8_t* d = Desc(s, v);
      const VoiceExtra& x = s->vp.v[v];
      fprintf(stderr, "[APU]   list %d voice %3u: state %08X fmt %08X cbo %u ebo %u ssl %d/%d idx %d seg %d\n", L, v,
              Rd(d, 84), Rd(d, 4), Rd(d, 88) & 0xFFFFFF, Rd(d, 92) & 0xFFFFFF, int(x.a_count), int(x.b_count),
              int(x.list), int(x.seg));
      v = Rd(d, 124) & 0xFFFF;
    }
  }
}

}  // namespace apu
