// The console platform library (the Win32-like layer over the console kernel) as host code: the
// shared pieces its routines use. Every routine calls the kernel's own exports, so handles, paths,
// the save roots and their containment are the kernel's.
#pragma once
#include <cstdint>
#include <string>

#include "guest/gx.h"

namespace platform {

using gx::u32;
using gx::va;

// Win32 error codes the platform library reports.
namespace err {
constexpr u32 kSuccess = 0;
constexpr u32 kInvalidFunction = 1;
constexpr u32 kFileNotFound = 2;
constexpr u32 kPathNotFound = 3;
constexpr u32 kAccessDenied = 5;
constexpr u32 kInvalidHandle = 6;
constexpr u32 kNotEnoughMemory = 8;
constexpr u32 kInvalidDrive = 15;
constexpr u32 kNoMoreFiles = 18;
constexpr u32 kGenFailure = 31;
constexpr u32 kSharingViolation = 32;
constexpr u32 kHandleEof = 38;
constexpr u32 kNotSupported = 50;
constexpr u32 kFileExists = 80;
constexpr u32 kInvalidParameter = 87;
constexpr u32 kDiskFull = 112;
constexpr u32 kInsufficientBuffer = 122;
constexpr u32 kInvalidName = 123;
constexpr u32 kDirNotEmpty = 145;
constexpr u32 kBadPathname = 161;
constexpr u32 kAlreadyExists = 183;
constexpr u32 kMoreData = 234;
constexpr u32 kNoMoreItems = 259;
constexpr u32 kDirectory = 267;
constexpr u32 kNotOwner = 288;
constexpr u32 kTooManyPosts = 298;
constexpr u32 kMrMidNotFound = 317;
constexpr u32 kIoPending = 997;
constexpr u32 kNoAccess = 998;
constexpr u32 kDeviceNotConnected = 1167;
constexpr u32 kNotFound = 1168;
constexpr u32 kNoSystemResources = 1450;
}  // namespace err

constexpr u32 kInvalidHandleValue = 0xFFFFFFFFu;
constexpr u32 kStillActive = 259;
constexpr u32 kInfinite = 0xFFFFFFFFu;

// The calling thread's last error. It lives in the thread object of the thread block (fs:[0x28]);
// a thread without one keeps it on the host side.
u32 last_error();
void set_last_error(u32 e);
// The Win32 error of a console status (the kernel's own codes).
u32 error_of_status(u32 status);
// Sets the last error from a failed status and answers false; a success answers true.
bool ok(u32 status);

// Runs a kernel export's bridge as the kernel dispatcher does: the words on the guest stack, the
// bridge run, the stack put back. EAX (the status) is returned.
u32 kcall(void (*bridge)(), std::initializer_list<u32> args);

// Gives back the guest stack a helper took for its records when the helper returns.
struct StackMark {
  u32 esp;
  StackMark() : esp(regs().esp) {}
  ~StackMark() { regs().esp = esp; }
};

// Console records on the guest stack for one call: object attributes with a counted name, an I/O
// status block and a few scratch words. Lives until the frame that made it returns.
struct Scratch {
  va attrs = 0;  // 12 bytes: root, name record, attributes
  va iosb = 0;   // 8 bytes
  va handle = 0; // 4 bytes
  va buf = 0;    // 64 bytes
};
Scratch scratch(gx::Fn& f, const std::string& name, u32 root = 0);

// Console object name of a path as the platform's file routines hand it to the kernel: drive paths
// stay as they are (the kernel's rules and drive links know them), as do device paths.
std::string object_name(const std::string& path);

// Opens a console path with NtCreateFile. Returns the handle or kInvalidHandleValue (last error
// set). `information` receives the I/O status information (created, opened, overwritten). With a
// root folder handle the path is relative to that folder.
u32 open(gx::Fn& f, const std::string& path, u32 access, u32 share, u32 nt_disposition, u32 options,
         u32 attributes = 0x80, u32* information = nullptr, u32 root = 0);
bool close(u32 handle);

// Directory search over an open folder handle: the next entry (full-information record) into the
// guest buffer `rec` (at least 64 + 260 bytes); false at the end (status set as last error).
bool dir_next(gx::Fn& f, u32 handle, va rec, u32 rec_size, const std::string& pattern, bool restart);
// The console WIN32_FIND_DATA (320 bytes) at `fd` from a directory record.
void find_data_from_dir(va fd, va rec);

// File information and removal through the kernel (all set the last error on failure).
bool delete_path(gx::Fn& f, const std::string& path, bool directory);
bool make_directory(gx::Fn& f, const std::string& path);

// Where a launch of the dashboard ends the process (the kernel's return to firmware; tests put a
// recorder here).
extern void (*g_leave_for_dashboard)(u32 routine);

// Tests: forget the host-side last errors and the timed-callback service.
void reset_for_tests();

}  // namespace platform
