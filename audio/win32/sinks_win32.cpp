// Windows sound output: XAudio2 2.8 (loaded at run time from XAudio2_8.dll) for the host mixer and
// the emulated audio processor, and waveOut as the processor's fallback.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
#include <xaudio2.h>

#include <cstdio>
#include <cstring>

#include "audio/apu_output.h"
#include "audio/mixer.h"
#include "host/thread.h"

namespace audio {

namespace {

using CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);

CreateFn LoadCreate() {
  static CreateFn fn = [] {
    HMODULE m = LoadLibraryW(L"XAudio2_8.dll");
    return m ? reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(m, "XAudio2Create"))) : nullptr;
  }();
  return fn;
}

void FillFormat(WAVEFORMATEXTENSIBLE& w, int channels) {
  memset(&w, 0, sizeof w);
  w.Format.wFormatTag = WAVE_FORMAT_PCM;
  w.Format.nChannels = WORD(channels);
  w.Format.nSamplesPerSec = 48000;
  w.Format.wBitsPerSample = 16;
  w.Format.nBlockAlign = WORD(2 * channels);
  w.Format.nAvgBytesPerSec = 96000u * channels;
  if (channels == 6) {
    // {00000001-0000-0010-8000-00aa00389b71}: PCM.
    static const GUID kPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    w.Format.wFormatTag = 0xFFFE;
    w.Format.cbSize = 22;
    w.Samples.wValidBitsPerSample = 16;
    w.dwChannelMask = 0x3F;
    w.SubFormat = kPcm;
  }
}

// One XAudio2 engine, mastering voice and source voice, with a ring of `slots` blocks.
class XAudio2Sink : public AudioSink {
 public:
  XAudio2Sink(bool apu, int slots) : apu_(apu), slots_(slots) {}
  ~XAudio2Sink() override {
    if (source_) {
      source_->Stop(0, 0);
      source_->FlushSourceBuffers();
      source_->DestroyVoice();
    }
    if (master_) master_->DestroyVoice();
    if (engine_) engine_->Release();
    if (apu_ && active_) fprintf(stderr, "[XA2] Shut down (%d frames written)\n", submitted_);
    if (com_) CoUninitialize();
  }
  bool Open(int channels) override {
    channels_ = channels;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) com_ = true;
    else if (hr != RPC_E_CHANGED_MODE) {
      if (apu_) fprintf(stderr, "[XA2] CoInitializeEx failed: 0x%08lX\n", (unsigned long)hr);
      return false;
    }
    CreateFn create = LoadCreate();
    hr = create ? create(&engine_, 0, XAUDIO2_DEFAULT_PROCESSOR) : E_NOINTERFACE;
    if (FAILED(hr)) return Fail("XAudio2Create", hr);
    hr = engine_->CreateMasteringVoice(&master_, UINT32(channels), 48000, 0, nullptr, nullptr);
    if (FAILED(hr)) return Fail("CreateMasteringVoice", hr);
    WAVEFORMATEXTENSIBLE fmt;
    FillFormat(fmt, channels);
    hr = engine_->CreateSourceVoice(&source_, &fmt.Format, 0, 2.0f, nullptr, nullptr, nullptr);
    if (FAILED(hr)) return Fail("CreateSourceVoice", hr);
    hr = source_->Start(0, 0);
    if (FAILED(hr)) return Fail("Start", hr);
    active_ = true;
    if (apu_)
      fprintf(stderr, "[XA2] XAudio2 initialized (%d Hz stereo 16-bit, %d x %d-sample buffers)\n", 48000, slots_,
              kBlockFrames);
    return true;
  }
  int Queued() override {
    XAUDIO2_VOICE_STATE st;
    source_->GetState(&st, XAUDIO2_VOICE_NOSAMPLESPLAYED);
    return int(st.BuffersQueued);
  }
  void Submit(const int16_t* samples, int frames) override {
    if (!active_) return;
    if (apu_ && Queued() >= slots_ - 1) return;  // the processor never waits on the device
    int16_t* slot = ring_[next_];
    int n = frames * channels_;
    if (n > kBlockFrames * 6) n = kBlockFrames * 6;
    memcpy(slot, samples, size_t(n) * 2);
    XAUDIO2_BUFFER b;
    memset(&b, 0, sizeof b);
    b.AudioBytes = UINT32(n * 2);
    b.pAudioData = reinterpret_cast<const BYTE*>(slot);
    source_->SubmitSourceBuffer(&b, nullptr);
    submitted_ += frames;
    next_ = (next_ + 1) % slots_;
  }

 private:
  bool Fail(const char* what, HRESULT hr) {
    if (apu_) fprintf(stderr, "[XA2] %s failed: 0x%08lX\n", what, (unsigned long)hr);
    if (source_) source_->DestroyVoice(), source_ = nullptr;
    if (master_) master_->DestroyVoice(), master_ = nullptr;
    if (engine_) engine_->Release(), engine_ = nullptr;
    if (com_) CoUninitialize(), com_ = false;
    return false;
  }
  bool apu_;
  int slots_;
  int channels_ = 2;
  bool com_ = false, active_ = false;
  IXAudio2* engine_ = nullptr;
  IXAudio2MasteringVoice* master_ = nullptr;
  IXAudio2SourceVoice* source_ = nullptr;
  int next_ = 0;
  int submitted_ = 0;
  int16_t ring_[16][kBlockFrames * 6] = {};
};

