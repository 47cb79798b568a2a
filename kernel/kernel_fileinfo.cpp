// File information, deletion, renaming, directory enumeration and volume information.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/fs.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_file.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_path.h"
#include "kernel/kernel_rtl.h"

using gx::hp;
using gx::ld;

namespace {

constexpr uint32_t kSerialNumber = 0x43575254;
constexpr uint32_t kFsClassSize[9] = {0, 24, 0, 24, 8, 16, 48, 32, 64};

// Directory contexts.
struct DirContext {
  const XboxFile* owner = nullptr;
  kx::fs::Search* search = nullptr;
  bool started = false;
  kx::fs::Entry current;
};
DirContext s_dir_contexts[1024];
std::mutex s_dir_cs;

std::atomic<int> s_dir_trace{-1};
bool dir_trace() {
  int v = s_dir_trace.load();
  if (v < 0) {
    v = getenv("RECOMP_DIR_TRACE") ? 1 : 0;
    s_dir_trace.store(v);
  }
  return v == 1;
}

void write_iosb(uint32_t va, uint32_t status, uint32_t info) {
  if (va && bridge_buf_ok(va, 8, "I/O status block")) {
    gx::st<uint32_t>(va, status);
    gx::st<uint32_t>(va + 4, info);
  }
}

uint32_t word_at(uint32_t buf, uint32_t len, uint32_t off) { return len >= off + 4 ? ld<uint32_t>(buf + off) : 0; }

void finfo_trace(const char* what, uint32_t cls, uint32_t buf, uint32_t len, uint32_t status) {
  fprintf(stderr, "  [FINFO] %s from=0x%08X class=%u len=%u st=0x%08X  %08X %08X\n", what, regs().kernel_caller, cls,
          len, status, word_at(buf, len, 0), word_at(buf, len, 4));
}

// Network-open record (56 bytes) from host information, with the disc rule.
void put_network_open(uint8_t* out, const kx::fs::Info& info, bool dvd) {
  uint32_t attrs = info.attributes & 0x17;
  if (!attrs) attrs = kx::fs::kAttrNormal;
  int64_t c = info.creation, a = info.access, w = info.write;
  if (dvd) {
    attrs = info.dir() ? 0x11 : 0x01;
    c = a = w;
  }
  int64_t alloc = info.dir() ? 0 : int64_t(info.allocation), eof = info.dir() ? 0 : int64_t(info.size);
  memcpy(out + 0, &c, 8);
  memcpy(out + 8, &a, 8);
  memcpy(out + 16, &w, 8);
  memcpy(out + 24, &w, 8);
  memcpy(out + 32, &alloc, 8);
  memcpy(out + 40, &eof, 8);
  memcpy(out + 48, &attrs, 4);
}

// FATX time rule: a time stands for a date in the years 2000 to 2127.
bool fatx_time_ok(int64_t t) {
  if (t == 0 || t == -1) return true;
  XboxTimeFields f;
  if (!xbox_RtlTimeToTimeFields(t, &f)) return false;
  return f.year >= 2000 && f.year <= 2127;
}

uint32_t min_query_size(uint32_t cls) {
  switch (cls) {
    case 14: return 8;
    case 34: return 56;
    case 6: return 8;
    case 16:
    case 17: return 4;
    default: return 0;
  }
}
uint32_t min_set_size(uint32_t cls) {
  switch (cls) {
    case 14:
    case 19:
    case 20: return 8;
    case 4: return 36;
    case 13: return 1;
    case 10: return 16;
    default: return 0;
  }
}

}  // namespace

// ---- file information ---------------------------------------------------------------------------

