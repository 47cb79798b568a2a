// The mixer thread's loop: mix a block under the voice lock, convert it, record it, and queue it on
// the sink, keeping at most out_bufs - 1 blocks queued; without a sink the same pace on a wall clock.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/settings.h"
#include "audio/mixer.h"
#include "host/desktop.h"
#include "host/thread.h"

namespace audio {

namespace {

uint32_t HostTick() { return uint32_t(kx::desktop::tick_ms()); }
uint64_t HostCounter() { return kx::thread::counter(); }
uint64_t HostFrequency() { return kx::thread::counter_frequency(); }
void HostSleep(uint32_t ms) { kx::thread::sleep_ms(ms); }

constexpr MixerClock kHostClock{&HostTick, &HostCounter, &HostFrequency, &HostSleep};
MixerClock s_clock = kHostClock;
std::unique_ptr<AudioSink> (*s_make_sink)() = &MakePlatformSink;
bool s_spawn = true;
std::atomic<bool> s_started{false};

void PutU32(FILE* f, long at, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  fseek(f, at, SEEK_SET);
  fwrite(b, 1, 4, f);
}

void MixerThread(void*) {
  int oc = app_Speakers() == 6 ? 6 : 2;
  static MixerOutput* out = new MixerOutput(s_make_sink(), s_clock, oc);
  for (;;) out->Pass();
}

}  // namespace

int MixerOutput::QueueDepth(const char* latency_ms) {
  long ms = latency_ms && *latency_ms ? strtol(latency_ms, nullptr, 10) : 32;
  long n = ms * 48 / 256 + 1;
  if (n < 3) n = 3;
  if (n > 16) n = 16;
  return int(n);
}

MixerOutput::MixerOutput(std::unique_ptr<AudioSink> sink, const MixerClock& clock, int channels)
    : sink_(std::move(sink)), clock_(clock), oc_(channels == 6 ? 6 : 2) {
  out_bufs_ = QueueDepth(getenv("RECOMP_AUDIO_LATENCY_MS"));
  fprintf(stderr, "[DSOUND] output queue %d x %d frames (~%d ms)\n", out_bufs_ - 1, kBlockFrames,
          (out_bufs_ - 1) * 256000 / 48000);
  report_ms_ = clock_.tick_ms();
  if (sink_ && !sink_->Open(oc_)) sink_.reset();
  if (!sink_)
    fprintf(stderr, "[DSOUND] XAudio2 unavailable: mixing on a wall clock, silently\n");
  else
    fprintf(stderr, "[DSOUND] XAudio2 output, %d Hz %s\n", kOutRate, oc_ == 6 ? "5.1" : "stereo");
  deadline_ = clock_.counter();
}

void MixerOutput::Pass() {
  g_trace_ui = app_AudioTrace();
  uint32_t now = clock_.tick_ms();
  {
    std::lock_guard<std::mutex> lk(VoiceLock());
    MixPass(g_voices, kMaxVoices, oc_, mix_, now);
  }
  SpeechLevelReport(now);
  int16_t* pcm = ring_[slot_];
  ConvertBlock(mix_, pcm, kBlockFrames * oc_, &clipped_);
  if (oc_ == 2) Record(pcm);
  if (sink_) {
    while (sink_->Queued() >= out_bufs_ - 1) clock_.sleep_ms(1);
    if (sink_->Queued() == 0 && mixed_ > uint32_t(out_bufs_)) dry_++;
    mixed_++;
    uint32_t t = clock_.tick_ms();
    if (t - report_ms_ > 9999) {
      if (dry_ || clipped_)
        fprintf(stderr, "[DSOUND] last %lus: %u output underruns, %u clipped samples\n",
                (unsigned long)((t - report_ms_) / 1000), dry_, clipped_);
      dry_ = clipped_ = 0;
      report_ms_ = t;
    }
    sink_->Submit(pcm, kBlockFrames);
    slot_ = (slot_ + 1) % 16;
  } else {
    deadline_ += clock_.frequency() * kBlockFrames / kOutRate;
    while (clock_.counter() < deadline_) clock_.sleep_ms(1);
  }
}

void MixerOutput::Record(const int16_t* pcm) {
  if (!wav_read_) {
    wav_read_ = true;
    const char* path = getenv("RECOMP_DSOUND_WAV");
    if (path && *path) {
      wav_ = fopen(path, "wb");
      if (wav_) {
        static const uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                           16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 2, 0,
                                           4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
        fwrite(header, 1, sizeof header, wav_);
        fprintf(stderr, "[DSOUND] recording the mix to %s\n", path);
      }
    }
  }
  if (!wav_) return;
  uint8_t bytes[kBlockFrames * 4];
  for (int k = 0; k < kBlockFrames * 2; k++) {
    bytes[2 * k] = uint8_t(pcm[k]);
    bytes[2 * k + 1] = uint8_t(uint16_t(pcm[k]) >> 8);
  }
  fwrite(bytes, 1, sizeof bytes, wav_);
  wav_frames_ += kBlockFrames;
  const uint32_t F = wav_frames_;
  if (F % 240000 < 256 || F > 8639999) {
    long end = ftell(wav_);
    PutU32(wav_, 4, 4 * F + 36);
    PutU32(wav_, 40, 4 * F);
    fseek(wav_, end, SEEK_SET);
    fflush(wav_);
  }
  if (F > 8639999) {
    fclose(wav_);
    wav_ = nullptr;
    fprintf(stderr, "[DSOUND] mix recording finished\n");
  }
}

void SetMixerFactory(std::unique_ptr<AudioSink> (*make_sink)(), const MixerClock* clock) {
  s_make_sink = make_sink ? make_sink : &MakePlatformSink;
  s_clock = clock ? *clock : kHostClock;
}
void SetMixerSpawn(bool spawn) { s_spawn = spawn; }
bool MixerStarted() { return s_started.load(); }

void StartMixerLocked() {
  if (s_started.exchange(true)) return;
  if (!s_spawn) return;
  std::thread([] {
    kx::thread::Native* self = kx::thread::adopt_current();
    kx::thread::set_priority(self, 15);
    kx::thread::release(self);
    MixerThread(nullptr);
  }).detach();
}

void ResetMixerForTests() { s_started.store(false); }
uint32_t NowMs() { return s_clock.tick_ms(); }

}  // namespace audio
