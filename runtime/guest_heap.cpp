#include "runtime/guest_heap.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "runtime/guest_regs.h"
#include "runtime/guest_vmem.h"
#include "runtime/xbox_memory_layout.h"

namespace {

constexpr uint32_t kHeapStart = xbox_layout::kHeapStart;
constexpr uint32_t kContigBase = xbox_layout::kContiguous;
constexpr uint32_t kContigFirst = 0x80001000;
constexpr uint32_t kContigEnd = 0x83FE0000;
constexpr uint32_t kKernelPage = xbox_layout::kKernelHeader;
constexpr int kHeapMax = 65536;
constexpr int kContigMax = 16384;
constexpr uint32_t kStackDefault = 0x80000;

struct Block {
  uint32_t va;
  uint32_t size;
  uint32_t free;  // 1 = free
};

// All sizes and ends are worked out in 64 bits: a request near 4 GB must fail, not wrap into a
// small block.
using vmst::round_up;

std::atomic<int> s_reclaim{-1};

bool read_reclaim() {
  const char* v = getenv("RECOMP_HEAP_RECLAIM");
  return !(v && v[0] == '0');
}

bool reclaim() {
  int r = s_reclaim.load(std::memory_order_acquire);
  if (r < 0) {
    r = read_reclaim() ? 1 : 0;
    s_reclaim.store(r, std::memory_order_release);
  }
  return r != 0;
}

void* host(uint32_t va) { return reinterpret_cast<void*>(g_xbox_mem_offset + va); }
void zero(uint32_t va, uint64_t n) {
  if (n) memset(host(va), 0, static_cast<size_t>(n));
}

// ---- guest heap ---------------------------------------------------------------------------------

std::shared_mutex g_heap_lock;
uint32_t g_heap_next = kHeapStart;
Block g_heap_blocks[kHeapMax];
int g_heap_block_count = 0;
int g_heap_alloc_count = 0;
int g_heap_free_count = 0;
int g_heap_match_count = 0;
bool g_heap_oom_dumped = false;

struct BigStack {
  uint32_t top, size;
};
std::vector<BigStack> g_big_stacks;  // guarded by g_heap_lock
std::atomic<int> g_live_stacks{0};
std::atomic<uint32_t> g_next_thread_id{256};

uint64_t heap_limit() { return xbox_GetMappedSize(); }

bool empty_slot(const Block& b) { return b.va == 0 && b.size == 0; }

// Puts `b` into the table so that it lands between index pos - 1 and the current index pos.
// An empty slot on either side is taken; otherwise the rest moves up. Returns the index used,
// or -1 when the table is full.
int heap_insert(int pos, const Block& b) {
  if (pos > 0 && empty_slot(g_heap_blocks[pos - 1])) {
    g_heap_blocks[pos - 1] = b;
    return pos - 1;
  }
  if (pos < g_heap_block_count && empty_slot(g_heap_blocks[pos])) {
    g_heap_blocks[pos] = b;
    return pos;
  }
  if (g_heap_block_count >= kHeapMax) return -1;
  memmove(&g_heap_blocks[pos + 1], &g_heap_blocks[pos], sizeof(Block) * static_cast<size_t>(g_heap_block_count - pos));
  g_heap_blocks[pos] = b;
  g_heap_block_count++;
  return pos;
}

void heap_oom(uint64_t size) {
  uint64_t lim = heap_limit();
  fprintf(stderr, "xbox_HeapAlloc: out of memory (requested %u, used %u/%u)\n",
          static_cast<unsigned>(size > 0xFFFFFFFFull ? 0xFFFFFFFFull : size),
          static_cast<unsigned>(g_heap_next - kHeapStart),
          static_cast<unsigned>(lim > kHeapStart ? lim - kHeapStart : 0));
  if (!g_heap_oom_dumped) {
    g_heap_oom_dumped = true;
    struct Tally {
      uint32_t size;
      uint32_t count;
    };
    std::vector<Tally> t;
    for (int i = 0; i < g_heap_block_count; i++) {
      const Block& b = g_heap_blocks[i];
      if (b.free || b.size == 0) continue;
      bool found = false;
      for (Tally& x : t) {
        if (x.size == b.size) {
          x.count++;
          found = true;
          break;
        }
      }
      if (!found && t.size() < 256) t.push_back({b.size, 1});
    }
    for (const Tally& x : t) {
      uint64_t total = uint64_t(x.size) * x.count;
      if (total >= 0x100000)
        fprintf(stderr, "  [HEAP] %d live blocks of %u bytes (%u KB)\n", static_cast<int>(x.count), x.size,
                static_cast<unsigned>(total / 1024));
    }
  }
  fflush(stderr);
}

// Under g_heap_lock (exclusive).
uint32_t heap_alloc_locked(uint64_t size, uint64_t align) {
  if (size < 16) size = 16;
  if (align < 4) align = 4;
  uint64_t lim = heap_limit();
  if (g_xbox_mem_offset == 0 || lim <= kHeapStart) return 0;
  if (reclaim()) {
    size = round_up(size, 16);
    for (int i = 0; i < g_heap_block_count; i++) {
      Block b = g_heap_blocks[i];
      if (!b.free || b.size < size) continue;
      uint64_t start = round_up(b.va, align);
      if (start + size > uint64_t(b.va) + b.size) continue;
      uint64_t rec_end = uint64_t(b.va) + b.size;
      if (start != b.va) {
        int at = heap_insert(i, Block{b.va, static_cast<uint32_t>(start - b.va), 1});
        if (at < 0) continue;
        if (at == i) i++;  // the chosen record moved up
      }
      g_heap_blocks[i] = Block{static_cast<uint32_t>(start), static_cast<uint32_t>(size), 0};
      uint64_t end = start + size;
      if (end < rec_end) {
        if (heap_insert(i + 1, Block{static_cast<uint32_t>(end), static_cast<uint32_t>(rec_end - end), 1}) < 0)
          g_heap_blocks[i].size = static_cast<uint32_t>(rec_end - start);
      }
      zero(static_cast<uint32_t>(start), size);
      return static_cast<uint32_t>(start);
    }
  } else {
    for (int i = 0; i < g_heap_block_count; i++) {
      Block& b = g_heap_blocks[i];
      if (!b.free || b.size < size || b.va % align) continue;
      b.free = 0;
      zero(b.va, size);
      return b.va;
    }
  }
  uint64_t start = round_up(g_heap_next, align);
  if (start + size > lim) {
    heap_oom(size);
    return 0;
  }
  uint64_t end = start + size;
  g_heap_next = static_cast<uint32_t>(end);
  zero(static_cast<uint32_t>(start), size);
  if (g_heap_block_count < kHeapMax)
    g_heap_blocks[g_heap_block_count++] = Block{static_cast<uint32_t>(start), static_cast<uint32_t>(size), 0};
  int n = ++g_heap_alloc_count;
  if (n <= 32 || n % 512 == 0) {
    fprintf(stderr, "  [HEAP] #%d: size=%u align=%u \xE2\x86\x92 0x%08X..0x%08X (used %u/%u)\n", n,
            static_cast<unsigned>(size), static_cast<unsigned>(align), static_cast<unsigned>(start),
            static_cast<unsigned>(end), static_cast<unsigned>(end - kHeapStart),
            static_cast<unsigned>(lim - kHeapStart));
    fflush(stderr);
  }
  return static_cast<uint32_t>(start);
}

// Under g_heap_lock (exclusive).
void heap_free_locked(uint32_t va) {
  if (va == 0) return;
  int nf = ++g_heap_free_count;
  if (nf <= 8) fprintf(stderr, "  [HEAP] free #%d va=0x%08X blocks=%d\n", nf, va, g_heap_block_count);
  int i = 0;
  for (; i < g_heap_block_count; i++) {
    const Block& b = g_heap_blocks[i];
    if (!b.free && b.va == va && b.size) break;
  }
  if (i == g_heap_block_count) return;
  Block& me = g_heap_blocks[i];
  me.free = 1;
  int nm = ++g_heap_match_count;
  if (nm % 512 == 0) fprintf(stderr, "  [HEAP] frees=%d matched=%d blocks=%d\n", nf, nm, g_heap_block_count);
  int prev = i - 1, next = i + 1;
  if (reclaim()) {
    while (prev >= 0 && empty_slot(g_heap_blocks[prev])) prev--;
    while (next < g_heap_block_count && empty_slot(g_heap_blocks[next])) next++;
  }
  if (next < g_heap_block_count) {
    Block& n = g_heap_blocks[next];
    if (n.free && n.size && n.va == uint64_t(me.va) + me.size) {
      me.size += n.size;
      n = Block{0, 0, 1};
    }
  }
  if (prev >= 0) {
    Block& p = g_heap_blocks[prev];
    if (p.free && p.size && uint64_t(p.va) + p.size == me.va) {
      p.size += me.size;
      me = Block{0, 0, 1};
    }
  }
}

// ---- contiguous arena ---------------------------------------------------------------------------

std::shared_mutex g_contig_lock;
uint32_t g_contig_next = kContigFirst;
Block g_contig_blocks[kContigMax];
int g_contig_count = 0;

// Inserts at index pos; a full table or an empty range does nothing (returns false).
bool contig_insert(int pos, const Block& b) {
  if (b.size == 0 || g_contig_count >= kContigMax) return false;
  memmove(&g_contig_blocks[pos + 1], &g_contig_blocks[pos], sizeof(Block) * static_cast<size_t>(g_contig_count - pos));
  g_contig_blocks[pos] = b;
  g_contig_count++;
  return true;
}
void contig_remove(int pos) {
  memmove(&g_contig_blocks[pos], &g_contig_blocks[pos + 1],
          sizeof(Block) * static_cast<size_t>(g_contig_count - pos - 1));
  g_contig_count--;
}
void contig_append(const Block& b) { contig_insert(g_contig_count, b); }

bool overlaps_kernel_page(uint64_t start, uint64_t size) {
  return start < uint64_t(kKernelPage) + 0x1000 && start + size > kKernelPage;
}

// Bump start for a block of `size`; a block that would cover the kernel header page starts above
// it instead. Nothing changes until contig_bump_take.
uint64_t contig_bump_start(uint64_t size, uint64_t align) {
  uint64_t start = round_up(g_contig_next, align);
  if (overlaps_kernel_page(start, size)) start = round_up(uint64_t(kKernelPage) + 0x1000, align);
  return start;
}

// Takes [start, start + size) at the bump pointer; the bytes skipped below the header page stay
// available as a free record. Under g_contig_lock.
void contig_bump_take(uint64_t start, uint64_t size, bool track) {
  if (track) {
    if (g_contig_next < kKernelPage && start > kKernelPage) {
      contig_append(Block{g_contig_next, kKernelPage - g_contig_next, 1});
      g_contig_next = kKernelPage + 0x1000;
    }
    if (start > g_contig_next) contig_append(Block{g_contig_next, static_cast<uint32_t>(start - g_contig_next), 1});
    contig_append(Block{static_cast<uint32_t>(start), static_cast<uint32_t>(size), 0});
  }
  g_contig_next = static_cast<uint32_t>(start + size);
}

void contig_exhausted(uint64_t size) {
  fprintf(stderr, "  [CONTIG] arena exhausted (%u requested, %u of %u used)\n",
          static_cast<unsigned>(size > 0xFFFFFFFFull ? 0xFFFFFFFFull : size), g_contig_next - kContigBase,
          xbox_layout::kContiguousSize);
  fflush(stderr);
}

}  // namespace

