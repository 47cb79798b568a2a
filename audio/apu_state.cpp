// The emulated audio processor: creation, the register file and the registers with behaviour, the
// frame thread (pacing, frames, the monitor output, interrupt delivery) and address translation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/apu.h"
#include "audio/apu_output.h"
#include "guest/gx.h"
#include "host/desktop.h"
#include "host/thread.h"
#include "kernel/kernel_irql.h"
#include "kernel/kernel_thread.h"
#include "runtime/guest_heap.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

namespace {
uint8_t* g_apu_ram_ptr = nullptr;
std::unique_ptr<audio::AudioSink> (*s_make_xa2)() = &audio::MakeApuXAudio2Sink;
std::unique_ptr<audio::AudioSink> (*s_make_waveout)() = &audio::MakeApuWaveOutSink;
}  // namespace

uint8_t* mcpx_apu_phys(uint32_t address) {
  uint32_t a = address & 0x0FFFFFFF;
  if (a >= g_xbox_image_lo && a < g_xbox_image_hi) return g_apu_ram_ptr + a;
  if (a < xbox_ContiguousAllocatedBytes()) return g_apu_ram_ptr + a + 0x80000000u;
  return g_apu_ram_ptr + (address & 0x03FFFFFF);
}

namespace apu {

namespace {

uint32_t FeState(MCPXAPUState* s) { return (s->reg(kFECTL) >> 5) & 7; }
bool SeRunning(MCPXAPUState* s) { return s->reg(kSECTL) & 0x18; }

void StartCheck(MCPXAPUState* s) {
  if (SeRunning(s) && (s->reg(kFECTL) & 0xE0) != 0x80 && s->waiting) {
    s->waiting = false;
    fprintf(stderr, "[APU] started by the title (SECTL=%08X FECTL=%08X)\n", s->reg(kSECTL), s->reg(kFECTL));
  }
}

uint64_t NowUs() {
  uint64_t f = kx::thread::counter_frequency();
  return f ? uint64_t((unsigned __int128)kx::thread::counter() * 1000000 / f) : 0;
}

// The monitor: 256 stereo frames (the DSP mixdown of the last 8 processor frames) go to the host
// output at the processor's own rate; the block starts over cleared.
void Monitor(MCPXAPUState* s, std::unique_lock<std::mutex>& lk) {
  if (s->out) {
    int16_t block[256 * 2];
    memcpy(block, s->monitor, sizeof block);
    lk.unlock();
    s->out->Submit(block, 256);
    lk.lock();
  }
  memset(s->monitor, 0, sizeof s->monitor);
}

void Trace(MCPXAPUState* s) {
  if (!getenv("RECOMP_APU_TRACE")) return;
  uint32_t now = uint32_t(kx::desktop::tick_ms());
  if (s->traced && now - s->last_trace_ms < 5000) return;
  s->traced = true;
  s->last_trace_ms = now;
  fprintf(stderr, "[APU] methods %ld, voice-on %ld, voice-frames %ld\n", s->vp.methods.load(), s->vp.voice_ons.load(),
          s->vp.voice_frames.load());
  VpDump(s);
  fprintf(stderr, "[APU] frames %lu (pipeline %lu), notifies %ld, irq raised %lu delivered %lu no-routine %lu, ISTS %08X IEN %08X\n",
          s->frames, s->se_frames, s->vp.notifies.load(), s->irq_raised, s->irq_delivered, s->irq_no_routine,
          s->reg(kISTS), s->reg(kIEN));
}

void FrameThread(MCPXAPUState* s) {
  std::unique_lock<std::mutex> lk(s->lock);
  for (;;) {
    while (s->waiting && !s->quit) {
      s->parked = true;
      s->idle_cv.notify_all();
      s->frame_cv.wait(lk);
      s->parked = false;
    }
    if (s->quit) break;
    if (s->frame_count % 8 == 0) {
      uint64_t now = NowUs();
      if (!s->deadline_us || now > s->deadline_us + 5333) s->deadline_us = now;
      while (s->deadline_us > now + 999) {
        s->frame_cv.wait_for(lk, std::chrono::milliseconds((s->deadline_us - now) / 1000));
        now = NowUs();
      }
      s->deadline_us += 5333;
    }
    FrameStep(s, lk);
    Trace(s);
    lk.unlock();
    kx::thread::yield();
    lk.lock();
  }
}

void StartOutput(MCPXAPUState* s) {
  std::unique_ptr<audio::AudioSink> x = s_make_xa2 ? s_make_xa2() : nullptr;
  if (x && x->Open(2)) {
    fprintf(stderr, "[APU] Using XAudio2 audio backend\n");
    s->out = std::move(x);
    return;
  }
  fprintf(stderr, "[APU] XAudio2 unavailable, falling back to waveOut\n");
  std::unique_ptr<audio::AudioSink> w = s_make_waveout ? s_make_waveout() : nullptr;
  if (w && w->Open(2)) s->out = std::move(w);
}

}  // namespace

MCPXAPUState* Create(uint8_t* ram) {
  MCPXAPUState* s = new (std::nothrow) MCPXAPUState;
  if (!s) return nullptr;
  s->regs.reset(new (std::nothrow) std::atomic<uint32_t>[0x20000]);
  if (!s->regs) {
    delete s;
    return nullptr;
  }
  for (uint32_t k = 0; k < 0x20000; k++) s->regs[k].store(0);
  s->ram = ram;
  g_apu_ram_ptr = ram;
  s->waiting = true;
  DspInit(s);
  return s;
}

void EvaluateIrq(MCPXAPUState* s) {
  std::atomic<uint32_t>& ists = s->regs[kISTS];
  uint32_t ien = s->reg(kIEN);
  if ((ien & 1) && (ien & ists.load()) > 1) {
    ists.fetch_or(1);
    if (!s->irq_line.exchange(true)) s->irq_raised++;
  } else {
    ists.fetch_and(~1u);
    s->irq_line.store(false);
  }
}

void FrameStep(MCPXAPUState* s, std::unique_lock<std::mutex>& lk) {
  DspPollDoorbells(s);
  s->frames++;
  if (SeRunning(s) && FeState(s) == 0) {
    s->se_frames++;
    static thread_local float mix[kBins * kFrameSamples];
    memset(mix, 0, sizeof mix);
    VpFrame(s, mix);
    DspFrame(s, mix);
  }
  s->frame_count++;
  if (s->frame_count % 8 == 0) Monitor(s, lk);
  if (s->recheck.exchange(false)) {
    if (FeState(s)) s->regs[kISTS].fetch_or(0x10);
    EvaluateIrq(s);
  }
  DeliverIrq(s, lk);
}

void DeliverIrq(MCPXAPUState* s, std::unique_lock<std::mutex>& lk) {
  if (!s->irq_line.load()) return;
  if (xbox_IrqlBlocksInterrupts() && s->held_frames < 50) {
    s->held_frames++;
    return;
  }
  s->held_frames = 0;
  uint32_t obj = xbox_GetConnectedInterrupt(5);
  if (!obj) return;
  uint32_t routine = gx::ld<uint32_t>(obj), context = gx::ld<uint32_t>(obj + 4);
  recomp_fn fn = routine ? recomp_resolve(routine) : nullptr;
  if (!fn) {
    s->irq_no_routine++;
    return;
  }
  if (!s->tib) {
    s->tib = xbox_AllocThreadTib();
    g_fs_base = s->tib;
  }
  int stack = xbox_worker_stack_alloc();
  if (stack < 0) return;
  lk.unlock();
  uint32_t top = 0x7BFFEC + uint32_t(stack) * 0x40000;
  g_eax = g_ecx = g_edx = g_ebx = g_esi = g_edi = 0;
  g_esp = top;
  gx::st<uint32_t>(top, context);
  gx::push(obj);
  gx::push(0xDEADBEEF);
  // Like the vertical blank, the routine never overlaps a guest thread's raised-IRQL stretch: the
  // interrupt lock is taken once no guest thread holds a raised IRQL (or after a short wait).
  uint32_t eax = xbox_RunAtInterruptLevel(fn, 16);
  xbox_worker_stack_free(stack);
  lk.lock();
  if (s->irq_delivered++ < 3)
    fprintf(stderr, "[APU] interrupt delivered to 0x%08X -> %s\n", routine, (eax & 1) ? "claimed" : "declined");
}

uint32_t SampleClock(uint64_t counter, uint64_t frequency) {
  // 100-nanosecond units, scaled in 128 bits so that the clock never wraps early.
  return frequency ? uint32_t((unsigned __int128)counter * 10000000u / frequency) : 0;
}

void SetSinkFactory(std::unique_ptr<audio::AudioSink> (*xaudio2)(), std::unique_ptr<audio::AudioSink> (*waveout)()) {
  s_make_xa2 = xaudio2;
  s_make_waveout = waveout;
}

MCPXAPUState*& TrapState() {
  static MCPXAPUState* s = nullptr;
  return s;
}

}  // namespace apu

