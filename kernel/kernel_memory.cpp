// Kernel memory services: virtual memory, contiguous and system memory, kernel stacks, I/O-space
// mapping, address queries and protections, statistics and debug memory. Every block handed to
// the game is console memory from the guest heap, the contiguous arena or the trackers.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/vm.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_log.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_vad.h"
#include "runtime/guest_vmem.h"
#include "runtime/xbox_memory_layout.h"

using gx::ld;

namespace {

constexpr uint32_t kContigLo = 0x80000000;
constexpr uint64_t kContigHi = 0x84000000;
constexpr uint32_t kInvalidPageProtection = 0xC0000045;
constexpr uint32_t kNotMappedView = 0xC000002D;  // the pages cannot take that protection
constexpr uint32_t kConflicting = 0xC0000018;

std::atomic<int> s_above_warnings{0};
std::atomic<int> s_free_traces{0};

bool trace() { return kernel_log_budget() >= g_kernel_call_count; }
bool trace_half() { return kernel_log_budget() / 2 >= g_kernel_call_count; }

uint64_t limit() {
  size_t m = xbox_GetMappedSize();
  return m ? m : xbox_layout::kDefaultRam;
}

uint64_t round_page(uint64_t v) { return (v + 4095) & ~uint64_t(4095); }

// Heap allocation of a size worked out in 64 bits; anything that does not fit 32 bits is refused.
uint32_t heap64(uint64_t size, uint32_t align) {
  if (size > 0xFFFFFFFFull) return 0;
  return xbox_HeapAlloc(static_cast<uint32_t>(size), align);
}

uint8_t* host(uint32_t va) { return reinterpret_cast<uint8_t*>(g_xbox_mem_offset + va); }

uint32_t console_prot(uint32_t h) {
  bool r = h & kx::vm::kRead, w = h & kx::vm::kWrite, x = h & kx::vm::kExec;
  if (x) return w ? 0x40 : (r ? 0x20 : 0x10);
  if (w) return 0x04;
  if (r) return 0x02;
  return 0x01;
}

// True when every host page of [start, end) is committed guest memory: protections are only
// changed there, so a hole in the console space never becomes accessible.
bool committed_range(uint64_t start, uint64_t end) {
  uint64_t at = start;
  while (at < end) {
    kx::vm::Region r;
    if (!kx::vm::query(host(static_cast<uint32_t>(at)), r) || r.state != kx::vm::State::Committed) return false;
    uint64_t r_end = uint64_t(r.base) + r.size - g_xbox_mem_offset;
    if (r_end <= at) return false;
    at = r_end;
  }
  return true;
}

bool set_host_prot(uint64_t start, uint64_t end, uint32_t hprot, uint32_t* old) {
  if (start < 4096 || end > 0x100000000ull || start >= end || !committed_range(start, end)) return false;
  return kx::vm::protect(host(static_cast<uint32_t>(start)), static_cast<size_t>(end - start), hprot, old);
}

// A guest pointer argument that is not null must name 4 writable bytes of guest memory.
bool ptr_ok(uint32_t p, const char* op) { return p == 0 || bridge_buf_ok(p, 4, op); }

void write_info(uint32_t rec, const GuestMemInfo& m) {
  const uint32_t w[7] = {m.base, m.alloc_base, m.alloc_prot, m.size, m.state, m.prot, m.type};
  for (int i = 0; i < 7; i++) gx::st<uint32_t>(rec + 4 * i, w[i]);
}

// Memory at [va, va + size) that an earlier allocation of this kernel handed out (the heap backs
// every virtual allocation when the page tracker is off). A commit elsewhere is refused instead of
// being reported as done.
bool backed(uint64_t va, uint64_t size) {
  uint64_t lim = limit();
  if (va >= lim && va < 29 * lim) va %= lim;  // the RAM mirrors alias the RAM
  if (va >= lim) return false;
  uint32_t n = xbox_HeapBlockSize(static_cast<uint32_t>(va));
  return n && n >= size;
}

}  // namespace

// Page-zeroing callback of the page tracker.
void bridge_vad_zero(uint32_t va, uint32_t length) {
  if (va == 0 || !xbox_ram_range_ok(va, length)) return;
  memset(host(va), 0, length);
}

// ---- virtual memory -------------------------------------------------------------------------------

