// File objects: opening, reading and writing console files on the host.
#include "kernel/kernel_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "host/sys.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_path.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_thunks.h"

using gx::hp;
using gx::ld;


int (*g_xbox_video_play_file)(const char* path) = nullptr;
int (*g_xbox_video_is_playing)() = nullptr;

namespace {

constexpr uint32_t kFileOpenByFileId = 0x2000;
constexpr uint32_t kFileDirectoryFile = 0x1;
constexpr uint32_t kFileNonDirectoryFile = 0x40;
constexpr uint32_t kFileDeleteOnClose = 0x1000;
constexpr uint32_t kFileSyncAlert = 0x10, kFileSyncNonAlert = 0x20;
constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                   kGenericAll = 0x10000000u;
constexpr uint32_t kDelete = 0x10000;

// File records.
std::shared_mutex s_rec_lock;
struct RecEntry {
  const XboxFile* key;
  FileRec rec;
};
std::vector<RecEntry> s_recs;

// Asynchronous handles and open-file names.
std::atomic<uint32_t> g_async_handles[4096];
struct NameEntry {
  uint32_t handle;
  char name[72];
};
NameEntry g_file_names[128];
std::mutex g_file_names_lock;

std::atomic<uint32_t> g_xbox_last_file_error{0};

// Switches.
std::atomic<int> s_read_delay_ms{-1};
std::atomic<int> s_async_io{-1};
std::once_flag s_hooks_once;

int read_delay_ms() {
  int v = s_read_delay_ms.load();
  if (v < 0) {
    const char* e = getenv("RECOMP_READ_DELAY_MS");
    v = e ? atoi(e) : 0;
    if (v < 0) v = 0;
    s_read_delay_ms.store(v);
  }
  return v;
}
bool async_io() {
  int v = s_async_io.load();
  if (v < 0) {
    v = getenv("RECOMP_ASYNC_IO") ? 1 : 0;
    s_async_io.store(v);
  }
  return v == 1;
}

unsigned long long host_ms() {
  return (unsigned long long)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
bool eq_ci(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (up(*a) != up(*b)) return false;
  return *a == *b;
}
bool starts_ci(const char* s, const char* p) {
  for (; *p; p++, s++)
    if (up(*s) != up(*p)) return false;
  return true;
}

void on_guest_close(uint32_t handle) {
  if (!handle) return;
  for (auto& h : g_async_handles) {
    uint32_t v = handle;
    if (h.compare_exchange_strong(v, 0)) break;
  }
  std::lock_guard<std::mutex> lk(g_file_names_lock);
  for (auto& e : g_file_names)
    if (e.handle == handle) e.handle = 0;
}

void install_hooks() {
  std::call_once(s_hooks_once, [] {
    ob_register_close_hook(on_guest_close);
    g_kernel_file_name_of = xbox_file_name_of;
  });
}

void async_add(uint32_t handle) {
  for (auto& h : g_async_handles)
    if (h.load() == handle) return;
  for (auto& h : g_async_handles) {
    uint32_t z = 0;
    if (h.compare_exchange_strong(z, handle)) return;
  }
}

uint32_t host_open_error_status(uint32_t e) {
  switch (e) {
    case kx::fs::kErrSharingViolation: return fst::kSharingViolation;
    case kx::fs::kErrInvalidName: return kst::kObjectNameInvalid;
    case kx::fs::kErrAlreadyExists:
    case kx::fs::kErrFileExists: return kst::kObjectNameCollision;
    case kx::fs::kErrDiskFull: return fst::kDiskFull;
    case kx::fs::kErrPathNotFound: return kst::kObjectPathNotFound;
    case kx::fs::kErrAccessDenied: return kst::kAccessDenied;
    case kx::fs::kErrFileNotFound: return kst::kObjectNameNotFound;
    default: return kst::kUnsuccessful;
  }
}

void write_iosb(uint32_t va, uint32_t status, uint32_t info) {
  if (va && bridge_buf_ok(va, 8, "I/O status block")) {
    gx::st<uint32_t>(va, status);
    gx::st<uint32_t>(va + 4, info);
  }
}

}  // namespace

XboxFile::~XboxFile() {
  xbox_dir_context_drop(this);
  kx::fs::close(host);
}

kx::Ref<XboxFile> xbox_file_from_handle(uint32_t handle) {
  kx::Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o || o->kind() != kx::HostObject::Kind::File) return nullptr;
  return kx::Ref<XboxFile>::adopt(static_cast<XboxFile*>(o.detach()));
}

