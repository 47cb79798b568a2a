// The platform library's files and folders: creating, reading, writing and seeking files, their
// size and attributes, deleting, folders, directory searches and the free space of a volume. Every
// routine opens and reads through the kernel's file exports.
#include <cstring>

#include "console/platform/platform.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_file.h"

using namespace gx;
using namespace platform;

extern "C" {
void bridge_NtReadFile();
void bridge_NtWriteFile();
void bridge_NtWaitForSingleObject();
void bridge_NtQueryInformationFile();
void bridge_NtSetInformationFile();
void bridge_NtQueryVolumeInformationFile();
void bridge_FscSetCacheSize();
}

namespace {
constexpr u32 kGenericWrite = 0x40000000u;
constexpr u32 kSynchronize = 0x100000, kReadAttributes = 0x80, kWriteAttributes = 0x100, kListDirectory = 0x1;
constexpr u32 kOptDirectory = 0x1, kOptWriteThrough = 0x2, kOptSequential = 0x4, kOptNoBuffering = 0x8,
              kOptSyncNonAlert = 0x20, kOptNonDirectory = 0x40, kOptRandom = 0x800, kOptDeleteOnClose = 0x1000,
              kOptBackup = 0x4000;
constexpr u32 kFileOpened = 1, kFileOverwritten = 3;

// Waits for a pending operation on a file handle; the status block then holds the outcome.
u32 settle(u32 status, u32 handle, va iosb) {
  if (status != kst::kPending) return status;
  kcall(bridge_NtWaitForSingleObject, {handle, 0u, 0u});
  return ld<u32>(iosb);
}

// Read or write (handle, buffer, count, done*, overlapped*).
void transfer(Fn& f, void (*bridge)()) {
  u32 h = f.arg(0), buf = f.arg(1), n = f.arg(2), done = f.arg(3), ov = f.arg(4);
  if (done) st<u32>(done, 0);
  va iosb = ov ? ov : f.local(8);
  fill(iosb, 0, 8);
  va offset = 0;
  if (ov) {
    offset = f.local(8);
    st<u32>(offset, ld<u32>(ov + 8));
    st<u32>(offset + 4, ld<u32>(ov + 12));
  }
  u32 status = settle(kcall(bridge, {h, ov ? ld<u32>(ov + 16) : 0u, 0u, 0u, iosb, buf, n, offset}), h, iosb);
  // A synchronous read at the end of the file succeeds with nothing read.
  if (status == kst::kEndOfFile && bridge == bridge_NtReadFile) status = kst::kSuccess;
  if (!ok(status)) {
    f.ret(0);
    return;
  }
  if (done) st<u32>(done, ld<u32>(iosb + 4));
  f.ret(1);
}

// File information of class `cls` into a guest buffer; false with the last error set.
bool query_info(Fn& f, u32 h, va buf, u32 len, u32 cls) {
  StackMark mark;
  va iosb = f.local(8);
  return ok(kcall(bridge_NtQueryInformationFile, {h, iosb, buf, len, cls}));
}

// The folder part and the last component of a search path.
void split_search(const std::string& path, std::string* dir, std::string* pattern) {
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) {
    *dir = path;
    pattern->clear();
    return;
  }
  *dir = path.substr(0, cut + 1);
  *pattern = path.substr(cut + 1);
}

// Volume figures of the volume holding `path` (class 3 size information or class 7 full size).
bool volume_info(Fn& f, const std::string& path, u32 cls, va out, u32 len) {
  StackMark mark;
  u32 h = open(f, path, kListDirectory | kSynchronize, 3, 1, kOptDirectory | kOptSyncNonAlert | kOptBackup);
  if (h == kInvalidHandleValue) return false;
  va iosb = f.local(8);
  bool done = ok(kcall(bridge_NtQueryVolumeInformationFile, {h, iosb, out, len, cls}));
  close(h);
  return done;
}
}  // namespace