KERNEL_BRIDGE(NtAllocateVirtualMemory) {
  uint32_t pbase = karg(0), zero_bits = karg(1), psize = karg(2), type = karg(3), prot = karg(4);
  if (!ptr_ok(pbase, "NtAllocateVirtualMemory") || !ptr_ok(psize, "NtAllocateVirtualMemory")) {
    kret(kst::kAccessViolation);
    return;
  }
  uint32_t size = psize ? ld<uint32_t>(psize) : 0;
  uint32_t base = pbase ? ld<uint32_t>(pbase) : 0;
  if (trace())
    fprintf(stderr, "  [KERNEL] NtAllocateVirtualMemory: base=0x%08X size=%u type=0x%X prot=0x%X\n", base, size, type,
            prot);
  if (pbase && psize) {
    uint32_t b = base, s = size, status = 0;
    if (guest_vmem_allocate(&b, &s, type, prot, &status)) {
      if (trace())
        fprintf(stderr, "  [KERNEL] NtAllocateVirtualMemory (extended VMA): base=0x%08X size=%u status=0x%08X\n", b, s,
                status);
      if (status == 0) {
        gx::st<uint32_t>(pbase, b);
        gx::st<uint32_t>(psize, s);
      }
      kret(status);
      return;
    }
  }
  const uint64_t lim = limit();
  const bool vad = guest_vad_enabled();
  auto above_warning = [&] {
    if (base >= lim && s_above_warnings.fetch_add(1) < 8)
      fprintf(stderr, "  [KERNEL] WARNING: allocation at 0x%08X is above %u MB mapped; it aliases 0x%08X\n", base,
              static_cast<unsigned>(lim >> 20), static_cast<uint32_t>(base % lim));
  };
  if (!vad) {
    if (size == 0) {
      kret(kInvalidPageProtection);
      return;
    }
    above_warning();
    if (base != 0 && !(type & 0x2000)) {
      if (!backed(base, size)) {
        kret(kConflicting);
        return;
      }
      if (trace()) fprintf(stderr, "  [KERNEL] \xE2\x86\x92 MEM_COMMIT on existing region 0x%08X, no-op\n", base);
      kret(kst::kSuccess);
      return;
    }
  } else {
    guest_vad_init(static_cast<uint32_t>(lim));
    if (zero_bits > 21 || (type & 0xFF67CFFF) || !(type & 0x83000) || ((type & 0x80000) && type != 0x80000) ||
        base > 0x7FFDFFFF || size == 0 || uint64_t(size) - 1 >= 0x7FFE0000ull - base) {
      kret(kst::kInvalidParameter);
      return;
    }
    if (base != 0 && !(type & 0x2000)) {
      uint32_t b = base, s = size;
      uint32_t status = guest_vad_commit(&b, &s, prot, bridge_vad_zero);
      if (status == 0) {
        if (pbase) gx::st<uint32_t>(pbase, b);
        if (psize) gx::st<uint32_t>(psize, s);
      }
      kret(status);
      return;
    }
    if (base != 0) above_warning();
  }
  const uint32_t align = vad ? 65536 : 4096;
  // Whole pages, so that a later commit of the page-rounded range stays inside the block.
  uint32_t blk = heap64(round_page(size), align);
  if (!blk) {
    if ((type & 0x1000) || !(type & 0x2000)) {
      kret(kst::kNoMemory);
      return;
    }
    blk = xbox_ReserveAlloc(size, 4096);
    if (blk) {
      fprintf(stderr, "  [KERNEL] NtAllocateVirtualMemory: reserve of %u granted at 0x%08X above RAM\n", size, blk);
    } else {
      if (size <= 65536) {
        kret(kst::kNoMemory);
        return;
      }
      uint32_t want = size;
      while (!blk) {
        size /= 2;
        if (size <= 65536) {
          kret(kst::kNoMemory);
          return;
        }
        blk = heap64(round_page(size), align);
      }
      fprintf(stderr,
              "  [KERNEL] NtAllocateVirtualMemory: reserve of %u clamped to %u (heap cannot back the full range)\n",
              want, size);
    }
  }
  if (vad) guest_vad_reserve(blk, &size, prot, (type & 0x1000) != 0);
  if (pbase) gx::st<uint32_t>(pbase, blk);
  if (psize) gx::st<uint32_t>(psize, size);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtFreeVirtualMemory) {
  uint32_t pbase = karg(0), psize = karg(1), type = karg(2);
  if (!ptr_ok(pbase, "NtFreeVirtualMemory") || !ptr_ok(psize, "NtFreeVirtualMemory")) {
    kret(kst::kAccessViolation);
    return;
  }
  uint32_t base = pbase ? ld<uint32_t>(pbase) : 0;
  uint32_t size = psize ? ld<uint32_t>(psize) : 0;
  static const bool s_trace = getenv("RECOMP_FREE_TRACE") != nullptr;
  if (s_trace && s_free_traces.fetch_add(1) < 16) {
    uint32_t esp = regs().esp;
    uint64_t lim = limit();
    uint32_t heap = 0;
    for (uint32_t i = 3; i <= 63; i++) {
      uint32_t a = esp + 4 * i;
      if (!xbox_ram_range_ok(a, 4)) break;
      uint32_t w = ld<uint32_t>(a);
      if (w >= 0x10000 && w + 128ull < lim && ld<uint32_t>(w + 16) == 0xEEFFEEFF) {
        heap = w;
        break;
      }
    }
    uint32_t ret = xbox_ram_range_ok(uint64_t(esp) - 4, 4) ? ld<uint32_t>(esp - 4) : 0;
    fprintf(stderr, "  [FREE] ret=0x%08X base=0x%08X size=0x%X type=0x%X heap=0x%08X\n", ret, base, size, type, heap);
    if (heap) {
      for (uint32_t row = 0; row < 4; row++) {
        uint32_t a = heap + 32 * row;
        fprintf(stderr, "  [FREE]   +%02X %08X %08X %08X %08X %08X %08X %08X %08X\n", 32 * row, ld<uint32_t>(a),
                ld<uint32_t>(a + 4), ld<uint32_t>(a + 8), ld<uint32_t>(a + 12), ld<uint32_t>(a + 16),
                ld<uint32_t>(a + 20), ld<uint32_t>(a + 24), ld<uint32_t>(a + 28));
      }
    }
    fflush(stderr);
  }
  if (pbase && psize) {
    uint32_t b = base, s = size, status = 0;
    if (guest_vmem_free(&b, &s, type, &status)) {
      if (status == 0) {
        gx::st<uint32_t>(pbase, b);
        gx::st<uint32_t>(psize, s);
      }
      kret(status);
      return;
    }
  }
  if (!pbase || base == 0) {
    kret(kst::kInvalidParameter);
    return;
  }
  if (guest_vad_enabled()) {
    uint32_t b = base, s = size;
    bool gone = false;
    // The heap block starts at the allocation base, which a release of the last pages of an
    // allocation does not name.
    GuestMemInfo m{};
    uint32_t alloc_base = guest_vad_query(base, &m) == 0 && m.state != 0x10000 ? m.alloc_base : base;
    uint32_t status = guest_vad_free(&b, psize ? &s : nullptr, type, bridge_vad_zero, &gone);
    if (status != 0) {
      kret(status);
      return;
    }
    if (gone && xbox_HeapReclaimEnabled()) xbox_HeapFree(alloc_base);
    gx::st<uint32_t>(pbase, b);
    if (psize) gx::st<uint32_t>(psize, s);
    kret(kst::kSuccess);
    return;
  }
  uint32_t blk = xbox_HeapReclaimEnabled() ? xbox_HeapBlockAt(base) : 0;
  if (blk) {
    if (type & 0x8000) {
      xbox_HeapFree(base);
      if (psize) gx::st<uint32_t>(psize, 0);
    } else {
      uint32_t n = (size == 0 || size > blk) ? blk : size;
      gx::fill(base, 0, n);
    }
    kret(kst::kSuccess);
    return;
  }
  xbox_log(kLogWarn, "MEM", "NtFreeVirtualMemory failed: base=%p type=0x%X err=%u",
           reinterpret_cast<void*>(static_cast<uintptr_t>(base)), type, 0u);
  kret(kst::kUnsuccessful);
}