// ---- file records -------------------------------------------------------------------------------

FileRec rec_get(const XboxFile* f) {
  std::shared_lock<std::shared_mutex> lk(s_rec_lock);
  for (const RecEntry& e : s_recs)
    if (e.key == f) return e.rec;
  return FileRec{};
}

void rec_set_pos(const XboxFile* f, bool set, int64_t pos) {
  std::unique_lock<std::shared_mutex> lk(s_rec_lock);
  for (RecEntry& e : s_recs)
    if (e.key == f) {
      e.rec.pos_pending = set;
      e.rec.pending_pos = set ? pos : 0;
      return;
    }
  if (!set) return;
  if (s_recs.capacity() == 0) s_recs.reserve(32);
  RecEntry e{f, FileRec{}};
  e.rec.pos_pending = true;
  e.rec.pending_pos = pos;
  s_recs.push_back(e);
}

void rec_drop(const XboxFile* f) {
  std::unique_lock<std::shared_mutex> lk(s_rec_lock);
  for (size_t i = 0; i < s_recs.size(); i++)
    if (s_recs[i].key == f) {
      s_recs[i] = s_recs.back();
      s_recs.pop_back();
      return;
    }
}

void rec_add(const XboxFile* f, bool unbuffered, bool read_only_media) {
  std::unique_lock<std::shared_mutex> lk(s_rec_lock);
  for (RecEntry& e : s_recs)
    if (e.key == f) {
      e.rec.unbuffered = unbuffered;
      e.rec.read_only_media = read_only_media;
      e.rec.pos_pending = false;
      return;
    }
  if (s_recs.capacity() == 0) s_recs.reserve(32);
  RecEntry e{f, FileRec{}};
  e.rec.unbuffered = unbuffered;
  e.rec.read_only_media = read_only_media;
  s_recs.push_back(e);
}

void xbox_file_handle_duplicated(const XboxFile* source, const XboxFile* copy, bool close_source) {
  FileRec r = rec_get(source);
  if (r.unbuffered || r.read_only_media) rec_add(copy, r.unbuffered, r.read_only_media);
  if (r.pos_pending) rec_set_pos(copy, true, r.pending_pos);
  if (close_source) rec_drop(source);
}

// ---- names and volumes --------------------------------------------------------------------------

VolumeSplit xbox_volume_split(const char* name) {
  VolumeSplit v;
  auto drive_dvd = [](char letter) {
    char lname[8] = {'\\', '?', '?', '\\', up(letter), ':', 0};
    const char* t = xbox_LookupSymbolicLink(lname);
    if (t) return starts_ci(t, "\\Device\\CdRom0");
    return letter == 'D' || letter == 'd';
  };
  if (strncmp(name, "\\??\\", 4) == 0) {
    if (name[4] && name[5] == ':') {
      v.rest = name + 6;
      v.dvd = drive_dvd(name[4]);
    }
  } else if (name[0] && name[1] == ':') {
    v.rest = name + 2;
    v.dvd = drive_dvd(name[0]);
  } else if (starts_ci(name, "\\Device\\")) {
    const char* after = name + 8;
    if (starts_ci(after, "CdRom0")) v.dvd = true;
    const char* b = strchr(after, '\\');
    if (starts_ci(after, "Harddisk0") && b) b = strchr(b + 1, '\\');
    v.rest = b ? b : after + strlen(after);
  } else {
    v.rest = name;
  }
  v.rest_len = v.rest ? strlen(v.rest) : 0;
  return v;
}

