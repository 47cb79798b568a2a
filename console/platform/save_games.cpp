// The platform library's save games, alternate-title drives, display blocks and memory units.
//
// A save game is a folder under a drive root (U:\ is the kernel's save root) named by twelve hex
// digits of a hash of its name, holding "SaveMeta.xbx" with the name ("Name=" and the UTF-16 name,
// after a byte-order mark). The name never becomes part of a path; names with separators, "." or
// "..", a drive prefix or control characters are refused all the same (123, invalid name). No
// memory unit is ever present: mounting one reports 1167 (device not connected).
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "console/platform/platform.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_path.h"

using namespace gx;
using namespace platform;

extern "C" {
void bridge_NtReadFile();
void bridge_NtWriteFile();
}

namespace {
constexpr u32 kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kSynchronize = 0x100000,
              kListDirectory = 0x1;
constexpr u32 kOptDirectory = 0x1, kOptSync = 0x20, kOptNonDirectory = 0x40, kOptBackup = 0x4000;
constexpr u32 kNameUnits = 128;  // the name with its terminator
constexpr u32 kFindDataSize = 320, kSaveDirOffset = 320, kSaveNameOffset = 580;
constexpr u32 kMaxDisplayBlocks = 50000, kBlockSize = 16384;
const char* const kMetaFile = "SaveMeta.xbx";
// The drive an alternate title is mounted on, and whether it is.
constexpr char kAltDrive = 'W';
bool g_alt_mounted = false;

// Search handles of save-game enumerations and the drive root each lists.
std::mutex& roots_lock() {
  static std::mutex m;
  return m;
}
std::map<u32, std::string>& roots() {
  static std::map<u32, std::string> m;
  return m;
}

// The save name at `name` (at most 127 UTF-16 units before its terminator); false when it is
// missing, too long or not acceptable.
bool read_name(va name, std::u16string* out) {
  out->clear();
  if (!name) return false;
  for (u32 i = 0; i < kNameUnits; i++) {
    char16_t c = ld<u16>(name + 2 * i);
    if (!c) break;
    if (i == kNameUnits - 1) return false;
    out->push_back(c);
  }
  if (out->empty() || *out == u"." || *out == u"..") return false;
  if (out->size() >= 2 && (*out)[1] == u':') return false;  // a drive prefix
  for (char16_t c : *out)
    if (c < 0x20 || c == u'\\' || c == u'/') return false;
  return true;
}

// A drive root of the form "X:\".
bool read_root(va root, std::string* out) {
  if (!root) return false;
  *out = ldstr(root, 8);
  return out->size() == 3 && (*out)[1] == ':' && (*out)[2] == '\\';
}

std::string folder_name(const std::u16string& name, u32 probe) {
  u64 h = 0xCBF29CE484222325ull;
  for (char16_t c : name) {
    h = (h ^ (c & 0xFF)) * 0x100000001B3ull;
    h = (h ^ (c >> 8)) * 0x100000001B3ull;
  }
  h += probe;
  char buf[16];
  snprintf(buf, sizeof buf, "%012llX", static_cast<unsigned long long>(h & 0xFFFFFFFFFFFFull));
  return buf;
}

// The name kept in a save folder's metadata file, or false when it has none.
bool meta_name(Fn& f, const std::string& folder, std::u16string* out) {
  StackMark mark;
  u32 h = open(f, folder + kMetaFile, kGenericRead | kSynchronize, 1, 1, kOptNonDirectory | kOptSync);
  if (h == kInvalidHandleValue) return false;
  constexpr u32 kMax = 2 + 10 + 2 * kNameUnits + 4;
  va buf = f.local(kMax);
  va iosb = f.local(8);
  fill(iosb, 0, 8);
  u32 status = kcall(bridge_NtReadFile, {h, 0u, 0u, 0u, iosb, buf, kMax, 0u});
  close(h);
  if (status != kst::kSuccess) return false;
  u32 n = ld<u32>(iosb + 4) / 2;
  std::u16string text;
  for (u32 i = 0; i < n; i++) text.push_back(ld<u16>(buf + 2 * i));
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  if (text.compare(0, 5, u"Name=") != 0) return false;
  size_t end = text.find_first_of(u"\r\n", 5);
  *out = text.substr(5, end == std::u16string::npos ? std::u16string::npos : end - 5);
  return !out->empty();
}

bool write_meta(Fn& f, const std::string& folder, const std::u16string& name) {
  StackMark mark;
  u32 h = open(f, folder + kMetaFile, kGenericWrite | kSynchronize, 0, 5, kOptNonDirectory | kOptSync);
  if (h == kInvalidHandleValue) return false;
  std::u16string text = u"\xFEFFName=" + name + u"\r\n";
  u32 bytes = static_cast<u32>(text.size() * 2);
  va buf = f.local(bytes);
  for (size_t i = 0; i < text.size(); i++) st<u16>(buf + 2 * static_cast<u32>(i), text[i]);
  va iosb = f.local(8);
  bool done = ok(kcall(bridge_NtWriteFile, {h, 0u, 0u, 0u, iosb, buf, bytes, 0u}));
  close(h);
  return done;
}

// The entries of a folder (name and directory flag) and their sizes.
struct DirEntry {
  std::string name;
  bool dir = false;
  u64 size = 0;
};
bool list_folder(Fn& f, const std::string& folder, std::vector<DirEntry>* out, u32* handle_out = nullptr) {
  StackMark mark;
  u32 h = open(f, folder, kListDirectory | kSynchronize, 3, 1, kOptDirectory | kOptSync | kOptBackup);
  if (h == kInvalidHandleValue) return false;
  va rec = f.local(64 + 260);
  for (bool first = true; dir_next(f, h, rec, 64 + 260, first ? "*" : "", first); first = false) {
    DirEntry e;
    u32 n = ld<u32>(rec + 60);
    e.name = ldstr(rec + 64, n < 259 ? n : 259);
    e.dir = (ld<u32>(rec + 56) & 0x10) != 0;
    e.size = ld<u64>(rec + 40);
    if (e.name != "." && e.name != "..") out->push_back(e);
  }
  if (handle_out) *handle_out = h;
  else close(h);
  return true;
}

// The folder ("X:\NNNNNNNNNNNN\") of the save with that name under the root, or empty.
std::string find_save(Fn& f, const std::string& root, const std::u16string& name) {
  std::vector<DirEntry> list;
  if (!list_folder(f, root, &list)) return std::string();
  for (const DirEntry& e : list) {
    std::u16string kept;
    if (e.dir && meta_name(f, root + e.name + "\\", &kept) && kept == name) return root + e.name + "\\";
  }
  return std::string();
}

// Removes a folder and everything in it (at most `depth` levels of folders below it).
bool remove_tree(Fn& f, const std::string& folder, int depth) {
  std::vector<DirEntry> list;
  if (!list_folder(f, folder, &list)) return false;
  for (const DirEntry& e : list) {
    bool done = e.dir ? depth > 0 && remove_tree(f, folder + e.name + "\\", depth - 1)
                      : delete_path(f, folder + e.name, false);
    if (!done) return false;
  }
  std::string path = folder;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return delete_path(f, path, true);
}

// Fills a save-game find record: the folder's entry, the folder path and the name.
void fill_save_find(const DirEntry& e, va rec, const std::string& root, const std::u16string& name, va dir_rec) {
  find_data_from_dir(rec, dir_rec);
  fill(rec + kSaveDirOffset, 0, 260 + 2 * kNameUnits);
  ststr(rec + kSaveDirOffset, root + e.name + "\\");
  for (size_t i = 0; i < name.size() && i < kNameUnits - 1; i++)
    st<u16>(rec + kSaveNameOffset + 2 * static_cast<u32>(i), name[i]);
}

// The next save folder of an enumeration into the find record; false at the end.
bool next_save(Fn& f, u32 h, const std::string& root, va rec, bool first) {
  StackMark mark;
  va dir_rec = f.local(64 + 260);
  while (dir_next(f, h, dir_rec, 64 + 260, first ? "*" : "", first)) {
    first = false;
    if (!(ld<u32>(dir_rec + 56) & 0x10)) continue;
    DirEntry e;
    u32 n = ld<u32>(dir_rec + 60);
    e.name = ldstr(dir_rec + 64, n < 259 ? n : 259);
    std::u16string name;
    if (e.name == "." || e.name == ".." || !meta_name(f, root + e.name + "\\", &name)) continue;
    fill_save_find(e, rec, root, name, dir_rec);
    return true;
  }
  set_last_error(err::kNoMoreFiles);
  return false;
}

}  // namespace