bool xbox_HeapReclaimEnabled() { return reclaim(); }

uint32_t xbox_HeapAlloc(uint32_t size, uint32_t alignment) {
  std::unique_lock<std::shared_mutex> lk(g_heap_lock);
  return heap_alloc_locked(size, alignment);
}

void xbox_HeapFree(uint32_t va) {
  if (va == 0) return;
  std::unique_lock<std::shared_mutex> lk(g_heap_lock);
  heap_free_locked(va);
}

uint32_t xbox_HeapBlockSize(uint32_t va) {
  std::shared_lock<std::shared_mutex> lk(g_heap_lock);
  for (int i = 0; i < g_heap_block_count; i++) {
    const Block& b = g_heap_blocks[i];
    if (!b.free && b.size && va >= b.va && uint64_t(va) < uint64_t(b.va) + b.size)
      return static_cast<uint32_t>(uint64_t(b.va) + b.size - va);
  }
  return 0;
}

uint32_t xbox_HeapBlockAt(uint32_t va) {
  std::shared_lock<std::shared_mutex> lk(g_heap_lock);
  for (int i = 0; i < g_heap_block_count; i++) {
    const Block& b = g_heap_blocks[i];
    if (!b.free && b.size && b.va == va) return b.size;
  }
  return 0;
}

