// Host file system on Windows: the Win32 file functions, with UTF-8 paths at the seam.
#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/fs.h"
#include "host/fs_internal.h"

namespace kx::fs {

struct File {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool dir = false;
  std::string path;
};

namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string utf8(const wchar_t* w, size_t len) {
  if (!len) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, int(len), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, int(len), s.data(), n, nullptr, nullptr);
  return s;
}
std::string utf8(const std::wstring& w) { return utf8(w.data(), w.size()); }

std::string backslashes(const std::string& p) {
  std::string out = p;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::wstring wpath(const std::string& p) { return wide(backslashes(p)); }

void set_err(uint32_t* err, uint32_t v) {
  if (err) *err = v;
}
void last_err(uint32_t* err) { set_err(err, uint32_t(GetLastError())); }

int64_t ft64(const FILETIME& f) { return int64_t((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime); }
FILETIME to_ft(int64_t v) {
  FILETIME f;
  f.dwLowDateTime = DWORD(uint64_t(v));
  f.dwHighDateTime = DWORD(uint64_t(v) >> 32);
  return f;
}

void fill_info(DWORD attrs, const FILETIME& c, const FILETIME& a, const FILETIME& w, uint64_t size, uint64_t index,
               Info* info) {
  info->attributes = attrs & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory);
  if (!info->attributes) info->attributes = kAttrNormal;
  info->size = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? 0 : size;
  info->allocation = (info->size + 4095) & ~uint64_t(4095);
  info->creation = ft64(c);
  info->access = ft64(a);
  info->write = ft64(w);
  info->index = index;
}

}  // namespace

std::string resolve(const std::string& path) { return backslashes(path); }

