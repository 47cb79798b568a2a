// Reservations are placeholders (VirtualAlloc2 with MEM_RESERVE_PLACEHOLDER): views and committed
// ranges replace parts of them, and unmapping or decommitting gives the placeholder back, so no
// hole in the console span ever holds other host memory. Hosts that refuse placeholders (Windows
// before 10 1803; wine answers ERROR_INVALID_PARAMETER) get plain reservations, and the console
// span is then built piece by piece where the host has nothing (the *_free calls).
#include "host/vm.h"

#include <windows.h>

#include <cstdlib>

namespace kx::vm {

namespace {
using VirtualAlloc2_t = PVOID(WINAPI*)(HANDLE, PVOID, SIZE_T, ULONG, ULONG, void*, ULONG);
using MapViewOfFile3_t = PVOID(WINAPI*)(HANDLE, HANDLE, PVOID, ULONG64, SIZE_T, ULONG, ULONG, void*, ULONG);
using UnmapViewOfFile2_t = BOOL(WINAPI*)(HANDLE, PVOID, ULONG);

constexpr ULONG kReservePlaceholder = 0x00040000;  // MEM_RESERVE_PLACEHOLDER
constexpr ULONG kReplacePlaceholder = 0x00004000;  // MEM_REPLACE_PLACEHOLDER
constexpr ULONG kPreservePlaceholder = 0x00000002; // MEM_PRESERVE_PLACEHOLDER

struct Api {
  VirtualAlloc2_t alloc2 = nullptr;
  MapViewOfFile3_t map3 = nullptr;
  UnmapViewOfFile2_t unmap2 = nullptr;
  Api() {
    HMODULE k = GetModuleHandleW(L"kernelbase.dll");
    if (!k) k = LoadLibraryW(L"kernelbase.dll");
    if (k) {
      alloc2 = reinterpret_cast<VirtualAlloc2_t>(reinterpret_cast<void*>(GetProcAddress(k, "VirtualAlloc2")));
      map3 = reinterpret_cast<MapViewOfFile3_t>(reinterpret_cast<void*>(GetProcAddress(k, "MapViewOfFile3")));
      unmap2 = reinterpret_cast<UnmapViewOfFile2_t>(reinterpret_cast<void*>(GetProcAddress(k, "UnmapViewOfFile2")));
    }
    probe();
  }
  bool ok() const { return alloc2 && map3 && unmap2; }
  // Exported is not enough: a host may refuse the placeholder flags. One small trial decides.
  void probe() {
    if (!ok()) return;
    void* p = alloc2(GetCurrentProcess(), nullptr, 0x10000, MEM_RESERVE | kReservePlaceholder, PAGE_NOACCESS, nullptr, 0);
    if (p) {
      VirtualFree(p, 0, MEM_RELEASE);
      return;
    }
    alloc2 = nullptr;
    map3 = nullptr;
    unmap2 = nullptr;
  }
};
const Api& api() {
  static Api a;
  return a;
}

DWORD to_win(uint32_t prot) {
  bool r = prot & kRead, w = prot & kWrite, x = prot & kExec;
  if (x) return w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
  if (w) return PAGE_READWRITE;
  if (r) return PAGE_READONLY;
  return PAGE_NOACCESS;
}
uint32_t from_win(DWORD p) {
  switch (p & 0xFF) {
    case PAGE_READONLY: return kRead;
    case PAGE_READWRITE: case PAGE_WRITECOPY: return kRW;
    case PAGE_EXECUTE: return kExec;
    case PAGE_EXECUTE_READ: return kRead | kExec;
    case PAGE_EXECUTE_READWRITE: case PAGE_EXECUTE_WRITECOPY: return kRW | kExec;
    default: return kNone;
  }
}

thread_local unsigned long t_err;
bool fail() {
  t_err = GetLastError();
  return false;
}

// Splits a placeholder so that [at, at + size) is a placeholder of its own.
bool split(void* at, size_t size) {
  MEMORY_BASIC_INFORMATION mi{};
  if (!VirtualQuery(at, &mi, sizeof mi)) return fail();
  if (mi.State != MEM_RESERVE) return true;  // not a placeholder: nothing to split
  char* rb = static_cast<char*>(mi.BaseAddress);
  char* re = rb + mi.RegionSize;
  char* a = static_cast<char*>(at);
  if (a < rb || a + size > re) return true;
  if (rb == a && re == a + size) return true;
  VirtualFree(at, size, MEM_RELEASE | kPreservePlaceholder);
  return true;
}

}  // namespace

size_t page_size() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwPageSize;
}
size_t granularity() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwAllocationGranularity;
}
unsigned long last_error() { return t_err; }

bool reserve_at(void* at, size_t size) {
  if (!api().ok()) {
    void* p = VirtualAlloc(at, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!p) return fail();
    if (p != at) {
      VirtualFree(p, 0, MEM_RELEASE);
      return false;
    }
    return true;
  }
  void* p = api().alloc2(GetCurrentProcess(), at, size, MEM_RESERVE | kReservePlaceholder, PAGE_NOACCESS, nullptr, 0);
  if (!p) return fail();
  if (p != at) {
    VirtualFree(p, 0, MEM_RELEASE);
    return false;
  }
  return true;
}

void* reserve_any(size_t size) {
  void* p = api().ok()
                ? api().alloc2(GetCurrentProcess(), nullptr, size, MEM_RESERVE | kReservePlaceholder, PAGE_NOACCESS, nullptr, 0)
                : VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  if (!p) fail();
  return p;
}