uint32_t xbox_ContiguousAlloc(uint32_t size_in, uint32_t alignment) {
  std::unique_lock<std::shared_mutex> lk(g_contig_lock);
  uint64_t align = alignment < 4096 ? 4096 : alignment;
  if (!reclaim()) {
    uint64_t size = size_in;
    uint64_t start = contig_bump_start(size ? size : 1, align);
    if (start + size > kContigEnd) {
      contig_exhausted(size);
      return 0;
    }
    contig_bump_take(start, size, false);
    zero(static_cast<uint32_t>(start), size);
    return static_cast<uint32_t>(start);
  }
  uint64_t size = size_in ? round_up(size_in, 4096) : 4096;
  for (int i = 0; i < g_contig_count; i++) {
    Block b = g_contig_blocks[i];
    if (!b.free || b.size < size) continue;
    uint64_t start = round_up(b.va, align);
    uint64_t rec_end = uint64_t(b.va) + b.size;
    if (start + size > rec_end) continue;
    g_contig_blocks[i] = Block{static_cast<uint32_t>(start), static_cast<uint32_t>(size), 0};
    uint64_t end = start + size;
    contig_insert(i + 1, Block{static_cast<uint32_t>(end), static_cast<uint32_t>(rec_end - end), 1});
    contig_insert(i, Block{b.va, static_cast<uint32_t>(start - b.va), 1});
    zero(static_cast<uint32_t>(start), size);
    return static_cast<uint32_t>(start);
  }
  uint64_t start = contig_bump_start(size, align);
  if (start + size > kContigEnd) {
    contig_exhausted(size);
    return 0;
  }
  contig_bump_take(start, size, true);
  zero(static_cast<uint32_t>(start), size);
  return static_cast<uint32_t>(start);
}

