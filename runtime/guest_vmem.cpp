#include "runtime/guest_vmem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/vm.h"
#include "runtime/xbox_memory_layout.h"

using namespace vmst;

uint32_t vmst::host_protection(uint32_t p) {
  switch (p & 0xFF) {
    case 0x01: return kx::vm::kNone;
    case 0x02: return kx::vm::kRead;
    case 0x10: return kx::vm::kExec;
    case 0x20: return kx::vm::kRead | kx::vm::kExec;
    case 0x40: return kx::vm::kRW | kx::vm::kExec;
    default: return kx::vm::kRW;
  }
}

namespace {

constexpr uint64_t kUserTop = 0x7FFE0000;
constexpr uint64_t kPage = 4096;

struct Page {
  uint32_t alloc_base;
  uint16_t state;
  uint16_t prot;
  uint32_t alloc_prot;
};

std::mutex s_lock;
bool s_active = false;
uintptr_t s_offset = 0;
uint64_t s_ram = 0;
uint64_t s_start = 0, s_end = 0;  // console range [s_start, s_end)
Page* s_pages = nullptr;
struct OwnReservation {
  void* at;
  size_t size;
};
std::vector<OwnReservation> s_own;

uint8_t* host(uint64_t va) { return reinterpret_cast<uint8_t*>(s_offset + va); }
Page& page(uint64_t va) { return s_pages[(va - s_start) / kPage]; }

bool commit_range(uint64_t start, uint64_t end, uint32_t prot) {
  if (kx::vm::commit(host(start), static_cast<size_t>(end - start), host_protection(prot))) return true;
  fprintf(stderr, "guest_vmem: failed to commit %p (%u bytes, error %lu)\n", static_cast<void*>(host(start)),
          static_cast<unsigned>(end - start), kx::vm::last_error());
  return false;
}

// Committed pages given back are zero-filled; the host page stays committed.
void zero_page(uint64_t va) {
  if (kx::vm::protect(host(va), kPage, kx::vm::kRW)) memset(host(va), 0, kPage);
}

}  // namespace

int guest_vmem_init(uintptr_t host_offset, size_t ram_size, uint32_t range_start) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (s_active || !getenv("RECOMP_EXT_VMA")) return 0;
  if (range_start > 0x7FFDFFFF) {
    printf("  Extended VMA: the mirrors reach 0x%llX, past user space; nothing above them to track\n",
           static_cast<unsigned long long>(range_start));
    return 0;
  }
  // Host address space from the range start up that nothing else uses: free regions, or pages of
  // the console reservation that are still only reserved.
  uint64_t at = range_start;
  std::vector<OwnReservation> own;
  while (at < kUserTop) {
    kx::vm::Region r;
    if (!kx::vm::query(reinterpret_cast<void*>(host_offset + at), r)) break;
    uint64_t r_end = uint64_t(r.base) + r.size - host_offset;
    if (r_end <= at) break;
    if (r_end > kUserTop) r_end = kUserTop;
    if (r.state == kx::vm::State::Free) {
      own.push_back({reinterpret_cast<void*>(host_offset + at), static_cast<size_t>(r_end - at)});
    } else if (!(r.state == kx::vm::State::Reserved && !r.mapped && r.prot == kx::vm::kNone)) {
      break;
    }
    at = r_end;
  }
  uint64_t end = range_start + ((at - range_start) & ~0xFFFFull);
  bool ok = end > range_start;
  s_own.clear();
  for (OwnReservation& o : own) {
    if (!ok) break;
    uint64_t lo = reinterpret_cast<uintptr_t>(o.at) - host_offset;
    if (lo >= end) break;
    size_t n = static_cast<size_t>(std::min<uint64_t>(end, lo + o.size) - lo);
    if (!kx::vm::reserve_at(o.at, n)) {
      ok = false;
      break;
    }
    s_own.push_back({o.at, n});
  }
  if (!ok) {
    for (OwnReservation& o : s_own) kx::vm::release(o.at, o.size);
    s_own.clear();
    printf("  Extended VMA: could not reserve host memory at %p (error %lu); the tracker stays off\n",
           reinterpret_cast<void*>(host_offset + range_start), kx::vm::last_error());
    return 0;
  }
  size_t npages = static_cast<size_t>((end - range_start) / kPage);
  s_pages = static_cast<Page*>(calloc(npages, sizeof(Page)));
  if (!s_pages) {
    for (OwnReservation& o : s_own) kx::vm::release(o.at, o.size);
    s_own.clear();
    printf("  Extended VMA: out of memory for the page table\n");
    return 0;
  }
  s_offset = host_offset;
  s_ram = ram_size;
  s_start = range_start;
  s_end = end;
  s_active = true;
  printf("  Extended VMA: reserved %u MB at %p, guest 0x%08X..0x%08X%s\n",
         static_cast<unsigned>((end - range_start) >> 20), reinterpret_cast<void*>(host_offset + range_start),
         static_cast<unsigned>(range_start), static_cast<unsigned>(end),
         end < kUserTop ? " (the host has something above that)" : "");
  return 1;
}

void guest_vmem_shutdown() {
  std::lock_guard<std::mutex> lk(s_lock);
  if (!s_active) return;
  for (OwnReservation& o : s_own) kx::vm::release(o.at, o.size);
  s_own.clear();
  free(s_pages);
  s_pages = nullptr;
  s_active = false;
}

bool guest_vmem_active() {
  std::lock_guard<std::mutex> lk(s_lock);
  return s_active;
}

