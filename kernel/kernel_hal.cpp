// The console's hardware abstraction exports: SMBus, SMC, PCI space, I/O ports, the video encoder
// and the floating-point state save.
#include <xmmintrin.h>

#include <atomic>
#include <cstdio>

#include "kernel/kernel_bridge.h"
#include "kernel/kernel_firmware.h"
#include "kernel/kernel_hal.h"
#include "kernel/kernel_irql.h"
#include "kernel/kernel_log.h"
#include "runtime/nv2a_ack.h"

uint32_t g_av_display_mode = 0;
uint32_t g_av_saved_data_address = 0;

namespace {

// The game window's operations (xbox_FramebufferWindowSet, xbox_FramebufferWindowStart), installed by
// the window module.
void (*s_window_set)(uint32_t va, uint32_t pitch) = nullptr;
int (*s_window_start)() = nullptr;

struct PortNote {
  uint32_t dir, port;
};
PortNote s_notes[32];
std::atomic<int> s_nnotes{0};

void note_port(bool write, uint32_t port, uint32_t value) {
  int n = s_nnotes.load();
  for (int i = 0; i < n; i++)
    if (s_notes[i].dir == uint32_t(write) && s_notes[i].port == port) return;
  if (n >= 32) return;
  s_notes[n] = {uint32_t(write), port};
  s_nnotes.store(n + 1);
  fprintf(stderr, "  [PORT] %s port 0x%04X%s (value 0x%08X)\n", write ? "write to" : "read of", port,
          write ? " ignored" : " reads 0", value);
  fflush(stderr);
}

}  // namespace

uint32_t xbox_HalReadSMBusValue(uint32_t slave, uint32_t command, uint32_t read_word, uint32_t* data) {
  if (!data) return kst::kInvalidParameter;
  uint8_t s = uint8_t(slave), c = uint8_t(command);
  uint32_t v = 0;
  if (s == 0x98) {
    v = c == 0x00 ? 35 : c == 0x01 ? 40 : 30;
  } else if (s == 0x20) {
    switch (c) {
      case 0x01: v = 0x50; break;
      case 0x03: v = 0x60; break;
      case 0x04: v = 0x04; break;
      case 0x09: v = 40; break;
      case 0x0A: v = 35; break;
      case 0x0E:
      case 0x11: v = 0; break;
      case 0x10: v = 50; break;
      default:
        xbox_log(kLogDebug, "HAL", "HalReadSMBusValue: SMC unknown cmd=0x%02X", c);
        v = 0;
    }
  } else if (s != 0xD4) {
    xbox_log(kLogDebug, "HAL", "HalReadSMBusValue: unknown slave=0x%02X cmd=0x%02X", s, c);
  }
  *data = 0;
  *data = v;
  xbox_log(kLogTrace, "HAL", "HalReadSMBusValue: slave=0x%02X cmd=0x%02X word=%d -> 0x%X", s, c, read_word & 0xFF, v);
  return kst::kSuccess;
}

uint32_t xbox_HalWriteSMBusValue(uint32_t slave, uint32_t command, uint32_t write_word, uint32_t value) {
  xbox_log(kLogTrace, "HAL", "HalWriteSMBusValue: slave=0x%02X cmd=0x%02X word=%d val=0x%X (ignored)", slave & 0xFF,
           command & 0xFF, write_word & 0xFF, value);
  return kst::kSuccess;
}

void xbox_HalReadWritePCISpace(uint32_t bus, uint32_t slot, uint32_t reg, uint8_t* buffer, uint32_t length,
                               uint32_t write) {
  bool w = (write & 0xFF) != 0;
  if (!w && buffer)
    for (uint32_t i = 0; i < length; i++) buffer[i] = 0;
  xbox_log(kLogTrace, "HAL", "HalReadWritePCISpace: bus=%u slot=%u reg=0x%X len=%u %s (stubbed)", bus, slot, reg, length,
           w ? "WRITE" : "READ");
}

