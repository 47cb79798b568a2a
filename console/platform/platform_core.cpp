// The platform library's shared pieces: the thread's last error, the status-to-error table, calls
// of kernel exports with console records on the guest stack, and the small file helpers the file
// and save-game routines share.
#include <cstring>

#include "console/platform/platform.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_cpu.h"
#include "kernel/kernel_file.h"
#include "kernel/kernel_log.h"

using namespace gx;

extern "C" {
void bridge_NtCreateFile();
void bridge_NtClose();
void bridge_NtQueryDirectoryFile();
void bridge_NtSetInformationFile();
}

namespace platform {

namespace {
// The thread object's word that keeps the platform library's last error.
constexpr u32 kThreadBlockObject = 0x28;
constexpr u32 kThreadObjLastError = 0x140;
thread_local u32 t_host_last_error = 0;

// Thread object of the calling thread, or 0 when its thread block has none in RAM.
va thread_object() {
  va tib = regs().fs_base;
  if (tib < 0x1000 || tib >= 0x03FFF000) return 0;
  va obj = ld<u32>(tib + kThreadBlockObject);
  if (obj < 0x1000 || obj >= 0x03FFF000) return 0;
  return obj;
}
}  // namespace

u32 last_error() {
  va obj = thread_object();
  return obj ? ld<u32>(obj + kThreadObjLastError) : t_host_last_error;
}

void set_last_error(u32 e) {
  va obj = thread_object();
  if (obj) st<u32>(obj + kThreadObjLastError, e);
  else t_host_last_error = e;
}

u32 error_of_status(u32 status) {
  struct Row {
    u32 status, error;
  };
  static const Row kRows[] = {
      {kst::kSuccess, err::kSuccess},
      {kst::kPending, err::kIoPending},
      {fst::kBufferOverflow, err::kMoreData},
      {fst::kNoMoreFiles, err::kNoMoreFiles},
      {fst::kNoMoreEntries, err::kNoMoreItems},
      {kst::kUnsuccessful, err::kGenFailure},
      {kst::kNotImplemented, err::kInvalidFunction},
      {kst::kInfoLengthMismatch, 24},
      {kst::kAccessViolation, err::kNoAccess},
      {kst::kInvalidHandle, err::kInvalidHandle},
      {kst::kInvalidParameter, err::kInvalidParameter},
      {0xC000000E, err::kFileNotFound},  // no such device
      {kst::kNoSuchFile, err::kFileNotFound},
      {fst::kInvalidDeviceRequest, err::kInvalidFunction},
      {kst::kEndOfFile, err::kHandleEof},
      {fst::kMoreProcessingRequired, err::kMoreData},
      {kst::kNoMemory, err::kNotEnoughMemory},
      {kst::kAccessDenied, err::kAccessDenied},
      {kst::kBufferTooSmall, err::kInsufficientBuffer},
      {kst::kObjectTypeMismatch, err::kInvalidHandle},
      {kst::kInvalidParameterMix, err::kInvalidParameter},
      {kst::kObjectNameInvalid, err::kInvalidName},
      {kst::kObjectNameNotFound, err::kFileNotFound},
      {kst::kObjectNameCollision, err::kAlreadyExists},
      {0xC0000039, err::kBadPathname},  // object path invalid
      {kst::kObjectPathNotFound, err::kPathNotFound},
      {fst::kSharingViolation, err::kSharingViolation},
      {kst::kMutantNotOwned, err::kNotOwner},
      {kst::kSemaphoreLimitExceeded, err::kTooManyPosts},
      {fst::kDiskFull, err::kDiskFull},
      {kst::kInsufficientResources, err::kNoSystemResources},
      {0xC000009D, err::kDeviceNotConnected},  // device not connected
      {fst::kFileIsADirectory, err::kAccessDenied},
      {fst::kNotSupported, err::kNotSupported},
      {fst::kDirectoryNotEmpty, err::kDirNotEmpty},
      {fst::kNotADirectory, err::kDirectory},
      {fst::kCannotDelete, err::kAccessDenied},
  };
  for (const Row& r : kRows)
    if (r.status == status) return r.error;
  return err::kMrMidNotFound;
}

bool ok(u32 status) {
  if ((status & 0xC0000000u) == 0xC0000000u || (status & 0xC0000000u) == 0x80000000u) {
    set_last_error(error_of_status(status));
    return false;
  }
  return true;
}

u32 kcall(void (*bridge)(), std::initializer_list<u32> args) {
  GuestRegisterFile& r = regs();
  const u32 base = r.esp;
  const u32* a = args.begin();
  for (size_t i = args.size(); i-- > 0;) push(a[i]);
  // As on every kernel call, the optional guest lock is not held while the kernel works or waits.
  guest_cpu_release_for_call();
  r.dispatch_depth++;
  bridge();
  r.dispatch_depth--;
  if (r.dispatch_depth == 0) guest_cpu_retake_after_call();
  r.esp = base;
  return r.eax;
}

Scratch scratch(Fn& f, const std::string& name, u32 root) {
  Scratch s;
  u32 n = static_cast<u32>(name.size());
  if (n > 0xFFFE) n = 0xFFFE;
  va text = f.local(n + 1);
  std::memcpy(hp(text), name.data(), n);
  st<u8>(text + n, 0);
  va counted = f.local(8);
  st<u16>(counted, n);
  st<u16>(counted + 2, n + 1);
  st<u32>(counted + 4, text);
  s.attrs = f.local(12);
  st<u32>(s.attrs, root);
  st<u32>(s.attrs + 4, counted);
  st<u32>(s.attrs + 8, 0x40);  // case-insensitive
  s.iosb = f.local(8);
  fill(s.iosb, 0, 8);
  s.handle = f.local(4);
  st<u32>(s.handle, 0);
  s.buf = f.local(64);
  fill(s.buf, 0, 64);
  return s;
}

std::string object_name(const std::string& path) { return path; }

u32 open(Fn& f, const std::string& path, u32 access, u32 share, u32 nt_disposition, u32 options, u32 attributes,
         u32* information, u32 root) {
  StackMark mark;
  Scratch s = scratch(f, root ? path : object_name(path), root);
  u32 status = kcall(bridge_NtCreateFile,
                     {s.handle, access, s.attrs, s.iosb, 0u, attributes, share, nt_disposition, options});
  if (!ok(status)) return kInvalidHandleValue;
  if (information) *information = ld<u32>(s.iosb + 4);
  return ld<u32>(s.handle);
}

bool close(u32 handle) { return ok(kcall(bridge_NtClose, {handle})); }

bool dir_next(Fn& f, u32 handle, va rec, u32 rec_size, const std::string& pattern, bool restart) {
  StackMark mark;
  Scratch s = scratch(f, pattern);
  u32 counted = pattern.empty() ? 0u : ld<u32>(s.attrs + 4);
  u32 status = kcall(bridge_NtQueryDirectoryFile,
                     {handle, 0u, 0u, 0u, s.iosb, rec, rec_size, 1u, counted, restart ? 1u : 0u});
  if (status == kst::kNoSuchFile) status = fst::kNoMoreFiles;  // nothing matched the pattern
  return ok(status);
}

void find_data_from_dir(va fd, va rec) {
  // Full-information record: times at +8 (creation, access, write, change), end of file +40,
  // attributes +56, name length +60, name +64.
  fill(fd, 0, 320);
  st<u32>(fd, ld<u32>(rec + 56));
  copy(fd + 4, rec + 8, 8);    // creation
  copy(fd + 12, rec + 16, 8);  // last access
  copy(fd + 20, rec + 24, 8);  // last write
  st<u32>(fd + 28, ld<u32>(rec + 44));
  st<u32>(fd + 32, ld<u32>(rec + 40));
  u32 n = ld<u32>(rec + 60);
  if (n > 259) n = 259;
  copy(fd + 44, rec + 64, n);
  st<u8>(fd + 44 + n, 0);
}

bool delete_path(Fn& f, const std::string& path, bool directory) {
  StackMark mark;
  constexpr u32 kDelete = 0x10000, kSynchronize = 0x100000;
  u32 options = (directory ? 0x1u : 0x40u) | 0x20u | 0x4000u;
  u32 h = open(f, path, kDelete | kSynchronize, 4, 1, options);
  if (h == kInvalidHandleValue) return false;
  va info = f.local(4);
  st<u32>(info, 1);
  va iosb = f.local(8);
  u32 status = kcall(bridge_NtSetInformationFile, {h, iosb, info, 1u, 13u});
  bool done = ok(status);
  close(h);
  if (done) set_last_error(err::kSuccess);
  return done;
}

void timed_callbacks_reset_for_tests();
void save_games_reset_for_tests();

void reset_for_tests() {
  t_host_last_error = 0;
  timed_callbacks_reset_for_tests();
  save_games_reset_for_tests();
}

bool make_directory(Fn& f, const std::string& path) {
  StackMark mark;
  constexpr u32 kListDirectory = 0x1, kSynchronize = 0x100000;
  u32 h = open(f, path, kListDirectory | kSynchronize, 3, 2, 0x1u | 0x20u | 0x4000u);
  if (h == kInvalidHandleValue) return false;
  close(h);
  return true;
}

}  // namespace platform

using namespace platform;

// GetLastError (): the calling thread's last error.
GX_FN(0001199B, 0) { f.ret(last_error()); }

// SetLastError (error): stdcall.
GX_FN(000119C3, 4) { set_last_error(f.arg(0)); }

// CloseHandle (handle): TRUE, or FALSE with the last error.
GX_FN(00011B32, 4) { f.ret(close(f.arg(0)) ? 1 : 0); }

// OutputDebugStringA (text): to the kernel log.
GX_FN(00194F14, 4) {
  va text = f.arg(0);
  if (!text) return;
  std::string s = ldstr(text, 4096);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  xbox_log(kLogInfo, "DEBUG", "%s", s.c_str());
}