namespace platform {
void save_games_reset_for_tests() {
  std::lock_guard<std::mutex> lk(roots_lock());
  roots().clear();
  g_alt_mounted = false;
}
}  // namespace platform

namespace {
u32 fail(Fn& f, u32 e) {
  set_last_error(e);
  f.ret(e);
  return e;
}

// Display blocks of a folder: one for the folder and each file rounded up to whole blocks.
u64 blocks_of(Fn& f, const std::string& folder, int depth) {
  std::vector<DirEntry> list;
  if (!list_folder(f, folder, &list)) return 0;
  u64 n = 1;
  for (const DirEntry& e : list)
    n += e.dir ? (depth > 0 ? blocks_of(f, folder + e.name + "\\", depth - 1) : 1) : (e.size + kBlockSize - 1) / kBlockSize;
  return n;
}
}  // namespace

// XCreateSaveGame (drive root, save name, disposition, flags, path buffer, buffer size): creates or
// opens the save's folder and writes its path ("X:\NNNNNNNNNNNN\") into the buffer. The result (and
// the last error): 0, 3 for a missing save opened with OPEN_EXISTING, 183 for CREATE_NEW on an
// existing save, 122 for a buffer that is too small, 123 for a refused name, 87 for bad arguments.
GX_FN(00247E43, 24) {
  std::string root;
  std::u16string name;
  u32 disposition = f.arg(2), out = f.arg(4), size = f.arg(5);
  if (!read_root(f.arg(0), &root) || (disposition != 1 && disposition != 3 && disposition != 4)) {
    fail(f, err::kInvalidParameter);
    return;
  }
  if (!read_name(f.arg(1), &name)) {
    fail(f, err::kInvalidName);
    return;
  }
  std::vector<DirEntry> list;
  if (!list_folder(f, root, &list)) {
    fail(f, last_error() == err::kFileNotFound ? err::kPathNotFound : last_error());
    return;
  }
  std::string folder = find_save(f, root, name);
  if (!folder.empty() && disposition == 1) {
    fail(f, err::kAlreadyExists);
    return;
  }
  if (folder.empty() && disposition == 3) {
    fail(f, err::kPathNotFound);
    return;
  }
  if (folder.empty()) {
    // A new folder: the first hash probe that names no folder yet.
    for (u32 probe = 0; probe < 64 && folder.empty(); probe++) {
      std::string candidate = folder_name(name, probe);
      bool taken = false;
      for (const DirEntry& e : list) taken = taken || e.name == candidate;
      if (!taken) folder = root + candidate + "\\";
    }
    if (folder.empty()) {
      fail(f, err::kAlreadyExists);
      return;
    }
    if (size < folder.size() + 1) {
      fail(f, err::kInsufficientBuffer);
      return;
    }
    std::string dir = folder.substr(0, folder.size() - 1);
    if (!make_directory(f, dir) || !write_meta(f, folder, name)) {
      u32 e = last_error();
      remove_tree(f, folder, 0);
      fail(f, e ? e : err::kGenFailure);
      return;
    }
  }
  if (size < folder.size() + 1) {
    fail(f, err::kInsufficientBuffer);
    return;
  }
  if (out) ststr(out, folder);
  fail(f, err::kSuccess);
}