bool xbox_fatx_name_ok(const char* s, size_t n) {
  if (n < 1 || n > 42) return false;
  if ((n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.')) return false;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || strchr("\"*+,/:;<=>?\\|", c)) return false;
  }
  return true;
}

uint32_t xbox_object_host_path(XboxFile* root, const char* name, std::string* host, bool* read_only) {
  *read_only = false;
  if (root && name[0] != '\\' && !(name[0] && name[1] == ':')) {
    std::string base = kx::fs::final_path(root->host);
    if (base.empty() || base.size() > 258) return kst::kObjectPathNotFound;
    if (xbox_path_climbs(name)) {
      fprintf(stderr, "  [PATH] %s: climbs out of its folder; refused\n", name);
      return kst::kObjectNameInvalid;
    }
    std::string n = name;
    for (char& c : n)
      if (c == '/') c = '\\';
    *host = base + (base.back() == '\\' || base.back() == '/' ? "" : "\\") + n;
    *read_only = root->read_only_root;
    return kst::kSuccess;
  }
  XboxPath p;
  uint32_t status = xbox_translate_path_ex(name, 260, &p);
  if (status != kst::kSuccess) return status;
  *host = p.host;
  *read_only = p.root == XboxRoot::kGame;
  return kst::kSuccess;
}

const char* bridge_get_xbox_path(uint32_t attributes_va) {
  thread_local char buf[65536 + 1];
  if (!attributes_va || !bridge_buf_ok(attributes_va, 12, "object attributes")) return nullptr;
  uint32_t name = ld<uint32_t>(attributes_va + 4);
  if (!name || !bridge_buf_ok(name, 8, "object attributes")) return nullptr;
  uint16_t len = ld<uint16_t>(name), max = ld<uint16_t>(name + 2);
  uint32_t text = ld<uint32_t>(name + 4);
  if (!text || max < len) return nullptr;
  if (len && !bridge_buf_ok(text, len, "object attributes")) return nullptr;
  memcpy(buf, hp(text), len);
  // A name with a zero inside would be read shorter than the caller asked: refused.
  if (memchr(buf, 0, len)) return nullptr;
  buf[len] = 0;
  return buf;
}

uint32_t xbox_access_to_win32(uint32_t access) {
  uint32_t a = access & 0xD0100187u;
  if (access & kDelete) a |= kDelete;
  if (!(access & (kDelete | 0xD0000187u))) a |= kGenericRead;
  return a;
}

uint32_t xbox_LastFileError() { return g_xbox_last_file_error.load(); }

// ---- opening ------------------------------------------------------------------------------------

uint32_t xbox_NtCreateFile(kx::Ref<XboxFile>* out, uint32_t access, const XboxObjectAttributes* attributes,
                           XboxIoStatus* iosb, uint64_t allocation, uint32_t file_attributes, uint32_t share,
                           uint32_t disposition, uint32_t options) {
  (void)allocation;
  if (!out || !attributes || !attributes->name) return kst::kInvalidParameter;
  const char* name = attributes->name;
  std::string host;
  bool ro_root = false;
  uint32_t status = xbox_object_host_path(attributes->root, name, &host, &ro_root);
  if (status != kst::kSuccess) {
    xbox_log(kLogError, "FILE", "NtCreateFile: path translation failed");
    return status;
  }
  const uint32_t D = disposition, D1 = disposition & ~2u;
  const bool dir = options & kFileDirectoryFile, nondir = options & kFileNonDirectoryFile;
  VolumeSplit vs = attributes->root && name[0] != '\\' && !(name[0] && name[1] == ':') ? VolumeSplit{name, strlen(name), false}
                                                                                       : xbox_volume_split(name);
  const bool has_rest = vs.rest && vs.rest_len > 0;
  // The disc is read-only through every path that reaches it.
  const bool read_only = vs.dvd || ro_root;

  kx::fs::Info info;
  uint32_t err = 0;
  bool exists = kx::fs::stat(host, &info, &err);
  if (dir && (!vs.rest || vs.rest_len == 0 || (vs.rest_len == 1 && vs.rest[0] == '\\')) && exists && !info.dir()) {
    size_t cut = host.find_last_of("\\/");
    if (cut != std::string::npos && cut != 0) {
      host.resize(cut);
      xbox_log(kLogInfo, "FILE",
               "NtCreateFile: directory open of a device image, using its containing directory instead");
      exists = kx::fs::stat(host, &info, &err);
    }
  }
  const bool unbuffered = has_rest && (options & 0x9) == 0x8;
  const bool ro_media = has_rest && vs.dvd;
  const bool trailing = name[0] && name[strlen(name) - 1] == '\\';

  if (options & kFileOpenByFileId) return kst::kNotImplemented;
  if (read_only) {
    uint32_t eff = access;
    if (access & kGenericRead) eff |= 0x120089;
    if (access & kGenericExecute) eff |= 0x1200A0;
    if ((access & kGenericWrite) || (eff & 0x10050156u) || D1 != 1 || (options & kFileDeleteOnClose))
      return kst::kAccessDenied;
  } else if (has_rest) {
    if (vs.rest_len > 250) return kst::kObjectNameInvalid;
    if (!(vs.rest_len == 1 && vs.rest[0] == '\\')) {
      size_t b = vs.rest[0] == '\\' ? 1 : 0, e = vs.rest_len;
      if (e > b && vs.rest[e - 1] == '\\') e--;
      size_t i = b;
      while (i <= e) {
        size_t j = i;
        while (j < e && vs.rest[j] != '\\') j++;
        if (!xbox_fatx_name_ok(vs.rest + i, j - i)) return kst::kObjectNameInvalid;
        i = j + 1;
      }
    }
  }

  bool open_dir = false;
  kx::fs::Mode mode = kx::fs::Mode::kOpenExisting;
  if (exists && info.dir()) {
    if (D1 != 1) return kst::kObjectNameCollision;
    if (nondir) return fst::kFileIsADirectory;
    open_dir = dir;
  } else if (exists) {
    if (D == 2) return kst::kObjectNameCollision;
    if (trailing || dir) return fst::kNotADirectory;
    if ((info.attributes & kx::fs::kAttrReadOnly) && (options & kFileDeleteOnClose)) return fst::kCannotDelete;
  } else if (!read_only) {
    if (trailing && nondir && D != 1 && D != 4) return kst::kObjectNameInvalid;
    if (dir && (D == 2 || D == 3)) {
      kx::fs::make_dir(host);
    }
    open_dir = dir;
  } else {
    open_dir = dir;
  }
  if (!open_dir && !read_only) {
    switch (D) {
      case 0: mode = kx::fs::Mode::kCreateAlways; break;
      case 1: mode = kx::fs::Mode::kOpenExisting; break;
      case 2: mode = kx::fs::Mode::kCreateNew; break;
      case 3: mode = kx::fs::Mode::kOpenAlways; break;
      case 4: mode = kx::fs::Mode::kTruncateExisting; break;
      case 5: mode = kx::fs::Mode::kCreateAlways; break;
      default: mode = kx::fs::Mode::kOpenExisting; break;
    }
  }
  uint32_t a = xbox_access_to_win32(access);
  uint32_t acc = 0;
  if (a & (kGenericRead | kGenericAll | 0x1 | 0x80)) acc |= kx::fs::kAccRead;
  if (a & (kGenericWrite | kGenericAll | 0x2 | 0x4)) acc |= kx::fs::kAccWrite;
  if (a & (kDelete | kGenericAll)) acc |= kx::fs::kAccDelete;
  if (read_only) acc &= kx::fs::kAccRead;
  if (!acc) acc = kx::fs::kAccRead;
  uint32_t attrs = (file_attributes & kx::fs::kAttrReadOnly) | kx::fs::kAttrNormal;
  kx::fs::Handle h = kx::fs::open(host, acc, share & 7, mode, open_dir, attrs, &err);
  if (!h) {
    g_xbox_last_file_error.store(err);
    xbox_log(kLogWarn, "FILE", "NtCreateFile FAILED: %s (err=%u)", host.c_str(), err);
    return host_open_error_status(err);
  }
  XboxFile* f = new XboxFile(h, read_only);
  if ((options & kFileDeleteOnClose) && !read_only) kx::fs::set_delete_on_close(h, true, nullptr);
  if (unbuffered || ro_media) rec_add(f, unbuffered, ro_media);
  *out = kx::Ref<XboxFile>::adopt(f);
  if (iosb) {
    iosb->status = kst::kSuccess;
    iosb->information = !exists ? 2 : (D == 0 || D == 4 || D == 5) ? 3 : 1;
  }
  return kst::kSuccess;
}

namespace {

// The common guest open of NtCreateFile, NtOpenFile and IoCreateFile.
uint32_t bridge_create_file_impl(uint32_t handle_va, uint32_t access, uint32_t attr_va, uint32_t iosb_va,
                                 uint32_t file_attributes, uint32_t share, uint32_t disposition, uint32_t options,
                                 uint32_t* handle_out) {
  install_hooks();
  *handle_out = 0;
  XboxObjectAttributes attrs;
  kx::Ref<XboxFile> root;
  if (attr_va && bridge_buf_ok(attr_va, 12, "object attributes")) {
    uint32_t rh = ld<uint32_t>(attr_va);
    if (rh && rh != 0xFFFFFFFDu) {
      root = xbox_file_from_handle(rh);
      attrs.root = root.get();
    }
  }
  attrs.name = bridge_get_xbox_path(attr_va);
  if (!attrs.name) {
    write_iosb(iosb_va, kst::kObjectPathNotFound, 0);
    return kst::kObjectPathNotFound;
  }
  const char* n = attrs.name;
  if (strncmp(n, "\\??\\", 4) == 0) n += 4;
  if (eq_ci(n, "\\Device\\CdRom0")) {
    fprintf(stderr, "  [FILE] %s -> synthetic DVD device handle\n", attrs.name);
    if (handle_va && bridge_buf_ok(handle_va, 4, "NtCreateFile")) gx::st<uint32_t>(handle_va, kHandleCdromDevice);
    *handle_out = kHandleCdromDevice;
    write_iosb(iosb_va, kst::kSuccess, 1);
    return kst::kSuccess;
  }
  if (handle_va && !bridge_buf_ok(handle_va, 4, "NtCreateFile")) {
    write_iosb(iosb_va, kst::kAccessViolation, 0);
    return kst::kAccessViolation;
  }
  kx::Ref<XboxFile> file;
  XboxIoStatus io;
  uint32_t status = xbox_NtCreateFile(&file, access, &attrs, &io, 0, file_attributes, share, disposition, options);
  if (status == kst::kSuccess) {
    status = bridge_write_handle(handle_va, ob_host(file.detach()));
    if (status != kst::kSuccess) status = kst::kInsufficientResources;
    else if (handle_va) *handle_out = ld<uint32_t>(handle_va);
  }
  if (status == kst::kSuccess) write_iosb(iosb_va, kst::kSuccess, uint32_t(io.information));
  else write_iosb(iosb_va, status, 0);
  return status;
}

}  // namespace

void bridge_note_file_name(uint32_t handle) {
  if (!handle) return;
  const wchar_t* w = xbox_LastHostPath();
  size_t n = wcslen(w);
  size_t from = n > 70 ? n - 70 : 0;
  std::lock_guard<std::mutex> lk(g_file_names_lock);
  NameEntry* slot = nullptr;
  for (auto& e : g_file_names)
    if (e.handle == handle) {
      slot = &e;
      break;
    }
  if (!slot)
    for (auto& e : g_file_names)
      if (!e.handle) {
        slot = &e;
        break;
      }
  if (!slot) return;
  slot->handle = handle;
  size_t k = 0;
  for (size_t i = from; i < n; i++) slot->name[k++] = uint32_t(w[i]) >= 128 ? '?' : char(w[i]);
  slot->name[k] = 0;
}

bool xbox_file_name_of(uint32_t handle, char* out, size_t size) {
  if (!handle || !out || !size) return false;
  std::lock_guard<std::mutex> lk(g_file_names_lock);
  for (auto& e : g_file_names)
    if (e.handle == handle) {
      snprintf(out, size, "%s", e.name);
      return true;
    }
  return false;
}

bool xbox_async_handle(uint32_t handle) {
  if (!handle) return false;
  for (auto& h : g_async_handles)
    if (h.load() == handle) return true;
  return false;
}

KERNEL_BRIDGE(NtCreateFile) {
  uint32_t handle_va = karg(0), options = karg(8);
  uint32_t h = 0;
  uint32_t status = bridge_create_file_impl(handle_va, karg(1), karg(2), karg(3), karg(5), karg(6), karg(7), options, &h);
  if (status == kst::kSuccess && handle_va && h != kHandleCdromDevice) {
    if (!(options & (kFileSyncAlert | kFileSyncNonAlert))) async_add(h);
    bridge_note_file_name(h);
  }
  if (getenv("RECOMP_FMV_HOST") && status == kst::kSuccess) {
    std::string p = xbox_LastHostPathUtf8();
    if (p.size() > 519) p.resize(519);
    if (p.size() > 4 && eq_ci(p.c_str() + p.size() - 4, ".wmv") && g_xbox_video_play_file &&
        !(g_xbox_video_is_playing && g_xbox_video_is_playing()))
      g_xbox_video_play_file(p.c_str());
  }
  if (status != kst::kSuccess) {
    uint32_t e = xbox_LastFileError();
    fprintf(stderr, "  [FILE] -> 0x%08X FAILED (win32 err=%u%s)\n", status, e,
            e == 3 ? " ERROR_PATH_NOT_FOUND" : e == 32 ? " ERROR_SHARING_VIOLATION" : e == 2 ? " ERROR_FILE_NOT_FOUND" : "");
  } else {
    fprintf(stderr, "  [FILE] -> 0x%08X handle %08X at %llu ms\n", status, handle_va ? h : 0, host_ms());
  }
  kret(status);
}

KERNEL_BRIDGE(NtOpenFile) {
  uint32_t h = 0;
  uint32_t status = bridge_create_file_impl(karg(0), karg(1), karg(2), karg(3), 0, karg(4), 1, karg(5), &h);
  if (status == kst::kSuccess && karg(0) && h != kHandleCdromDevice) bridge_note_file_name(h);
  kret(status);
}

KERNEL_BRIDGE(IoCreateFile) {
  uint32_t h = 0;
  kret(bridge_create_file_impl(karg(0), karg(1), karg(2), karg(3), karg(5), karg(6), karg(7), karg(8), &h));
}

// ---- reading and writing ------------------------------------------------------------------------

uint32_t xbox_NtReadFile(XboxFile* f, kx::HostObject* event, XboxIoStatus* iosb, void* buffer, uint32_t length,
                         const int64_t* offset) {
  if (!iosb) return kst::kInvalidParameter;
  if (!f) {
    iosb->status = kst::kInvalidHandle;
    iosb->information = 0;
    return kst::kInvalidHandle;
  }
  int64_t off = offset ? *offset : -1;
  if (length) {
    FileRec r = rec_get(f);
    if (off >= 0) {
      if (r.pos_pending) rec_set_pos(f, false, 0);
    } else if (r.pos_pending) {
      iosb->status = kst::kEndOfFile;
      iosb->information = 0;
      return kst::kEndOfFile;
    }
    if (r.unbuffered && !r.read_only_media) {
      int64_t pos = off;
      if (pos < 0 && !kx::fs::tell(f->host, &pos)) pos = 0;
      kx::fs::Info info;
      bool before_end = kx::fs::stat_handle(f->host, &info, nullptr) && uint64_t(pos) < info.size;
      if (before_end && ((pos % 512) != 0 || (length % 512) != 0)) {
        iosb->status = kst::kInvalidParameter;
        iosb->information = 0;
        return kst::kInvalidParameter;
      }
    }
  }
  uint32_t got = 0, err = 0;
  bool ok = kx::fs::read(f->host, buffer, length, off >= 0 ? off : -1, &got, &err);
  if (ok || err == kx::fs::kErrHandleEof) {
    iosb->information = got;
    if (length > 0 && got == 0) {
      iosb->status = kst::kEndOfFile;
    } else {
      iosb->status = kst::kSuccess;
      if (event) xbox_NtSetEvent(event, nullptr);
    }
    return iosb->status;
  }
  iosb->status = kx::fs::is_dir(f->host) ? fst::kInvalidDeviceRequest : kst::kUnsuccessful;
  iosb->information = 0;
  return iosb->status;
}

uint32_t xbox_NtWriteFile(XboxFile* f, kx::HostObject* event, XboxIoStatus* iosb, const void* buffer,
                          uint32_t length, const int64_t* offset) {
  if (!iosb) return kst::kInvalidParameter;
  if (!f) {
    iosb->status = kst::kInvalidHandle;
    iosb->information = 0;
    return kst::kInvalidHandle;
  }
  int64_t off = offset ? *offset : -2;
  bool is_dir = kx::fs::is_dir(f->host);
  if (length > 0) {
    FileRec r = rec_get(f);
    int64_t pos;
    if (off >= 0) {
      pos = off;
    } else if (off == -1) {
      kx::fs::Info info;
      pos = kx::fs::stat_handle(f->host, &info, nullptr) ? int64_t(info.size) : 0;
    } else if (r.pos_pending) {
      pos = r.pending_pos;
    } else if (!kx::fs::tell(f->host, &pos)) {
      pos = 0;
    }
    if (!is_dir && ((uint64_t(pos) >> 32) != 0 || uint64_t(pos) + length > 0xFFFFFFFFull)) {
      iosb->status = fst::kDiskFull;
      iosb->information = 0;
      return fst::kDiskFull;
    }
    if (r.unbuffered && ((pos % 512) != 0 || (length % 512) != 0)) {
      iosb->status = kst::kInvalidParameter;
      iosb->information = 0;
      return kst::kInvalidParameter;
    }
    if (r.pos_pending) rec_set_pos(f, false, 0);
  }
  uint32_t put = 0, err = 0;
  bool ok = kx::fs::write(f->host, buffer, length, off >= 0 ? off : -1, off == -1, &put, &err);
  if (ok) {
    iosb->status = kst::kSuccess;
    iosb->information = put;
    if (event) xbox_NtSetEvent(event, nullptr);
    return kst::kSuccess;
  }
  uint32_t s;
  if (is_dir) s = fst::kInvalidDeviceRequest;
  else if (err == kx::fs::kErrAccessDenied) s = kst::kAccessDenied;
  else if (err == kx::fs::kErrDiskFull || err == kx::fs::kErrHandleDiskFull) s = fst::kDiskFull;
  else if (err == kx::fs::kErrInvalidHandle) s = kst::kInvalidHandle;
  else s = kst::kUnsuccessful;
  iosb->status = s;
  iosb->information = 0;
  return s;
}

uint32_t xbox_NtFlushBuffersFile(XboxFile* f, XboxIoStatus* iosb) {
  if (!f) return kst::kInvalidHandle;
  XboxIoStatus local;
  if (!iosb) iosb = &local;
  if (rec_get(f).read_only_media) {
    iosb->status = fst::kInvalidDeviceRequest;
    iosb->information = 0;
    return fst::kInvalidDeviceRequest;
  }
  kx::fs::flush(f->host);
  iosb->status = 0;
  iosb->information = 0;
  return kst::kSuccess;
}

void bridge_complete_file_io(uint32_t event, uint32_t routine, uint32_t context, uint32_t iosb) {
  if (event) {
    kx::Ref<kx::HostObject> e = ob_ref_handle(event);
    if (e) xbox_NtSetEvent(e.get(), nullptr);
  }
  if (routine) {
    if (!recomp_resolve(routine)) {
      fprintf(stderr, "  [KERNEL] file I/O APC 0x%08X unresolved (kernel ordinal %u)\n", routine, 0u);
      return;
    }
    const uint32_t args[3] = {context, iosb, 0};
    uint32_t eax = regs().eax;
    bridge_call_guest(routine, 3, args);
    regs().eax = eax;
  }
}

KERNEL_BRIDGE(NtReadFile) {
  uint32_t handle = karg(0), event = karg(1), routine = karg(2), ctx = karg(3), iosb_va = karg(4), buf = karg(5),
           len = karg(6), off_va = karg(7);
  if (!g_xbox_guest_main) g_xbox_reader = true;
  loader_read_stack();
  uint32_t caller = regs().kernel_caller;
  kx::Ref<XboxFile> f = xbox_file_from_handle(handle);
  if (!bridge_buf_ok(buf, len, "NtReadFile")) {
    write_iosb(iosb_va, kst::kAccessViolation, 0);
    return kret(kst::kAccessViolation);
  }
  int64_t off = 0;
  bool has_off = off_va != 0;
  if (has_off) {
    if (!bridge_buf_ok(off_va, 8, "NtReadFile")) {
      write_iosb(iosb_va, kst::kAccessViolation, 0);
      return kret(kst::kAccessViolation);
    }
    off = ld<int64_t>(off_va);
  }
  int delay = read_delay_ms();
  if (delay > 0 && len > 65535) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  XboxIoStatus io;
  uint32_t status = xbox_NtReadFile(f.get(), nullptr, &io, len ? hp(buf) : nullptr, len, has_off ? &off : nullptr);
  uint8_t b[4] = {};
  for (uint32_t i = 0; i < 4 && i < io.information; i++) b[i] = ld<uint8_t>(buf + i);
  if (has_off)
    fprintf(stderr,
            "  [READ] from=0x%08X h=%08X t=%llu tid=%lu ev=%08X apc=%08X @%lld want=%u got=%u st=0x%08X  %02X %02X %02X %02X\n",
            caller, handle, host_ms(), kx::sys::thread_id(), event, routine, (long long)off, len, uint32_t(io.information),
            status, b[0], b[1], b[2], b[3]);
  else
    fprintf(stderr, "  [READ] from=0x%08X h=%08X t=%llu tid=%lu @seq want=%u got=%u st=0x%08X  %02X %02X %02X %02X\n",
            caller, handle, host_ms(), kx::sys::thread_id(), len, uint32_t(io.information), status, b[0], b[1], b[2], b[3]);
  fflush(stderr);
  write_iosb(iosb_va, io.status, uint32_t(io.information));
  bridge_complete_file_io(event, routine, ctx, iosb_va);
  if (async_io() && xbox_async_handle(handle)) status = kst::kPending;
  kret(status);
}

KERNEL_BRIDGE(NtWriteFile) {
  uint32_t handle = karg(0), event = karg(1), routine = karg(2), ctx = karg(3), iosb_va = karg(4), buf = karg(5),
           len = karg(6), off_va = karg(7);
  uint32_t caller = regs().kernel_caller;
  kx::Ref<XboxFile> f = xbox_file_from_handle(handle);
  int64_t off = -1;
  if (off_va) {
    if (!bridge_buf_ok(off_va, 8, "NtWriteFile")) return kret(kst::kAccessViolation);
    off = ld<int64_t>(off_va);
    if (off < 0 && off != -1 && off != -2) return kret(kst::kInvalidParameter);
  } else if (xbox_async_handle(handle)) {
    return kret(kst::kInvalidParameter);
  }
  if (!bridge_buf_ok(buf, len, "NtWriteFile")) {
    write_iosb(iosb_va, kst::kAccessViolation, 0);
    return kret(kst::kAccessViolation);
  }
  XboxIoStatus io;
  uint32_t status = xbox_NtWriteFile(f.get(), nullptr, &io, len ? hp(buf) : nullptr, len, off_va ? &off : nullptr);
  fprintf(stderr, "  [WRITE] from=0x%08X @%lld want=%u got=%u st=0x%08X\n", caller, (long long)(off_va ? off : -1), len,
          uint32_t(io.information), status);
  write_iosb(iosb_va, io.status, uint32_t(io.information));
  bridge_complete_file_io(event, routine, ctx, iosb_va);
  kret(status);
}

namespace {
void bridge_file_pages(bool write) {
  const char* op = "file pages";
  uint32_t handle = karg(0), event = karg(1), routine = karg(2), ctx = karg(3), iosb_va = karg(4), seg = karg(5),
           len = karg(6), off_va = karg(7);
  kx::Ref<XboxFile> f = xbox_file_from_handle(handle);
  if (!f) return kret(kst::kInvalidHandle);
  uint32_t pages = uint32_t((uint64_t(len) + 4095) / 4096);
  if (!seg || !bridge_buf_ok(seg, pages * 4, op)) return kret(kst::kInvalidParameter);
  bool use_off = false;
  int64_t off = 0;
  if (off_va && bridge_buf_ok(off_va, 8, op)) {
    off = ld<int64_t>(off_va);
    use_off = off >= 0;
  }
  uint32_t total = 0, status = kst::kSuccess;
  for (uint32_t i = 0; total < len; i++) {
    uint32_t page = ld<uint32_t>(seg + 4 * i);
    uint32_t chunk = len - total < 4096 ? len - total : 4096;
    if (!page || !bridge_buf_ok(page, chunk, op)) {
      status = kst::kAccessViolation;
      break;
    }
    XboxIoStatus io;
    int64_t o = use_off ? off + total : -1;
    uint32_t s = write ? xbox_NtWriteFile(f.get(), nullptr, &io, hp(page), chunk, use_off ? &o : nullptr)
                       : xbox_NtReadFile(f.get(), nullptr, &io, hp(page), chunk, use_off ? &o : nullptr);
    total += uint32_t(io.information);
    if (s != kst::kSuccess) {
      status = (s == kst::kEndOfFile && total > 0) ? kst::kSuccess : s;
      break;
    }
    if (io.information < chunk) break;
  }
  write_iosb(iosb_va, status, total);
  bridge_complete_file_io(event, routine, ctx, iosb_va);
  kret(status);
}
}  // namespace

KERNEL_BRIDGE(NtReadFileScatter) { bridge_file_pages(false); }
KERNEL_BRIDGE(NtWriteFileGather) { bridge_file_pages(true); }

KERNEL_BRIDGE(NtFlushBuffersFile) {
  kx::Ref<XboxFile> f = xbox_file_from_handle(karg(0));
  if (!f) return kret(kst::kInvalidHandle);
  XboxIoStatus io;
  uint32_t status = xbox_NtFlushBuffersFile(f.get(), &io);
  write_iosb(karg(1), io.status, uint32_t(io.information));
  kret(status);
}

void xbox_file_reset_for_tests() {
  s_read_delay_ms.store(-1);
  s_async_io.store(-1);
  for (auto& h : g_async_handles) h.store(0);
  std::lock_guard<std::mutex> lk(g_file_names_lock);
  memset(g_file_names, 0, sizeof g_file_names);
}
