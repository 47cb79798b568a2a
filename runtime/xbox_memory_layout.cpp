#include "runtime/xbox_memory_layout.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/fb_window.h"
#include "host/fault.h"
#include "runtime/crash.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_regs.h"
#include "runtime/guest_vad.h"
#include "runtime/guest_vmem.h"
#include "runtime/nv2a_ack.h"

using namespace xbox_layout;

uint32_t g_xbox_image_lo, g_xbox_image_hi, g_xbox_code_lo, g_xbox_code_hi;
uint32_t g_tls_template_va, g_tls_total;
bool g_nv2a_pb_enabled;
bool g_apu_mmio_trapped;
bool g_ac97_trap_armed;

namespace {
size_t s_total_ram = kDefaultRam;
size_t s_map_size = 0;
size_t g_memory_size = 0;
uint8_t* s_span = nullptr;  // start of the host reservation (== base)
bool s_span_any = false;
// Built directly (each piece placed where the host has nothing, no reservation around the span)
// rather than inside one reservation; see kx::vm::span_reservations().
bool s_direct = false;
kx::vm::Shm s_ram, s_contig;
bool s_ram_view = false;
bool s_mirror_ok[kMirrors + 1];
bool s_contig_view = false, s_contig_committed = false;
bool s_tiled_view = false;
size_t s_tiled_size = 0;
bool s_nv2a = false, s_mcpx = false, s_flash = false;
bool s_kernel_page_own = false;
std::vector<uint8_t> s_xbe_copy;
bool s_quiet = false;
void* s_ac97_token = nullptr;

void say(const char* fmt, ...) {
  if (s_quiet) return;
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
}

uint8_t* host(uint32_t va) { return s_span + va; }

uint32_t rd32(const uint8_t* img, size_t size, uint64_t off) { return xbe_read32(img, size, off); }

uint32_t guest_rd32(uint32_t va) {
  if (!xbox_ram_range_ok(va, 4)) return 0;
  uint32_t v;
  memcpy(&v, host(va), 4);
  return v;
}
void guest_wr32(uint32_t va, uint32_t v) {
  if (!xbox_ram_range_ok(va, 4)) return;
  memcpy(host(va), &v, 4);
}

// Reserves the console span at a candidate base. The RAM range itself being taken means the
// candidate is simply unusable; the rest being taken gets the "further up" line.
bool try_base(uintptr_t cand) {
  void* at = reinterpret_cast<void*>(cand);
  if (!kx::vm::reserve_at(at, g_memory_size)) return false;
  kx::vm::release(at, g_memory_size);
  if (!kx::vm::reserve_at(at, kSpan)) {
    say("xbox_MemoryLayoutInit: base %p taken by the host further up (mirrors / apertures), trying the next\n", at);
    return false;
  }
  return true;
}

// Whether the host ranges the mirrors and apertures of a base at `cand` will need are all free.
bool rest_free(uintptr_t cand) {
  uint64_t tiled_hi = uint64_t(kTiled) + std::min<uint64_t>(g_memory_size, kTiledLimit);
  for (uint32_t i = 1; i <= kMirrors; i++) {
    uint64_t lo = uint64_t(i) * g_memory_size, hi = lo + g_memory_size;
    if (lo < tiled_hi && hi > kTiled) continue;
    if (!kx::vm::range_free(reinterpret_cast<void*>(cand + lo), g_memory_size)) return false;
  }
  const struct {
    uint64_t lo, hi;
  } ranges[] = {{kContiguous, uint64_t(kContiguous) + kContiguousSize},
                {kTiled, tiled_hi},
                {kNv2a, uint64_t(kNv2a) + kNv2aSize},
                {kMcpx, uint64_t(kMcpx) + kMcpxSize},
                {kFlash, uint64_t(kFlash) + kFlashSize}};
  for (const auto& r : ranges)
    if (!kx::vm::range_free(reinterpret_cast<void*>(cand + r.lo), static_cast<size_t>(r.hi - r.lo))) return false;
  return true;
}

// The direct method: the RAM view itself is mapped at each candidate in turn (a candidate where it
// cannot be placed is passed over silently), and the ranges further up must be free; the last
// resort, an address of the system's choosing, is taken as soon as the view maps.
uint8_t* map_base_direct(const uintptr_t* cands, size_t n) {
  for (size_t k = 0; k < n; k++) {
    void* at = reinterpret_cast<void*>(cands[k]);
    if (!kx::vm::map_view_free(s_ram, 0, at, g_memory_size)) continue;
    if (rest_free(cands[k])) return static_cast<uint8_t*>(at);
    say("xbox_MemoryLayoutInit: base %p taken by the host further up (mirrors / apertures), trying the next\n", at);
    kx::vm::release(at, g_memory_size);
  }
  s_span_any = true;
  return static_cast<uint8_t*>(kx::vm::map_view_any(s_ram, 0, g_memory_size));
}

// A view or a committed range at a console address: inside the reservation, or where the host has
// nothing when the space is built directly.
bool place_view(const kx::vm::Shm& shm, uint32_t va, size_t bytes) {
  return s_direct ? kx::vm::map_view_free(shm, 0, host(va), bytes) : kx::vm::map_view(shm, 0, host(va), bytes);
}
void drop_view(uint32_t va, size_t bytes) {
  if (s_direct)
    kx::vm::release(host(va), bytes);
  else
    kx::vm::unmap_view(host(va), bytes);
}
void drop_committed(uint32_t va, size_t bytes) {
  if (s_direct)
    kx::vm::release(host(va), bytes);
  else
    kx::vm::decommit(host(va), bytes);
}

void build_tls(uint32_t tls_dir) {
  uint32_t start = guest_rd32(tls_dir + 0x00);
  uint32_t end = guest_rd32(tls_dir + 0x04);
  uint32_t zero_fill = guest_rd32(tls_dir + 0x10);
  uint64_t raw = (start < end) ? uint64_t(end) - start : 0;
  uint64_t n = ((uint64_t(zero_fill) + raw) + 15) & ~uint64_t(15);
  // The block must fit between 0x770000 and the stack, and the raw data must lie in RAM.
  if (raw && !xbox_ram_range_ok(start, raw)) {
    say("  WARNING: TLS raw data 0x%08X..0x%08X lies outside guest memory -- TLS left empty\n", start, end);
    raw = 0;
    n = (uint64_t(zero_fill) + 15) & ~uint64_t(15);
  }
  if (n + 4 > kStackLow - kTlsBlock) {
    say("  WARNING: TLS block of %llu bytes does not fit below the stack -- TLS left empty\n",
        static_cast<unsigned long long>(n + 4));
    return;
  }
  memset(host(kTlsBlock), 0, static_cast<size_t>(n + 4));
  memset(host(kTlsBlock + 0x200), 0, 64);
  if (raw) memmove(host(kTlsBlock), host(start), static_cast<size_t>(raw));
  guest_wr32(kTlsBlock, kTlsBlock + 0x200);
  g_tls_template_va = kTlsBlock;
  g_tls_total = static_cast<uint32_t>(n + 4);
  guest_wr32(kMainTib + 0x04, kTlsBlock + 4 + static_cast<uint32_t>(n));
  say("  TLS: %u-byte block at 0x%08X, fs:[4] = 0x%08X (index will be %d)\n", static_cast<unsigned>(n + 4), kTlsBlock,
      kTlsBlock + 4 + static_cast<uint32_t>(n), ~static_cast<int>(n / 4));
}

void load_sections(const uint8_t* image, size_t size, uint32_t base) {
  uint32_t nsect = rd32(image, size, 0x11C);
  uint32_t hdr_va = rd32(image, size, 0x120);
  uint32_t count = std::min<uint32_t>(nsect, 64);
  uint64_t hdr_off = uint64_t(hdr_va) - base;  // wraps huge when hdr_va < base: no header fits
  say("  XBE sections: %u (headers at file offset 0x%08X)\n", count, static_cast<uint32_t>(hdr_off));
  int loaded = 0, missing = 0;
  size_t copied = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint64_t h = hdr_off + 56ull * i;
    if (hdr_va < base || h + 56 > size) break;
    uint32_t flags = rd32(image, size, h + 0x00);
    uint32_t va = rd32(image, size, h + 0x04);
    uint32_t vsize = rd32(image, size, h + 0x08);
    uint32_t raw_addr = rd32(image, size, h + 0x0C);
    uint32_t raw_size = rd32(image, size, h + 0x10);
    uint32_t name_va = rd32(image, size, h + 0x14);
    char name[16] = "?";
    uint64_t name_off = uint64_t(name_va) - base;
    if (name_va >= base && name_off + 8 < size) {
      size_t k = 0;
      while (k < sizeof name - 1 && name_off + k < size && image[name_off + k]) {
        name[k] = static_cast<char>(image[name_off + k]);
        k++;
      }
      name[k] = 0;
    }
    if (va < 0x10000 || uint64_t(va) + vsize > g_memory_size) continue;
    memset(host(va), 0, vsize);
    uint32_t len = std::min(raw_size, vsize);
    if (len) {
      if (uint64_t(raw_addr) + len > size) {
        say("  WARNING: section %u (%s) raw data 0x%08X+%u runs past the %zu-byte image -- left zeroed\n", i, name,
            raw_addr, len, size);
        missing++;
      } else {
        memcpy(host(va), image + raw_addr, len);
        copied += len;
        loaded++;
      }
    } else {
      loaded++;
    }
    uint32_t end = va + vsize;
    if (!g_xbox_image_lo || va < g_xbox_image_lo) g_xbox_image_lo = va;
    if (end > g_xbox_image_hi) g_xbox_image_hi = end;
    if (flags & 4) {
      if (!g_xbox_code_lo || va < g_xbox_code_lo) g_xbox_code_lo = va;
      if (end > g_xbox_code_hi) g_xbox_code_hi = end;
    }
    if (flags & 2) guest_wr32(static_cast<uint32_t>(uint64_t(hdr_va) + 56ull * i + 24), 1);
    say("  [%2u] %-12s VA=0x%08X vsize=%-8u raw=0x%08X rsize=%-8u%s\n", i, name, va, vsize, raw_addr, raw_size,
        raw_size < vsize ? " (BSS)" : "");
  }
  say("  Loaded %d/%u sections (%zu bytes total)\n", loaded, count, copied);
  if (missing)
    say("  ERROR: %d section(s) had no data in the image -- the XBE is truncated or was read short; the title will "
        "not run\n",
        missing);
}

