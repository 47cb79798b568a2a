// The emulated console audio processor (MCPX APU): its register window at 0xFE800000 (512 KB), the
// voice processor that plays the console library's hardware voices into 32 mix bins, the DSP
// stand-in that folds the bins to stereo, the frame thread that keeps the processor's time and
// raises its interrupt, and the host output.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/mixer.h"
#include "host/fault.h"

// Starts the emulated audio processor on the RAM view; null when it is not available.
void* mcpx_apu_init_standalone(uint8_t* ram);
// Emulates a faulting access to the audio processor's registers; false when there is no audio
// processor state or the instruction is not one it handles.
bool apu_hook_handle_mmio(kx::fault::Context* ctx, uintptr_t host_addr, uint32_t va, bool is_write);

struct MCPXAPUState;
// Register access: sizes 1, 2, 4 and 8 (see apu_state.cpp for what each does).
uint64_t mcpx_apu_mmio_read(MCPXAPUState* s, uint32_t offset, int size = 4);
void mcpx_apu_mmio_write(MCPXAPUState* s, uint32_t offset, uint64_t value, int size = 4);
// Host address of a processor physical address.
uint8_t* mcpx_apu_phys(uint32_t address);

namespace apu {

constexpr uint32_t kBase = 0xFE800000u;
constexpr uint32_t kWindow = 0x80000u;
constexpr uint32_t kISTS = 0x1000, kIEN = 0x1004, kFECTL = 0x1100, kFECV = 0x1110, kFEAV = 0x1118,
                   kFEDECMETH = 0x1300, kFEDECPARAM = 0x1304, kFEMEMADDR = 0x1324, kFEMEMDATA = 0x1334,
                   kFENADDR = 0x115C, kFESESTATE = 0x1504, kSECTL = 0x2000, kSECLOCK = 0x200C,
                   kVPVADDR = 0x202C, kVPSGEADDR = 0x2030, kVPSSLADDR = 0x2034;
constexpr uint32_t kListTop[3] = {0x2054, 0x2060, 0x206C};
constexpr int kVoices = 256, kFrameSamples = 32, kBins = 32;

struct VoiceExtra {
  uint32_t a_base = 0, a_count = 0, b_base = 0, b_count = 0;
  uint32_t list = 0, seg = 0;
  float lp[2] = {}, bp[2] = {};
  float release_from[2] = {};  // envelope levels when the release began (amplitude, second)
};

struct FilterSet {
  float c[64] = {};
};

struct VoiceProcessor {
  uint32_t lock_bits[8] = {};
  VoiceExtra v[kVoices];
  float coef3d[64][64] = {};
  uint8_t headroom[kBins] = {};
  uint8_t headroom3d = 0;
  uint8_t bins3d[4] = {};
  uint32_t filter_set = 0;
  FilterSet sets[16];  // coefficient sets by number (numbers above 15 share set number mod 16)
  uint32_t page_index = 0, page_index2 = 0, seg_base_index = 0;
  std::atomic<long> methods{0}, voice_ons{0}, voice_frames{0}, notifies{0};
};

struct DspRecord {
  uint32_t frames = 0;
};

}  // namespace apu

struct MCPXAPUState {
  uint8_t* ram = nullptr;
  std::mutex lock;
  std::condition_variable_any frame_cv, idle_cv;
  bool quit = false;
  std::atomic<bool> recheck{false};
  bool waiting = true;
  bool parked = false;
  bool thread_started = false;
  std::unique_ptr<std::atomic<uint32_t>[]> regs;  // one word per byte offset 0x00000..0x1FFFF
  apu::VoiceProcessor vp;
  apu::DspRecord dsp[2];
  int16_t monitor[256 * 2] = {};
  uint64_t frame_count = 0;
  uint64_t deadline_us = 0;
  // Interrupt line and counters.
  std::atomic<bool> irq_line{false};
  unsigned long frames = 0, se_frames = 0, irq_raised = 0, irq_delivered = 0, irq_no_routine = 0;
  int held_frames = 0;
  uint32_t tib = 0;
  std::unique_ptr<audio::AudioSink> out;
  uint32_t last_trace_ms = 0;
  bool traced = false;

  uint32_t reg(uint32_t off) const { return regs[off].load(std::memory_order_relaxed); }
  void set(uint32_t off, uint32_t v) { regs[off].store(v, std::memory_order_relaxed); }
};

namespace apu {

// Creates the state without starting the frame thread or the host output (tests drive it).
MCPXAPUState* Create(uint8_t* ram);
// Evaluates the interrupt line after a status change (ISTS bit 0 from IEN and the other bits).
void EvaluateIrq(MCPXAPUState* s);
// One pass of the frame thread after pacing, with the lock held: doorbells, one frame, the monitor,
// the interrupt recheck and delivery.
void FrameStep(MCPXAPUState* s, std::unique_lock<std::mutex>& lk);
// Delivers the interrupt when the line is up (the lock is released around the service routine).
void DeliverIrq(MCPXAPUState* s, std::unique_lock<std::mutex>& lk);
// The sample clock register's value: the counter in 100-nanosecond units (low 32 bits).
uint32_t SampleClock(uint64_t counter, uint64_t frequency);
// The host output the processor's frame thread uses (tests give their own).
void SetSinkFactory(std::unique_ptr<audio::AudioSink> (*xaudio2)(), std::unique_ptr<audio::AudioSink> (*waveout)());

// Voice processor.
void VpWrite(MCPXAPUState* s, uint32_t method, uint32_t value);
uint32_t VpRead(MCPXAPUState* s, uint32_t offset);
void VpFrame(MCPXAPUState* s, float* mix);  // mix: 32 bins x 32 samples
void VpDump(MCPXAPUState* s);
void VoiceOff(MCPXAPUState* s, uint32_t voice);

// DSP stand-in.
void DspInit(MCPXAPUState* s);
void DspFrame(MCPXAPUState* s, const float* mix);
void DspPollDoorbells(MCPXAPUState* s);
void ResetDspForTests();

// The state the register trap uses (`g_apu_state` of start-up, or a test's).
MCPXAPUState*& TrapState();
void ResetTrapForTests();

}  // namespace apu