int guest_vmem_allocate(uint32_t* base, uint32_t* size, uint32_t type, uint32_t prot, uint32_t* status) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (!s_active || !base || *base < s_ram) return 0;
  uint64_t b = *base;
  if (b < s_start || (b >= s_end && b <= 0x7FFDFFFF)) {
    *status = kConflicting;
    return 1;
  }
  *status = kInvalidParameter;
  uint64_t sz = size ? *size : 0;
  if (sz == 0 || !(type & (kCommit | kReserve))) return 1;
  bool reserve = type & kReserve;
  uint64_t start = reserve ? (b & ~0xFFFFull) : (b & ~0xFFFull);
  uint64_t end = round_up(b + sz, kPage);
  if (end > s_end || start < s_start || start >= end) return 1;
  if (reserve) {
    for (uint64_t p = start; p < end; p += kPage) {
      if (page(p).state != 0) {
        *status = kConflicting;
        return 1;
      }
    }
    bool commit = type & kCommit;
    if (commit && !commit_range(start, end, prot)) {
      *status = kNoMemory;
      return 1;
    }
    for (uint64_t p = start; p < end; p += kPage) {
      page(p) = Page{static_cast<uint32_t>(start), static_cast<uint16_t>(commit ? kStateCommitted : kStateReserved),
                     static_cast<uint16_t>(commit ? prot : 0), prot};
    }
  } else {
    uint32_t ab = page(start).alloc_base;
    if (ab == 0) {
      *status = kConflicting;
      return 1;
    }
    for (uint64_t p = start; p < end; p += kPage) {
      if (page(p).alloc_base != ab) {
        *status = kConflicting;
        return 1;
      }
    }
    if (!commit_range(start, end, prot)) {
      *status = kNoMemory;
      return 1;
    }
    for (uint64_t p = start; p < end; p += kPage) {
      page(p).state = kStateCommitted;
      page(p).prot = static_cast<uint16_t>(prot);
    }
  }
  *base = static_cast<uint32_t>(start);
  if (size) *size = static_cast<uint32_t>(end - start);
  *status = 0;
  return 1;
}

int guest_vmem_free(uint32_t* base, uint32_t* size, uint32_t type, uint32_t* status) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (!s_active || !base || *base < s_ram) return 0;
  *status = kInvalidParameter;
  uint64_t b = *base;
  if (b < s_start || b >= s_end) return 1;
  uint64_t first = b & ~0xFFFull;
  uint32_t ab = page(first).alloc_base;
  if (ab == 0) return 1;
  uint64_t sz = size ? *size : 0;
  uint64_t end;
  if (type == kRelease) {
    if (sz != 0 || b != ab) return 1;
    end = first;
    while (end < s_end && page(end).alloc_base == ab) end += kPage;
    for (uint64_t p = first; p < end; p += kPage) {
      if (page(p).state == kStateCommitted) zero_page(p);
      page(p) = Page{};
    }
  } else if (type == kDecommit) {
    if (sz == 0) return 1;
    end = round_up(b + sz, kPage);
    if (end > s_end) return 1;
    for (uint64_t p = first; p < end; p += kPage) {
      if (page(p).alloc_base != ab) return 1;
    }
    for (uint64_t p = first; p < end; p += kPage) {
      if (page(p).state == kStateCommitted) zero_page(p);
      page(p).state = kStateReserved;
      page(p).prot = 0;
    }
  } else {
    return 1;
  }
  *base = static_cast<uint32_t>(first);
  if (size) *size = static_cast<uint32_t>(end - first);
  *status = 0;
  return 1;
}

int guest_vmem_query(uint32_t address, GuestMemInfo* info) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (!s_active || !info || address > 0x7FFDFFFF || address < s_ram) return 0;
  GuestMemInfo m{};
  if (address < s_start) {
    m = GuestMemInfo{static_cast<uint32_t>(s_ram), static_cast<uint32_t>(s_ram), 0,
                     static_cast<uint32_t>(s_start - s_ram), kStateReserved, 0, kPrivate};
  } else if (address >= s_end) {
    m = GuestMemInfo{static_cast<uint32_t>(s_end), static_cast<uint32_t>(s_end), 0,
                     static_cast<uint32_t>(kUserTop - s_end), kStateReserved, 0, kPrivate};
  } else {
    uint64_t p0 = address & ~0xFFFull;
    const Page e = page(p0);
    uint64_t p = p0 + kPage;
    while (p < s_end && page(p).alloc_base == e.alloc_base && page(p).state == e.state && page(p).prot == e.prot)
      p += kPage;
    m.base = static_cast<uint32_t>(p0);
    m.alloc_base = e.alloc_base;
    m.alloc_prot = e.alloc_prot;
    m.size = static_cast<uint32_t>(p - p0);
    m.state = e.state ? e.state : kStateFree;
    m.prot = e.prot;
    m.type = e.state ? kPrivate : 0;
  }
  *info = m;
  return 1;
}

uint32_t xbox_ReserveAlloc(uint32_t size, uint32_t alignment) {
  // The reservation area is the part of the mapping above the RAM. The layout maps exactly the
  // RAM (no map size is ever set), so there is none and every request is refused.
  static std::mutex lock;
  static uint64_t next = 0;
  const uint64_t total = xbox_layout::kDefaultRam;
  const uint64_t mapped = xbox_GetMappedSize();
  if (size == 0 || total >= mapped) return 0;
  std::lock_guard<std::mutex> lk(lock);
  if (next == 0) next = total;
  uint64_t a = alignment ? alignment : kPage;
  uint64_t start = round_up(next, a);
  if (start + size > mapped) return 0;
  next = start + size;
  return static_cast<uint32_t>(start);
}