void (*s_thunk_observer)(uint32_t base, uint32_t count) = nullptr;

void find_thunks(const uint8_t* image, size_t size) {
  if (size <= 347) return;
  uint32_t raw = rd32(image, size, 0x158);
  uint32_t va = raw ^ kThunkRetail;
  if (va < 0x10000 || va > 0x03FFFFFF) {
    va = raw ^ kThunkDebug;
    if (va < 0x10000 || va > 0x03FFFFFF) {
      say("  WARNING: kernel thunk VA 0x%08X out of range (raw=0x%08X)\n", va, raw);
      return;
    }
  }
  uint32_t n = 0;
  while (n < 378 && xbox_ram_range_ok(uint64_t(va) + 4ull * n, 4) && guest_rd32(va + 4 * n) != 0) n++;
  if (s_thunk_observer) s_thunk_observer(va, n);
  say("  Kernel thunks: %u entries at Xbox VA 0x%08X\n", n, va);
}

bool commit_aperture(uint32_t va, uint32_t bytes) {
  return s_direct ? kx::vm::commit_free(host(va), bytes, kx::vm::kRW) : kx::vm::commit(host(va), bytes, kx::vm::kRW);
}

}  // namespace

uint32_t xbe_read32(const uint8_t* image, size_t size, uint64_t offset) {
  if (offset + 4 > size) return 0;
  uint32_t v;
  memcpy(&v, image + offset, 4);
  return v;
}