uint32_t xbox_NtQueryInformationFile(XboxFile* f, XboxIoStatus* iosb, void* buffer, uint32_t length, uint32_t cls) {
  iosb->information = 0;
  if (!f) return iosb->status = kst::kInvalidHandle;
  uint32_t need = min_query_size(cls);
  if (need && length < need) return iosb->status = kst::kInfoLengthMismatch;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  switch (cls) {
    case 14: {
      FileRec r = rec_get(f);
      int64_t pos = r.pending_pos;
      if (!r.pos_pending && !kx::fs::tell(f->host, &pos)) return iosb->status = kst::kUnsuccessful;
      memcpy(out, &pos, 8);
      iosb->information = 8;
      return iosb->status = kst::kSuccess;
    }
    case 34: {
      kx::fs::Info info;
      if (!kx::fs::stat_handle(f->host, &info, nullptr)) return iosb->status = kst::kUnsuccessful;
      put_network_open(out, info, rec_get(f).read_only_media);
      iosb->information = 56;
      return iosb->status = kst::kSuccess;
    }
    case 6: {
      kx::fs::Info info;
      if (!kx::fs::stat_handle(f->host, &info, nullptr)) return iosb->status = kst::kInvalidHandle;
      memcpy(out, &info.index, 8);
      iosb->information = 8;
      return iosb->status = kst::kSuccess;
    }
    default:
      xbox_log(kLogWarn, "FILE", "NtQueryInformationFile: unhandled class %d", int(cls));
      return iosb->status = kst::kInvalidParameter;
  }
}

KERNEL_BRIDGE(NtQueryInformationFile) {
  uint32_t handle = karg(0), iosb_va = karg(1), buf = karg(2), len = karg(3), cls = karg(4);
  if (cls > 36) return kret(fst::kInvalidInfoClass);
  if (!bridge_buf_ok(buf, len, "NtQueryInformationFile")) {
    write_iosb(iosb_va, kst::kAccessViolation, 0);
    return kret(kst::kAccessViolation);
  }
  if ((cls == 16 || cls == 17) && len >= 4) {
    gx::st<uint32_t>(buf, cls == 16 ? 0x20u : 0u);
    write_iosb(iosb_va, 0, 4);
    return kret(kst::kSuccess);
  }
  kx::Ref<XboxFile> f = xbox_file_from_handle(handle);
  XboxIoStatus io;
  uint32_t status = xbox_NtQueryInformationFile(f.get(), &io, len ? hp(buf) : nullptr, len, cls);
  finfo_trace("QueryInformationFile", cls, buf, len, status);
  write_iosb(iosb_va, io.status, uint32_t(io.information));
  kret(status);
}

uint32_t xbox_RenameFile(XboxFile* f, const char* new_name, XboxFile* root, bool replace) {
  size_t n = strlen(new_name);
  size_t end = n;
  if (end && new_name[end - 1] == '\\') end--;
  size_t start = end;
  while (start > 0 && new_name[start - 1] != '\\') start--;
  if (!xbox_fatx_name_ok(new_name + start, end - start)) return kst::kObjectNameInvalid;
  std::string host;
  bool read_only = false;
  uint32_t status = xbox_object_host_path(root, new_name, &host, &read_only);
  if (status != kst::kSuccess) return status == kst::kObjectNameInvalid ? status : kst::kObjectPathNotFound;
  // Both names must lie off the disc.
  if (read_only || f->read_only_root || rec_get(f).read_only_media) return kst::kAccessDenied;
  kx::fs::Info info;
  if (kx::fs::stat(host, &info, nullptr)) {
    if (!replace || info.dir() || (info.attributes & kx::fs::kAttrReadOnly)) return kst::kObjectNameCollision;
  }
  uint32_t err = 0;
  if (!kx::fs::rename(f->host, host, replace, &err)) {
    switch (err) {
      case kx::fs::kErrAccessDenied: return kst::kAccessDenied;
      case kx::fs::kErrInvalidHandle: return kst::kInvalidHandle;
      case kx::fs::kErrFileExists:
      case kx::fs::kErrAlreadyExists: return kst::kObjectNameCollision;
      case kx::fs::kErrPathNotFound: return kst::kObjectPathNotFound;
      default: return kst::kUnsuccessful;
    }
  }
  return kst::kSuccess;
}