// XDeleteSaveGame (drive root, save name): removes that save's folder and nothing else; 0, 3 when
// there is no such save, 123 for a refused name.
GX_FN(002480A6, 8) {
  std::string root;
  std::u16string name;
  if (!read_root(f.arg(0), &root)) {
    fail(f, err::kInvalidParameter);
    return;
  }
  if (!read_name(f.arg(1), &name)) {
    fail(f, err::kInvalidName);
    return;
  }
  std::string folder = find_save(f, root, name);
  if (folder.empty()) {
    fail(f, err::kPathNotFound);
    return;
  }
  if (!remove_tree(f, folder, 4)) {
    fail(f, last_error() ? last_error() : err::kGenFailure);
    return;
  }
  fail(f, err::kSuccess);
}

// XFindFirstSaveGame (drive root, save find data*): the enumeration's handle with the first save,
// or INVALID_HANDLE_VALUE (18 when there is none).
static u32 find_first_save_game(Fn& f) {
  std::string root;
  if (!read_root(f.arg(0), &root)) {
    set_last_error(err::kInvalidParameter);
    return kInvalidHandleValue;
  }
  u32 h = open(f, root, kListDirectory | kSynchronize, 3, 1, kOptDirectory | kOptSync | kOptBackup);
  if (h == kInvalidHandleValue) return kInvalidHandleValue;
  if (!next_save(f, h, root, f.arg(1), true)) {
    close(h);
    set_last_error(err::kNoMoreFiles);
    return kInvalidHandleValue;
  }
  {
    std::lock_guard<std::mutex> lk(roots_lock());
    roots()[h] = root;
  }
  return h;
}
GX_FN(00248176, 8) { f.ret(find_first_save_game(f)); }