uint32_t xbox_ContiguousAllocAt(uint32_t va, uint32_t size_in) {
  std::unique_lock<std::shared_mutex> lk(g_contig_lock);
  uint64_t lo = va & ~0xFFFull;
  uint64_t hi = round_up(uint64_t(va) + (size_in ? size_in : 1), 4096);
  if (lo < kContigFirst || hi > kContigEnd || overlaps_kernel_page(lo, hi - lo)) return 0;
  if (lo >= g_contig_next) {
    // Above everything handed out so far.
    contig_bump_take(lo, hi - lo, reclaim());
  } else {
    if (!reclaim()) return 0;
    int i = 0;
    for (; i < g_contig_count; i++) {
      const Block& b = g_contig_blocks[i];
      if (b.free && lo >= b.va && hi <= uint64_t(b.va) + b.size) break;
    }
    if (i == g_contig_count) return 0;  // some of it is in use
    Block b = g_contig_blocks[i];
    uint64_t rec_end = uint64_t(b.va) + b.size;
    g_contig_blocks[i] = Block{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi - lo), 0};
    contig_insert(i + 1, Block{static_cast<uint32_t>(hi), static_cast<uint32_t>(rec_end - hi), 1});
    contig_insert(i, Block{b.va, static_cast<uint32_t>(lo - b.va), 1});
  }
  zero(static_cast<uint32_t>(lo), hi - lo);
  return va;
}

int xbox_ContiguousFree(uint32_t va) {
  if (!reclaim()) return 0;
  std::unique_lock<std::shared_mutex> lk(g_contig_lock);
  int i = 0;
  for (; i < g_contig_count; i++) {
    if (!g_contig_blocks[i].free && g_contig_blocks[i].va == va) break;
  }
  if (i == g_contig_count) return 0;
  g_contig_blocks[i].free = 1;
  if (i + 1 < g_contig_count) {
    Block& n = g_contig_blocks[i + 1];
    if (n.free && n.va == uint64_t(g_contig_blocks[i].va) + g_contig_blocks[i].size) {
      g_contig_blocks[i].size += n.size;
      contig_remove(i + 1);
    }
  }
  if (i > 0) {
    Block& p = g_contig_blocks[i - 1];
    if (p.free && uint64_t(p.va) + p.size == g_contig_blocks[i].va) {
      p.size += g_contig_blocks[i].size;
      contig_remove(i);
    }
  }
  return 1;
}

uint32_t xbox_ContiguousBlockSize(uint32_t va) {
  if (!reclaim()) return 0;
  std::shared_lock<std::shared_mutex> lk(g_contig_lock);
  for (int i = 0; i < g_contig_count; i++) {
    if (!g_contig_blocks[i].free && g_contig_blocks[i].va == va) return g_contig_blocks[i].size;
  }
  return 0;
}

