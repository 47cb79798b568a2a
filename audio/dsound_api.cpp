// The console DirectSound calls the game's sound engine makes, answered by host voices that the
// host mixer plays. With RECOMP_HLE_DSOUND starting with "0" each call runs the console library's
// own code instead (its `_gen` twin), which drives the emulated audio processor.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "audio/mixer.h"
#include "audio/voice.h"
#include "guest/gx.h"
#include "runtime/guest_heap.h"

using namespace gx;

GX_DECL_GEN(002B874A);  // DirectSoundCreate
GX_DECL_GEN(002B6962);  // DirectSound call with one argument
GX_DECL_GEN(002B752F);  // DirectSound call with three arguments (mix bin, value)
GX_DECL_GEN(002B8584);  // DirectSound call with three arguments
GX_DECL_GEN(002B7508);  // DownloadEffectsImage
GX_DECL_GEN(002B8560);  // CreateSoundBuffer
GX_DECL_GEN(002B8791);  // DirectSoundCreateBuffer
GX_DECL_GEN(002B6978);  // buffer Release
GX_DECL_GEN(002B7FAE);  // buffer SetBufferData
GX_DECL_GEN(002B75A3);  // buffer Play
GX_DECL_GEN(002B75DF);  // buffer StopEx
GX_DECL_GEN(002B7603);  // buffer Pause
GX_DECL_GEN(002B761F);  // buffer SetLoopRegion
GX_DECL_GEN(002B763F);  // buffer GetStatus
GX_DECL_GEN(002B765B);  // buffer GetCurrentPosition
GX_DECL_GEN(002B767B);  // buffer SetCurrentPosition
GX_DECL_GEN(002B7A60);  // buffer SetFrequency
GX_DECL_GEN(002B7A7C);  // buffer SetMixBins
GX_DECL_GEN(002B7587);  // buffer SetMixBinVolumes
GX_DECL_GEN(002B754F);  // buffer SetEG
GX_DECL_GEN(002B756B);  // buffer SetFilter

