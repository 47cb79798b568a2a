// The console address space inside the host address space: console address A is always at host
// address g_xbox_mem_offset + A.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/vm.h"

// Console layout constants (64 MB RAM).
namespace xbox_layout {
constexpr uint32_t kDefaultRam = 0x04000000;
constexpr uint32_t kMainTib = 0x00004000;
constexpr uint32_t kHeaderVa = 0x00010000;
constexpr uint32_t kRwData = 0x00700000;
constexpr uint32_t kKernelDataPage = 0x00740000;
constexpr uint32_t kThreadObject = 0x00760000;
constexpr uint32_t kProcessorBlock = 0x00761000;
constexpr uint32_t kTlsBlock = 0x00770000;
constexpr uint32_t kStackLow = 0x00780000;
constexpr uint32_t kStackTop = 0x00F80000;
constexpr uint32_t kInitialEsp = 0x00F7FFF0;
constexpr uint32_t kHeapStart = 0x00F80000;
constexpr uint32_t kMirrors = 28;
constexpr uint32_t kContiguous = 0x80000000;
constexpr uint32_t kContiguousSize = 0x04000000;
constexpr uint32_t kKernelHeader = 0x80010000;
constexpr uint32_t kTiled = 0xF0000000;
constexpr uint32_t kTiledLimit = 0x0D000000;
constexpr uint32_t kNv2a = 0xFD000000;
constexpr uint32_t kNv2aSize = 0x01000000;
constexpr uint32_t kMcpx = 0xFE800000;
constexpr uint32_t kMcpxSize = 0x00800000;
constexpr uint32_t kApuTrapEnd = 0xFE830000;
constexpr uint32_t kAc97Page = 0xFEC00000;
constexpr uint32_t kAc97Ready = 0xFEC00130;
constexpr uint32_t kFlash = 0xFF000000;
constexpr uint32_t kFlashSize = 0x00100000;
// The host span reserved for the console: the 4 GiB console space and 4 GiB of inaccessible
// guard above it, so that no access base + (32-bit address) + small size reaches host memory.
constexpr uint64_t kSpan = 0x200000000ull;

// XBE header keys of the published image format.
constexpr uint32_t kEntryRetail = 0xA8FC57AB;
constexpr uint32_t kEntryDebug = 0x94859D4B;
constexpr uint32_t kThunkRetail = 0x5B6D40B6;
constexpr uint32_t kThunkDebug = 0xEFB1F152;
}  // namespace xbox_layout

// A 32-bit little-endian field of the image file at `offset`, or 0 when it lies past the end.
uint32_t xbe_read32(const uint8_t* image, size_t size, uint64_t offset);

int xbox_MemoryLayoutInit(const uint8_t* image, size_t size);
void xbox_MemoryLayoutShutdown();
uint8_t* xbox_GetMemoryBase();
uintptr_t xbox_GetMemoryOffset();
size_t xbox_GetMappedSize();
intptr_t xbox_GetMappingHandle();
bool xbox_IsXboxAddress(uint32_t a);
void xbox_SetTotalRam(size_t bytes);
void xbox_SetMapSize(size_t bytes);
void xbox_section_reload(uint32_t va, uint32_t vsize, uint32_t raw_offset, uint32_t raw_size);
void xbox_ProtectMirrorsForDebug();
// Silences the layout's progress lines (the guest test fixture builds a layout per test).
void xbox_MemoryLayoutSetQuiet(bool quiet);
// Told the image's kernel thunk table (console address, slot count) each time an image is laid out;
// the kernel layer registers it.
void xbox_MemoryLayoutSetThunkObserver(void (*observer)(uint32_t base, uint32_t count));

// Bounds of the loaded sections (console addresses, end exclusive; 0 = unset).
extern uint32_t g_xbox_image_lo, g_xbox_image_hi, g_xbox_code_lo, g_xbox_code_hi;
// Thread-local storage template kept for further guest threads.
extern uint32_t g_tls_template_va, g_tls_total;
// True when the console range [va, va + size) lies in mapped RAM (computed in 64 bits).
bool xbox_ram_range_ok(uint64_t va, uint64_t size);
// Host address of the NV2A register aperture, or null when it could not be committed.
uint8_t* xbox_GetNv2aAperture();
// Set when any push-buffer trace or execution switch is on.
extern bool g_nv2a_pb_enabled;
// Whether the audio processor's register pages are trapped, and whether the AC97 trap is armed.
extern bool g_apu_mmio_trapped;
extern bool g_ac97_trap_armed;