void xbox_MemoryLayoutSetQuiet(bool quiet) { s_quiet = quiet; }
void xbox_MemoryLayoutSetThunkObserver(void (*observer)(uint32_t, uint32_t)) { s_thunk_observer = observer; }

bool xbox_ram_range_ok(uint64_t va, uint64_t size) {
  return s_ram_view && va <= g_memory_size && size <= g_memory_size - va;
}

int xbox_MemoryLayoutInit(const uint8_t* image, size_t size) {
  if (s_ram_view) {
    say("xbox_MemoryLayoutInit: already initialized\n");
    return 0;
  }
  g_memory_size = s_map_size ? s_map_size : s_total_ram;
  if (!kx::vm::shm_create(g_memory_size, s_ram)) {
    say("xbox_MemoryLayoutInit: CreateFileMapping failed (error %lu)\n", kx::vm::last_error());
    return 0;
  }
  static const uintptr_t kCandidates[] = {0x10000,     0x800000,     0x1000000,    0x2000000,
                                          0x10000000,  0x200000000,  0x300000000,  0x400000000,
                                          0x800000000, 0x1000000000, 0x2000000000};
  uint8_t* base = nullptr;
  s_span_any = false;
  s_direct = !kx::vm::span_reservations();
  if (s_direct) {
    base = map_base_direct(kCandidates, sizeof kCandidates / sizeof kCandidates[0]);
  } else {
    for (uintptr_t c : kCandidates) {
      if (try_base(c)) {
        base = reinterpret_cast<uint8_t*>(c);
        break;
      }
    }
    if (!base) {
      base = static_cast<uint8_t*>(kx::vm::reserve_any(kSpan));
      s_span_any = true;
    }
    if (base && !kx::vm::map_view(s_ram, 0, base, g_memory_size)) {
      kx::vm::release(base, kSpan);
      base = nullptr;
    }
  }
  if (!base) {
    say("xbox_MemoryLayoutInit: failed to map base view (%zu KB)\n", g_memory_size / 1024);
    kx::vm::shm_close(s_ram);
    return 0;
  }
  s_span = base;
  s_ram_view = true;
  uintptr_t offset = reinterpret_cast<uintptr_t>(base);
  xbox_set_mem_offset(offset);
  // The RAM is new: forget the blocks and regions handed out from an earlier layout.
  xbox_HeapReset();
  guest_vad_shutdown();
  g_xbox_image_lo = g_xbox_image_hi = g_xbox_code_lo = g_xbox_code_hi = 0;
  g_tls_template_va = g_tls_total = 0;

  if (getenv("RECOMP_TRAP_NULL")) {
    long ps = static_cast<long>(kx::vm::page_size());
    if (ps > 16384) {
      say("  RECOMP_TRAP_NULL: not available -- the host page is %ld bytes, so trapping guest page zero would also "
          "trap the TIB at 0x%08X\n",
          ps, kMainTib);
    } else if (kx::vm::protect(base, 4096, kx::vm::kNone)) {
      say("  guest page 0 is PAGE_NOACCESS (null dereferences fault)\n");
    }
  }
  say("xbox_MemoryLayoutInit: mapped %zu KB at 0x%p (offset %+td from Xbox base)\n", g_memory_size / 1024,
      static_cast<void*>(base), static_cast<ptrdiff_t>(offset));

  // Header copy and a kept copy of the whole image for section reloads.
  uint32_t xbe_base = rd32(image, size, 0x104);
  uint32_t hdr_size = rd32(image, size, 0x108);
  size_t hdr_len = (hdr_size >= 1 && hdr_size <= 65536) ? hdr_size : 4096;
  if (size <= 267 || hdr_len > size) hdr_len = size;
  if (hdr_len) memcpy(host(kHeaderVa), image, hdr_len);
  s_xbe_copy.assign(image, image + size);
  say("  XBE header: %u bytes at %p (Xbox VA 0x%08X)\n", static_cast<unsigned>(hdr_len),
      static_cast<void*>(host(kHeaderVa)), kHeaderVa);

  uint32_t cert_va = rd32(image, size, 0x118);
  uint64_t cert_off = uint64_t(cert_va) - xbe_base;
  if (cert_va >= xbe_base && cert_off + 0x5C <= size) {
    uint16_t title[40];
    memcpy(title, image + cert_off + 0x0C, sizeof title);
    xbox_FramebufferWindowSetTitle(title, 40);
  }

  load_sections(image, size, xbe_base);
  find_thunks(image, size);

  regs().esp = kInitialEsp;
  say("  Stack: %u KB at Xbox VA 0x%08X (ESP = 0x%08X)\n", (kStackTop - kStackLow) / 1024, kStackLow, kInitialEsp);

  guest_wr32(kMainTib + 0x00, 0xFFFFFFFF);
  guest_wr32(kMainTib + 0x04, kInitialEsp);
  guest_wr32(kMainTib + 0x08, kStackLow);
  guest_wr32(kMainTib + 0x18, kMainTib);
  guest_wr32(kMainTib + 0x20, kProcessorBlock);
  guest_wr32(kMainTib + 0x28, kThreadObject);
  memset(host(kProcessorBlock), 0, 1024);
  guest_wr32(kThreadObject + 0x28, kRwData);
  guest_wr32(kThreadObject + 0x12C, 256);
  regs().fs_base = kMainTib;
  uint32_t tls_dir = rd32(image, size, 0x12C);
  if (tls_dir) build_tls(tls_dir);
  say("  TIB: fake TIB at VA 0x%X, TLS at 0x%08X, RW data at 0x%08X\n", regs().fs_base, kThreadObject, kRwData);

  // Contiguous window.
  if (kx::vm::shm_create(kContiguousSize, s_contig) && place_view(s_contig, kContiguous, kContiguousSize)) {
    s_contig_view = true;
  } else {
    if (s_contig.valid()) kx::vm::shm_close(s_contig);
    s_contig_committed = commit_aperture(kContiguous, kContiguousSize);
  }
  if (s_contig_view || s_contig_committed)
    say("  Contiguous window: %u MB at Xbox VA 0x%08X\n", kContiguousSize >> 20, kContiguous);
  else
    say("  WARNING: contiguous window at 0x%08X failed (error %lu); pinned physical allocations will fault\n",
        kContiguous, kx::vm::last_error());

  // NV2A registers.
  s_nv2a = commit_aperture(kNv2a, kNv2aSize);
  g_nv2a_pb_enabled = getenv("RECOMP_NV2A_TRACE") || getenv("RECOMP_PB_SCAN") || getenv("RECOMP_PB_EXEC");
  if (s_nv2a)
    say("  NV2A register aperture: %u MB at Xbox VA 0x%08X (zeroed, no register semantics)\n", kNv2aSize >> 20, kNv2a);
  else
    say("  WARNING: NV2A aperture at 0x%08X failed (error %lu); D3D register access will fault\n", kNv2a,
        kx::vm::last_error());

  // MCPX devices.
  s_mcpx = commit_aperture(kMcpx, kMcpxSize);
  if (s_mcpx) {
    if (getenv("RECOMP_AC97_READY")) {
      if (kx::vm::protect(host(kMcpx), kApuTrapEnd - kMcpx, kx::vm::kNone)) {
        g_apu_mmio_trapped = true;
        say("  APU: 0x%08X..0x%08X trapped for MMIO (GP/EP DSP memory left as RAM)\n", kMcpx, kApuTrapEnd);
      }
      uint32_t w;
      memcpy(&w, host(kAc97Ready), 4);
      w |= 0x100;
      memcpy(host(kAc97Ready), &w, 4);
      if (!g_ac97_trap_armed) {
        kx::fault::install();
        s_ac97_token = kx::fault::add(ac97_write_veh, true);
        if (kx::vm::protect(host(kAc97Page), 4096, kx::vm::kRead)) {
          g_ac97_trap_armed = true;
          say("  AC97: bus-master writes trapped at 0x%08X (channel reset completes on write)\n", kAc97Page);
        } else {
          kx::fault::remove(s_ac97_token);
          s_ac97_token = nullptr;
          say("  AC97: could not arm the bus-master write trap; a channel reset will spin\n");
        }
      }
      say("  AC97: codec reported ready at 0x%08X (DirectSound will initialise)\n", kAc97Ready);
    }
    say("  MCPX device aperture: %u MB at Xbox VA 0x%08X (APU/AC97/USB/NIC, zeroed)\n", kMcpxSize >> 20, kMcpx);
  } else {
    say("  WARNING: MCPX aperture at 0x%08X failed (error %lu); USB/audio register access will fault\n", kMcpx,
        kx::vm::last_error());
  }

  s_flash = commit_aperture(kFlash, kFlashSize);
  if (s_flash)
    say("  Flash ROM aperture: %u MB at Xbox VA 0x%08X (zeroed, not a real BIOS image)\n", kFlashSize >> 20, kFlash);
  else
    say("  WARNING: flash aperture at 0x%08X failed (error %lu); a title reading flash will fault\n", kFlash,
        kx::vm::last_error());

  if (s_nv2a) {
    size_t acked = 0;
    if (xbox_Nv2aAckStart(host(kNv2a), &acked)) say("  NV2A busy-bit ack: %zu register(s) acknowledged\n", acked);
  }

  // Kernel image header page.
  bool kpage = s_contig_view || s_contig_committed;
  if (!kpage) {
    s_kernel_page_own = commit_aperture(kKernelHeader, 4096);
    kpage = s_kernel_page_own;
  }
  if (kpage) {
    memset(host(kKernelHeader), 0, 4096);
    uint32_t v = 0x80;
    memcpy(host(kKernelHeader + 0x3C), &v, 4);
    say("  Kernel: fake PE header at Xbox VA 0x%08X (native %p)\n", kKernelHeader, static_cast<void*>(host(kKernelHeader)));
  } else {
    say("  WARNING: could not map Xbox kernel VA 0x%08X\n", kKernelHeader);
  }

  say("  Heap: %u MB at Xbox VA 0x%08X-0x%08X\n", static_cast<unsigned>((g_memory_size - kHeapStart) >> 20), kHeapStart,
      static_cast<unsigned>(g_memory_size));

  uint64_t tiled_hi = uint64_t(kTiled) + std::min<uint64_t>(g_memory_size, kTiledLimit);
  int mapped = 0;
  for (uint32_t i = 1; i <= kMirrors; i++) {
    s_mirror_ok[i] = false;
    uint64_t lo = uint64_t(i) * g_memory_size, hi = lo + g_memory_size;
    if (lo < tiled_hi && hi > kTiled) {
      say("  Mirror %d: skipped, overlaps the tiled aperture at 0x%08X\n", i, kTiled);
      continue;
    }
    if (hi > 0x100000000ull || !place_view(s_ram, static_cast<uint32_t>(lo), g_memory_size)) {
      say("  Mirror %d: FAILED at %p (error %lu)\n", i, static_cast<void*>(base + lo), kx::vm::last_error());
      continue;
    }
    s_mirror_ok[i] = true;
    mapped++;
  }
  say("  RAM mirror: %d/%d views mapped (covers %d MB)\n", mapped, kMirrors,
      static_cast<int>((uint64_t(mapped + 1) * g_memory_size) >> 20));

  guest_vmem_init(offset, g_memory_size, static_cast<uint32_t>(29ull * g_memory_size));

  if (s_contig_view) {
    s_tiled_size = std::min<size_t>(g_memory_size, kContiguousSize);
    if (place_view(s_contig, kTiled, s_tiled_size)) {
      s_tiled_view = true;
      uint32_t keep, probe = 0xA5C30F17, back;
      memcpy(&keep, host(kContiguous + 0x1000), 4);
      memcpy(host(kTiled + 0x1000), &probe, 4);
      memcpy(&back, host(kContiguous + 0x1000), 4);
      if (back == probe)
        say("  Tiled aperture alias verified (tiled 0x%08X == contiguous 0x%08X)\n", kTiled + 0x1000,
            kContiguous + 0x1000);
      else
        say("  WARNING: tiled aperture does NOT alias the contiguous window (wrote A5C30F17, read %08X) -- the GPU "
            "will sample empty textures\n",
            back);
      memcpy(host(kContiguous + 0x1000), &keep, 4);
      say("  Tiled aperture: %u MB at Xbox VA 0x%08X (aliases the contiguous window)\n",
          static_cast<unsigned>(s_tiled_size >> 20), kTiled);
    }
  }
  if (!s_tiled_view)
    say("  WARNING: tiled aperture at 0x%08X failed (error %lu); rendering writes will fault\n", kTiled,
        kx::vm::last_error());

  xbox_WatchInit();
  say("xbox_MemoryLayoutInit: complete\n");
  return 1;
}