KERNEL_BRIDGE(NtQueryVirtualMemory) {
  uint32_t base = karg(0), rec = karg(1);
  if (rec == 0 || base > 0x7FFDFFFF) {
    kret(kst::kInvalidParameter);
    return;
  }
  if (!bridge_buf_ok(rec, 28, "NtQueryVirtualMemory")) {
    kret(kst::kAccessViolation);
    return;
  }
  GuestMemInfo m{};
  if (guest_vmem_query(base, &m)) {
    write_info(rec, m);
    kret(kst::kSuccess);
    return;
  }
  if (guest_vad_enabled()) {
    guest_vad_init(static_cast<uint32_t>(limit()));
    uint32_t status = guest_vad_query(base, &m);
    if (status == 0) write_info(rec, m);
    kret(status);
    return;
  }
  uint32_t page = base & ~0xFFFu;
  m.base = m.alloc_base = page;
  m.alloc_prot = m.prot = 0x04;
  m.type = 0x20000;
  if (page < g_xbox_code_lo || page > 0x03FFFFFF) {
    m.state = 0x10000;
    m.alloc_prot = 0;
    m.type = 0;
    bool ext = guest_vmem_active() || guest_vad_enabled();
    m.size = (ext && page < g_xbox_code_lo) ? g_xbox_code_lo - page : 4096;
  } else {
    m.state = 0x1000;
    m.size = 0x4000000 - page;
  }
  write_info(rec, m);
  if (trace())
    fprintf(stderr, "  [KERNEL] NtQueryVirtualMemory: base=0x%08X -> state=0x%X size=%u\n", base, m.state, m.size);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtProtectVirtualMemory) {
  uint32_t pbase = karg(0), psize = karg(1), prot = karg(2), pold = karg(3);
  uint32_t lo = prot & 0x0F, hi = prot & 0xF0, nib = lo ? lo : hi >> 4;
  bool bad = (prot & ~0x7FFu) || ((prot & 0x01) && (prot & 0x700)) || ((prot & 0x200) && (prot & 0x400)) ||
             ((lo != 0) == (hi != 0)) || (nib != 1 && nib != 2 && nib != 4);
  if (bad) {
    kret(kInvalidPageProtection);
    return;
  }
  if (!pbase || !psize || !bridge_buf_ok(pbase, 4, "NtProtectVirtualMemory") ||
      !bridge_buf_ok(psize, 4, "NtProtectVirtualMemory") || !ptr_ok(pold, "NtProtectVirtualMemory")) {
    kret(kst::kInvalidParameter);
    return;
  }
  uint32_t base = ld<uint32_t>(pbase), size = ld<uint32_t>(psize);
  if (base > 0x7FFEFFFF || size == 0 || uint64_t(base) + size > 0x7FFEFFFF) {
    kret(kst::kInvalidParameter);
    return;
  }
  uint64_t start = base & ~0xFFFull, end = round_page(uint64_t(base) + size);
  uint32_t old = 0;
  if (!set_host_prot(start, end, vmst::host_protection(prot), &old)) {
    kret(kNotMappedView);
    return;
  }
  gx::st<uint32_t>(pbase, static_cast<uint32_t>(start));
  gx::st<uint32_t>(psize, static_cast<uint32_t>(end - start));
  if (pold) gx::st<uint32_t>(pold, console_prot(old));
  kret(kst::kSuccess);
}

