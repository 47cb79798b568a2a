// The processor's two DSP cores are not run: each frame's 32 mix bins are folded straight to stereo
// into the monitor block, and the commands the console library posts to the DSP through doorbell
// words (RECOMP_APU_DSP_ACK) are acknowledged by clearing the word.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu.h"
#include "runtime/xbox_memory_layout.h"

namespace apu {

namespace {
uint32_t s_dsp_ack[8];
int s_dsp_ack_count = -1;
uint32_t s_acked[8];
int s_mixdown_all = -1;

void ReadDoorbells() {
  s_dsp_ack_count = 0;
  const char* e = getenv("RECOMP_APU_DSP_ACK");
  if (!e || !*e) return;
  char text[256];
  strncpy(text, e, 255);
  text[255] = 0;
  const char* p = text;
  while (*p && s_dsp_ack_count < 8) {
    char* end = nullptr;
    unsigned long v = strtoul(p, &end, 0);
    if (end == p) break;
    if (v) s_dsp_ack[s_dsp_ack_count++] = uint32_t(v);
    p = end;
    if (*p != ',') break;
    p++;
  }
  if (s_dsp_ack_count)
    fprintf(stderr, "[APU] DSP doorbell ack: %d address(es), first 0x%08X\n", s_dsp_ack_count, s_dsp_ack[0]);
}

int16_t ToPcm(float v) { return v > 1.0f ? int16_t(32767) : int16_t(32767.0f * (v < -1.0f ? -1.0f : v)); }
}  // namespace

void DspInit(MCPXAPUState*) { fprintf(stderr, "[APU] DSP GP/EP initialized (STUBBED - passthrough mode)\n"); }

void DspFrame(MCPXAPUState* s, const float* mix) {
  if (s_mixdown_all < 0) {
    const char* e = getenv("RECOMP_APU_MIXDOWN_ALL");
    s_mixdown_all = !e || !*e || strtol(e, nullptr, 10) != 0 ? 1 : 0;
  }
  int16_t* out = s->monitor + (s->frame_count % 8) * 32 * 2;
  for (int i = 0; i < kFrameSamples; i++) {
    float l = 0, r = 0;
    if (s_mixdown_all) {
      for (int b = 0; b < kBins; b += 2) l += mix[b * 32 + i], r += mix[(b + 1) * 32 + i];
    } else {
      l = mix[i], r = mix[32 + i];
    }
    out[2 * i] = ToPcm(l);
    out[2 * i + 1] = ToPcm(r);
  }
}

void DspPollDoorbells(MCPXAPUState* s) {
  if (s_dsp_ack_count < 0) ReadDoorbells();
  for (int k = 0; k < s_dsp_ack_count; k++) {
    uint32_t a = s_dsp_ack[k];
    // Only words inside guest RAM are doorbells; anything else is dropped with a message, once.
    uint64_t mapped = xbox_GetMappedSize();
    if (uint64_t(a) + 4 > mapped) {
      if (s_acked[k] != 0xFFFFFFFFu) {
        fprintf(stderr, "[APU] DSP doorbell 0x%08X lies outside guest RAM; ignored\n", a);
        s_acked[k] = 0xFFFFFFFFu;
      }
      continue;
    }
    uint32_t w;
    memcpy(&w, s->ram + a, 4);
    if (!w) continue;
    if (s_acked[k] < 3) fprintf(stderr, "[APU] DSP doorbell 0x%08X: command 0x%08X acknowledged\n", a, w);
    s_acked[k]++;
    uint32_t zero = 0;
    memcpy(s->ram + a, &zero, 4);
  }
}

void ResetDspForTests() {
  s_dsp_ack_count = -1;
  s_mixdown_all = -1;
  memset(s_acked, 0, sizeof s_acked);
}

}  // namespace apu