Handle open(const std::string& path, uint32_t access, uint32_t share, Mode mode, bool dir, uint32_t attributes,
            uint32_t* err) {
  std::wstring w = wpath(path);
  DWORD acc = 0;
  if (access & kAccRead) acc |= GENERIC_READ;
  if (access & kAccWrite) acc |= GENERIC_WRITE;
  if (access & kAccDelete) acc |= DELETE;
  DWORD sh = 0;
  if (share & kShareRead) sh |= FILE_SHARE_READ;
  if (share & kShareWrite) sh |= FILE_SHARE_WRITE;
  if (share & kShareDelete) sh |= FILE_SHARE_DELETE;
  DWORD flags = dir ? FILE_FLAG_BACKUP_SEMANTICS : (attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
  HANDLE h = CreateFileW(w.c_str(), acc, sh, nullptr, dir ? OPEN_EXISTING : DWORD(mode), flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    last_err(err);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION bi;
  bool is_dir = GetFileInformationByHandle(h, &bi) && (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (dir && !is_dir) {
    CloseHandle(h);
    set_err(err, kErrFileNotFound);
    return nullptr;
  }
  File* f = new File;
  f->h = h;
  f->dir = is_dir;
  f->path = absolute(path);
  set_err(err, kErrNone);
  return f;
}

void close(Handle h) {
  if (!h) return;
  CloseHandle(h->h);
  delete h;
}

bool is_dir(Handle h) { return h && h->dir; }
std::string final_path(Handle h) { return h ? h->path : std::string(); }

bool read(Handle h, void* buf, uint32_t n, int64_t offset, uint32_t* got, uint32_t* err) {
  *got = 0;
  if (offset >= 0) {
    LARGE_INTEGER li;
    li.QuadPart = offset;
    if (!SetFilePointerEx(h->h, li, nullptr, FILE_BEGIN)) {
      last_err(err);
      return false;
    }
  }
  DWORD r = 0;
  if (!ReadFile(h->h, buf, n, &r, nullptr)) {
    *got = r;
    last_err(err);
    return false;
  }
  *got = r;
  set_err(err, kErrNone);
  return true;
}

bool write(Handle h, const void* buf, uint32_t n, int64_t offset, bool append, uint32_t* put, uint32_t* err) {
  *put = 0;
  LARGE_INTEGER li;
  li.QuadPart = offset >= 0 ? offset : 0;
  if ((offset >= 0 || append) && !SetFilePointerEx(h->h, li, nullptr, offset >= 0 ? FILE_BEGIN : FILE_END)) {
    last_err(err);
    return false;
  }
  DWORD w = 0;
  if (!WriteFile(h->h, buf, n, &w, nullptr)) {
    *put = w;
    last_err(err);
    return false;
  }
  *put = w;
  set_err(err, kErrNone);
  return true;
}

bool seek(Handle h, int64_t pos, uint32_t* err) {
  LARGE_INTEGER li;
  li.QuadPart = pos;
  if (!SetFilePointerEx(h->h, li, nullptr, FILE_BEGIN)) {
    last_err(err);
    return false;
  }
  return true;
}

bool tell(Handle h, int64_t* pos) {
  LARGE_INTEGER zero, out;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(h->h, zero, &out, FILE_CURRENT)) return false;
  *pos = out.QuadPart;
  return true;
}

bool set_size(Handle h, uint64_t size, uint32_t* err) {
  int64_t pos = 0;
  tell(h, &pos);
  LARGE_INTEGER li;
  li.QuadPart = int64_t(size);
  bool ok = SetFilePointerEx(h->h, li, nullptr, FILE_BEGIN) && SetEndOfFile(h->h);
  if (!ok) last_err(err);
  li.QuadPart = pos;
  SetFilePointerEx(h->h, li, nullptr, FILE_BEGIN);
  return ok;
}

bool flush(Handle h) { return FlushFileBuffers(h->h) != 0; }

bool stat_handle(Handle h, Info* info, uint32_t* err) {
  BY_HANDLE_FILE_INFORMATION bi;
  if (!GetFileInformationByHandle(h->h, &bi)) {
    last_err(err);
    return false;
  }
  fill_info(bi.dwFileAttributes, bi.ftCreationTime, bi.ftLastAccessTime, bi.ftLastWriteTime,
            (uint64_t(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow, (uint64_t(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow,
            info);
  return true;
}

bool set_times(Handle h, int64_t creation, int64_t access, int64_t write) {
  FILETIME c = to_ft(creation), a = to_ft(access), w = to_ft(write);
  return SetFileTime(h->h, creation ? &c : nullptr, access ? &a : nullptr, write ? &w : nullptr) != 0;
}

bool set_attributes(Handle h, uint32_t attributes) {
  FILE_BASIC_INFO bi;
  memset(&bi, 0, sizeof bi);
  bi.FileAttributes = attributes;
  return SetFileInformationByHandle(h->h, FileBasicInfo, &bi, sizeof bi) != 0;
}

bool set_delete_on_close(Handle h, bool on, uint32_t* err) {
  FILE_DISPOSITION_INFO di;
  di.DeleteFile = on ? TRUE : FALSE;
  if (!SetFileInformationByHandle(h->h, FileDispositionInfo, &di, sizeof di)) {
    last_err(err);
    return false;
  }
  return true;
}

bool rename(Handle h, const std::string& new_path, bool replace, uint32_t* err) {
  std::wstring target = wide(absolute(new_path));
  if (!replace && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    set_err(err, kErrAlreadyExists);
    return false;
  }
  std::vector<uint8_t> buf(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
  FILE_RENAME_INFO* ri = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  ri->ReplaceIfExists = replace ? TRUE : FALSE;
  ri->RootDirectory = nullptr;
  ri->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
  memcpy(ri->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  bool ok = SetFileInformationByHandle(h->h, FileRenameInfo, ri, DWORD(buf.size())) != 0;
  if (!ok) ok = MoveFileExW(wpath(h->path).c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
  if (!ok) {
    last_err(err);
    return false;
  }
  h->path = utf8(target);
  return true;
}

bool stat(const std::string& path, Info* info, uint32_t* err) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(wpath(path).c_str(), GetFileExInfoStandard, &d)) {
    last_err(err);
    return false;
  }
  fill_info(d.dwFileAttributes, d.ftCreationTime, d.ftLastAccessTime, d.ftLastWriteTime,
            (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow, 0, info);
  return true;
}

bool remove_file(const std::string& path, uint32_t* err) {
  if (!DeleteFileW(wpath(path).c_str())) {
    last_err(err);
    return false;
  }
  return true;
}

bool remove_dir(const std::string& path, uint32_t* err) {
  if (!RemoveDirectoryW(wpath(path).c_str())) {
    last_err(err);
    return false;
  }
  return true;
}

bool make_dir(const std::string& path) {
  return CreateDirectoryW(wpath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool make_dirs(const std::string& path) {
  std::string p = backslashes(path);
  for (size_t i = 1; i <= p.size(); i++) {
    if (i == p.size() || p[i] == '\\') {
      std::string part = p.substr(0, i);
      if (part.size() == 2 && part[1] == ':') continue;  // a drive
      if (!make_dir(part)) return false;
    }
  }
  return true;
}

bool create_new_file(const std::string& path, const void* data, size_t n, uint64_t total_size) {
  HANDLE h = CreateFileW(wpath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD w = 0;
  bool ok = WriteFile(h, data, DWORD(n), &w, nullptr) && w == n;
  LARGE_INTEGER li;
  li.QuadPart = int64_t(total_size);
  ok = ok && SetFilePointerEx(h, li, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

bool set_sparse_size(const std::string& path, uint64_t size) {
  HANDLE h = CreateFileW(wpath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD ret = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ret, nullptr);
  LARGE_INTEGER li;
  li.QuadPart = int64_t(size);
  bool ok = SetFilePointerEx(h, li, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

bool free_space(const std::string& path, uint64_t* total, uint64_t* avail, uint64_t* free_bytes) {
  ULARGE_INTEGER a, t, f;
  if (!GetDiskFreeSpaceExW(wpath(path).c_str(), &a, &t, &f)) return false;
  *total = t.QuadPart;
  *avail = a.QuadPart;
  *free_bytes = f.QuadPart;
  return true;
}

std::string current_dir() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(DWORD(sizeof buf / sizeof buf[0]), buf);
  if (!n || n >= sizeof buf / sizeof buf[0]) return ".";
  return utf8(buf, n);
}

std::string absolute(const std::string& path) {
  std::wstring w = wpath(path.empty() ? std::string(".") : path);
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(w.c_str(), DWORD(sizeof buf / sizeof buf[0]), buf, nullptr);
  if (!n || n >= sizeof buf / sizeof buf[0]) return backslashes(path);
  return utf8(buf, n);
}

std::string local_app_data() {
  const wchar_t* v = _wgetenv(L"LOCALAPPDATA");
  if (!v || !*v) return {};
  return utf8(v, wcslen(v));
}

bool list_dir(const std::string& dir, std::vector<Entry>* out) {
  std::wstring pattern = wpath(dir);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
    Entry e;
    e.name = utf8(fd.cFileName, wcslen(fd.cFileName));
    fill_info(fd.dwFileAttributes, fd.ftCreationTime, fd.ftLastAccessTime, fd.ftLastWriteTime,
              (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow, 0, &e.info);
    out->push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return true;
}

}  // namespace kx::fs
