// Console paths, save roots, partition images and symbolic links.
#include "kernel/kernel_path.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/fs.h"
#include "host/sys.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_log.h"

int (*g_xbox_path_hook)(const char* xbox_path) = nullptr;
int (*g_xbox_host_path_override)(const char* xbox_path, wchar_t* host_path, size_t capacity) = nullptr;

namespace {

constexpr size_t kRootMax = 260;  // characters of a root
constexpr int kLinkDepthMax = 8;   // link translations followed for one path

std::string s_game_dir;
std::string s_save_dir;
std::string s_user_dir;
std::atomic<bool> s_initialized{false};
bool s_game_root_ok = false;  // false when the game folder's path did not fit
std::mutex s_init_lock;

thread_local wchar_t s_last_host_path_shared[260];

struct Rule {
  const char* prefix;
  int root;  // 0 game, 1 save, 2 executable saves folder
  const char* subfolder;
};

const Rule s_rules[22] = {
    {"\\Device\\Harddisk0\\Partition1\\UDATA", 2, "\\UDATA"},
    {"\\Device\\Harddisk0\\Partition1\\TDATA", 2, "\\TDATA"},
    {"\\Device\\CdRom0\\", 0, nullptr},
    {"\\Device\\Harddisk0\\Partition1\\", 0, nullptr},
    {"\\Device\\Harddisk0\\Partition2\\", 0, nullptr},
    {"C:\\", 0, nullptr},
    {"\\??\\C:\\", 0, nullptr},
    {"\\Device\\Harddisk0\\Partition2", 1, "\\SystemData"},
    {"\\Device\\Harddisk0\\Partition3", 1, "\\Cache"},
    {"\\Device\\Harddisk0\\Partition4", 1, "\\Cache"},
    {"\\Device\\Harddisk0\\Partition5", 1, "\\Cache"},
    {"D:\\", 0, nullptr},
    {"d:\\", 0, nullptr},
    {"Y:\\", 0, nullptr},
    {"y:\\", 0, nullptr},
    {"T:\\", 1, "\\TitleData"},
    {"U:\\", 1, "\\UserData"},
    {"Z:\\", 1, "\\Cache"},
    {"\\??\\D:\\", 0, nullptr},
    {"\\??\\Y:\\", 0, nullptr},
    {"\\??\\y:\\", 0, nullptr},
    {"\\??\\T:\\", 1, "\\TitleData"},
};

// Symbolic links.
struct LinkRecord {
  char name[64];
  char target[128];
  int in_use;
};
// Records live for the whole run (handles point at their targets); the table is never destroyed.
std::vector<LinkRecord*>& g_symlinks = *new std::vector<LinkRecord*>;
size_t g_symlink_count = 0;

// Link handles 0xDEAE0000 + n.
constexpr uint32_t kLinkHandleBase = 0xDEAE0000;
constexpr uint32_t kLinkHandleFixed = 0xDEAD0001;
constexpr uint32_t kLinkHandleMax = 1024;
const char* s_link_slots[kLinkHandleMax];
std::atomic<uint32_t> s_link_next{0};

char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool starts_with_ci(const char* s, const char* prefix) {
  for (; *prefix; prefix++, s++) {
    if (up(*s) != up(*prefix)) return false;
  }
  return true;
}

std::string strip_trailing_sep(std::string s) {
  if (s.size() > 1 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

// Console bytes to UTF-8: a byte stands for the code unit of the same value.
std::string bytes_to_utf8(const char* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Whether a component climbs out of its folder: ".." and anything a host reads as ".." (names of
// dots and blanks with at least two dots, which Windows trims to "..").
bool climbs(const std::string& comp) {
  size_t dots = 0;
  for (char c : comp) {
    if (c == '.') dots++;
    else if (c != ' ') return false;
  }
  return dots >= 2;
}

bool has_climb(const std::string& rest) {
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find_first_of("\\/", i);
    if (j == std::string::npos) j = rest.size();
    if (climbs(rest.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

size_t utf8_chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) n++;
  return n;
}

void write_partition_table(const std::string& save) {
  uint8_t t[512] = {};
  memcpy(t, "****PARTINFO****", 16);
  struct Part {
    const char* name;
    uint32_t first, count;
  } parts[5] = {{"XBOX_PART_X", 0x400, 0x177000},
                {"XBOX_PART_Y", 0x177400, 0x177000},
                {"XBOX_PART_Z", 0x2EE400, 0x177000},
                {"XBOX_PART_C", 0x465400, 0xFA000},
                {"XBOX_PART_E", 0x55F400, 0x465400}};
  for (int i = 0; i < 5; i++) {
    uint8_t* e = t + 48 + 32 * i;
    memset(e, ' ', 16);
    memcpy(e, parts[i].name, strlen(parts[i].name));
    uint32_t w[4] = {0x80000000u, parts[i].first, parts[i].count, 0};
    for (int k = 0; k < 4; k++)
      for (int b = 0; b < 4; b++) e[16 + 4 * k + b] = uint8_t(w[k] >> (8 * b));
  }
  kx::fs::create_new_file(save + "\\Partition0.img", t, sizeof t, 2560);
  const uint64_t sizes[5] = {0x465400ull * 512, 0xFA000ull * 512, 0x177000ull * 512, 0x177000ull * 512,
                             0x177000ull * 512};
  for (int i = 1; i <= 5; i++) {
    char name[32];
    snprintf(name, sizeof name, "\\Partition%d.img", i);
    kx::fs::set_sparse_size(save + name, sizes[i - 1]);
  }
}

bool init_locked(const char* game_dir, const char* save_dir) {
  s_game_dir = strip_trailing_sep(game_dir && *game_dir ? std::string(game_dir) : kx::fs::current_dir());
  if (save_dir && *save_dir) {
    s_save_dir = save_dir;
  } else {
    std::string app = kx::fs::local_app_data();
    s_save_dir = app.empty() ? kx::fs::current_dir() + "\\SaveData" : app + "\\castwright";
  }
  s_save_dir = strip_trailing_sep(kx::fs::absolute(s_save_dir));
  // A game folder whose path does not fit is refused whole (a cut one would name another folder):
  // nothing on the disc is reachable then.
  s_game_root_ok = utf8_chars(s_game_dir) <= kRootMax;
  if (!s_game_root_ok) {
    fprintf(stderr, "  [PATH] the game folder's path is longer than %zu characters: %s\n", kRootMax, s_game_dir.c_str());
    xbox_log(kLogError, "PATH", "game folder path longer than %zu characters; the disc is unreachable", kRootMax);
  }
  kx::fs::make_dirs(s_save_dir);
  s_user_dir = kx::sys::exe_dir() + "\\saves";
  kx::fs::make_dirs(s_user_dir + "\\UDATA");
  kx::fs::make_dirs(s_user_dir + "\\TDATA");
  for (const char* sub : {"\\TitleData", "\\UserData", "\\Cache", "\\SystemData"}) kx::fs::make_dir(s_save_dir + sub);
  write_partition_table(s_save_dir);
  s_initialized.store(true, std::memory_order_release);
  xbox_log(kLogInfo, "PATH", "Path init: game=%s, save=%s", s_game_dir.c_str(), s_save_dir.c_str());
  return s_game_root_ok;
}

void ensure_init() {
  if (s_initialized.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lk(s_init_lock);
  if (!s_initialized.load(std::memory_order_relaxed)) init_locked(nullptr, nullptr);
}

const std::string& root_of(int r) { return r == 0 ? s_game_dir : r == 1 ? s_save_dir : s_user_dir; }

void set_last(const std::string& host) {
  std::wstring w = xbox_widen(host);
  size_t n = w.size() < 259 ? w.size() : 259;
  wmemcpy(s_last_host_path_shared, w.data(), n);
  s_last_host_path_shared[n] = 0;
}

LinkRecord* find_link(const char* name) {
  for (size_t i = 0; i < g_symlink_count; i++) {
    LinkRecord* r = g_symlinks[i];
    if (r->in_use && strcmp(r->name, name) == 0) return r;
  }
  return nullptr;
}

uint32_t translate(const char* path, size_t capacity, XboxPath* out, int depth) {
  // 1. A drive letter that a link redirects.
  const char* drive = nullptr;
  if (strncmp(path, "\\??\\", 4) == 0 && path[4] && path[5] == ':') drive = path + 4;
  else if (path[0] && path[1] == ':') drive = path;
  if (drive) {
    char lname[8] = {'\\', '?', '?', '\\', up(drive[0]), ':', 0};
    LinkRecord* link = find_link(lname);
    if (link && link->target[0]) {
      const char* rest = drive + 2;
      while (*rest == '\\' || *rest == '/') rest++;
      size_t tl = strlen(link->target);
      bool sep = link->target[tl - 1] == '\\' || link->target[tl - 1] == '/';
      std::string joined = std::string(link->target) + (sep ? "" : "\\") + rest;
      if (joined.size() + 2 <= 512) {
        for (const Rule& r : s_rules) {
          if (starts_with_ci(joined.c_str(), r.prefix)) {
            if (depth >= kLinkDepthMax) {
              fprintf(stderr, "  [PATH] %s: too many symbolic links; refused\n", path);
              return kst::kObjectNameInvalid;
            }
            return translate(joined.c_str(), capacity, out, depth + 1);
          }
        }
      }
    }
  }
  // 2. A raw partition device: its image in the save root.
  const char* kPart = "\\Device\\Harddisk0\\Partition";
  size_t kpl = strlen(kPart);
  if (starts_with_ci(path, kPart) && path[kpl] >= '0' && path[kpl] <= '9' && path[kpl + 1] == 0) {
    char name[32];
    snprintf(name, sizeof name, "\\Partition%c.img", path[kpl]);
    std::string host = s_save_dir + name;
    if (utf8_chars(host) + 1 > capacity) return kst::kObjectNameInvalid;
    fprintf(stderr, "  [PATH] %s -> partition image\n", path);
    out->host = host;
    out->root = XboxRoot::kPartitionImage;
    set_last(host);
    return kst::kSuccess;
  }
  // 3. The rules.
  for (const Rule& r : s_rules) {
    if (!starts_with_ci(path, r.prefix)) continue;
    if (g_xbox_path_hook) g_xbox_path_hook(path);
    fprintf(stderr, "  [PATH] %s\n", path);
    fflush(stderr);
    const char* rest = path + strlen(r.prefix);
    std::string remainder = bytes_to_utf8(rest, strlen(rest));
    for (char& c : remainder)
      if (c == '/') c = '\\';
    if (has_climb(remainder)) {
      fprintf(stderr, "  [PATH] %s: climbs out of its folder; refused\n", path);
      return kst::kObjectNameInvalid;
    }
    std::string host;
    bool overridden = false;
    if (g_xbox_host_path_override) {
      std::vector<wchar_t> buf(capacity ? capacity : 1, 0);
      if (g_xbox_host_path_override(path, buf.data(), buf.size())) {
        buf.back() = 0;
        host = xbox_narrow(buf.data());
        overridden = true;
        fprintf(stderr, "  [PATH]   -> %s (the game project's copy)\n", host.c_str());
      }
    }
    if (!overridden && r.root == 0 && !s_game_root_ok) {
      fprintf(stderr, "  [PATH] %s: the game folder's path is too long; refused\n", path);
      return kst::kObjectPathNotFound;
    }
    if (!overridden) {
      const std::string& root = root_of(r.root);
      if (r.subfolder) {
        host = root + r.subfolder + "\\" + remainder;
        kx::fs::make_dir(s_save_dir);
        kx::fs::make_dir(root + r.subfolder);
      } else {
        host = root + "\\" + remainder;
      }
      while (host.size() > 1 && (host.back() == '\\' || host.back() == '/')) host.pop_back();
    }
    if (utf8_chars(host) + 1 > capacity) {
      fprintf(stderr, "  [PATH] %s: host path does not fit %zu characters; refused\n", path, capacity);
      return kst::kObjectNameInvalid;
    }
    out->host = host;
    out->root = static_cast<XboxRoot>(r.root);
    set_last(host);
    return kst::kSuccess;
  }
  // 4. No rule: refused (never used as a host path).
  xbox_log(kLogWarn, "PATH", "Unrecognized Xbox path: %s", path);
  return kst::kObjectNameNotFound;
}

}  // namespace

bool xbox_path_climbs(const std::string& name) { return has_climb(name); }

std::wstring xbox_widen(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size() + 0) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      n = 2;
    }
    i += n;
    if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(wchar_t(0xD800 + (cp >> 10)));
      out.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(wchar_t(cp));
    }
  }
  return out;
}

std::string xbox_narrow(const std::wstring& w) {
  std::string out;
  for (size_t i = 0; i < w.size(); i++) {
    uint32_t cp = uint32_t(w[i]);
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(w[i + 1]) - 0xDC00);
      i++;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool xbox_path_init(const char* game_dir, const char* save_dir) {
  std::lock_guard<std::mutex> lk(s_init_lock);
  return init_locked(game_dir, save_dir);
}

uint32_t xbox_translate_path_ex(const char* xbox_path, size_t capacity, XboxPath* out) {
  if (!xbox_path || !out || capacity == 0) return kst::kInvalidParameter;
  ensure_init();
  return translate(xbox_path, capacity, out, 0);
}

int xbox_translate_path(const char* xbox_path, wchar_t* host_path, size_t capacity) {
  if (!xbox_path || !host_path || capacity == 0) return 0;
  XboxPath p;
  if (xbox_translate_path_ex(xbox_path, capacity, &p) != kst::kSuccess) return 0;
  std::wstring w = xbox_widen(p.host);
  if (w.size() + 1 > capacity) return 0;
  wmemcpy(host_path, w.data(), w.size());
  host_path[w.size()] = 0;
  return 1;
}

const wchar_t* xbox_LastHostPath() { return s_last_host_path_shared; }
std::string xbox_LastHostPathUtf8() { return xbox_narrow(s_last_host_path_shared); }

const std::string& xbox_game_root() {
  ensure_init();
  return s_game_dir;
}
const std::string& xbox_save_root() {
  ensure_init();
  return s_save_dir;
}
const std::string& xbox_user_root() {
  ensure_init();
  return s_user_dir;
}

const char* xbox_LookupSymbolicLink(const char* name) {
  if (!name) return nullptr;
  LinkRecord* r = find_link(name);
  return r ? r->target : nullptr;
}

const char* xbox_SymlinkTarget(const char* name) { return xbox_LookupSymbolicLink(name); }

namespace {
// Copies a counted string of at most `max` bytes; a longer one is refused (false), never cut.
bool copy_counted(const XboxAnsiString* s, char* out, size_t max) {
  out[0] = 0;
  if (!s || !s->Buffer) return true;
  if (s->Length > max) return false;
  memcpy(out, s->Buffer, s->Length);
  out[s->Length] = 0;
  return true;
}
}  // namespace

uint32_t xbox_IoCreateSymbolicLink(const XboxAnsiString* link, const XboxAnsiString* target) {
  char name[64], tgt[128];
  if (!copy_counted(link, name, 63) || !copy_counted(target, tgt, 127)) {
    xbox_log(kLogWarn, "IO", "IoCreateSymbolicLink: name (%u bytes) or target (%u bytes) too long",
             link ? link->Length : 0u, target ? target->Length : 0u);
    return kst::kNameTooLong;
  }
  if (!name[0]) return kst::kInvalidParameter;
  if (find_link(name)) {
    xbox_log(kLogWarn, "IO", "IoCreateSymbolicLink: '%s' already exists", name);
    return kst::kObjectNameCollision;
  }
  LinkRecord* rec = nullptr;
  for (size_t i = 0; i < g_symlink_count; i++)
    if (!g_symlinks[i]->in_use) {
      rec = g_symlinks[i];
      break;
    }
  if (!rec) {
    rec = new (std::nothrow) LinkRecord();
    if (!rec) return kst::kInsufficientResources;
    try {
      g_symlinks.push_back(rec);
    } catch (...) {
      delete rec;
      return kst::kInsufficientResources;
    }
    g_symlink_count = g_symlinks.size();
  }
  memcpy(rec->name, name, sizeof name);
  memcpy(rec->target, tgt, sizeof tgt);
  rec->in_use = 1;
  xbox_log(kLogDebug, "IO", "IoCreateSymbolicLink: '%s' -> '%s'", name, tgt);
  return kst::kSuccess;
}

uint32_t xbox_IoDeleteSymbolicLink(const XboxAnsiString* link) {
  char name[64];
  if (!copy_counted(link, name, 63)) {
    xbox_log(kLogWarn, "IO", "IoDeleteSymbolicLink: name of %u bytes too long", unsigned(link->Length));
    return kst::kNameTooLong;
  }
  LinkRecord* r = name[0] ? find_link(name) : nullptr;
  if (!r) {
    xbox_log(kLogWarn, "IO", "IoDeleteSymbolicLink: '%s' not found", name);
    return kst::kObjectNameNotFound;
  }
  r->name[0] = 0;
  r->target[0] = 0;
  r->in_use = 0;
  xbox_log(kLogDebug, "IO", "IoDeleteSymbolicLink: '%s'", name);
  return kst::kSuccess;
}

void xbox_path_reset_for_tests() {
  std::lock_guard<std::mutex> lk(s_init_lock);
  s_initialized.store(false);
  s_game_dir.clear();
  s_save_dir.clear();
  s_user_dir.clear();
  for (LinkRecord* r : g_symlinks) delete r;
  g_symlinks.clear();
  g_symlink_count = 0;
  s_link_next.store(0);
  memset(s_link_slots, 0, sizeof s_link_slots);
}

// ---- guest adapters ---------------------------------------------------------------------------

namespace {
// A console counted string read into a host record (the text is checked against guest memory).
bool guest_counted(uint32_t va, XboxAnsiString* out, const char* op) {
  if (!va || !bridge_buf_ok(va, 8, op)) return false;
  out->Length = gx::ld<uint16_t>(va);
  out->MaximumLength = gx::ld<uint16_t>(va + 2);
  uint32_t buf = gx::ld<uint32_t>(va + 4);
  out->Buffer = nullptr;
  if (buf && bridge_buf_ok(buf, out->Length, op)) out->Buffer = reinterpret_cast<const char*>(gx::hp(buf));
  else out->Length = 0;
  return true;
}
}  // namespace

KERNEL_BRIDGE(IoCreateSymbolicLink) {
  XboxAnsiString link, target;
  if (!guest_counted(karg(0), &link, "IoCreateSymbolicLink")) return kret(kst::kInvalidParameter);
  bool has_target = guest_counted(karg(1), &target, "IoCreateSymbolicLink");
  kret(xbox_IoCreateSymbolicLink(&link, has_target ? &target : nullptr));
}

KERNEL_BRIDGE(IoDeleteSymbolicLink) {
  XboxAnsiString link;
  if (!guest_counted(karg(0), &link, "IoDeleteSymbolicLink")) return kret(kst::kInvalidParameter);
  kret(xbox_IoDeleteSymbolicLink(&link));
}

KERNEL_BRIDGE(NtOpenSymbolicLinkObject) {
  uint32_t handle_va = karg(0), attr = karg(1);
  char name[64] = {};
  if (attr && bridge_buf_ok(attr, 12, "NtOpenSymbolicLinkObject")) {
    uint32_t nva = gx::ld<uint32_t>(attr + 4);
    XboxAnsiString s;
    if (nva && guest_counted(nva, &s, "NtOpenSymbolicLinkObject") && s.Buffer && s.Length <= 63) {
      memcpy(name, s.Buffer, s.Length);
      name[s.Length] = 0;
    }
  }
  bool handle_ok = handle_va && bridge_buf_ok(handle_va, 4, "NtOpenSymbolicLinkObject");
  LinkRecord* r = name[0] ? find_link(name) : nullptr;
  if (r) {
    uint32_t n = s_link_next.fetch_add(1);
    uint32_t h = kLinkHandleFixed;
    if (n < kLinkHandleMax) {
      s_link_slots[n] = r->target;
      h = kLinkHandleBase + n;
    }
    if (handle_ok) gx::st<uint32_t>(handle_va, h);
    return kret(kst::kSuccess);
  }
  if (starts_with_ci(name, "\\??\\D:") && strlen(name) == 6) {
    if (handle_ok) gx::st<uint32_t>(handle_va, kLinkHandleFixed);
    return kret(kst::kSuccess);
  }
  if (starts_with_ci(name, "\\??\\CdRom0:") && strlen(name) == 11) {
    if (handle_ok) gx::st<uint32_t>(handle_va, kLinkHandleFixed);
    return kret(kst::kSuccess);
  }
  if (handle_ok) gx::st<uint32_t>(handle_va, 0);
  fprintf(stderr, "  [LINK] no link '%s' from 0x%08X\n", name, regs().kernel_caller);
  kret(kst::kObjectNameNotFound);
}

KERNEL_BRIDGE(NtQuerySymbolicLinkObject) {
  uint32_t h = karg(0), str = karg(1), len_va = karg(2);
  const char* target = "\\Device\\CdRom0";
  if (h >= kLinkHandleBase && h - kLinkHandleBase < kLinkHandleMax && s_link_slots[h - kLinkHandleBase])
    target = s_link_slots[h - kLinkHandleBase];
  uint32_t tl = uint32_t(strlen(target));
  if (len_va && bridge_buf_ok(len_va, 4, "NtQuerySymbolicLinkObject")) gx::st<uint32_t>(len_va, tl);
  if (!str || !bridge_buf_ok(str, 8, "NtQuerySymbolicLinkObject")) return kret(kst::kBufferTooSmall);
  uint16_t maxlen = gx::ld<uint16_t>(str + 2);
  uint32_t buf = gx::ld<uint32_t>(str + 4);
  uint32_t n = tl < maxlen ? tl : maxlen;
  // The copy and the terminator stay inside the guest buffer the string describes.
  bool buf_ok = buf && bridge_buf_ok(buf, maxlen, "NtQuerySymbolicLinkObject");
  if (n > 0 && buf_ok) {
    memcpy(gx::hp(buf), target, n);
    gx::st<uint16_t>(str, n);
  }
  if (tl < maxlen && buf_ok) {
    gx::st<uint8_t>(buf + n, 0);
    return kret(kst::kSuccess);
  }
  kret(maxlen < tl ? kst::kBufferTooSmall : kst::kSuccess);
}