// CreateFile (name, access, share, security, disposition, flags and attributes, template): the
// handle, or INVALID_HANDLE_VALUE with the last error.
static u32 create_file(Fn& f) {
  va name = f.arg(0);
  u32 access = f.arg(1), share = f.arg(2), disposition = f.arg(4), flags = f.arg(5);
  if (!name || !ld<u8>(name)) {
    set_last_error(err::kPathNotFound);
    return kInvalidHandleValue;
  }
  // CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING.
  static const u32 kNtDisposition[6] = {0, 2, 5, 1, 3, 4};
  if (disposition < 1 || disposition > 5 || (disposition == 5 && !(access & kGenericWrite))) {
    set_last_error(err::kInvalidParameter);
    return kInvalidHandleValue;
  }
  u32 options = kOptNonDirectory;
  if (!(flags & 0x40000000u)) options |= kOptSyncNonAlert;  // not overlapped
  if (flags & 0x80000000u) options |= kOptWriteThrough;
  if (flags & 0x20000000u) options |= kOptNoBuffering;
  if (flags & 0x10000000u) options |= kOptRandom;
  if (flags & 0x08000000u) options |= kOptSequential;
  if (flags & 0x04000000u) {
    options |= kOptDeleteOnClose;
    access |= 0x10000;  // DELETE
  }
  if (flags & 0x02000000u) options = (options & ~kOptNonDirectory) | kOptBackup;
  u32 attributes = flags & 0x7FA7u & ~0x10u;
  u32 info = 0;
  u32 h = open(f, ldstr(name, 1024), access | kSynchronize | kReadAttributes, share, kNtDisposition[disposition],
               options, attributes, &info);
  if (h == kInvalidHandleValue) {
    if (disposition == 1 && last_error() == err::kAlreadyExists) set_last_error(err::kFileExists);
    return kInvalidHandleValue;
  }
  bool existed = (disposition == 2 || disposition == 4) && (info == kFileOpened || info == kFileOverwritten);
  set_last_error(existed ? err::kAlreadyExists : err::kSuccess);
  return h;
}
GX_FN(0001602B, 28) { f.ret(create_file(f)); }

// ReadFile (handle, buffer, count, read*, overlapped*) and WriteFile (same): TRUE or FALSE.
GX_FN(00015B82, 20) { transfer(f, bridge_NtReadFile); }
GX_FN(00015C6F, 20) { transfer(f, bridge_NtWriteFile); }

// SetFilePointer (handle, distance, high distance*, method): the new position's low word, or
// 0xFFFFFFFF with the last error.
static u32 set_file_pointer(Fn& f) {
  u32 h = f.arg(0), high = f.arg(2), method = f.arg(3);
  i64 distance = high ? static_cast<i64>((u64(ld<u32>(high)) << 32) | f.arg(1)) : i64(f.argi(1));
  va buf = f.local(56);
  i64 base = 0;
  switch (method) {
    case 0: break;
    case 1:
      if (!query_info(f, h, buf, 8, 14)) return 0xFFFFFFFFu;
      base = ld<i64>(buf);
      break;
    case 2:
      if (!query_info(f, h, buf, 56, 34)) return 0xFFFFFFFFu;
      base = ld<i64>(buf + 40);
      break;
    default: set_last_error(err::kInvalidParameter); return 0xFFFFFFFFu;
  }
  i64 pos = base + distance;
  if (pos < 0) {
    set_last_error(131);  // negative seek
    return 0xFFFFFFFFu;
  }
  st<i64>(buf, pos);
  va iosb = f.local(8);
  if (!ok(kcall(bridge_NtSetInformationFile, {h, iosb, buf, 8u, 14u}))) return 0xFFFFFFFFu;
  if (high) st<u32>(high, static_cast<u32>(u64(pos) >> 32));
  set_last_error(err::kSuccess);
  return static_cast<u32>(pos);
}
GX_FN(00015DC9, 16) { f.ret(set_file_pointer(f)); }

// GetFileSize (handle, high*): the size's low word, or 0xFFFFFFFF with the last error.
GX_FN(00015FF0, 8) {
  va buf = f.local(56);
  if (!query_info(f, f.arg(0), buf, 56, 34)) {
    f.ret(0xFFFFFFFFu);
    return;
  }
  if (f.arg(1)) st<u32>(f.arg(1), ld<u32>(buf + 44));
  set_last_error(err::kSuccess);
  f.ret(ld<u32>(buf + 40));
}