int xbox_ContiguousBlockOf(uint32_t va, uint32_t* start, uint32_t* size) {
  std::shared_lock<std::shared_mutex> lk(g_contig_lock);
  for (int i = 0; i < g_contig_count; i++) {
    const Block& b = g_contig_blocks[i];
    if (!b.free && va >= b.va && uint64_t(va) < uint64_t(b.va) + b.size) {
      if (start) *start = b.va;
      if (size) *size = b.size;
      return 1;
    }
  }
  return 0;
}

uint32_t xbox_ContiguousAllocatedBytes() {
  std::shared_lock<std::shared_mutex> lk(g_contig_lock);
  return g_contig_next - kContigBase;
}

// ---- threads --------------------------------------------------------------------------------------

uint32_t xbox_NextThreadId() { return g_next_thread_id.fetch_add(4) + 4; }

uint32_t xbox_AllocThreadStackSized(uint32_t s) {
  uint64_t size = round_up(s, 4096);
  if (size < kStackDefault) size = kStackDefault;
  std::unique_lock<std::shared_mutex> lk(g_heap_lock);
  uint32_t base = heap_alloc_locked(size, 4096);
  if (!base) return 0;
  g_live_stacks.fetch_add(1);
  uint32_t top = static_cast<uint32_t>(base + size - 16);
  if (s > kStackDefault) g_big_stacks.push_back({top, static_cast<uint32_t>(size)});
  return top;
}

uint32_t xbox_AllocThreadStack() { return xbox_AllocThreadStackSized(kStackDefault); }

void xbox_FreeThreadStack(uint32_t top) {
  if (top == 0) return;
  std::unique_lock<std::shared_mutex> lk(g_heap_lock);
  uint32_t size = kStackDefault;
  for (size_t i = 0; i < g_big_stacks.size(); i++) {
    if (g_big_stacks[i].top == top) {
      size = g_big_stacks[i].size;
      g_big_stacks.erase(g_big_stacks.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  uint32_t base = top + 16 - size;
  if (base) heap_free_locked(base);
  int live = g_live_stacks.load();
  while (live > 0 && !g_live_stacks.compare_exchange_weak(live, live - 1)) {
  }
}

int xbox_ThreadStackCount() { return g_live_stacks.load(); }

uint32_t xbox_AllocThreadTibId(uint32_t id) {
  uint32_t tls = g_tls_total;
  if (tls == 0) return 0;
  uint32_t t;
  {
    std::unique_lock<std::shared_mutex> lk(g_heap_lock);
    t = heap_alloc_locked(uint64_t(tls) + 128, 16);
  }
  if (!t) return 0;
  constexpr uint32_t kMain = xbox_layout::kMainTib;
  memcpy(host(t), host(kMain), 64);
  uint32_t w = 0xFFFFFFFF;
  memcpy(host(t), &w, 4);
  memcpy(host(t + 0x40), host(g_tls_template_va), tls);
  uint32_t tail = t + 0x40 + tls;
  memset(host(tail), 0, 64);
  memcpy(host(t + 0x40), &tail, 4);
  memcpy(host(t + 0x04), &tail, 4);
  uint32_t src;
  memcpy(&src, host(kMain + 0x28), 4);
  // The main thread object must lie in RAM to be copied.
  if (src != 0 && xbox_ram_range_ok(src, 512)) {
    uint32_t obj;
    {
      std::unique_lock<std::shared_mutex> lk(g_heap_lock);
      obj = heap_alloc_locked(512, 16);
    }
    if (obj) {
      memcpy(host(obj), host(src), 512);
      memcpy(host(obj + 0x12C), &id, 4);
      memcpy(host(t + 0x28), &obj, 4);
    }
  }
  return t;
}

uint32_t xbox_AllocThreadTib() { return xbox_AllocThreadTibId(xbox_NextThreadId()); }

void xbox_HeapReset() {
  {
    std::unique_lock<std::shared_mutex> lk(g_heap_lock);
    g_heap_next = kHeapStart;
    g_heap_block_count = 0;
    g_heap_alloc_count = g_heap_free_count = g_heap_match_count = 0;
    g_heap_oom_dumped = false;
    g_big_stacks.clear();
    g_live_stacks.store(0);
    s_reclaim.store(read_reclaim() ? 1 : 0);
  }
  {
    std::unique_lock<std::shared_mutex> lk(g_contig_lock);
    g_contig_next = kContigFirst;
    g_contig_count = 0;
  }
  g_next_thread_id.store(256);
}