// ---- contiguous memory ------------------------------------------------------------------------------

KERNEL_BRIDGE(MmAllocateContiguousMemory) {
  uint32_t size = karg(0);
  uint32_t va = xbox_ContiguousAlloc(size, 4096);
  if (trace_half())
    fprintf(stderr, "  [KERNEL] MmAllocateContiguousMemory: size=%u \xE2\x86\x92 Xbox VA 0x%08X\n", size, va);
  kret(va);
}

KERNEL_BRIDGE(MmAllocateContiguousMemoryEx) {
  uint32_t size = karg(0), lowest = karg(1), highest = karg(2), align = karg(3);
  if (lowest == 0 || lowest > highest || uint64_t(highest) - lowest + 1 > uint64_t(size) + 4096) {
    uint32_t va = xbox_ContiguousAlloc(size, align < 4096 ? 4096 : align);
    if (trace_half())
      fprintf(stderr, "  [KERNEL] MmAllocateContiguousMemoryEx: size=%u align=%u \xE2\x86\x92 Xbox VA 0x%08X\n", size,
              align, va);
    kret(va);
    return;
  }
  // The range pins the physical address: those bytes are taken from the arena when free.
  uint64_t want = uint64_t(kContigLo) + lowest;
  uint32_t va = want + size <= kContigHi ? xbox_ContiguousAllocAt(static_cast<uint32_t>(want), size) : 0;
  if (trace_half()) {
    if (va)
      fprintf(stderr,
              "  [KERNEL] MmAllocateContiguousMemoryEx: size=%u pinned phys 0x%08X -> Xbox VA 0x%08X (zeroed)\n", size,
              lowest, va);
    else
      fprintf(stderr,
              "  [KERNEL] MmAllocateContiguousMemoryEx: size=%u pinned phys 0x%08X is in use or outside the arena\n",
              size, lowest);
  }
  kret(va);
}