uint32_t xbox_NtSetInformationFile(XboxFile* f, XboxIoStatus* iosb, const void* buffer, uint32_t length, uint32_t cls) {
  iosb->information = 0;
  if (!f) return iosb->status = kst::kInvalidHandle;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t need = min_set_size(cls);
  if (need && length < need && cls != 10) return iosb->status = kst::kInfoLengthMismatch;
  FileRec r = rec_get(f);
  bool dvd = r.read_only_media;
  bool is_dir = kx::fs::is_dir(f->host);
  if (cls == 14) {
    int64_t pos;
    memcpy(&pos, in, 8);
    if (r.unbuffered && (uint32_t(pos) % (dvd ? 2048u : 512u)) != 0) return iosb->status = kst::kInvalidParameter;
    if (pos < 0) {
      rec_set_pos(f, true, pos);
      return iosb->status = kst::kSuccess;
    }
    if (r.pos_pending) rec_set_pos(f, false, 0);
    uint32_t err = 0;
    if (!kx::fs::seek(f->host, pos, &err)) {
      xbox_log(kLogWarn, "FILE", "SetFilePosition failed: offset=%lld err=%u", (long long)pos, err);
      return iosb->status = kst::kUnsuccessful;
    }
    return iosb->status = kst::kSuccess;
  }
  if (dvd) return iosb->status = kst::kInvalidParameter;
  // Files opened through the game folder under another name are as read-only as the disc.
  if (f->read_only_root && (cls == 4 || cls == 13 || cls == 19 || cls == 20)) return iosb->status = kst::kAccessDenied;
  switch (cls) {
    case 4: {
      int64_t t[3];
      memcpy(t, in, 24);
      for (int i = 0; i < 3; i++)
        if (!fatx_time_ok(t[i])) return iosb->status = kst::kInvalidParameter;
      uint32_t attrs;
      memcpy(&attrs, in + 32, 4);
      uint32_t host_attrs = 0;
      if (attrs) {
        if (is_dir) {
          host_attrs = (attrs & 0x37) | 0x10;
        } else {
          if (attrs & 0x10) return iosb->status = kst::kInvalidParameter;
          host_attrs = attrs & 0x37;
          if (!host_attrs) host_attrs = kx::fs::kAttrNormal;
        }
      }
      kx::fs::set_times(f->host, t[0] == -1 ? 0 : t[0], t[1] == -1 ? 0 : t[1], t[2] == -1 ? 0 : t[2]);
      if (attrs) kx::fs::set_attributes(f->host, host_attrs);
      return iosb->status = kst::kSuccess;
    }
    case 13: {
      bool del = in[0] != 0;
      kx::fs::Info info;
      if (del && kx::fs::stat_handle(f->host, &info, nullptr) && (info.attributes & kx::fs::kAttrReadOnly))
        return iosb->status = fst::kCannotDelete;
      uint32_t err = 0;
      if (!kx::fs::set_delete_on_close(f->host, del, &err)) {
        xbox_log(kLogWarn, "FILE", "SetFileDispositionInfo failed: err=%u", err);
        return iosb->status = err == kx::fs::kErrInvalidHandle ? kst::kInvalidHandle
                              : err == kx::fs::kErrAccessDenied ? kst::kAccessDenied
                              : err == kx::fs::kErrDirNotEmpty  ? fst::kDirectoryNotEmpty
                                                                : kst::kUnsuccessful;
      }
      return iosb->status = kst::kSuccess;
    }
    case 19:
    case 20: {
      if (is_dir) return iosb->status = kst::kInvalidParameter;
      uint64_t size;
      memcpy(&size, in, 8);
      if (size >> 32) return iosb->status = fst::kDiskFull;
      int64_t pos = 0;
      kx::fs::tell(f->host, &pos);
      kx::fs::Info info;
      uint32_t err = 0;
      if (cls == 19) {
        // An allocation below the end of the file cuts the file there.
        if (kx::fs::stat_handle(f->host, &info, nullptr) && size < info.size) kx::fs::set_size(f->host, size, &err);
        kx::fs::seek(f->host, pos, nullptr);
        return iosb->status = kst::kSuccess;
      }
      if (!kx::fs::set_size(f->host, size, &err)) {
        xbox_log(kLogWarn, "FILE", "SetEndOfFile failed: size=%lld err=%u", (long long)size, err);
        kx::fs::seek(f->host, pos, nullptr);
        return iosb->status = kst::kUnsuccessful;
      }
      kx::fs::seek(f->host, uint64_t(pos) > size ? int64_t(size) : pos, nullptr);
      return iosb->status = kst::kSuccess;
    }
    default:
      fprintf(stderr, "  [FILE] NtSetInformationFile: unhandled class %d\n", int(cls));
      return iosb->status = kst::kInvalidParameter;
  }
}

