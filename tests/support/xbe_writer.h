// Builds small synthetic console executables (XBE images) for tests: a header at base 0x00010000, a
// certificate with a title ID and game-region bits, 13 section headers (the first at 0x00011000 with
// 2,440,292 bytes of virtual size, as the supported edition has), a TLS directory and a kernel thunk
// table inside a loaded data section. The entry point and thunk-table address are stored with the
// retail or the debug key of the image format.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/xbox_memory_layout.h"

namespace xbe_test {

// Fixed places of the synthetic image (console addresses; file offset = address - base for the
// header, see kDataRaw for the data section).
constexpr uint32_t kBase = 0x00010000;
constexpr uint32_t kHeaderSize = 0x1000;
constexpr uint32_t kCertOffset = 0x180;
constexpr uint32_t kSectionHeadersOffset = 0x400;
constexpr uint32_t kSectionNamesOffset = 0x700;
constexpr uint32_t kTlsDirOffset = 0x7C0;
constexpr uint32_t kCodeVa = 0x00011000;
constexpr uint32_t kCodeVsize = 2440292;
constexpr uint32_t kCodeRaw = 0x1000;      // file offset of the code section's raw data
constexpr uint32_t kCodeRawSize = 0x100;
constexpr uint32_t kDataVa = 0x00300000;   // second section: data, thunk table, TLS data
constexpr uint32_t kDataVsize = 0x3000;
constexpr uint32_t kDataRaw = 0x1100;
constexpr uint32_t kDataRawSize = 0x1000;
constexpr uint32_t kThunkVa = kDataVa + 0x100;
constexpr uint32_t kTlsDataVa = kDataVa + 0x800;
constexpr uint32_t kTlsIndexVa = kDataVa + 0x900;
constexpr uint32_t kStringsVa = kDataVa + 0xA00;  // free room for test data in the data section
constexpr uint32_t kSmallVa = 0x00310000;         // sections 2-12: 4 KB each from here
constexpr uint32_t kFileSize = kDataRaw + kDataRawSize;
constexpr uint32_t kEntryVa = 0x000111DB;

struct XbeSpec {
  uint32_t title_id = 0x4B580001;
  bool debug_keys = false;
  uint32_t entry = kEntryVa;
  uint32_t sections = 13;
  uint32_t first_va = kCodeVa;
  uint32_t first_vsize = kCodeVsize;
  uint32_t game_region = 1;
  // Kernel imports by ordinal (the top bit is added); a zero word ends the table.
  std::vector<uint32_t> thunk_ordinals = {8, 49, 128, 24};
  bool with_tls = true;
  // A certificate address that lies past the end of the file (for refusal tests).
  bool certificate_past_end = false;
  // Cut the finished file to this size (0 = keep it whole).
  size_t truncate_to = 0;
  // Data placed in the data section at kStringsVa.
  std::vector<uint8_t> strings;
  // Data loaded at a console address of the test's choosing: the last section moves there and
  // its raw data follows the data section in the file (nothing when empty).
  uint32_t placed_va = 0;
  std::vector<uint8_t> placed;
};

inline void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  if (off + 4 <= b.size()) memcpy(b.data() + off, &v, 4);
}

// File offset of a console address inside the data section.
constexpr uint32_t data_offset(uint32_t va) { return kDataRaw + (va - kDataVa); }