namespace audio {

HostVoice* g_voices[kMaxVoices];
int g_trace = 0;
int g_trace_ui = 0;

std::mutex& VoiceLock() {
  // Made once and never destroyed: the mixer thread may still take it at process exit.
  static std::mutex* m = new std::mutex;
  return *m;
}

namespace {

std::atomic<int> g_hle{-1};
u32 g_ds = 0;

bool faked(va addr) { return g_recomp_override_hook && g_recomp_override_hook(addr); }

bool Hle() {
  int v = g_hle.load();
  if (v < 0) {
    const char* e = getenv("RECOMP_HLE_DSOUND");
    const char* t = getenv("RECOMP_DSOUND_TRACE");
    v = e && e[0] == '0' ? 0 : 1;
    g_trace = t && t[0] && t[0] != '0' ? 1 : 0;
    g_hle.store(v);
    fprintf(stderr, "[DSOUND] %s\n", v ? "host mixer (HLE)" : "XDK DirectSound on the emulated APU");
  }
  return v == 1;
}

bool Tracing() { return g_trace || g_trace_ui; }

HostVoice* Find(u32 buffer) {
  if (!buffer) return nullptr;
  for (HostVoice* v : g_voices)
    if (v && v->guest_obj == buffer) return v;
  return nullptr;
}

// Reads up to `max` (bin, millibel) pairs of a mix-bin list into the voice; returns the pair count
// read, and stores the bins in order when `list` is set.
u32 ReadBins(HostVoice& v, va list, u32 max, bool into_list) {
  u32 count = ld<u32>(list), pairs = ld<u32>(list + 4);
  u32 n = count < max ? count : max;
  for (u32 k = 0; k < n; k++) {
    u32 bin = ld<u32>(pairs + 8 * k) & 31;
    if (into_list) v.bins[k] = u8(bin);
    v.bin_mb[bin] = ld<i32>(pairs + 8 * k + 4);
  }
  return n;
}

void TraceCall(const char* name, u32 buffer, u32 a, u32 b, u32 result) {
  if (Tracing()) fprintf(stderr, "[DSOUND] Buffer_%s(%08X, %08X, %08X) = %08X\n", name, buffer, a, b, result);
}

u32 CreateVoice(va desc, va out) {
  u32 flags = ld<u32>(desc + 4), bytes = ld<u32>(desc + 8);
  u32 result = 0, obj = 0;
  u32 tag = 0, ch = 0, rate = 0;
  HostVoice* v = nullptr;
  {
    std::lock_guard<std::mutex> lk(VoiceLock());
    StartMixerLocked();
    int slot = -1;
    for (int i = 0; i < kMaxVoices && slot < 0; i++)
      if (!g_voices[i]) slot = i;
    if (slot < 0) {
      fprintf(stderr, "[DSOUND] out of voices (%d)\n", kMaxVoices);
      return kEFail;
    }
    // Nothing is made unless everything can be: the guest object and the data block come first.
    obj = xbox_HeapAlloc(64, 16);
    u32 data = bytes ? xbox_HeapAlloc(bytes, 16) : 0;
    if (!obj || (bytes && !data)) {
      if (obj) xbox_HeapFree(obj);
      if (data) xbox_HeapFree(data);
      fprintf(stderr, "[DSOUND] CreateSoundBuffer: the guest heap has no room for %u bytes\n", bytes);
      return kEFail;
    }
    v = new HostVoice{};
    v->guest_obj = obj;
    v->refs = 1;
    v->tag = kTagPcm, v->channels = 1, v->bits = 16, v->block_align = 2;
    v->rate = 48000;
    v->volume = 1.0f;
    v->dec_addr = -1;
    va fmt = ld<u32>(desc + 12);
    if (fmt) {
      v->tag = ld<u16>(fmt);
      u16 ch = ld<u16>(fmt + 2), ba = ld<u16>(fmt + 12);
      v->channels = ch ? ch : 1;
      v->rate = ld<u32>(fmt + 4);
      v->block_align = ba ? ba : 1;
      v->bits = ld<u16>(fmt + 14);
      if (v->tag != kTagPcm && v->tag != kTagXboxAdpcm)
        fprintf(stderr, "[DSOUND] format tag 0x%X not supported\n", v->tag);
    }
    v->nbins = 0;
    va bins = ld<u32>(desc + 16);
    if (bins) v->nbins = u8(ReadBins(*v, bins, 8, true));
    v->headroom = (flags & kFullHeadroomFlags) ? 1.0f : kCutHeadroom;
    v->is3d = (flags & 0x10) ? 1 : 0;
    v->min_dist = 1.0f, v->max_dist = 1000000000.0f;
    if (bytes) {
      v->data = v->owned = data;
      v->data_size = v->loop_len = bytes;
    }
    g_voices[slot] = v;
    st<u32>(out, obj);
    tag = v->tag, ch = v->channels, rate = v->rate;
  }
  if (Tracing())
    fprintf(stderr, "[DSOUND] CreateSoundBuffer flags=%X bytes=%u tag=%X ch=%u rate=%u -> %08X\n", flags, bytes, tag,
            ch, rate, obj);
  return result;
}

// Runs a buffer method under the voice lock: E_FAIL for a buffer that is no live voice.
template <class Body>
u32 WithVoice(u32 buffer, Body body) {
  std::lock_guard<std::mutex> lk(VoiceLock());
  HostVoice* v = Find(buffer);
  if (!v) return kEFail;
  return body(*v);
}

}  // namespace

void ResetDsoundForTests() {
  std::lock_guard<std::mutex> lk(VoiceLock());
  for (HostVoice*& v : g_voices) {
    if (!v) continue;
    HostVoice* dead = v;
    for (HostVoice*& o : g_voices)
      if (o == dead) o = nullptr;
    delete dead;
  }
  g_hle.store(-1);
  g_trace = g_trace_ui = 0;
  g_ds = 0;
  ResetMixerForTests();
}

}  // namespace audio