KERNEL_BRIDGE(NtSetInformationFile) {
  uint32_t handle = karg(0), iosb_va = karg(1), buf = karg(2), len = karg(3), cls = karg(4);
  if (cls > 36) return kret(fst::kInvalidInfoClass);
  if (!bridge_buf_ok(buf, len, "NtSetInformationFile")) {
    write_iosb(iosb_va, kst::kAccessViolation, 0);
    return kret(kst::kAccessViolation);
  }
  kx::Ref<XboxFile> f = xbox_file_from_handle(handle);
  if (cls == 10 && len >= 16) {
    uint16_t nlen = ld<uint16_t>(buf + 8);
    uint32_t text = ld<uint32_t>(buf + 12);
    if (nlen < 1 || nlen > 511 || !text || !bridge_buf_ok(text, nlen, "NtSetInformationFile"))
      return kret(kst::kInvalidParameter);
    char name[512];
    memcpy(name, hp(text), nlen);
    name[nlen] = 0;
    if (strlen(name) != nlen) return kret(kst::kObjectNameInvalid);
    kx::Ref<XboxFile> root;
    if (uint32_t rh = ld<uint32_t>(buf + 4)) root = xbox_file_from_handle(rh);
    uint32_t status = f ? xbox_RenameFile(f.get(), name, root.get(), ld<uint8_t>(buf) != 0) : kst::kInvalidHandle;
    write_iosb(iosb_va, status, 0);
    return kret(status);
  }
  if ((cls == 14 || cls == 19 || cls == 20) && len >= 8 && int32_t(ld<uint32_t>(buf + 4)) < 0)
    return kret(kst::kInvalidParameter);
  XboxIoStatus io;
  uint32_t status = xbox_NtSetInformationFile(f.get(), &io, len ? hp(buf) : nullptr, len, cls);
  finfo_trace("SetInformationFile", cls, buf, len, status);
  write_iosb(iosb_va, status, 0);
  kret(status);
}

// ---- by name ------------------------------------------------------------------------------------

namespace {
// Host path and disc flags of the object attributes' name.
uint32_t attr_host_path(uint32_t attr_va, std::string* host, bool* read_only, bool* dvd) {
  const char* name = bridge_get_xbox_path(attr_va);
  if (!name) return kst::kObjectPathNotFound;
  kx::Ref<XboxFile> root;
  uint32_t rh = ld<uint32_t>(attr_va);
  if (rh && rh != 0xFFFFFFFDu) root = xbox_file_from_handle(rh);
  bool relative = root && name[0] != '\\' && !(name[0] && name[1] == ':');
  *dvd = relative ? rec_get(root.get()).read_only_media : xbox_volume_split(name).dvd;
  uint32_t status = xbox_object_host_path(root.get(), name, host, read_only);
  if (status == kst::kObjectNameInvalid || status == kst::kObjectNameNotFound) return status;
  return status == kst::kSuccess ? status : kst::kObjectPathNotFound;
}
}  // namespace

