// Console paths: the host folders standing in for the console's media, the translation of a console
// path into a host path, and the drive-letter symbolic links the game's libraries create.
//
// Only three host folders are ever reached: the game root (the disc, read-only), the save root and
// the executable's saves folder. A console path that no rule knows, one that climbs out with "..",
// one whose host path does not fit, or a link chain that is too deep is refused, never used as a
// host path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Which host folder a translated path lies in.
enum class XboxRoot : int { kNone = -1, kGame = 0, kSave = 1, kUser = 2, kPartitionImage = 3 };

struct XboxPath {
  std::string host;  // UTF-8 host path
  XboxRoot root = XboxRoot::kNone;
};

// Host counted 8-bit string (the console record with a host pointer).
struct XboxAnsiString {
  uint16_t Length;
  uint16_t MaximumLength;
  const char* Buffer;
};

// Sets the roots, creates the folders and the partition images. Null selects the defaults. False
// when the game folder's path is longer than 260 characters: it is not cut, and every path on the
// disc is refused (STATUS_OBJECT_PATH_NOT_FOUND).
bool xbox_path_init(const char* game_dir, const char* save_dir);
// Translates a console path into a wide host path of at most `capacity` characters (with the
// terminator). Non-zero on success; 0 for a null argument, a zero capacity or a refused path.
int xbox_translate_path(const char* xbox_path, wchar_t* host_path, size_t capacity);
// The same with a UTF-8 result and the root it lies in; the console status of the refusal:
// STATUS_OBJECT_NAME_NOT_FOUND for a path no rule knows, STATUS_OBJECT_NAME_INVALID for one that
// climbs out, does not fit `capacity` characters or follows too many links.
uint32_t xbox_translate_path_ex(const char* xbox_path, size_t capacity, XboxPath* out);
// The calling thread's last translated host path.
const wchar_t* xbox_LastHostPath();
std::string xbox_LastHostPathUtf8();

const char* xbox_LookupSymbolicLink(const char* name);
const char* xbox_SymlinkTarget(const char* name);
// A link name over 63 bytes or a target over 127 bytes is refused with STATUS_NAME_TOO_LONG.
uint32_t xbox_IoCreateSymbolicLink(const XboxAnsiString* link, const XboxAnsiString* target);
uint32_t xbox_IoDeleteSymbolicLink(const XboxAnsiString* link);

// The roots (UTF-8, no trailing separator).
const std::string& xbox_game_root();
const std::string& xbox_save_root();
const std::string& xbox_user_root();

// Observer called with every console path a rule recognises (result ignored).
extern int (*g_xbox_path_hook)(const char* xbox_path);
// Supplies its own host path for a console path: non-zero after writing it.
extern int (*g_xbox_host_path_override)(const char* xbox_path, wchar_t* host_path, size_t capacity);

// Whether a relative console name climbs out of its folder (a ".." component, or one a host reads
// as "..").
bool xbox_path_climbs(const std::string& name);

// UTF-8 <-> wide text (UTF-16 on Windows, UTF-32 elsewhere).
std::wstring xbox_widen(const std::string& s);
std::string xbox_narrow(const std::wstring& w);

// Test seam: forget the roots and every link so the next init starts afresh.
void xbox_path_reset_for_tests();