KERNEL_BRIDGE(MmFreeContiguousMemory) {
  uint32_t va = karg(0);
  if (!xbox_ContiguousFree(va)) xbox_HeapFree(va);
  kret(0);
}

// ---- system memory and kernel stacks --------------------------------------------------------------

KERNEL_BRIDGE(MmAllocateSystemMemory) {
  uint32_t size = karg(0);
  if (size == 0) {
    kret(0);
    return;
  }
  uint32_t va = xbox_HeapAlloc(size, 4096);
  if (!va) fprintf(stderr, "  [KERNEL] MmAllocateSystemMemory: %u bytes REFUSED\n", size);
  kret(va);
}

KERNEL_BRIDGE(MmFreeSystemMemory) {
  xbox_HeapFree(karg(0));
  kret(0);
}

KERNEL_BRIDGE(MmCreateKernelStack) {
  uint64_t size = round_page(karg(0));
  uint32_t va = heap64(size, 4096);
  kret(va ? static_cast<uint32_t>(va + size) : 0);
}

KERNEL_BRIDGE(MmDeleteKernelStack) {
  uint32_t top = karg(0);
  uint64_t size = round_page(karg(1));
  if (top && size <= top) xbox_HeapFree(static_cast<uint32_t>(top - size));
  kret(0);
}

// ---- I/O space --------------------------------------------------------------------------------------

KERNEL_BRIDGE(MmMapIoSpace) {
  uint32_t phys = karg(0), size = karg(1), prot = karg(2);
  bool ro = prot & 0x02, rw = prot & 0x04;
  if ((prot & ~0x606u) || ro == rw || ((prot & 0x200) && (prot & 0x400))) {
    kret(0);
    return;
  }
  if (prot == 0x204 && phys >= 0xFD000000 && uint64_t(phys) + size <= 0xFFC00000ull) {
    kret(phys);
    return;
  }
  uint32_t off = phys & 0xFFF;
  uint32_t blk = heap64(round_page(uint64_t(size) + off), 4096);
  uint32_t va = blk ? blk + off : 0;
  if (trace())
    fprintf(stderr, "  [KERNEL] MmMapIoSpace: phys=0x%08X size=%u \xE2\x86\x92 Xbox VA 0x%08X\n", phys, size, va);
  kret(va);
}

KERNEL_BRIDGE(MmUnmapIoSpace) {
  uint32_t va = karg(0);
  if (va < 0xFD000000) xbox_HeapFree(va & ~0xFFFu);
  kret(0);
}

// ---- address queries ------------------------------------------------------------------------------

uint32_t xbox_MmGetPhysicalAddress(uint32_t va) { return (va >= kContigLo && va < kContigHi) ? va - kContigLo : va; }

uint32_t xbox_MmQueryAddressProtect(uint32_t va) {
  if (va == 0 || g_xbox_mem_offset == 0) return 0;
  kx::vm::Region r;
  if (!kx::vm::query(host(va), r) || r.state != kx::vm::State::Committed) return 0;
  return console_prot(r.prot);
}

void xbox_MmSetAddressProtect(uint32_t va, uint32_t size, uint32_t prot) {
  bool ro = prot & 0x02, rw = prot & 0x04;
  if ((prot & ~0x606u) || ro == rw || ((prot & 0x200) && (prot & 0x400)) || size == 0) return;
  set_host_prot(va & ~0xFFFull, round_page(uint64_t(va) + size), vmst::host_protection(prot), nullptr);
}

uint32_t xbox_MmQueryStatistics(uint32_t rec) {
  if (ld<uint32_t>(rec) != 36) return kst::kInvalidParameter;
  uint64_t avail_bytes = 0;
#ifdef _WIN32
  MEMORYSTATUSEX ms;
  ms.dwLength = sizeof ms;
  if (!GlobalMemoryStatusEx(&ms)) return kst::kUnsuccessful;
  avail_bytes = ms.ullAvailPhys;
#else
  long pages = sysconf(_SC_AVPHYS_PAGES), psize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || psize <= 0) return kst::kUnsuccessful;
  avail_bytes = uint64_t(pages) * uint64_t(psize);