uint32_t xbox_PortIn(uint32_t port, uint32_t size) {
  (void)size;
  if ((port & 0xFFFF) == 0x80C0) return (xbox_Nv2aVblankCount() & 1) ? 0x20 : 0;
  note_port(false, port & 0xFFFF, 0);
  return 0;
}

void xbox_PortOut(uint32_t port, uint32_t value, uint32_t size) {
  (void)size;
  if ((port & 0xFFFF) == 0x80C0) return;
  note_port(true, port & 0xFFFF, value);
}

void xbox_WRITE_PORT_BUFFER_USHORT(uint32_t, const uint16_t*, uint32_t) {}
void xbox_WRITE_PORT_BUFFER_ULONG(uint32_t, const uint32_t*, uint32_t) {}

void xbox_AvSetDisplayMode(uint32_t step, uint32_t mode, uint32_t format, uint32_t pitch, uint32_t frame_buffer) {
  fprintf(stderr, "  [AV] SetDisplayMode mode=0x%08X format=0x%08X pitch=%u fb=0x%08X\n", mode, format, pitch,
          frame_buffer);
  fflush(stderr);
  uint32_t fb = (frame_buffer > 0 && frame_buffer <= 0x03FFFFFF) ? frame_buffer + 0x80000000u : frame_buffer;
  if (s_window_set) s_window_set(fb, pitch);
  if (s_window_start) s_window_start();
  xbox_SetDisplayFramebuffer(fb, pitch);
  g_av_display_mode = mode;
  xbox_log(kLogInfo, "HAL", "AvSetDisplayMode: step=%u mode=0x%X format=0x%X pitch=%u fb=0x%X", step, mode, format,
           pitch, frame_buffer);
}

void xbox_AvSendTVEncoderOption(uint32_t option, uint32_t param, uint32_t* result) {
  xbox_log(kLogDebug, "HAL", "AvSendTVEncoderOption: option=0x%02X param=0x%X", option, param);
  if (option == 12) {
    g_av_display_mode = 0;
    return;
  }
  if (!result) return;
  switch (option) {
    case 4: case 5: case 15: case 16: case 17: case 21: *result = 0; break;
    case 6: *result = 0x00400104; break;
    case 13: *result = g_av_display_mode; break;
    case 20: *result = 0x03010000; break;
    default: break;
  }
}

void xbox_HalSetWindowHooks(void (*set)(uint32_t va, uint32_t pitch), int (*start)()) {
  s_window_set = set;
  s_window_start = start;
}

uint32_t xbox_AvGetSavedDataAddress() { return g_av_saved_data_address; }
void xbox_AvSetSavedDataAddress(uint32_t address) { g_av_saved_data_address = address; }

// ---- bridges ---------------------------------------------------------------------------------------------

namespace {
inline uint8_t* gp(uint32_t a) { return a ? gx::hp(a) : nullptr; }
}  // namespace

KERNEL_BRIDGE(HalReadSMBusValue) {
  uint32_t out = karg(3);
  uint32_t v = 0;
  uint32_t status = xbox_HalReadSMBusValue(karg(0), karg(1), karg(2), out ? &v : nullptr);
  if (out && status == kst::kSuccess) gx::st<uint32_t>(out, v);
  kret(status);
}
KERNEL_BRIDGE(HalWriteSMBusValue) { kret(xbox_HalWriteSMBusValue(karg(0), karg(1), karg(2), karg(3))); }
KERNEL_BRIDGE(HalReadSMCTrayState) {
  if (uint32_t s = karg(0)) gx::st<uint32_t>(s, 0x60);
  if (uint32_t c = karg(1)) gx::st<uint32_t>(c, 0);
  kret(kst::kSuccess);
}
KERNEL_BRIDGE(HalWriteSMCScratchRegister) { kret(0); }
KERNEL_BRIDGE(HalEnableSecureTrayEject) { kret(0); }
KERNEL_BRIDGE(HalReadWritePCISpace) {
  xbox_HalReadWritePCISpace(karg(0), karg(1), karg(2), gp(karg(3)), karg(4), karg(5));
  kret(0);
}

