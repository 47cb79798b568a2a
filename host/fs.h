// Host file system: files, folders, directory search and free space, for the kernel's file exports.
//
// Paths are UTF-8. Both '\' and '/' separate components on every host. On Linux each component is
// looked up without regard to case (the disc's names have mixed case), share modes are kept inside
// the process, and a handle remembers the path it was opened with. Errors are reported as Windows
// error codes on both builds so the layer above maps them once.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::fs {

// Host error codes (the Windows values).
enum : uint32_t {
  kErrNone = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrSharingViolation = 32,
  kErrHandleEof = 38,
  kErrHandleDiskFull = 39,
  kErrFileExists = 80,
  kErrDiskFull = 112,
  kErrInvalidName = 123,
  kErrNegativeSeek = 131,
  kErrDirNotEmpty = 145,
  kErrAlreadyExists = 183,
  kErrGeneric = 31,
};

// Access and share bits of an open.
enum : uint32_t { kAccRead = 1, kAccWrite = 2, kAccDelete = 4 };
enum : uint32_t { kShareRead = 1, kShareWrite = 2, kShareDelete = 4 };

// Open modes (the Windows creation dispositions).
enum class Mode : uint32_t { kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5 };

// Attribute bits (the Windows values).
enum : uint32_t { kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrDirectory = 0x10, kAttrNormal = 0x80 };

struct Info {
  uint32_t attributes = 0;  // kAttr* bits
  uint64_t size = 0;
  uint64_t allocation = 0;
  int64_t creation = 0;  // 100 ns since 1 January 1601
  int64_t access = 0;
  int64_t write = 0;
  uint64_t index = 0;  // file identity on its volume
  bool dir() const { return (attributes & kAttrDirectory) != 0; }
};

struct File;  // an open file or folder
using Handle = File*;

// Opens a file (dir = false) or an existing folder (dir = true). Null on failure with *err set.
Handle open(const std::string& path, uint32_t access, uint32_t share, Mode mode, bool dir, uint32_t attributes,
            uint32_t* err);
void close(Handle h);
bool is_dir(Handle h);
// The path the handle was opened with (absolute, host separators).
std::string final_path(Handle h);

// Reads at `offset` (>= 0) or at the file pointer (< 0); the pointer ends after the data.
bool read(Handle h, void* buf, uint32_t n, int64_t offset, uint32_t* got, uint32_t* err);
// Writes at `offset` (>= 0), at the end of the file (append), or at the file pointer.
bool write(Handle h, const void* buf, uint32_t n, int64_t offset, bool append, uint32_t* put, uint32_t* err);
bool seek(Handle h, int64_t pos, uint32_t* err);
bool tell(Handle h, int64_t* pos);
bool set_size(Handle h, uint64_t size, uint32_t* err);
bool flush(Handle h);
bool stat_handle(Handle h, Info* info, uint32_t* err);
// Times of 0 are left unchanged.
bool set_times(Handle h, int64_t creation, int64_t access, int64_t write);
bool set_attributes(Handle h, uint32_t attributes);
bool set_delete_on_close(Handle h, bool on, uint32_t* err);
// Renames the open file to `new_path`; an existing target is replaced only with `replace`.
bool rename(Handle h, const std::string& new_path, bool replace, uint32_t* err);

bool stat(const std::string& path, Info* info, uint32_t* err);
bool remove_file(const std::string& path, uint32_t* err);
bool remove_dir(const std::string& path, uint32_t* err);
bool make_dir(const std::string& path);   // one level; an existing folder is fine
bool make_dirs(const std::string& path);  // with every missing parent
// Creates a new file with the given contents; false when it exists already or cannot be made.
bool create_new_file(const std::string& path, const void* data, size_t n, uint64_t total_size);
// Opens or creates a file, marks it sparse and gives it the size.
bool set_sparse_size(const std::string& path, uint64_t size);
bool free_space(const std::string& path, uint64_t* total, uint64_t* avail, uint64_t* free_bytes);

std::string current_dir();
std::string absolute(const std::string& path);
// The user's local application-data folder, or empty.
std::string local_app_data();
// The path with every existing component replaced by its name on disk (Linux: case-insensitive
// lookup per component; missing components are kept as written). Separators become the host's.
std::string resolve(const std::string& path);

// Wildcard match without regard to ASCII case: '*' any run, '?' one character; "*.*" matches every
// name.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Directory search: the entries of `dir` whose names match `pattern`, in a stable order (sorted by
// name without regard to case, then byte order). "." and ".." are not listed.
struct Entry {
  std::string name;
  Info info;
};
struct Search;
// Null when the folder cannot be read or nothing matches.
Search* find_first(const std::string& dir, std::string_view pattern, Entry* out);
bool find_next(Search* s, Entry* out);
void find_close(Search* s);

}  // namespace kx::fs
