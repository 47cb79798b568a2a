// Replacement pictures for guest textures: the index of the hd_textures folder, its `.bgra` files,
// the mip chain made from a picture, and the drawn keyboard prompts that stand in for the game's
// controller-button icons while prompts name keys.
#pragma once
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/state.h"

namespace gpu {

// ---- HD replacement textures -------------------------------------------------------------------

struct HdIndex {
  std::unordered_map<u64, std::string> files;  // texel hash -> file path
  std::unordered_set<u64> sizes;               // HdSizeKey of every indexed file
  bool trace = false;                          // RECOMP_HD_TRACE begins with '1'
};

constexpr u64 HdSizeKey(u32 format, u32 width, u32 height) {
  return (u64(width) << 20) | (u64(format) << 40) | height;
}
// 64-bit FNV-1a of a byte range: the hash an HD file is named by.
u64 Fnv1a64(const u8* data, size_t n);
// 32-bit FNV-1a: the hash of the game's button icons.
u32 Fnv1a32(const u8* data, size_t n);

// Reads "<format hex>_<width>x<height>_<hash hex>" from the start of a file name; the text after the
// hash is not checked. Digits only (no signs, spaces or 0x prefixes); a number too large for its
// field does not match.
bool ParseHdName(const std::string& name, u32& format, u32& width, u32& height, u64& hash);
// Indexes the folder (a missing folder gives an empty index) and prints the count.
HdIndex BuildHdIndex(const std::filesystem::path& folder, bool trace);
// The index of hd_textures in the working folder, built on the first call.
HdIndex& Hd();

// A picture of the renderer's own: BGRA rows top to bottom, 4 x width bytes each.
struct Picture {
  u32 width = 0, height = 0;
  std::vector<u8> bgra;
};

constexpr u32 kHdMagic = 0x31544448;  // "HDT1"
constexpr u32 kHdMaxSide = 16384;
// A `.bgra` file image: magic, width and height from 1 to 16384, then at least W x H x 4 bytes of
// pixels (checked against the length before anything is allocated). False for anything else.
bool ParseHdFile(const u8* data, size_t size, Picture& out);
// Reads the file of `hash`; a bad or unreadable file is reported, dropped from the index and false.
bool LoadHdFile(HdIndex& index, u64 hash, Picture& out);

// The mip levels of a picture: 1 + floor(log2(max(W, H))) levels, each made from the one before by
// a 2 x 2 box filter (edge pixels repeated), level 0 the picture itself.
std::vector<Picture> MipChain(const Picture& level0);

// ---- drawn button prompts ----------------------------------------------------------------------

struct PromptButton {
  u32 hash;  // 32-bit FNV-1a of the icon's level-0 bytes
  u32 code;  // 0-15 a game button's binding slot, 100 movement keys, 101 direction keys, 102 Press START
  u8 red, green, blue;
};
extern const PromptButton kPromptButtons[19];
constexpr u64 kPromptKeyBit = 0x8000000000000000ull;

// Blends `colour` (red, green, blue) over a BGRA pixel with coverage x (straight-alpha source-over).
void Over(u8* pixel, float x, u8 red, u8 green, u8 blue);
// An S x S coverage mask of the text, bold sans-serif, centred, shrunk by 2 from max(8, height)
// while wider than `max_width` and at least 10. Zero where no text renderer is available.
std::vector<u8> LabelMask(const std::string& text, u32 size, u32 max_width, u32 height);
// The label a key cap shows for a key name ("Escape" as "Esc", "Backspace" as "Bksp", ...).
std::string CapLabel(const char* key_name);
// Draws a key cap (or a mouse for keys 1, 2 and 4) of radius r centred on (cx, cy) into a square
// BGRA picture of `side` pixels.
void PromptDisc(u8* picture, u32 side, float cx, float cy, float r, u32 key, u8 red, u8 green, u8 blue);

// The prompt picture of a row of kPromptButtons. Press START (code 102) needs the game's decoded
// P8 picture (B8G8R8A8 rows of `pitch` bytes, `rows` of them). False when a key is not bound or the
// source does not fit; the game's own picture then stays.
bool BuildPromptPicture(u32 row, const u8* decoded, u32 pitch, u32 rows, Picture& out);

}  // namespace gpu