KERNEL_BRIDGE(NtQueryFullAttributesFile) {
  uint32_t attr = karg(0), rec = karg(1);
  std::string host;
  bool ro = false, dvd = false;
  if (!bridge_get_xbox_path(attr)) return kret(kst::kObjectPathNotFound);
  if (!rec) return kret(kst::kInvalidParameter);
  if (!bridge_buf_ok(rec, 56, "NtQueryFullAttributesFile")) return kret(kst::kAccessViolation);
  uint32_t status = attr_host_path(attr, &host, &ro, &dvd);
  if (status != kst::kSuccess) return kret(status);
  kx::fs::Info info;
  uint32_t err = 0;
  if (!kx::fs::stat(host, &info, &err))
    return kret(err == kx::fs::kErrFileNotFound || err == kx::fs::kErrPathNotFound ? kst::kObjectNameNotFound
                                                                                    : kst::kUnsuccessful);
  put_network_open(hp(rec), info, dvd);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtDeleteFile) {
  std::string host;
  bool ro = false, dvd = false;
  uint32_t status = attr_host_path(karg(0), &host, &ro, &dvd);
  if (status != kst::kSuccess) return kret(status);
  if (dvd || ro) return kret(kst::kAccessDenied);
  if (!kx::fs::remove_file(host, nullptr) && !kx::fs::remove_dir(host, nullptr)) return kret(kst::kObjectNameNotFound);
  kret(kst::kSuccess);
}

// ---- directory enumeration ----------------------------------------------------------------------

void xbox_dir_context_drop(const XboxFile* f) {
  rec_drop(f);
  std::lock_guard<std::mutex> lk(s_dir_cs);
  for (DirContext& c : s_dir_contexts)
    if (c.owner == f && c.search) {
      kx::fs::find_close(c.search);
      c = DirContext{};
    }
}

uint32_t xbox_NtQueryDirectoryFile(XboxFile* f, XboxIoStatus* iosb, void* buffer, uint32_t length, uint32_t cls,
                                   const char* pattern, size_t pattern_len, bool restart) {
  if (!iosb || !buffer) return kst::kInvalidParameter;
  iosb->information = 0;
  if (!f || !kx::fs::is_dir(f->host)) return iosb->status = kst::kInvalidParameter;
  if (cls != 1 && cls != 12) return iosb->status = fst::kInvalidInfoClass;
  const uint32_t fixed = cls == 1 ? 64 : 12;
  if (length < fixed) return iosb->status = kst::kInfoLengthMismatch;
  DirContext* ctx = nullptr;
  {
    std::lock_guard<std::mutex> lk(s_dir_cs);
    for (DirContext& c : s_dir_contexts)
      if (c.owner == f && c.search) {
        ctx = &c;
        break;
      }
    if (!ctx)
      for (DirContext& c : s_dir_contexts)
        if (!c.search) {
          c = DirContext{};
          c.owner = f;
          ctx = &c;
          break;
        }
  }
  if (!ctx) return iosb->status = kst::kInsufficientResources;
  bool opened_now = false;
  kx::fs::Entry e;
  if (restart || !ctx->started || !ctx->search) {
    bool had_started = ctx->started && ctx->search;
    if (ctx->search) {
      kx::fs::find_close(ctx->search);
      ctx->search = nullptr;
    }
    std::string dir = kx::fs::final_path(f->host);
    if (dir.empty() || dir.size() > 259) {
      *ctx = DirContext{};
      return iosb->status = kst::kUnsuccessful;
    }
    std::string pat = pattern && pattern_len ? std::string(pattern, pattern_len) : std::string("*");
    // A pattern names entries of this folder only.
    if (pat.find_first_of("\\/") != std::string::npos || memchr(pat.data(), 0, pat.size())) {
      *ctx = DirContext{};
      return iosb->status = kst::kObjectNameInvalid;
    }
    kx::fs::Search* s = kx::fs::find_first(dir, pat, &e);
    if (!s) {
      *ctx = DirContext{};
      return iosb->status = had_started ? fst::kNoMoreFiles : kst::kNoSuchFile;
    }
    std::lock_guard<std::mutex> lk(s_dir_cs);
    ctx->search = s;
    ctx->started = true;
    opened_now = true;
  } else if (!kx::fs::find_next(ctx->search, &e)) {
    std::lock_guard<std::mutex> lk(s_dir_cs);
    kx::fs::find_close(ctx->search);
    *ctx = DirContext{};
    return iosb->status = fst::kNoMoreFiles;
  }
  (void)opened_now;
  ctx->current = e;
  std::string name = e.name;
  if (name.size() > 259) name.resize(259);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memset(out, 0, fixed);
  uint32_t nlen = uint32_t(name.size());
  uint32_t room = (length - fixed) & ~3u;
  uint32_t copy = nlen < room ? nlen : room;
  memcpy(out + fixed, name.data(), copy);
  if (cls == 1) {
    uint8_t rec[56];
    put_network_open(rec, e.info, rec_get(f).read_only_media);
    memcpy(out + 8, rec, 32);       // times
    memcpy(out + 40, rec + 40, 8);  // end of file
    memcpy(out + 48, rec + 32, 8);  // allocation size
    memcpy(out + 56, rec + 48, 4);  // attributes
    memcpy(out + 60, &nlen, 4);
  } else {
    memcpy(out + 8, &nlen, 4);
  }
  iosb->information = fixed + copy;
  return iosb->status = copy < nlen ? fst::kBufferOverflow : kst::kSuccess;
}