void xbox_MemoryLayoutShutdown() {
  if (!s_span) return;
  if (s_kernel_page_own) drop_committed(kKernelHeader, 4096);
  s_kernel_page_own = false;
  xbox_Nv2aAckStop();
  if (s_nv2a) drop_committed(kNv2a, kNv2aSize);
  s_nv2a = false;
  for (uint32_t i = 1; i <= kMirrors; i++) {
    if (s_mirror_ok[i]) drop_view(static_cast<uint32_t>(uint64_t(i) * g_memory_size), g_memory_size);
    s_mirror_ok[i] = false;
  }
  if (s_ram_view) drop_view(0, g_memory_size);
  s_ram_view = false;
  if (s_tiled_view) drop_view(kTiled, s_tiled_size);
  s_tiled_view = false;
  if (s_contig_view) drop_view(kContiguous, kContiguousSize);
  if (s_contig_committed) drop_committed(kContiguous, kContiguousSize);
  s_contig_view = s_contig_committed = false;
  if (s_mcpx) drop_committed(kMcpx, kMcpxSize);
  if (s_flash) drop_committed(kFlash, kFlashSize);
  s_mcpx = s_flash = false;
  if (s_ac97_token) kx::fault::remove(s_ac97_token);
  s_ac97_token = nullptr;
  g_ac97_trap_armed = false;
  g_apu_mmio_trapped = false;
  kx::vm::shm_close(s_contig);
  kx::vm::shm_close(s_ram);
  // Built directly, every piece has been given back above and the rest of the span is the host's.
  if (!s_direct) kx::vm::release(s_span, kSpan);
  s_direct = false;
  s_span = nullptr;
  g_memory_size = 0;
  xbox_set_mem_offset(0);
  s_xbe_copy.clear();
  s_xbe_copy.shrink_to_fit();
  guest_vmem_shutdown();
  say("xbox_MemoryLayoutShutdown: released\n");
}