namespace {
void read_port_buffer(uint32_t unit) {
  uint32_t buffer = karg(1), count = karg(2);
  if (buffer) gx::fill(buffer, 0xFF, count * unit);
  kret(0);
}
}  // namespace

KERNEL_BRIDGE(READ_PORT_BUFFER_UCHAR) { read_port_buffer(1); }
KERNEL_BRIDGE(READ_PORT_BUFFER_USHORT) { read_port_buffer(2); }
KERNEL_BRIDGE(READ_PORT_BUFFER_ULONG) { read_port_buffer(4); }
KERNEL_BRIDGE(WRITE_PORT_BUFFER_UCHAR) { kret(0); }
KERNEL_BRIDGE(WRITE_PORT_BUFFER_USHORT) {
  xbox_WRITE_PORT_BUFFER_USHORT(karg(0), reinterpret_cast<const uint16_t*>(gp(karg(1))), karg(2));
  kret(0);
}
KERNEL_BRIDGE(WRITE_PORT_BUFFER_ULONG) {
  xbox_WRITE_PORT_BUFFER_ULONG(karg(0), reinterpret_cast<const uint32_t*>(gp(karg(1))), karg(2));
  kret(0);
}

KERNEL_BRIDGE(AvSetDisplayMode) {
  // (RegisterBase, Step, Mode, Format, Pitch, FrameBuffer)
  xbox_AvSetDisplayMode(karg(1), karg(2), karg(3), karg(4), karg(5));
  kret(0);
}
KERNEL_BRIDGE(AvSendTVEncoderOption) {
  uint32_t out = karg(3);
  if (out) {
    uint32_t v = gx::ld<uint32_t>(out);
    xbox_AvSendTVEncoderOption(karg(1), karg(2), &v);
    gx::st<uint32_t>(out, v);
  } else {
    xbox_AvSendTVEncoderOption(karg(1), karg(2), nullptr);
  }
  kret(0);
}
KERNEL_BRIDGE(AvGetSavedDataAddress) { kret(xbox_AvGetSavedDataAddress()); }
KERNEL_BRIDGE(AvSetSavedDataAddress) {
  xbox_AvSetSavedDataAddress(karg(0));
  kret(0);
}

KERNEL_BRIDGE(KeSaveFloatingPointState) {
  uint32_t rec = karg(0);
  if (rec) {
    gx::st<uint8_t>(rec + 0, 4);
    gx::st<uint8_t>(rec + 1, xbox_CurrentIrql());
    gx::st<uint8_t>(rec + 2, 0);
    gx::st<uint16_t>(rec + 8, 0x027F);
    gx::st<uint32_t>(rec + 12, _mm_getcsr());
    gx::st<uint32_t>(rec + 16, 0);
    // The calling thread's object: the word at +0x28 of its guest thread block.
    gx::st<uint32_t>(rec + 20, g_fs_base ? gx::ld<uint32_t>(g_fs_base + 0x28) : 0);
  }
  _mm_setcsr(0x1F80);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(KeRestoreFloatingPointState) {
  uint32_t rec = karg(0);
  if (rec && (gx::ld<uint8_t>(rec) & ~3u) == 4) {
    _mm_setcsr(gx::ld<uint32_t>(rec + 12));
    gx::st<uint8_t>(rec, 0);
    return kret(kst::kSuccess);
  }
  fprintf(stderr, "  [KERNEL] KeRestoreFloatingPointState: 0x%08X not saved (bug check 0xE7 on a console)\n", rec);
  fflush(stderr);
  bridge_bugcheck_end(0xE7);
}