using namespace apu;

void* mcpx_apu_init_standalone(uint8_t* ram) {
  MCPXAPUState* s = Create(ram);
  if (!s) {
    fprintf(stderr, "[APU] Failed to allocate MCPXAPUState\n");
    return nullptr;
  }
  std::unique_lock<std::mutex> lk(s->lock);
  StartOutput(s);
  std::thread([s] { FrameThread(s); }).detach();
  s->thread_started = true;
  s->frame_cv.notify_all();
  s->idle_cv.wait(lk, [s] { return s->parked; });
  lk.unlock();
  TrapState() = s;
  fprintf(stderr, "[APU] MCPX APU initialized (standalone)\n");
  fprintf(stderr, "[APU]   RAM pointer: %p\n", static_cast<void*>(ram));
  fprintf(stderr, "[APU]   MMIO base: 0xFE800000 (512KB)\n");
  fprintf(stderr, "[APU]   VP: %d max voices, %d samples/frame\n", 256, 32);
  return s;
}

// Register reads. Every size reads the word kept for the offset: 1 and 2 bytes its low byte or
// half-word, 4 bytes the word, 8 bytes this word and the one kept for offset + 4.
uint64_t mcpx_apu_mmio_read(MCPXAPUState* s, uint32_t off, int size) {
  if (!s) return 0;
  if (size == 8) return mcpx_apu_mmio_read(s, off, 4) | mcpx_apu_mmio_read(s, off + 4, 4) << 32;
  uint32_t v;
  if (off == kSECLOCK) {
    v = SampleClock(kx::thread::counter(), kx::thread::counter_frequency());
  } else if (off >= 0x20000 && off < 0x30000) {
    v = VpRead(s, off - 0x20000);
  } else if (off < 0x20000) {
    v = s->reg(off);
  } else {
    v = 0;
  }
  if (size == 1) return v & 0xFF;
  if (size == 2) return v & 0xFFFF;
  return v;
}

