#include "host/vm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kx::vm {

static int to_posix(uint32_t prot) {
  int p = PROT_NONE;
  if (prot & kRead) p |= PROT_READ;
  if (prot & kWrite) p |= PROT_WRITE | PROT_READ;
  if (prot & kExec) p |= PROT_EXEC;
  return p;
}

static thread_local unsigned long t_err;
static bool fail() {
  t_err = static_cast<unsigned long>(errno);
  return false;
}

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
size_t granularity() { return page_size(); }
unsigned long last_error() { return t_err; }

static constexpr int kReserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

bool reserve_at(void* at, size_t size) {
  void* p = mmap(at, size, PROT_NONE, kReserveFlags | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return fail();
  if (p != at) {  // kernels without MAP_FIXED_NOREPLACE treat it as a hint
    munmap(p, size);
    errno = EEXIST;
    return fail();
  }
  return true;
}

void* reserve_any(size_t size) {
  void* p = mmap(nullptr, size, PROT_NONE, kReserveFlags, -1, 0);
  if (p == MAP_FAILED) {
    fail();
    return nullptr;
  }
  return p;
}

void release(void* base, size_t size) { munmap(base, size); }

bool span_reservations() { return getenv("RECOMP_MAP_DIRECT") == nullptr; }

bool range_free(const void* at, size_t size) {
  uintptr_t a = reinterpret_cast<uintptr_t>(at), end = a + size;
  while (a < end) {
    Region r;
    if (!query(reinterpret_cast<const void*>(a), r) || r.state != State::Free) return false;
    if (r.size == 0) return true;  // free up to the top of the address space
    a = r.base + r.size;
  }
  return true;
}

bool map_view_free(const Shm& s, size_t offset, void* at, size_t size, uint32_t prot) {
  if (!s.valid() || offset > s.size || size > s.size - offset) {
    errno = EINVAL;
    return fail();
  }
  void* p = mmap(at, size, to_posix(prot), MAP_SHARED | MAP_FIXED_NOREPLACE, static_cast<int>(s.handle),
                 static_cast<off_t>(offset));
  if (p == MAP_FAILED) return fail();
  if (p != at) {
    munmap(p, size);
    errno = EEXIST;
    return fail();
  }
  return true;
}

void* map_view_any(const Shm& s, size_t offset, size_t size, uint32_t prot) {
  if (!s.valid() || offset > s.size || size > s.size - offset) {
    errno = EINVAL;
    fail();
    return nullptr;
  }
  void* p = mmap(nullptr, size, to_posix(prot), MAP_SHARED, static_cast<int>(s.handle), static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    fail();
    return nullptr;
  }
  return p;
}

bool commit_free(void* at, size_t size, uint32_t prot) {
  void* p = mmap(at, size, to_posix(prot), MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return fail();
  if (p != at) {
    munmap(p, size);
    errno = EEXIST;
    return fail();
  }
  return true;
}

bool shm_create(size_t size, Shm& out) {
  int fd = memfd_create("kestr-guest", MFD_CLOEXEC);
  if (fd < 0) return fail();
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    fail();
    close(fd);
    return false;
  }
  out.handle = fd;
  out.size = size;
  return true;
}

void shm_close(Shm& s) {
  if (s.handle != -1) close(static_cast<int>(s.handle));
  s.handle = -1;
  s.size = 0;
}

bool map_view(const Shm& s, size_t offset, void* at, size_t size, uint32_t prot) {
  if (!s.valid() || offset > s.size || size > s.size - offset) {
    errno = EINVAL;
    return fail();
  }
  void* p = mmap(at, size, to_posix(prot), MAP_SHARED | MAP_FIXED, static_cast<int>(s.handle),
                 static_cast<off_t>(offset));
  if (p == MAP_FAILED) return fail();
  return true;
}

bool unmap_view(void* at, size_t size) {
  void* p = mmap(at, size, PROT_NONE, kReserveFlags | MAP_FIXED, -1, 0);
  return p != MAP_FAILED || fail();
}

bool commit(void* at, size_t size, uint32_t prot) {
  void* p = mmap(at, size, to_posix(prot), MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  return p != MAP_FAILED || fail();
}

bool decommit(void* at, size_t size) { return unmap_view(at, size); }

bool protect(void* at, size_t size, uint32_t prot, uint32_t* old) {
  if (old) {
    Region r;
    *old = query(at, r) ? r.prot : kNone;
  }
  return mprotect(at, size, to_posix(prot)) == 0 || fail();
}

// Reads /proc/self/maps; reserved pages are PROT_NONE private anonymous mappings.
bool query(const void* at, Region& out) {
  FILE* f = fopen("/proc/self/maps", "r");
  if (!f) return fail();
  uintptr_t a = reinterpret_cast<uintptr_t>(at);
  char line[512];
  uintptr_t prev_end = 0;
  bool found = false;
  while (fgets(line, sizeof line, f)) {
    unsigned long lo = 0, hi = 0, off = 0, ino = 0;
    char perms[8] = {};
    char dev[16] = {};
    char path[256] = {};
    int n = sscanf(line, "%lx-%lx %7s %lx %15s %lu %255s", &lo, &hi, perms, &off, dev, &ino, path);
    if (n < 6) continue;
    if (a < lo) {
      out.base = prev_end;
      out.size = lo - prev_end;
      out.state = State::Free;
      out.prot = kNone;
      out.mapped = false;
      // the free run starts at the previous mapping's end
      found = true;
      break;
    }
    if (a < hi) {
      uint32_t p = kNone;
      if (perms[0] == 'r') p |= kRead;
      if (perms[1] == 'w') p |= kWrite;
      if (perms[2] == 'x') p |= kExec;
      out.base = lo;
      out.size = hi - lo;
      out.prot = p;
      out.mapped = perms[3] == 's';
      out.state = (p == kNone && !out.mapped) ? State::Reserved : State::Committed;
      found = true;
      break;
    }
    prev_end = hi;
  }
  fclose(f);
  if (!found) {
    out.base = prev_end;
    out.size = 0;
    out.state = State::Free;
    out.prot = kNone;
    out.mapped = false;
  }
  return true;
}

}  // namespace kx::vm