#endif
  uint64_t avail = avail_bytes / 4096;
  gx::fill(rec, 0, 36);
  gx::st<uint32_t>(rec + 0, 36);
  gx::st<uint32_t>(rec + 4, 16384);
  gx::st<uint32_t>(rec + 8, avail <= 16384 ? static_cast<uint32_t>(avail) : 8192);
  return kst::kSuccess;
}

void xbox_MmPersistContiguousMemory() {}
void xbox_MmLockUnlockBufferPages() {}
void xbox_MmLockUnlockPhysicalPage() {}

KERNEL_BRIDGE(MmGetPhysicalAddress) { kret(xbox_MmGetPhysicalAddress(karg(0))); }

KERNEL_BRIDGE(MmIsAddressValid) {
  uint32_t va = karg(0);
  bool valid;
  if (va > 0xFFFF && va < limit())
    valid = true;
  else if (va >= kContigLo && va < kContigHi)
    valid = true;
  else if (va >= 0xFD000000)
    valid = true;
  else {
    GuestMemInfo m{};
    valid = guest_vmem_query(va & ~0xFFFu, &m) && m.state == 0x1000;
  }
  kret(valid ? 1 : 0);
}

KERNEL_BRIDGE(MmQueryAddressProtect) { kret(xbox_MmQueryAddressProtect(karg(0))); }

KERNEL_BRIDGE(MmSetAddressProtect) {
  xbox_MmSetAddressProtect(karg(0), karg(1), karg(2));
  kret(0);
}

KERNEL_BRIDGE(MmQueryAllocationSize) {
  uint32_t va = karg(0);
  uint32_t n = xbox_ContiguousBlockSize(va);
  if (!n) n = xbox_HeapBlockSize(va);
  kret(n);
}

KERNEL_BRIDGE(MmClaimGpuInstanceMemory) {
  uint32_t size = karg(0), ppad = karg(1);
  if (ppad && bridge_buf_ok(ppad, 4, "MmClaimGpuInstanceMemory")) gx::st<uint32_t>(ppad, 0);
  if (size == 0xFFFFFFFF) return kret(0x83FE0000);
  // The claim lies at the top of the contiguous window: an empty one or one larger than the window
  // has no address inside it.
  if (size == 0 || size > kContigHi - kContigLo) {
    fprintf(stderr, "  [KERNEL] MmClaimGpuInstanceMemory: size 0x%08X does not fit the contiguous window; 0\n", size);
    return kret(0);
  }
  kret(static_cast<uint32_t>(kContigHi - size));
}

KERNEL_BRIDGE(MmQueryStatistics) {
  uint32_t rec = karg(0);
  if (rec == 0 || !bridge_buf_ok(rec, 36, "MmQueryStatistics")) {
    kret(kst::kInvalidParameter);
    return;
  }
  kret(xbox_MmQueryStatistics(rec));
}

KERNEL_BRIDGE(MmPersistContiguousMemory) {
  xbox_MmPersistContiguousMemory();
  kret(0);
}
KERNEL_BRIDGE(MmLockUnlockBufferPages) {
  xbox_MmLockUnlockBufferPages();
  kret(0);
}
KERNEL_BRIDGE(MmLockUnlockPhysicalPage) {
  xbox_MmLockUnlockPhysicalPage();
  kret(0);
}
KERNEL_BRIDGE(MmDbgReleaseAddress) { kret(0); }

KERNEL_BRIDGE(MmGlobalData) {
  gx::st<uint32_t>(0x740510, 0x740510);
  kret(0x740510);
}

// ---- debug memory -----------------------------------------------------------------------------------

KERNEL_BRIDGE(MmDbgAllocateMemory) {
  uint32_t size = karg(0);
  kret(size ? xbox_HeapAlloc(size, 16) : 0);
}
KERNEL_BRIDGE(MmDbgFreeMemory) {
  xbox_HeapFree(karg(0));
  kret(0);
}
KERNEL_BRIDGE(MmDbgQueryAvailablePages) { kret(65536); }
KERNEL_BRIDGE(MmDbgWriteCheck) { kret(karg(0)); }