// Register writes. 4 bytes write the word kept for the offset; 1 and 2 bytes replace its low byte or
// half-word and keep the rest (status and method registers see the merged word); 8 bytes write the
// word and the one kept for offset + 4.
void mcpx_apu_mmio_write(MCPXAPUState* s, uint32_t off, uint64_t value, int size) {
  if (!s) return;
  if (size == 8) {
    mcpx_apu_mmio_write(s, off, uint32_t(value), 4);
    mcpx_apu_mmio_write(s, off + 4, uint32_t(value >> 32), 4);
    return;
  }
  uint32_t v = uint32_t(value);
  if (size < 4 && off < 0x20000 && off != kISTS) {
    uint32_t m = size == 1 ? 0xFFu : 0xFFFFu;
    v = (s->reg(off) & ~m) | (v & m);
  } else if (size < 4 && off == kISTS) {
    v &= size == 1 ? 0xFFu : 0xFFFFu;  // write-1-to-clear: only the bits written
  }
  if (off == kISTS) {
    s->regs[kISTS].fetch_and(~v);
    if ((s->reg(kFECTL) >> 5) & 7) s->regs[kISTS].fetch_or(0x10);
    EvaluateIrq(s);
    s->frame_cv.notify_all();
  } else if (off == kFECTL || off == kSECTL) {
    s->set(off, v);
    StartCheck(s);
    s->frame_cv.notify_all();
  } else if (off == kFEMEMDATA) {
    uint8_t* p = mcpx_apu_phys(s->reg(kFEMEMADDR));
    memcpy(p, &v, 4);
    s->set(off, v);
  } else if (off >= 0x20000 && off < 0x30000) {
    VpWrite(s, off - 0x20000, v);
  } else if (off < 0x20000) {
    s->set(off, v);
  }
}
