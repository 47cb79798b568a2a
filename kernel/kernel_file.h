// File objects: opening console paths as host files, reading and writing them, and the small
// per-handle tables the other kernel families read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/fs.h"
#include "host/sync.h"

// The host object behind a guest file handle: an open host file or folder. The last reference
// closes it (and drops its file record and directory context).
class XboxFile final : public kx::HostObject {
 public:
  XboxFile(kx::fs::Handle h, bool read_only) : HostObject(Kind::File), host(h), read_only_root(read_only) {}
  ~XboxFile() override;
  kx::fs::Handle host;
  // Opened through a path on the disc (the game folder): never written, renamed or deleted.
  bool read_only_root;
};

// The file behind a guest handle (with a reference of its own), or null.
kx::Ref<XboxFile> xbox_file_from_handle(uint32_t handle);

// Host I/O status block.
struct XboxIoStatus {
  uint32_t status = 0;
  uint64_t information = 0;
};

// Host object attributes: root folder (or null) and the console name.
struct XboxObjectAttributes {
  XboxFile* root = nullptr;
  const char* name = nullptr;
};

// Per-handle file record.
struct FileRec {
  bool unbuffered = false;
  bool read_only_media = false;
  bool pos_pending = false;
  int64_t pending_pos = 0;
};
FileRec rec_get(const XboxFile* f);
void rec_set_pos(const XboxFile* f, bool set, int64_t pos);
void rec_drop(const XboxFile* f);
void rec_add(const XboxFile* f, bool unbuffered, bool read_only_media);

// Volume split of a console name: the volume-relative remainder and whether the volume is the disc.
struct VolumeSplit {
  const char* rest = nullptr;  // null: no remainder
  size_t rest_len = 0;
  bool dvd = false;
};
VolumeSplit xbox_volume_split(const char* name);
// FATX name rule of one component.
bool xbox_fatx_name_ok(const char* s, size_t n);

// Host path of a console name, relative to `root` when it is given and the name is relative.
// `read_only` is set when the path lies on the disc. Status 0 or the refusal.
uint32_t xbox_object_host_path(XboxFile* root, const char* name, std::string* host, bool* read_only);

// The object name of console object attributes as a zero-terminated text (per-thread buffer), or
// null.
const char* bridge_get_xbox_path(uint32_t attributes_va);

uint32_t xbox_access_to_win32(uint32_t access);
uint32_t xbox_NtCreateFile(kx::Ref<XboxFile>* out, uint32_t access, const XboxObjectAttributes* attributes,
                           XboxIoStatus* iosb, uint64_t allocation, uint32_t file_attributes, uint32_t share,
                           uint32_t disposition, uint32_t options);
uint32_t xbox_NtReadFile(XboxFile* f, kx::HostObject* event, XboxIoStatus* iosb, void* buffer, uint32_t length,
                         const int64_t* offset);
uint32_t xbox_NtWriteFile(XboxFile* f, kx::HostObject* event, XboxIoStatus* iosb, const void* buffer,
                          uint32_t length, const int64_t* offset);
uint32_t xbox_NtFlushBuffersFile(XboxFile* f, XboxIoStatus* iosb);
void xbox_file_handle_duplicated(const XboxFile* source, const XboxFile* copy, bool close_source);

uint32_t xbox_LastFileError();
void bridge_note_file_name(uint32_t handle);
bool xbox_file_name_of(uint32_t handle, char* out, size_t size);
bool xbox_async_handle(uint32_t handle);
void bridge_complete_file_io(uint32_t event, uint32_t routine, uint32_t context, uint32_t iosb);

// The host movie player (xbox_VideoPlayFile / xbox_VideoIsPlaying), installed by the movie module;
// NtCreateFile starts it for ".wmv" opens with RECOMP_FMV_HOST.
extern int (*g_xbox_video_play_file)(const char* path);
extern int (*g_xbox_video_is_playing)();

// File information, renaming, directory enumeration and volume information (host side).
uint32_t xbox_NtQueryInformationFile(XboxFile* f, XboxIoStatus* iosb, void* buffer, uint32_t length, uint32_t cls);
uint32_t xbox_NtSetInformationFile(XboxFile* f, XboxIoStatus* iosb, const void* buffer, uint32_t length, uint32_t cls);
uint32_t xbox_RenameFile(XboxFile* f, const char* new_name, XboxFile* root, bool replace);
uint32_t xbox_NtQueryDirectoryFile(XboxFile* f, XboxIoStatus* iosb, void* buffer, uint32_t length, uint32_t cls,
                                   const char* pattern, size_t pattern_len, bool restart);
uint32_t xbox_NtQueryVolumeInformationFile(XboxFile* f, XboxIoStatus* iosb, void* buffer, uint32_t length,
                                           uint32_t cls);
uint32_t xbox_NtFsControlFile(uint32_t code);
// Drops the file's record and closes its directory searches (called when the file closes).
void xbox_dir_context_drop(const XboxFile* f);

// Test seam: clears the switch caches and tables.
void xbox_file_reset_for_tests();

// Further console status codes of the file family.
namespace fst {
constexpr uint32_t kBufferOverflow = 0x80000005;
constexpr uint32_t kNoMoreFiles = 0x80000006;
constexpr uint32_t kNoMoreEntries = 0x8000001A;
constexpr uint32_t kInvalidInfoClass = 0xC0000003;
constexpr uint32_t kInvalidDeviceRequest = 0xC0000010;
constexpr uint32_t kMoreProcessingRequired = 0xC0000016;
constexpr uint32_t kSharingViolation = 0xC0000043;
constexpr uint32_t kDiskFull = 0xC000007F;
constexpr uint32_t kFileIsADirectory = 0xC00000BA;
constexpr uint32_t kNotSupported = 0xC00000BB;
constexpr uint32_t kDirectoryNotEmpty = 0xC0000101;
constexpr uint32_t kNotADirectory = 0xC0000103;
constexpr uint32_t kCannotDelete = 0xC0000121;
}  // namespace fst
