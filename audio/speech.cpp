// Speech loudness for the lip-sync patch: when a line starts the patch arms this; the first voice
// that becomes loud soon after and stays loud is taken as the line's voice, and the patch asks how
// long that voice has been quiet.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "audio/mixer.h"
#include "audio/voice.h"

namespace audio {

namespace {
constexpr float kLoud = 0.02f;
constexpr float kListed = 0.003f;
constexpr uint32_t kStayLoudMs = 200, kLatestStartMs = 1499;

uint32_t g_speech_arm_ms = 0;
uint32_t g_speech_obj = 0;
uint32_t g_speech_loud_ms = 0;
uint32_t g_speech_heard = 0;
int s_report_env = -1;
uint32_t s_last_report = 0;
bool s_reported = false;
}  // namespace

void SpeechLevelUpdate(HostVoice& v, uint32_t now) {
  if (!v.level_count) return;
  v.level = float(std::sqrt(v.level_sum / v.level_count));
  v.level_sum = 0;
  v.level_count = 0;
  if (!v.playing || v.level <= kLoud) {
    v.loud_since = 0;
    return;
  }
  if (!v.loud_since) v.loud_since = now;
  if (!g_speech_arm_ms) return;
  if (g_speech_obj) {
    if (g_speech_obj == v.guest_obj) g_speech_loud_ms = now;
    return;
  }
  if (v.new_since_arm && v.loud_since >= g_speech_arm_ms && now - v.loud_since >= kStayLoudMs &&
      v.loud_since - g_speech_arm_ms <= kLatestStartMs) {
    g_speech_obj = v.guest_obj;
    g_speech_loud_ms = now;
    g_speech_heard = 1;
    fprintf(stderr, "[LIPS] the line's voice: buffer %08X (%u Hz, %u ch), loud from %u ms after the line started\n",
            v.guest_obj, v.rate, v.channels, v.loud_since - g_speech_arm_ms);
  }
}

void SpeechLevelReport(uint32_t now) {
  if (s_report_env < 0) {
    const char* e = getenv("RECOMP_SPEECH_TRACE");
    s_report_env = e && e[0] && e[0] != '0' ? 1 : 0;
  }
  if (!s_report_env || !g_speech_arm_ms) return;
  uint32_t since = now - g_speech_arm_ms;
  if (since > 3000) return;
  if (s_reported && now - s_last_report < 100) return;
  s_reported = true;
  s_last_report = now;
  char line[2048];
  int n = snprintf(line, sizeof line, "[LIPSLVL] +%u ms:", since);
  {
    std::lock_guard<std::mutex> lk(VoiceLock());
    for (HostVoice* v : g_voices) {
      if (n >= 1952) break;
      if (!v || !v->playing || v->level < kListed) continue;
      n += snprintf(line + n, sizeof line - n, " %08X %uHz/%u lvl %.3f%s%s", v->guest_obj, v->rate, v->channels,
                    v->level, v->looping || v->loop_len ? " loop" : "", v->new_since_arm ? " new" : " was-loud");
    }
  }
  fprintf(stderr, "%s\n", line);
}

void ResetSpeechForTests() {
  g_speech_arm_ms = g_speech_obj = g_speech_loud_ms = g_speech_heard = 0;
  s_report_env = -1;
  s_reported = false;
  s_last_report = 0;
}

}  // namespace audio

using namespace audio;

extern "C" void kestr_SpeechArm() {
  std::lock_guard<std::mutex> lk(VoiceLock());
  for (HostVoice* v : g_voices)
    if (v) v->new_since_arm = v->loud_since == 0 ? 1 : 0;
  g_speech_obj = g_speech_heard = g_speech_loud_ms = 0;
  g_speech_arm_ms = NowMs();
}

extern "C" int32_t kestr_SpeechSilentMs() {
  if (!g_speech_heard || !g_speech_obj) return -1;
  return int32_t(NowMs() - g_speech_loud_ms);
}