uint8_t* xbox_GetMemoryBase() { return s_ram_view ? s_span : nullptr; }
uintptr_t xbox_GetMemoryOffset() { return s_ram_view ? reinterpret_cast<uintptr_t>(s_span) : 0; }
size_t xbox_GetMappedSize() { return g_memory_size; }
intptr_t xbox_GetMappingHandle() { return s_ram.handle; }
bool xbox_IsXboxAddress(uint32_t a) { return a >= 0x10000 && uint64_t(a) < uint64_t(g_memory_size) + 0x10000; }
void xbox_SetTotalRam(size_t bytes) {
  if (!s_ram_view) s_total_ram = bytes;
}
void xbox_SetMapSize(size_t bytes) {
  if (!s_ram_view) s_map_size = bytes;
}
uint8_t* xbox_GetNv2aAperture() { return s_nv2a ? host(kNv2a) : nullptr; }

void xbox_section_reload(uint32_t va, uint32_t vsize, uint32_t raw_offset, uint32_t raw_size) {
  if (s_xbe_copy.empty() || vsize == 0 || va < 0x10000 || uint64_t(va) + vsize > kDefaultRam) return;
  if (!xbox_ram_range_ok(va, vsize)) return;
  uint32_t len = std::min(raw_size, vsize);
  if (uint64_t(raw_offset) + len > s_xbe_copy.size()) return;
  memset(host(va), 0, vsize);
  memcpy(host(va), s_xbe_copy.data() + raw_offset, len);
}

void xbox_ProtectMirrorsForDebug() {
  int n = 0;
  for (uint32_t i = 1; i <= kMirrors; i++) {
    if (s_mirror_ok[i] && kx::vm::protect(s_span + uint64_t(i) * g_memory_size, g_memory_size, kx::vm::kRead)) n++;
  }
  say("  Mirrors: %d/%d made read-only (debug)\n", n, kMirrors);
}