// SetFileAttributes (name, attributes): TRUE or FALSE.
static u32 set_file_attributes(Fn& f) {
  u32 h = open(f, ldstr(f.arg(0), 1024), kWriteAttributes | kSynchronize, 3, 1, kOptSyncNonAlert | kOptBackup);
  if (h == kInvalidHandleValue) return 0;
  va rec = f.local(40);
  fill(rec, 0, 40);
  st<u32>(rec + 32, f.arg(1) ? f.arg(1) : 0x80u);
  va iosb = f.local(8);
  bool done = ok(kcall(bridge_NtSetInformationFile, {h, iosb, rec, 40u, 4u}));
  close(h);
  return done ? 1 : 0;
}
GX_FN(00016A1B, 8) { f.ret(set_file_attributes(f)); }

// DeleteFile (name): TRUE or FALSE. Folders are not files: they give access denied.
GX_FN(00016AC1, 4) { f.ret(delete_path(f, ldstr(f.arg(0), 1024), false) ? 1 : 0); }

// XSetFileCacheSize (bytes): the file-system cache in pages; TRUE or FALSE.
GX_FN(00016B4F, 4) {
  u32 pages = static_cast<u32>((u64(f.arg(0)) + 4095) / 4096);
  f.ret(ok(kcall(bridge_FscSetCacheSize, {pages})) ? 1 : 0);
}

// CreateDirectory (path, security): TRUE, or FALSE with 183 when it exists.
GX_FN(002478FB, 8) { f.ret(make_directory(f, ldstr(f.arg(0), 1024)) ? 1 : 0); }

// RemoveDirectory (path): the folder is opened for deletion and marked deleted; TRUE or FALSE.
GX_FN(00247967, 4) { f.ret(delete_path(f, ldstr(f.arg(0), 1024), true) ? 1 : 0); }

// FindFirstFile (search path, find data*): the search handle (the folder's handle) with the first
// match in the find data, or INVALID_HANDLE_VALUE with the last error.
static u32 find_first_file(Fn& f) {
  std::string dir, pattern;
  split_search(ldstr(f.arg(0), 1024), &dir, &pattern);
  if (pattern.empty()) {
    set_last_error(err::kFileNotFound);
    return kInvalidHandleValue;
  }
  u32 h = open(f, dir, kListDirectory | kSynchronize, 3, 1, kOptDirectory | kOptSyncNonAlert | kOptBackup);
  if (h == kInvalidHandleValue) return kInvalidHandleValue;
  va rec = f.local(64 + 260);
  if (!dir_next(f, h, rec, 64 + 260, pattern, true)) {
    u32 e = last_error();
    close(h);
    set_last_error(e == err::kNoMoreFiles ? err::kFileNotFound : e);
    return kInvalidHandleValue;
  }
  find_data_from_dir(f.arg(1), rec);
  return h;
}
GX_FN(00248389, 8) { f.ret(find_first_file(f)); }

// FindNextFile (search handle, find data*): TRUE, or FALSE with 18 (no more files) at the end.
GX_FN(00248496, 8) {
  va rec = f.local(64 + 260);
  if (!dir_next(f, f.arg(0), rec, 64 + 260, std::string(), false)) {
    f.ret(0);
    return;
  }
  find_data_from_dir(f.arg(1), rec);
  f.ret(1);
}

// GetDiskFreeSpaceEx (path, bytes free to the caller*, total bytes*, total free bytes*): TRUE or FALSE.
GX_FN(0001288E, 16) {
  va info = f.local(32);
  if (!volume_info(f, ldstr(f.arg(0), 1024), 7, info, 32)) {
    f.ret(0);
    return;
  }
  u64 unit = u64(ld<u32>(info + 24)) * ld<u32>(info + 28);
  const u64 figures[3] = {ld<u64>(info + 8) * unit, ld<u64>(info) * unit, ld<u64>(info + 16) * unit};
  for (u32 i = 0; i < 3; i++)
    if (f.arg(1 + i)) st<u64>(f.arg(1 + i), figures[i]);
  f.ret(1);
}

// XGetDiskClusterSize (drive root): bytes per cluster, 0 on failure.
GX_FN(00012EF2, 4) {
  va info = f.local(24);
  f.ret(volume_info(f, ldstr(f.arg(0), 1024), 3, info, 24) ? ld<u32>(info + 16) * ld<u32>(info + 20) : 0u);
}