KERNEL_BRIDGE(NtQueryDirectoryFile) {
  uint32_t handle = karg(0), iosb_va = karg(4), buf = karg(5), len = karg(6), cls = karg(7), pat_va = karg(8),
           restart = karg(9);
  const char* op = "NtQueryDirectoryFile";
  if (!iosb_va || !buf) return kret(kst::kInvalidParameter);
  if (!bridge_buf_ok(buf, len, op) || !bridge_buf_ok(iosb_va, 8, op)) return kret(kst::kAccessViolation);
  std::string pattern;
  if (pat_va && bridge_buf_ok(pat_va, 8, op)) {
    uint16_t plen = ld<uint16_t>(pat_va);
    uint32_t text = ld<uint32_t>(pat_va + 4);
    if (text && plen && bridge_buf_ok(text, plen, op)) pattern.assign(reinterpret_cast<const char*>(hp(text)), plen);
  }
  kx::Ref<XboxFile> f = xbox_file_from_handle(handle);
  XboxIoStatus io;
  uint32_t status = xbox_NtQueryDirectoryFile(f.get(), &io, hp(buf), len, cls, pattern.data(), pattern.size(),
                                              (restart & 0xFF) != 0);
  write_iosb(iosb_va, status, uint32_t(io.information));
  if (dir_trace()) {
    char name[64] = "";
    if (status == 0 && cls == 1 && len >= 64) {
      uint32_t nl = ld<uint32_t>(buf + 60);
      if (nl <= 63 && 64 + nl <= len) {
        memcpy(name, hp(buf + 64), nl);
        name[nl] = 0;
      }
    }
    fprintf(stderr, "  [DIR] from=0x%08X class=%u len=%u pattern '%.63s' restart=%u -> 0x%08X '%s' size %u attr %X\n",
            regs().kernel_caller, cls, len, pattern.c_str(), restart, status, name, word_at(buf, len, 40),
            word_at(buf, len, 56));
  }
  kret(status);
}

// ---- volume information -------------------------------------------------------------------------