void release(void* base, size_t size) {
  // Release every piece inside the span: views, committed ranges and placeholders.
  char* p = static_cast<char*>(base);
  char* end = p + size;
  while (p < end) {
    MEMORY_BASIC_INFORMATION mi{};
    if (!VirtualQuery(p, &mi, sizeof mi)) break;
    if (mi.Type == MEM_MAPPED) UnmapViewOfFile(mi.BaseAddress);
    else if (mi.State != MEM_FREE) VirtualFree(mi.BaseAddress, 0, MEM_RELEASE);
    p = static_cast<char*>(mi.BaseAddress) + mi.RegionSize;
  }
}

bool span_reservations() { return api().ok() && getenv("RECOMP_MAP_DIRECT") == nullptr; }

bool range_free(const void* at, size_t size) {
  uintptr_t a = reinterpret_cast<uintptr_t>(at), end = a + size;
  while (a < end) {
    MEMORY_BASIC_INFORMATION mi{};
    if (!VirtualQuery(reinterpret_cast<const void*>(a), &mi, sizeof mi) || mi.State != MEM_FREE) return false;
    a = reinterpret_cast<uintptr_t>(mi.BaseAddress) + mi.RegionSize;
  }
  return true;
}

bool map_view_free(const Shm& s, size_t offset, void* at, size_t size, uint32_t prot) {
  if (!s.valid() || offset > s.size || size > s.size - offset) return false;
  DWORD access = (prot & kWrite) ? FILE_MAP_WRITE : FILE_MAP_READ;
  void* p = MapViewOfFileEx(reinterpret_cast<HANDLE>(s.handle), access, static_cast<DWORD>(uint64_t(offset) >> 32),
                            static_cast<DWORD>(offset), size, at);
  if (p == at) return true;
  if (p) UnmapViewOfFile(p);
  return fail();
}

void* map_view_any(const Shm& s, size_t offset, size_t size, uint32_t prot) {
  if (!s.valid() || offset > s.size || size > s.size - offset) return nullptr;
  DWORD access = (prot & kWrite) ? FILE_MAP_WRITE : FILE_MAP_READ;
  void* p = MapViewOfFile(reinterpret_cast<HANDLE>(s.handle), access, static_cast<DWORD>(uint64_t(offset) >> 32),
                          static_cast<DWORD>(offset), size);
  if (!p) fail();
  return p;
}

bool commit_free(void* at, size_t size, uint32_t prot) {
  void* p = VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT, to_win(prot));
  if (p == at) return true;
  if (p) VirtualFree(p, 0, MEM_RELEASE);
  return fail();
}

bool shm_create(size_t size, Shm& out) {
  HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(uint64_t(size) >> 32),
                                static_cast<DWORD>(size), nullptr);
  if (!h) return fail();
  out.handle = reinterpret_cast<intptr_t>(h);
  out.size = size;
  return true;
}

void shm_close(Shm& s) {
  if (s.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(s.handle));
  s.handle = -1;
  s.size = 0;
}

bool map_view(const Shm& s, size_t offset, void* at, size_t size, uint32_t prot) {
  if (!s.valid() || offset > s.size || size > s.size - offset) return false;
  HANDLE h = reinterpret_cast<HANDLE>(s.handle);
  if (api().ok()) {
    split(at, size);
    void* p = api().map3(h, GetCurrentProcess(), at, offset, size, kReplacePlaceholder, to_win(prot), nullptr, 0);
    if (p == at) return true;
    return fail();
  }
  DWORD access = (prot & kWrite) ? FILE_MAP_WRITE : FILE_MAP_READ;
  void* p = MapViewOfFileEx(h, access, static_cast<DWORD>(uint64_t(offset) >> 32), static_cast<DWORD>(offset), size, at);
  if (p == at) return true;
  if (p) UnmapViewOfFile(p);
  return fail();
}

bool unmap_view(void* at, size_t size) {
  if (api().ok()) {
    // The range becomes a placeholder of its own again: still reserved, never handed to others.
    return api().unmap2(GetCurrentProcess(), at, kPreservePlaceholder) != 0 || fail();
  }
  return UnmapViewOfFile(at) != 0 || fail();
}

bool commit(void* at, size_t size, uint32_t prot) {
  if (api().ok()) {
    MEMORY_BASIC_INFORMATION mi{};
    if (VirtualQuery(at, &mi, sizeof mi) && mi.State == MEM_RESERVE && mi.Type == MEM_PRIVATE) {
      split(at, size);
      void* p = api().alloc2(GetCurrentProcess(), at, size, MEM_RESERVE | MEM_COMMIT | kReplacePlaceholder, to_win(prot), nullptr, 0);
      if (p == at) return true;
    }
  }
  return VirtualAlloc(at, size, MEM_COMMIT, to_win(prot)) == at || fail();
}

bool decommit(void* at, size_t size) {
  if (api().ok()) {
    if (VirtualFree(at, size, MEM_RELEASE | kPreservePlaceholder)) return true;
  }
  return VirtualFree(at, size, MEM_DECOMMIT) != 0 || fail();
}

bool protect(void* at, size_t size, uint32_t prot, uint32_t* old) {
  DWORD o = 0;
  BOOL ok = VirtualProtect(at, size, to_win(prot), &o);
  if (old) *old = from_win(o);
  return ok != 0 || fail();
}

bool query(const void* at, Region& out) {
  MEMORY_BASIC_INFORMATION mi{};
  if (!VirtualQuery(at, &mi, sizeof mi)) return fail();
  out.base = reinterpret_cast<uintptr_t>(mi.BaseAddress);
  out.size = mi.RegionSize;
  out.state = mi.State == MEM_FREE ? State::Free : (mi.State == MEM_RESERVE ? State::Reserved : State::Committed);
  out.prot = mi.State == MEM_COMMIT ? from_win(mi.Protect) : kNone;
  out.mapped = mi.Type == MEM_MAPPED;
  return true;
}

}  // namespace kx::vm