inline std::vector<uint8_t> build_xbe(const XbeSpec& s) {
  std::vector<uint8_t> b(kFileSize + s.placed.size(), 0);
  memcpy(b.data(), "XBEH", 4);
  uint32_t entry_key = s.debug_keys ? xbox_layout::kEntryDebug : xbox_layout::kEntryRetail;
  uint32_t thunk_key = s.debug_keys ? xbox_layout::kThunkDebug : xbox_layout::kThunkRetail;
  put32(b, 0x104, kBase);
  put32(b, 0x108, kHeaderSize);
  put32(b, 0x10C, kSmallVa + 11 * 0x1000 - kBase);
  put32(b, 0x110, 0x178);
  put32(b, 0x118, s.certificate_past_end ? kBase + kFileSize + 0x100 : kBase + kCertOffset);
  put32(b, 0x11C, s.sections);
  put32(b, 0x120, kBase + kSectionHeadersOffset);
  put32(b, 0x128, s.entry ^ entry_key);
  put32(b, 0x12C, s.with_tls ? kBase + kTlsDirOffset : 0);
  put32(b, 0x158, kThunkVa ^ thunk_key);

  // Certificate: size, time, title ID, title name (UTF-16), game region at +0xA0.
  put32(b, kCertOffset + 0x00, 0x1D0);
  put32(b, kCertOffset + 0x08, s.title_id);
  const char* name = "Synthetic Test Title";
  for (size_t i = 0; name[i]; i++) b[kCertOffset + 0x0C + 2 * i] = uint8_t(name[i]);
  put32(b, kCertOffset + 0xA0, s.game_region);

  // Section headers: 56 bytes each (flags, va, vsize, raw offset, raw size, name address, ...).
  for (uint32_t i = 0; i < 13; i++) {
    size_t h = kSectionHeadersOffset + 56 * i;
    uint32_t va, vsize, raw = 0, raw_size = 0, flags;
    if (i == 0) {
      va = s.first_va, vsize = s.first_vsize, raw = kCodeRaw, raw_size = kCodeRawSize, flags = 0x6;
    } else if (i == 1) {
      va = kDataVa, vsize = kDataVsize, raw = kDataRaw, raw_size = kDataRawSize, flags = 0x3;
    } else if (i == 12 && !s.placed.empty()) {
      va = s.placed_va, raw = kFileSize, raw_size = static_cast<uint32_t>(s.placed.size()), flags = 0x3;
      vsize = (raw_size + 0xFFF) & ~0xFFFu;
    } else {
      va = kSmallVa + (i - 2) * 0x1000, vsize = 0x1000, flags = 0x3;
    }
    uint32_t name_off = kSectionNamesOffset + 8 * i;
    snprintf(reinterpret_cast<char*>(b.data() + name_off), 8, "S%u", i);
    put32(b, h + 0x00, flags);
    put32(b, h + 0x04, va);
    put32(b, h + 0x08, vsize);
    put32(b, h + 0x0C, raw);
    put32(b, h + 0x10, raw_size);
    put32(b, h + 0x14, kBase + name_off);
  }

  // TLS directory: raw data start, end, index address, callbacks, zero fill; 8 bytes of data.
  if (s.with_tls) {
    put32(b, kTlsDirOffset + 0x00, kTlsDataVa);
    put32(b, kTlsDirOffset + 0x04, kTlsDataVa + 8);
    put32(b, kTlsDirOffset + 0x08, kTlsIndexVa);
    put32(b, kTlsDirOffset + 0x0C, 0);
    put32(b, kTlsDirOffset + 0x10, 8);
    put32(b, data_offset(kTlsDataVa), 0x11223344);
    put32(b, data_offset(kTlsDataVa) + 4, 0x55667788);
  }

  // Kernel thunk table.
  for (size_t i = 0; i < s.thunk_ordinals.size(); i++)
    put32(b, data_offset(kThunkVa) + 4 * i, s.thunk_ordinals[i] | 0x80000000u);

  if (!s.strings.empty()) memcpy(b.data() + data_offset(kStringsVa), s.strings.data(), s.strings.size());
  if (!s.placed.empty()) memcpy(b.data() + kFileSize, s.placed.data(), s.placed.size());
  if (s.truncate_to && s.truncate_to < b.size()) b.resize(s.truncate_to);
  return b;
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  size_t n = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), f);
  return fclose(f) == 0 && n == bytes.size();
}

inline bool write_xbe(const std::string& path, const XbeSpec& s) { return write_file(path, build_xbe(s)); }

}  // namespace xbe_test
