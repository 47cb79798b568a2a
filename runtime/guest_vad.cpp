#include "runtime/guest_vad.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace vmst;

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kUserTop = 0x7FFE0000;

struct Page {
  uint32_t alloc_base;
  uint32_t alloc_prot;
  uint16_t state;  // 0 free, 0x1000 committed, 0x2000 reserved
  uint16_t prot;
};

// Guest threads allocate and free virtual memory concurrently: every operation holds this lock.
// The zeroing callback only writes guest memory and never re-enters the tracker.
std::mutex s_lock;
std::vector<Page> s_pages;
uint64_t s_limit = 0;
bool s_has_table = false;
std::atomic<int> s_enabled{-1};

Page& page(uint64_t va) { return s_pages[va / kPage]; }

}  // namespace

bool guest_vad_enabled() {
  int e = s_enabled.load();
  if (e < 0) {
    const char* v = getenv("RECOMP_VAD");
    e = (v && v[0] == '1') ? 1 : 0;
    s_enabled.store(e);
  }
  return e != 0;
}

void guest_vad_init(uint32_t limit) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (s_has_table) return;
  s_limit = limit & ~0xFFFull;
  s_pages.assign(static_cast<size_t>(s_limit / kPage), Page{});
  s_has_table = true;
}

void guest_vad_shutdown() {
  std::lock_guard<std::mutex> lk(s_lock);
  s_pages.clear();
  s_pages.shrink_to_fit();
  s_limit = 0;
  s_has_table = false;
  s_enabled.store(-1);
}

void guest_vad_reserve(uint32_t address, uint32_t* size, uint32_t prot, bool committed) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (!s_has_table || !size) return;
  uint64_t end = round_up(uint64_t(address) + *size, kPage);
  if (end > s_limit) return;
  *size = static_cast<uint32_t>(end - address);
  uint32_t ab = address & ~0xFFFu;
  for (uint64_t p = ab; p < end; p += kPage) {
    page(p) = Page{ab, prot, static_cast<uint16_t>(committed ? kStateCommitted : kStateReserved),
                   static_cast<uint16_t>(committed ? prot : 0)};
  }
}

uint32_t guest_vad_commit(uint32_t* base, uint32_t* size, uint32_t prot, GuestZeroFn zero) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (!s_has_table || !base || !size || *size == 0) return kConflicting;
  uint64_t start = *base & ~0xFFFull;
  uint64_t end = round_up(uint64_t(*base) + *size, kPage);
  if (end > s_limit || start >= s_limit) return kConflicting;
  uint32_t ab = page(start).alloc_base;
  if (page(start).state == 0) return kConflicting;
  for (uint64_t p = start; p < end; p += kPage) {
    if (page(p).state == 0 || page(p).alloc_base != ab) return kConflicting;
  }
  for (uint64_t p = start; p < end; p += kPage) {
    Page& e = page(p);
    if (e.state != kStateCommitted && zero) zero(static_cast<uint32_t>(p), kPage);
    e.state = kStateCommitted;
    e.prot = static_cast<uint16_t>(prot);
  }
  *base = static_cast<uint32_t>(start);
  *size = static_cast<uint32_t>(end - start);
  return 0;
}

uint32_t guest_vad_free(uint32_t* base, uint32_t* size, uint32_t type, GuestZeroFn zero, bool* gone) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (gone) *gone = false;
  if (type != kDecommit && type != kRelease) return kInvalidParameter;
  if (!s_has_table || !base || uint64_t(*base) >= s_limit) return kNotAllocated;
  uint64_t first = *base & ~0xFFFull;
  if (page(first).state == 0) return kNotAllocated;
  uint32_t ab = page(first).alloc_base;
  uint64_t sz = size ? *size : 0;
  uint64_t end;
  if (sz) {
    end = round_up(uint64_t(*base) + sz, kPage);
    if (end > s_limit) return kUnableToFree;
    for (uint64_t p = first; p < end; p += kPage) {
      if (page(p).state == 0 || page(p).alloc_base != ab) return kUnableToFree;
    }
  } else {
    if (type == kRelease && first != ab) return kFreeNotAtBase;
    end = first;
    while (end < s_limit && page(end).state != 0 && page(end).alloc_base == ab) end += kPage;
  }
  for (uint64_t p = first; p < end; p += kPage) {
    Page& e = page(p);
    if (e.state == kStateCommitted && zero) zero(static_cast<uint32_t>(p), kPage);
    if (type == kRelease) {
      e = Page{};
    } else {
      e.state = kStateReserved;
      e.prot = 0;
    }
  }
  if (type == kRelease && gone) {
    bool left = false;
    for (uint64_t p = ab; p < s_limit; p += kPage) {
      const Page& e = page(p);
      if (e.state == 0) continue;  // a page given back
      if (e.alloc_base != ab) break;
      left = true;
      break;
    }
    *gone = !left;
  }
  *base = static_cast<uint32_t>(first);
  if (size) *size = static_cast<uint32_t>(end - first);
  return 0;
}

uint32_t guest_vad_query(uint32_t address, GuestMemInfo* info) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (address > 0x7FFDFFFF || !info) return kInvalidParameter;
  uint64_t p0 = address & ~0xFFFull;
  GuestMemInfo m{};
  m.base = static_cast<uint32_t>(p0);
  if (!s_has_table || p0 >= s_limit) {
    m.state = kStateFree;
    m.prot = 1;
    m.size = static_cast<uint32_t>(kUserTop - p0);
    *info = m;
    return 0;
  }
  const Page e = page(p0);
  uint64_t p = p0 + kPage;
  if (e.state == 0) {
    while (p < s_limit && page(p).state == 0) p += kPage;
    if (p >= s_limit) p = kUserTop;
    m.state = kStateFree;
    m.prot = 1;
  } else {
    while (p < s_limit && page(p).state != 0 && page(p).alloc_base == e.alloc_base && page(p).state == e.state &&
           page(p).prot == e.prot)
      p += kPage;
    m.alloc_base = e.alloc_base;
    m.alloc_prot = e.alloc_prot;
    m.state = e.state;
    m.prot = e.prot;
    m.type = kPrivate;
  }
  m.size = static_cast<uint32_t>(p - p0);
  *info = m;
  return 0;
}