// waveOut: four device buffers of 2,048 stereo frames, each filled 256 frames at a time.
class WaveOutSink : public AudioSink {
 public:
  ~WaveOutSink() override {
    if (dev_) waveOutReset(dev_);
  }
  bool Open(int) override {
    WAVEFORMATEX f;
    memset(&f, 0, sizeof f);
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 48000;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 192000;
    MMRESULT r = waveOutOpen(&dev_, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL);
    if (r != MMSYSERR_NOERROR) {
      fprintf(stderr, "[APU] waveOutOpen failed (error %u)\n", unsigned(r));
      dev_ = nullptr;
      return false;
    }
    for (int i = 0; i < 4; i++) {
      memset(&hdr_[i], 0, sizeof hdr_[i]);
      hdr_[i].lpData = reinterpret_cast<LPSTR>(buf_[i]);
      hdr_[i].dwBufferLength = sizeof buf_[i];
      waveOutPrepareHeader(dev_, &hdr_[i], sizeof hdr_[i]);
      hdr_[i].dwFlags |= WHDR_DONE;
    }
    fprintf(stderr, "[APU] waveOut audio output initialized (48kHz stereo 16-bit, %d buffers)\n", 4);
    return true;
  }
  int Queued() override {
    int n = 0;
    for (auto& h : hdr_)
      if (!(h.dwFlags & WHDR_DONE)) n++;
    return n;
  }
  void Submit(const int16_t* samples, int frames) override {
    WAVEHDR& h = hdr_[cur_];
    if (fill_ == 0) {
      // Wait a little for the device to give the buffer back; a buffer it still owns is never
      // refilled (the block is dropped instead).
      for (int k = 0; k < 51 && !(h.dwFlags & WHDR_DONE); k++) kx::thread::sleep_ms(1);
      if (!(h.dwFlags & WHDR_DONE)) return;
    }
    int n = frames;
    if (fill_ + n > 2048) n = 2048 - fill_;
    memcpy(buf_[cur_] + fill_ * 2, samples, size_t(n) * 4);
    fill_ += n;
    if (fill_ < 2048) return;
    h.dwFlags &= ~DWORD(WHDR_DONE);
    waveOutWrite(dev_, &h, sizeof h);
    fill_ = 0;
    cur_ = (cur_ + 1) % 4;
  }

 private:
  HWAVEOUT dev_ = nullptr;
  WAVEHDR hdr_[4];
  int16_t buf_[4][4096] = {};
  int cur_ = 0, fill_ = 0;
};

}  // namespace

std::unique_ptr<AudioSink> MakePlatformSink() { return std::make_unique<XAudio2Sink>(false, 16); }
std::unique_ptr<AudioSink> MakeApuXAudio2Sink() { return std::make_unique<XAudio2Sink>(true, 8); }
std::unique_ptr<AudioSink> MakeApuWaveOutSink() { return std::make_unique<WaveOutSink>(); }

}  // namespace audio