using namespace audio;

#define DSOUND_ENTRY(hex)                 \
  bool hle = Hle();                       \
  if (faked(0x##hex##u)) return;          \
  if (!hle) return sub_##hex##_gen();

// DirectSoundCreate (device id, out pointer, outer object).
extern "C" void sub_002B874A() {
  DSOUND_ENTRY(002B874A);
  Fn f(0x002B874A, 12);
  u32 result = 0;
  {
    std::lock_guard<std::mutex> lk(VoiceLock());
    StartMixerLocked();
    if (!g_ds) g_ds = xbox_HeapAlloc(64, 16);
    if (g_ds) st<u32>(f.arg(1), g_ds);
    else result = kEFail;
  }
  if (Tracing()) fprintf(stderr, "[DSOUND] DirectSoundCreate -> %08X\n", g_ds);
  f.ret(result);
}

// Three DirectSound calls the game makes that change nothing here.
extern "C" void sub_002B6962() {
  DSOUND_ENTRY(002B6962);
  Fn f(0x002B6962, 4);
  f.ret(0);
}
extern "C" void sub_002B752F() {
  DSOUND_ENTRY(002B752F);
  Fn f(0x002B752F, 12);
  f.ret(0);
}
extern "C" void sub_002B8584() {
  DSOUND_ENTRY(002B8584);
  Fn f(0x002B8584, 12);
  f.ret(0);
}

// DownloadEffectsImage (object, image, bytes, location, out descriptor): the image is not run; the
// caller gets an empty descriptor block.
extern "C" void sub_002B7508() {
  DSOUND_ENTRY(002B7508);
  Fn f(0x002B7508, 20);
  u32 result = 0;
  {
    std::lock_guard<std::mutex> lk(VoiceLock());
    if (f.arg(4)) {
      u32 d = xbox_HeapAlloc(1024, 16);
      if (d) st<u32>(f.arg(4), d);
      else result = kEFail;
    }
  }
  if (Tracing()) fprintf(stderr, "[DSOUND] DownloadEffectsImage(%u bytes): not reproduced\n", f.arg(2));
  f.ret(result);
}

// CreateSoundBuffer (object, descriptor, out buffer, outer object).
extern "C" void sub_002B8560() {
  DSOUND_ENTRY(002B8560);
  Fn f(0x002B8560, 16);
  f.ret(CreateVoice(f.arg(1), f.arg(2)));
}

// DirectSoundCreateBuffer (descriptor, out buffer).
extern "C" void sub_002B8791() {
  DSOUND_ENTRY(002B8791);
  Fn f(0x002B8791, 8);
  f.ret(CreateVoice(f.arg(0), f.arg(1)));
}

// Release (buffer) -> references left.
extern "C" void sub_002B6978() {
  DSOUND_ENTRY(002B6978);
  Fn f(0x002B6978, 4);
  u32 buffer = f.arg(0);
  u32 r = WithVoice(buffer, [](HostVoice& v) -> u32 {
    if (--v.refs > 0) return u32(v.refs);
    if (v.owned) xbox_HeapFree(v.owned);
    for (HostVoice*& slot : g_voices)
      if (slot == &v) slot = nullptr;
    xbox_HeapFree(v.guest_obj);
    delete &v;
    return 0;
  });
  TraceCall("Release", buffer, 0, 0, r);
  f.ret(r);
}

// SetBufferData (buffer, data or 0, bytes).
extern "C" void sub_002B7FAE() {
  DSOUND_ENTRY(002B7FAE);
  Fn f(0x002B7FAE, 12);
  u32 buffer = f.arg(0), data = f.arg(1), bytes = f.arg(2);
  u32 r = WithVoice(buffer, [&](HostVoice& v) -> u32 {
    if (data == v.data && bytes == v.data_size) return 0;
    u32 mine = 0;
    if (!data && bytes) {
      mine = xbox_HeapAlloc(bytes, 16);
      if (!mine) return kEFail;  // nothing changes when the heap has no room
    }
    if (v.stop_req) v.stop_req = 0, v.playing = 0;
    if (v.owned && v.owned != data) xbox_HeapFree(v.owned);
    if (data && v.owned == data) mine = data;
    v.data = mine ? mine : data;
    v.owned = mine;
    v.loop_start = 0;
    v.pos = 0;
    v.loop_len = v.data_size = bytes;
    v.dec_addr = -1;
    return 0;
  });
  TraceCall("SetBufferData", buffer, data, bytes, r);
  f.ret(r);
}

// Play (buffer, reserved, reserved, flags).
extern "C" void sub_002B75A3() {
  DSOUND_ENTRY(002B75A3);
  Fn f(0x002B75A3, 16);
  u32 buffer = f.arg(0), flags = f.arg(3);
  u32 r = WithVoice(buffer, [&](HostVoice& v) -> u32 {
    if (!v.playing || v.stop_req) v.gains_valid = 0;
    v.paused = 0;
    v.stop_req = 0;
    v.playing = 1;
    v.looping = flags & 1;
    if (flags & 2) v.pos = 0;
    return 0;
  });
  TraceCall("Play", buffer, f.arg(1), f.arg(2), r);
  f.ret(r);
}

// StopEx (buffer, time stamp, flags): bit 1 plays on to the end; otherwise a one-block fade-out.
extern "C" void sub_002B75DF() {
  DSOUND_ENTRY(002B75DF);
  Fn f(0x002B75DF, 16);
  u32 buffer = f.arg(0), flags = f.arg(3);
  char report[512] = "";
  u32 r = WithVoice(buffer, [&](HostVoice& v) -> u32 {
    if (!v.playing) return 0;
    if (Tracing()) {
      float d = 0;
      float atten = 1.0f;
      if (v.is3d) {
        float g = DistanceGain(v, &d);
        atten = g * (d <= 0.001f ? 1.0f : std::min(1.0f, 1.0f - v.px / d));
      }
      snprintf(report, sizeof report,
               "[DSOUND] %s gains: voice %08X bytes %08X vol %.3f headroom %.3f mB L %d R %d C %d LFE %d LS %d RS %d "
               "(nbins %u first %u) 3d %d pos %.1f %.1f %.1f dist %.1f..%.1f atten %.3f level %.4f\n",
               "StopEx", v.guest_obj, v.data_size, v.volume, v.headroom, v.bin_mb[0], v.bin_mb[1], v.bin_mb[2],
               v.bin_mb[3], v.bin_mb[4], v.bin_mb[5], v.nbins, v.bins[0], int(v.is3d), v.px, v.py, v.pz, v.min_dist,
               v.max_dist, atten, v.level);
    }
    if (flags & 2) v.looping = 0;
    else v.stop_req = 1;
    return 0;
  });
  if (report[0]) fputs(report, stderr);
  TraceCall("StopEx", buffer, f.arg(1), f.arg(2), r);
  f.ret(r);
}

// A method of the voice whose buffer is the first argument word: `body` (voice, second word,
// third word: 0 for a two-word method) gives EAX; with a `name` the call is traced.
namespace {
template <class Body>
void VoiceMethod(u32 addr, u32 pops, const char* name, Body body) {
  Fn f(addr, pops);
  u32 buffer = f.arg(0), a = f.arg(1), b = pops >= 12 ? f.arg(2) : 0;
  u32 r = WithVoice(buffer, [&](HostVoice& v) -> u32 { return body(v, a, b); });
  if (name) TraceCall(name, buffer, a, b, r);
  f.ret(r);
}
}  // namespace

// Pause (buffer, value).
extern "C" void sub_002B7603() {
  DSOUND_ENTRY(002B7603);
  VoiceMethod(0x002B7603, 8, "Pause", [](HostVoice& v, u32 value, u32) -> u32 {
    v.paused = value == 1 ? 1 : 0;
    return 0;
  });
}

// SetLoopRegion (buffer, start bytes, length bytes).
extern "C" void sub_002B761F() {
  DSOUND_ENTRY(002B761F);
  VoiceMethod(0x002B761F, 12, "SetLoopRegion", [](HostVoice& v, u32 start, u32 len) -> u32 {
    u32 S = v.data_size;
    if (start > S || S - start < len) return kInvalidCall;
    v.loop_start = start;
    v.loop_len = len ? len : S - start;
    return 0;
  });
}

// GetStatus (buffer, out status).
extern "C" void sub_002B763F() {
  DSOUND_ENTRY(002B763F);
  VoiceMethod(0x002B763F, 8, nullptr, [](HostVoice& v, u32 out, u32) -> u32 {
    u32 s = v.playing && !v.stop_req ? (v.looping ? 5 : 1) : 0;
    st<u32>(out, s);
    return 0;
  });
}

// GetCurrentPosition (buffer, out play cursor, out write cursor).
extern "C" void sub_002B765B() {
  DSOUND_ENTRY(002B765B);
  VoiceMethod(0x002B765B, 12, nullptr, [](HostVoice& v, u32 play_out, u32 write_out) -> u32 {
    u32 p = u32(v.pos);
    u32 ch = v.channels ? v.channels : 1, ba = v.block_align ? v.block_align : 1;
    bool adpcm = v.tag == kTagXboxAdpcm;
    u32 play = adpcm ? (p / 64) * ch * 36 : p * ba;
    u32 ahead = adpcm ? ch * 144 : 256 * ba;
    u32 write = v.data_size ? (play + ahead) % v.data_size : 0;
    if (play_out) st<u32>(play_out, play);
    if (write_out) st<u32>(write_out, write);
    return 0;
  });
}

// SetCurrentPosition (buffer, byte offset).
extern "C" void sub_002B767B() {
  DSOUND_ENTRY(002B767B);
  VoiceMethod(0x002B767B, 8, "SetCurrentPosition", [](HostVoice& v, u32 offset, u32) -> u32 {
    u32 ch = v.channels ? v.channels : 1, ba = v.block_align ? v.block_align : 1;
    v.pos = v.tag == kTagXboxAdpcm ? double(offset / (ch * 36) * 64) : double(offset / ba);
    return 0;
  });
}

// SetFrequency (buffer, Hz; 0 = the data's own rate).
extern "C" void sub_002B7A60() {
  DSOUND_ENTRY(002B7A60);
  VoiceMethod(0x002B7A60, 8, "SetFrequency", [](HostVoice& v, u32 hz, u32) -> u32 {
    v.freq = hz;
    return 0;
  });
}

// SetMixBins (buffer, mix-bin list or 0).
extern "C" void sub_002B7A7C() {
  DSOUND_ENTRY(002B7A7C);
  VoiceMethod(0x002B7A7C, 8, "SetMixBins", [](HostVoice& v, u32 list, u32) -> u32 {
    v.nbins = list ? u8(ReadBins(v, list, 8, true)) : 0;
    return 0;
  });
}

// SetMixBinVolumes (buffer, mix-bin list or 0): volumes only.
extern "C" void sub_002B7587() {
  DSOUND_ENTRY(002B7587);
  VoiceMethod(0x002B7587, 8, nullptr, [](HostVoice& v, u32 list, u32) -> u32 {
    if (list) ReadBins(v, list, 32, false);
    return 0;
  });
}

// SetEG and SetFilter (buffer, description): envelopes and filters are not reproduced.
extern "C" void sub_002B754F() {
  DSOUND_ENTRY(002B754F);
  VoiceMethod(0x002B754F, 8, "SetEG", [](HostVoice&, u32, u32) -> u32 { return 0; });
}
extern "C" void sub_002B756B() {
  DSOUND_ENTRY(002B756B);
  VoiceMethod(0x002B756B, 8, "SetFilter", [](HostVoice&, u32, u32) -> u32 { return 0; });
}