uint32_t xbox_NtQueryVolumeInformationFile(XboxFile* f, XboxIoStatus* iosb, void* buffer, uint32_t length,
                                           uint32_t cls) {
  iosb->information = 0;
  if (!f) return iosb->status = kst::kInvalidHandle;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  auto put32 = [&](uint32_t off, uint32_t v) { memcpy(out + off, &v, 4); };
  auto put64 = [&](uint32_t off, uint64_t v) { memcpy(out + off, &v, 8); };
  uint32_t fill = cls < 9 && kFsClassSize[cls] ? kFsClassSize[cls] : 0;
  if (fill > length) fill = length;
  if (rec_get(f).read_only_media) {
    memset(out, 0, fill);
    switch (cls) {
      case 1: iosb->information = 17; break;
      case 3:
        put64(0, 3820880);
        put64(8, 0);
        put32(16, 1);
        put32(20, 2048);
        iosb->information = 24;
        break;
      case 4:
        put32(0, 2);
        put32(4, 0);
        iosb->information = 8;
        break;
      case 5:
        put32(0, 0);
        put32(4, 255);
        put32(8, 4);
        memcpy(out + 12, "GDFX", 4);
        iosb->information = 16;
        break;
      default: return iosb->status = kst::kInvalidParameter;
    }
    return iosb->status = kst::kSuccess;
  }
  switch (cls) {
    case 1:
      memset(out, 0, fill);
      put32(8, kSerialNumber);
      iosb->information = 17;
      break;
    case 3:
    case 7: {
      uint64_t total, avail, freeb;
      uint64_t tu = 0x100000, au = 0x80000, fu = 0x80000;
      if (kx::fs::free_space(kx::fs::current_dir(), &total, &avail, &freeb)) {
        tu = total / 16384;
        au = avail / 16384;
        fu = freeb / 16384;
      }
      if (cls == 3) {
        put64(0, tu);
        put64(8, au);
        put32(16, 32);
        put32(20, 512);
        iosb->information = 24;
      } else {
        put64(0, tu);
        put64(8, au);
        put64(16, fu);
        put32(24, 32);
        put32(28, 512);
        iosb->information = 32;
      }
      break;
    }
    case 4:
      memset(out, 0, fill);
      put32(0, 7);
      iosb->information = 8;
      break;
    case 5:
      memset(out, 0, fill);
      put32(4, 42);
      put32(8, 4);
      memcpy(out + 12, "FATX", 4);
      iosb->information = 16;
      break;
    default: return iosb->status = kst::kInvalidParameter;
  }
  return iosb->status = kst::kSuccess;
}

KERNEL_BRIDGE(NtQueryVolumeInformationFile) {
  uint32_t handle = karg(0), iosb_va = karg(1), buf = karg(2), len = karg(3), cls = karg(4);
  if (cls > 8 || kFsClassSize[cls] == 0) return kret(fst::kInvalidInfoClass);
  if (len < kFsClassSize[cls]) return kret(kst::kInfoLengthMismatch);
  if (!bridge_buf_ok(buf, len, "NtQueryVolumeInformationFile")) {
    write_iosb(iosb_va, kst::kAccessViolation, 0);
    return kret(kst::kAccessViolation);
  }
  kx::Ref<XboxFile> f = xbox_file_from_handle(handle);
  XboxIoStatus io;
  uint32_t status = xbox_NtQueryVolumeInformationFile(f.get(), &io, hp(buf), len, cls);
  finfo_trace("QueryVolumeInformationFile", cls, buf, len, status);
  write_iosb(iosb_va, io.status, uint32_t(io.information));
  kret(status);
}

uint32_t xbox_NtFsControlFile(uint32_t code) {
  if (code == 0x90020) return kst::kSuccess;
  xbox_log(kLogWarn, "FILE", "NtFsControlFile(0x%X) - stub", code);
  return kst::kNotImplemented;
}

KERNEL_BRIDGE(NtFsControlFile) {
  uint32_t iosb_va = karg(4), code = karg(5);
  if (code == 0x90020) {
    write_iosb(iosb_va, 0, 0);
    return kret(kst::kSuccess);
  }
  fprintf(stderr, "  [FILE] NtFsControlFile(0x%X) - stub\n", code);
  write_iosb(iosb_va, fst::kNotSupported, 0);
  kret(fst::kNotSupported);
}

KERNEL_BRIDGE(IoQueryFileInformation) { kret(kst::kNotImplemented); }
KERNEL_BRIDGE(IoQueryVolumeInformation) { kret(kst::kNotImplemented); }
