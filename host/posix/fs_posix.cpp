// Host file system on Linux: POSIX files with case-insensitive lookup per path component and share
// modes kept inside the process.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "host/fs.h"
#include "host/fs_internal.h"

namespace kx::fs {

struct File {
  int fd = -1;
  bool dir = false;
  std::string path;
  uint32_t access = 0;
  uint32_t share = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool delete_on_close = false;
};

namespace {

// Open files by identity, for the share-mode check.
std::mutex g_share_lock;
std::map<std::pair<dev_t, ino_t>, std::vector<File*>>& share_table() {
  static auto* t = new std::map<std::pair<dev_t, ino_t>, std::vector<File*>>;
  return *t;
}

std::string slashes(const std::string& p) {
  std::string out;
  out.reserve(p.size());
  for (char c : p) {
    char d = c == '\\' ? '/' : c;
    if (d == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(d);
  }
  return out;
}

bool exists(const std::string& p) {
  struct stat sb;
  return lstat(p.c_str(), &sb) == 0;
}

int64_t filetime(const struct timespec& ts) {
  return (int64_t(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

struct timespec from_filetime(int64_t ft) {
  int64_t t = ft - 116444736000000000LL;
  struct timespec ts;
  ts.tv_sec = t / 10000000LL;
  ts.tv_nsec = (t % 10000000LL) * 100;
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000L;
    ts.tv_sec--;
  }
  return ts;
}

void fill_info(const struct stat& sb, Info* info) {
  uint32_t a = 0;
  if (S_ISDIR(sb.st_mode)) a |= kAttrDirectory;
  if (!(sb.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (!a) a = kAttrNormal;
  info->attributes = a;
  info->size = S_ISDIR(sb.st_mode) ? 0 : uint64_t(sb.st_size);
  info->allocation = uint64_t(sb.st_blocks) * 512;
  info->write = filetime(sb.st_mtim);
  info->access = filetime(sb.st_atim);
  info->creation = info->write;
  info->index = uint64_t(sb.st_ino);
}

std::string parent_of(const std::string& p) {
  size_t s = p.find_last_of('/');
  if (s == std::string::npos) return ".";
  if (s == 0) return "/";
  return p.substr(0, s);
}

uint32_t errno_to_err(int e, const std::string& path) {
  switch (e) {
    case ENOENT:
      return exists(parent_of(path)) ? kErrFileNotFound : kErrPathNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EEXIST:
      return kErrFileExists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrAccessDenied;
    case ENOSPC:
    case EFBIG:
      return kErrDiskFull;
    case ENAMETOOLONG:
      return kErrInvalidName;
    case EBADF:
      return kErrInvalidHandle;
    case ENOTEMPTY:
      return kErrDirNotEmpty;
    default:
      return kErrGeneric;
  }
}

void set_err(uint32_t* err, uint32_t v) {
  if (err) *err = v;
}

// Whether an open with (access, share) may join the opens already on the file.
bool share_ok(const std::vector<File*>& opens, uint32_t access, uint32_t share) {
  for (const File* o : opens) {
    if ((access & kAccRead) && !(o->share & kShareRead)) return false;
    if ((access & kAccWrite) && !(o->share & kShareWrite)) return false;
    if ((access & kAccDelete) && !(o->share & kShareDelete)) return false;
    if ((o->access & kAccRead) && !(share & kShareRead)) return false;
    if ((o->access & kAccWrite) && !(share & kShareWrite)) return false;
    if ((o->access & kAccDelete) && !(share & kShareDelete)) return false;
  }
  return true;
}

}  // namespace

std::string resolve(const std::string& path) {
  std::string p = slashes(path);
  if (p.empty()) return p;
  std::string cur;
  size_t i = 0;
  if (p[0] == '/') {
    cur = "/";
    i = 1;
  }
  bool found = true;  // every component so far exists
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string next = cur.empty() ? comp : (cur.back() == '/' ? cur + comp : cur + "/" + comp);
    if (found && !exists(next) && comp != "." && comp != "..") {
      // Look for the component under another case; the first match in a stable order wins.
      DIR* d = opendir(cur.empty() ? "." : cur.c_str());
      std::string best;
      if (d) {
        while (dirent* e = readdir(d)) {
          if (strcasecmp(e->d_name, comp.c_str()) == 0 && (best.empty() || strcmp(e->d_name, best.c_str()) < 0))
            best = e->d_name;
        }
        closedir(d);
      }
      if (!best.empty()) {
        next = cur.empty() ? best : (cur.back() == '/' ? cur + best : cur + "/" + best);
      } else {
        found = false;
      }
    }
    cur = next;
  }
  if (cur.empty()) cur = p;
  return cur;
}

Handle open(const std::string& path, uint32_t access, uint32_t share, Mode mode, bool dir, uint32_t attributes,
            uint32_t* err) {
  std::string p = resolve(path);
  int fd = -1;
  if (dir) {
    fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      set_err(err, errno == ENOTDIR ? kErrFileNotFound : errno_to_err(errno, p));
      return nullptr;
    }
  } else {
    int flags = O_CLOEXEC;
    flags |= (access & kAccWrite) ? O_RDWR : O_RDONLY;
    switch (mode) {
      case Mode::kCreateNew: flags |= O_CREAT | O_EXCL; break;
      case Mode::kCreateAlways:
      case Mode::kOpenAlways: flags |= O_CREAT; break;
      default: break;
    }
    struct stat pre;
    bool existed = ::stat(p.c_str(), &pre) == 0;
    if (existed && S_ISDIR(pre.st_mode)) {
      set_err(err, kErrAccessDenied);
      return nullptr;
    }
    // A truncating open needs write access to the file.
    if ((mode == Mode::kCreateAlways || mode == Mode::kTruncateExisting) && !(flags & O_RDWR)) flags = (flags & ~O_RDONLY) | O_RDWR;
    mode_t perm = (attributes & kAttrReadOnly) ? 0444 : 0666;
    fd = ::open(p.c_str(), flags, perm);
    if (fd < 0) {
      set_err(err, errno_to_err(errno, p));
      return nullptr;
    }
  }
  struct stat sb;
  if (fstat(fd, &sb) != 0) {
    set_err(err, errno_to_err(errno, p));
    ::close(fd);
    return nullptr;
  }
  File* f = new File;
  f->fd = fd;
  f->dir = S_ISDIR(sb.st_mode);
  f->path = p[0] == '/' ? p : absolute(p);
  f->access = access;
  f->share = share;
  f->dev = sb.st_dev;
  f->ino = sb.st_ino;
  {
    std::lock_guard<std::mutex> lk(g_share_lock);
    auto& opens = share_table()[{f->dev, f->ino}];
    if (!share_ok(opens, access, share)) {
      ::close(fd);
      delete f;
      set_err(err, kErrSharingViolation);
      return nullptr;
    }
    opens.push_back(f);
  }
  if (!dir && (mode == Mode::kCreateAlways || mode == Mode::kTruncateExisting)) {
    if (ftruncate(fd, 0) != 0) {
      uint32_t e = errno_to_err(errno, p);
      close(f);
      set_err(err, e);
      return nullptr;
    }
  }
  set_err(err, kErrNone);
  return f;
}

void close(Handle h) {
  if (!h) return;
  {
    std::lock_guard<std::mutex> lk(g_share_lock);
    auto it = share_table().find({h->dev, h->ino});
    if (it != share_table().end()) {
      auto& v = it->second;
      for (size_t i = 0; i < v.size(); i++)
        if (v[i] == h) {
          v.erase(v.begin() + long(i));
          break;
        }
      if (v.empty()) share_table().erase(it);
    }
  }
  ::close(h->fd);
  if (h->delete_on_close) {
    if (h->dir) ::rmdir(h->path.c_str());
    else ::unlink(h->path.c_str());
  }
  delete h;
}

bool is_dir(Handle h) { return h && h->dir; }
std::string final_path(Handle h) { return h ? h->path : std::string(); }

bool read(Handle h, void* buf, uint32_t n, int64_t offset, uint32_t* got, uint32_t* err) {
  *got = 0;
  if (h->dir) {
    set_err(err, kErrAccessDenied);
    return false;
  }
  if (offset >= 0 && lseek(h->fd, offset, SEEK_SET) < 0) {
    set_err(err, errno_to_err(errno, h->path));
    return false;
  }
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = ::read(h->fd, static_cast<char*>(buf) + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      *got = done;
      set_err(err, errno_to_err(errno, h->path));
      return false;
    }
    if (r == 0) break;
    done += uint32_t(r);
  }
  *got = done;
  set_err(err, kErrNone);
  return true;
}

bool write(Handle h, const void* buf, uint32_t n, int64_t offset, bool append, uint32_t* put, uint32_t* err) {
  *put = 0;
  if (h->dir || !(h->access & kAccWrite)) {
    set_err(err, kErrAccessDenied);
    return false;
  }
  off_t r = offset >= 0 ? lseek(h->fd, offset, SEEK_SET) : append ? lseek(h->fd, 0, SEEK_END) : 0;
  if (r < 0) {
    set_err(err, errno_to_err(errno, h->path));
    return false;
  }
  uint32_t done = 0;
  while (done < n) {
    ssize_t w = ::write(h->fd, static_cast<const char*>(buf) + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      *put = done;
      set_err(err, errno_to_err(errno, h->path));
      return false;
    }
    done += uint32_t(w);
  }
  *put = done;
  set_err(err, kErrNone);
  return true;
}

bool seek(Handle h, int64_t pos, uint32_t* err) {
  if (pos < 0) {
    set_err(err, kErrNegativeSeek);
    return false;
  }
  if (lseek(h->fd, pos, SEEK_SET) < 0) {
    set_err(err, errno_to_err(errno, h->path));
    return false;
  }
  return true;
}

bool tell(Handle h, int64_t* pos) {
  off_t r = lseek(h->fd, 0, SEEK_CUR);
  if (r < 0) return false;
  *pos = r;
  return true;
}

bool set_size(Handle h, uint64_t size, uint32_t* err) {
  if (h->dir || !(h->access & kAccWrite)) {
    set_err(err, kErrAccessDenied);
    return false;
  }
  if (ftruncate(h->fd, off_t(size)) != 0) {
    set_err(err, errno_to_err(errno, h->path));
    return false;
  }
  return true;
}

bool flush(Handle h) { return fsync(h->fd) == 0; }

bool stat_handle(Handle h, Info* info, uint32_t* err) {
  struct stat sb;
  if (fstat(h->fd, &sb) != 0) {
    set_err(err, errno_to_err(errno, h->path));
    return false;
  }
  fill_info(sb, info);
  return true;
}

bool set_times(Handle h, int64_t creation, int64_t access, int64_t write) {
  struct timespec ts[2];
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  ts[0].tv_sec = ts[1].tv_sec = 0;
  if (access) ts[0] = from_filetime(access);
  if (write) ts[1] = from_filetime(write);
  return futimens(h->fd, ts) == 0;
}

bool set_attributes(Handle h, uint32_t attributes) {
  struct stat sb;
  if (fstat(h->fd, &sb) != 0) return false;
  mode_t m = sb.st_mode & 07777;
  if (attributes & kAttrReadOnly) m &= ~mode_t(0222);
  else m |= S_IWUSR;
  return fchmod(h->fd, m) == 0;
}

bool set_delete_on_close(Handle h, bool on, uint32_t* err) {
  if (on && h->dir) {
    std::vector<Entry> v;
    if (list_dir(h->path, &v) && !v.empty()) {
      set_err(err, kErrDirNotEmpty);
      return false;
    }
  }
  h->delete_on_close = on;
  return true;
}

bool rename(Handle h, const std::string& new_path, bool replace, uint32_t* err) {
  std::string p = resolve(new_path);
  if (!replace && exists(p)) {
    set_err(err, kErrAlreadyExists);
    return false;
  }
  if (::rename(h->path.c_str(), p.c_str()) != 0) {
    set_err(err, errno_to_err(errno, p));
    return false;
  }
  h->path = p[0] == '/' ? p : absolute(p);
  return true;
}

bool stat(const std::string& path, Info* info, uint32_t* err) {
  std::string p = resolve(path);
  struct stat sb;
  if (::stat(p.c_str(), &sb) != 0) {
    set_err(err, errno_to_err(errno, p));
    return false;
  }
  fill_info(sb, info);
  return true;
}

bool remove_file(const std::string& path, uint32_t* err) {
  std::string p = resolve(path);
  struct stat sb;
  if (lstat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
    set_err(err, kErrAccessDenied);
    return false;
  }
  if (::unlink(p.c_str()) != 0) {
    set_err(err, errno_to_err(errno, p));
    return false;
  }
  return true;
}

bool remove_dir(const std::string& path, uint32_t* err) {
  std::string p = resolve(path);
  if (::rmdir(p.c_str()) != 0) {
    set_err(err, errno_to_err(errno, p));
    return false;
  }
  return true;
}

bool make_dir(const std::string& path) {
  std::string p = resolve(path);
  return ::mkdir(p.c_str(), 0777) == 0 || errno == EEXIST;
}

bool make_dirs(const std::string& path) {
  std::string p = slashes(path);
  for (size_t i = 1; i <= p.size(); i++) {
    if (i == p.size() || p[i] == '/') {
      std::string part = resolve(p.substr(0, i));
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool create_new_file(const std::string& path, const void* data, size_t n, uint64_t total_size) {
  std::string p = resolve(path);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, data, n) == ssize_t(n) && ftruncate(fd, off_t(total_size)) == 0;
  ::close(fd);
  return ok;
}

bool set_sparse_size(const std::string& path, uint64_t size) {
  std::string p = resolve(path);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // ftruncate leaves the new range as a hole: the file takes no space until written.
  bool ok = ftruncate(fd, off_t(size)) == 0;
  ::close(fd);
  return ok;
}

bool free_space(const std::string& path, uint64_t* total, uint64_t* avail, uint64_t* free_bytes) {
  struct statvfs v;
  if (statvfs(resolve(path).c_str(), &v) != 0) return false;
  *total = uint64_t(v.f_blocks) * v.f_frsize;
  *avail = uint64_t(v.f_bavail) * v.f_frsize;
  *free_bytes = uint64_t(v.f_bfree) * v.f_frsize;
  return true;
}

std::string current_dir() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return ".";
  return buf;
}

std::string absolute(const std::string& path) {
  std::string p = slashes(path);
  if (!p.empty() && p[0] == '/') return p;
  std::string c = current_dir();
  if (p.empty() || p == ".") return c;
  return c == "/" ? "/" + p : c + "/" + p;
}

std::string local_app_data() {
  const char* x = getenv("XDG_DATA_HOME");
  if (x && *x) return x;
  const char* h = getenv("HOME");
  if (h && *h) return std::string(h) + "/.local/share";
  return {};
}

bool list_dir(const std::string& dir, std::vector<Entry>* out) {
  std::string d = resolve(dir);
  DIR* dp = opendir(d.c_str());
  if (!dp) return false;
  while (dirent* e = readdir(dp)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    Entry en;
    en.name = e->d_name;
    struct stat sb;
    std::string full = d.back() == '/' ? d + en.name : d + "/" + en.name;
    if (::stat(full.c_str(), &sb) != 0) continue;
    fill_info(sb, &en.info);
    out->push_back(std::move(en));
  }
  closedir(dp);
  return true;
}

}  // namespace kx::fs