// XFindNextSaveGame (handle, save find data*): TRUE, or FALSE with 18 at the end.
GX_FN(00248280, 8) {
  std::string root;
  {
    std::lock_guard<std::mutex> lk(roots_lock());
    auto it = roots().find(f.arg(0));
    if (it != roots().end()) root = it->second;
  }
  if (root.empty()) {
    set_last_error(err::kInvalidHandle);
    f.ret(0);
    return;
  }
  f.ret(next_save(f, f.arg(0), root, f.arg(1), false) ? 1 : 0);
}

// XFindClose (handle): TRUE or FALSE.
GX_FN(002482C7, 4) {
  {
    std::lock_guard<std::mutex> lk(roots_lock());
    roots().erase(f.arg(0));
  }
  f.ret(close(f.arg(0)) ? 1 : 0);
}

// XGetDisplayBlocks (folder path): its size in 16 KB blocks as shown to the player; 50001 stands for
// more than 50000; 0 when it cannot be read.
GX_FN(00016CB0, 4) {
  std::string path = ldstr(f.arg(0), 1024);
  if (!path.empty() && path.back() != '\\') path += '\\';
  u64 n = blocks_of(f, path, 4);
  f.ret(n > kMaxDisplayBlocks ? kMaxDisplayBlocks + 1 : static_cast<u32>(n));
}

// XMountAlternateTitle (drive root, title id, drive letter*): the other title's save folder as the
// drive W:; 0 or the error.
GX_FN(00012CD2, 12) {
  std::string root;
  if (!read_root(f.arg(0), &root) || !f.arg(2)) {
    fail(f, err::kInvalidParameter);
    return;
  }
  char target[64];
  snprintf(target, sizeof target, "\\Device\\Harddisk0\\Partition1\\UDATA\\%08X", f.arg(1));
  const char* link_name = "\\??\\W:";
  XboxAnsiString link{6, 7, link_name};
  XboxAnsiString to{static_cast<uint16_t>(strlen(target)), static_cast<uint16_t>(strlen(target) + 1), target};
  xbox_IoDeleteSymbolicLink(&link);
  if (!ok(xbox_IoCreateSymbolicLink(&link, &to))) {
    f.ret(last_error());
    return;
  }
  if (!make_directory(f, "W:\\") && last_error() != err::kAlreadyExists) {
    u32 e = last_error();
    xbox_IoDeleteSymbolicLink(&link);
    fail(f, e);
    return;
  }
  st<u8>(f.arg(2), kAltDrive);
  g_alt_mounted = true;
  fail(f, err::kSuccess);
}

// XUnmountAlternateTitle (drive letter): 0, or 15 (invalid drive) for a drive that holds no
// alternate title (other drive links are never touched).
GX_FN(00012E95, 4) {
  char letter = static_cast<char>(f.arg(0) & 0xFF);
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  char name[8] = {'\\', '?', '?', '\\', kAltDrive, ':', 0};
  XboxAnsiString link{6, 7, name};
  if (letter != kAltDrive || !g_alt_mounted || xbox_IoDeleteSymbolicLink(&link) != kst::kSuccess) {
    fail(f, err::kInvalidDrive);
    return;
  }
  g_alt_mounted = false;
  fail(f, err::kSuccess);
}

// XMUNameFromDriveLetter (drive letter, name buffer, length): no memory unit is present.
GX_FN(00012F91, 12) {
  if (f.arg(1) && f.arg(2)) st<u16>(f.arg(1), 0);
  fail(f, err::kDeviceNotConnected);
}

// XMountMU (port, slot, drive letter*) and XUnmountMU (port, slot): no memory unit is present.
GX_FN(002C109F, 12) { fail(f, err::kDeviceNotConnected); }
GX_FN(002C11D1, 8) { fail(f, err::kDeviceNotConnected); }
