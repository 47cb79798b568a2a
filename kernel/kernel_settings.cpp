#include "kernel/kernel_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "host/fs.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_thunks.h"
#include "kernel/kernel_time.h"
#include "runtime/guest_heap.h"
#include "runtime/xbox_memory_layout.h"


namespace {
constexpr uint32_t kUserSize = 96;
constexpr uint32_t kFactorySize = 48;
constexpr uint32_t kImageSize = kUserSize + kFactorySize * 2;  // 192 (factory section kept at 96..191)
constexpr uint32_t kRefurbSignature = 0x52465242;
const char kStateFile[] = "kernel_state.bin";
const char kStateTemp[] = "kernel_state.tmp";

enum Section { kNone, kUser, kFactory, kBoth };
struct Setting {
  uint32_t id;
  uint32_t size;
  uint32_t type;
  Section section;
  uint32_t offset;
};
const Setting kSettings[] = {
    {0, 4, 4, kUser, 0x04},     {1, 4, 3, kUser, 0x08},     {2, 4, 3, kUser, 0x18},     {3, 4, 4, kUser, 0x28},
    {4, 4, 3, kUser, 0x0C},     {5, 4, 3, kUser, 0x1C},     {6, 4, 4, kUser, 0x2C},     {7, 4, 4, kUser, 0x30},
    {8, 4, 4, kUser, 0x34},     {9, 4, 4, kUser, 0x38},     {10, 4, 4, kUser, 0x3C},    {11, 4, 4, kUser, 0x40},
    {12, 4, 4, kUser, 0x44},    {13, 4, 4, kUser, 0x48},    {14, 4, 4, kUser, 0x4C},    {15, 4, 4, kUser, 0x50},
    {16, 4, 4, kUser, 0x54},    {17, 4, 4, kUser, 0x58},    {18, 4, 4, kUser, 0x5C},    {255, 96, 3, kUser, 0},
    {256, 12, 3, kFactory, 0x04}, {257, 6, 3, kFactory, 0x10}, {258, 16, 3, kFactory, 0x18},
    {259, 4, 4, kFactory, 0x28}, {260, 4, 4, kNone, 0},      {511, 48, 3, kFactory, 0},  {0xFFFE, 48, 3, kNone, 0},
    {0xFFFF, 256, 3, kBoth, 0},
};

std::shared_mutex g_nv_lock;
uint8_t g_nv_image[kImageSize];  // user 0..95, factory 96..143 (the rest unused)
uint8_t g_nv_written[kImageSize];
uint32_t g_nv_game_region = 0;
bool g_nv_game_region_set = false;
uint8_t g_refurb[16];
uint32_t eeprom_va = 0;

int s_language = -1;
bool s_region_reported = false;
uint16_t s_version_override[4];
bool s_version_set = false;

const Setting* find_setting(uint32_t id) {
  for (const Setting& s : kSettings)
    if (s.id == id) return &s;
  return nullptr;
}

uint32_t image_offset(Section s, uint32_t off) { return s == kFactory ? kUserSize + off : off; }

void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void checksum(uint8_t* section, uint32_t size) {
  put32(section, 0);
  uint64_t total = 0;
  for (uint32_t i = 0; i + 4 <= size; i += 4) total += get32(section + i);
  uint64_t folded = (total >> 32) + (total & 0xFFFFFFFFu);
  folded += folded >> 32;
  put32(section, ~uint32_t(folded));
}

struct HostZone {
  int32_t bias = 0, std_bias = 0, dst_bias = 0;
  char std_name[4] = {}, dst_name[4] = {};
  uint8_t std_date[4] = {}, dst_date[4] = {};
};

#ifdef _WIN32
void narrow_name(char* out, const wchar_t* src) {
  for (int i = 0; i < 4; i++) {
    wchar_t c = src ? src[i] : 0;
    if (!c) break;
    out[i] = c >= 128 ? '?' : char(c);
    if (i == 3) break;
  }
}
#endif

HostZone host_zone() {
  HostZone z;
#ifdef _WIN32
  TIME_ZONE_INFORMATION tz;
  GetTimeZoneInformation(&tz);
  z.bias = tz.Bias;
  z.std_bias = tz.StandardBias;
  z.dst_bias = tz.DaylightBias;
  narrow_name(z.std_name, tz.StandardName);
  narrow_name(z.dst_name, tz.DaylightName);
  z.std_date[0] = uint8_t(tz.StandardDate.wMonth);
  z.std_date[1] = uint8_t(tz.StandardDate.wDay);
  z.std_date[2] = uint8_t(tz.StandardDate.wDayOfWeek);
  z.std_date[3] = uint8_t(tz.StandardDate.wHour);
  z.dst_date[0] = uint8_t(tz.DaylightDate.wMonth);
  z.dst_date[1] = uint8_t(tz.DaylightDate.wDay);
  z.dst_date[2] = uint8_t(tz.DaylightDate.wDayOfWeek);
  z.dst_date[3] = uint8_t(tz.DaylightDate.wHour);
#else
  tzset();
  z.bias = int32_t(timezone / 60);
  z.dst_bias = daylight ? -60 : 0;
  for (int n = 0; n < 2; n++) {
    const char* src = tzname[n];
    char* out = n == 0 ? z.std_name : z.dst_name;
    for (int i = 0; i < 4 && src && src[i]; i++) out[i] = (unsigned char)src[i] >= 128 ? '?' : src[i];
  }
  // The host gives no transition dates here: both stay zero (no daylight date).
#endif
  return z;
}

uint32_t language() {
  if (s_language >= 0) return uint32_t(s_language);
  const char* v = getenv("RECOMP_LANGUAGE");
  int lang = 1;
  const char* word = "unset";
  if (v && *v) {
    word = v;
    if (isdigit((unsigned char)v[0])) {
      long n = strtol(v, nullptr, 10);
      lang = (n >= 1 && n <= 9) ? int(n) : 1;
    } else {
      static const char* kNames[] = {"english", "japanese", "german",  "french",    "spanish",
                                     "italian", "korean",   "chinese", "portuguese"};
      for (int i = 0; i < 9; i++) {
        std::string a(v), b(kNames[i]);
        if (a.size() != b.size()) continue;
        bool eq = true;
        for (size_t k = 0; k < a.size(); k++)
          if (tolower((unsigned char)a[k]) != b[k]) eq = false;
        if (eq) lang = i + 1;
      }
    }
  }
  s_language = lang;
  xbox_log(kLogInfo, "XBOX", "console language %u (RECOMP_LANGUAGE %s)", unsigned(lang), word);
  return uint32_t(lang);
}

uint32_t game_region_default() {
  const char* v = getenv("RECOMP_GAME_REGION");
  uint32_t region = 1, bits = 0;
  const char* source;
  if (v && *v) {
    region = uint32_t(strtoul(v, nullptr, 0));
    source = "RECOMP_GAME_REGION";
  } else {
    source = "certificate";
    uint32_t cert = g_xbox_mem_offset ? gx::ld<uint32_t>(0x10118) : 0;
    if (cert >= 0x10000 && cert <= 0x1FFFF) {
      bits = gx::ld<uint32_t>(cert + 0xA0) & 7;
      region = bits ? (bits & (0u - bits)) : 1;
    }
  }
  if (!s_region_reported) {
    s_region_reported = true;
    fprintf(stderr, "  [KERNEL] game region %u (%s, certificate allows 0x%X)\n", region, source, bits);
  }
  return region;
}

// Default bytes of a 4-byte user setting (ids 0-18).
void user_default(uint32_t id, uint8_t* out, const HostZone& z) {
  uint32_t v = 0;
  switch (id) {
    case 0: v = uint32_t(z.bias); break;
    case 1: memcpy(out, z.std_name, 4); return;
    case 2: memcpy(out, z.std_date, 4); return;
    case 3: v = uint32_t(z.std_bias); break;
    case 4: memcpy(out, z.dst_name, 4); return;
    case 5: memcpy(out, z.dst_date, 4); return;
    case 6: v = uint32_t(z.dst_bias); break;
    case 7: v = language(); break;
    case 8: v = 3; break;
    case 9: {
      const char* sp = getenv("RECOMP_SPEAKERS");
      v = (sp && *sp && atoi(sp) == 6) ? 0x00010002u : 0;
      break;
    }
    case 18: v = 1; break;
    default: v = 0; break;
  }
  put32(out, v);
}

// Replaces each default byte whose saved byte was written (caller holds the lock).
void overlay(uint8_t* out, Section s, uint32_t off, uint32_t size) {
  uint32_t limit = s == kUser ? kUserSize : kFactorySize;
  for (uint32_t i = 0; i < size && off + i < limit; i++) {
    uint32_t at = image_offset(s, off + i);
    if (g_nv_written[at]) out[i] = g_nv_image[at];
  }
}

// Saved bytes only (written flags), for the whole EEPROM image.
void saved_only(uint8_t* out, Section s, uint32_t size) {
  for (uint32_t i = 0; i < size; i++) {
    uint32_t at = image_offset(s, i);
    out[i] = g_nv_written[at] ? g_nv_image[at] : 0;
  }
}

bool read_whole(const char* path, std::string& out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buf[512];
  size_t n;
  out.clear();
  // Read one byte more than a valid file holds, so an oversized file is seen as such.
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out.size() <= kKernelStateSize) out.append(buf, n);
  fclose(f);
  return true;
}
}  // namespace

uint32_t xbox_ExQueryNonVolatileSetting(uint32_t id, uint32_t* type, void* buffer, uint32_t length,
                                        uint32_t* result_length) {
  const Setting* s = find_setting(id);
  if (!s) return kst::kObjectNameNotFound;
  if ((id == 260 || id == 0xFFFE || id == 0xFFFF) && result_length) *result_length = s->size;
  if (length < s->size) return kst::kBufferTooSmall;
  if (!buffer) return kst::kInvalidParameter;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memset(out, 0, length);
  xbox_log(kLogDebug, "XBOX", "ExQueryNonVolatileSetting: index=0x%02X len=%u", id, length);

  HostZone z;
  if (id <= 18 || id == 255) z = host_zone();
  uint32_t game_region = id == 260 ? game_region_default() : 0;
  {
    std::shared_lock<std::shared_mutex> lk(g_nv_lock);
    if (id <= 18) {
      user_default(id, out, z);
      overlay(out, kUser, s->offset, s->size);
    } else if (id == 255) {
      for (uint32_t i = 0; i <= 18; i++) {
        const Setting* u = find_setting(i);
        uint8_t v[4];
        user_default(i, v, z);
        overlay(v, kUser, u->offset, 4);
        memcpy(out + u->offset, v, 4);
      }
      if (z.dst_date[0] == 0) put32(out + 0x58, get32(out + 0x58) | 0x2);
      overlay(out, kUser, 0, kUserSize);
      checksum(out, kUserSize);
    } else if (id >= 256 && id <= 259) {
      if (id == 259) put32(out, 0x00400100);
      overlay(out, kFactory, s->offset, s->size);
    } else if (id == 511) {
      overlay(out, kFactory, 0, kFactorySize);
      checksum(out, kFactorySize);
    } else if (id == 0xFFFF) {
      saved_only(out + 48, kFactory, kFactorySize);
      saved_only(out + 96, kUser, kUserSize);
      checksum(out + 48, kFactorySize);
      checksum(out + 96, kUserSize);
    } else if (id == 260) {
      put32(out, g_nv_game_region_set ? g_nv_game_region : game_region);
    }
  }
  if (type) *type = s->type;
  if (result_length) *result_length = s->size;
  return kst::kSuccess;
}

uint32_t xbox_ExSaveNonVolatileSetting(uint32_t id, uint32_t, const void* value, uint32_t length) {
  const Setting* s = find_setting(id);
  if (!s || id == 0xFFFE) return kst::kObjectNameNotFound;
  if (!value && length) return kst::kInvalidParameter;
  const uint8_t* in = static_cast<const uint8_t*>(value);
  {
    std::unique_lock<std::shared_mutex> lk(g_nv_lock);
    if (id == 260 || id == 0xFFFF) {
      if (length != s->size) return kst::kInvalidParameter;
      if (id == 260) {
        g_nv_game_region = get32(in);
        g_nv_game_region_set = true;
      } else {
        memcpy(g_nv_image + kUserSize, in + 48, kFactorySize);
        memcpy(g_nv_image, in + 96, kUserSize);
        memset(g_nv_written + kUserSize, 1, kFactorySize);
        memset(g_nv_written, 1, kUserSize);
      }
    } else {
      if (length > s->size) return kst::kInvalidParameter;
      uint32_t at = image_offset(s->section, s->offset);
      memset(g_nv_image + at, 0, s->size);
      if (length) memcpy(g_nv_image + at, in, length);
      memset(g_nv_written + at, 1, s->size);
    }
  }
  xbox_state_save();
  return kst::kSuccess;
}

void xbox_state_load() {
  std::string data;
  if (!read_whole(kStateFile, data)) return;
  if (data.size() != kKernelStateSize) {
    fprintf(stderr, "  [KERNEL] %s: %zu bytes instead of %u; ignored, defaults used\n", kStateFile, data.size(),
            kKernelStateSize);
    return;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
  if (memcmp(p, "XKST", 4) != 0 || get32(p + 4) != 1) {
    fprintf(stderr, "  [KERNEL] %s: not a kernel state file (magic or version); ignored, defaults used\n",
            kStateFile);
    return;
  }
  int64_t bias;
  {
    std::unique_lock<std::shared_mutex> lk(g_nv_lock);
    memcpy(g_nv_image, p + 8, kImageSize);
    memcpy(g_nv_written, p + 200, kImageSize);
    g_nv_game_region = get32(p + 392);
    g_nv_game_region_set = get32(p + 396) != 0;
    memcpy(g_refurb, p + 400, 16);
    memcpy(&bias, p + 416, 8);
  }
  xbox_time_bias_set(bias);
}

void xbox_state_save() {
  uint8_t block[kKernelStateSize] = {};
  {
    std::shared_lock<std::shared_mutex> lk(g_nv_lock);
    memcpy(block, "XKST", 4);
    put32(block + 4, 1);
    memcpy(block + 8, g_nv_image, kImageSize);
    memcpy(block + 200, g_nv_written, kImageSize);
    put32(block + 392, g_nv_game_region);
    put32(block + 396, g_nv_game_region_set ? 1 : 0);
    memcpy(block + 400, g_refurb, 16);
  }
  int64_t bias = xbox_time_bias();
  memcpy(block + 416, &bias, 8);
  // Written whole to a temporary file, flushed to the disk, then moved over the old file: a failure
  // at any step leaves the old file as it was.
  uint32_t err = 0, put = 0;
  kx::fs::Handle f = kx::fs::open(kStateTemp, kx::fs::kAccWrite, 0, kx::fs::Mode::kCreateAlways, false,
                                  kx::fs::kAttrNormal, &err);
  if (!f) {
    fprintf(stderr, "  [KERNEL] %s: cannot create (error %u); settings not saved\n", kStateTemp, err);
    return;
  }
  bool ok = kx::fs::write(f, block, sizeof block, 0, false, &put, &err) && put == sizeof block;
  ok = ok && kx::fs::flush(f);
  kx::fs::close(f);
#ifdef _WIN32
  ok = ok && MoveFileExA(kStateTemp, kStateFile, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  ok = ok && rename(kStateTemp, kStateFile) == 0;
#endif
  if (!ok) {
    fprintf(stderr, "  [KERNEL] %s: could not be written or moved over %s; the old file is kept\n", kStateTemp,
            kStateFile);
    remove(kStateTemp);
  }
}

void xbox_refurb_access(uint8_t* record, bool write) {
  if (write) {
    {
      std::unique_lock<std::shared_mutex> lk(g_nv_lock);
      memcpy(g_refurb, record, 16);
      put32(g_refurb, kRefurbSignature);
    }
    xbox_state_save();
    return;
  }
  std::shared_lock<std::shared_mutex> lk(g_nv_lock);
  if (get32(g_refurb) == kRefurbSignature)
    memcpy(record, g_refurb, 16);
  else
    memset(record, 0, 16);
}

void xbox_kernel_set_version(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  uint16_t v[4] = {a, b, c, d};
  memcpy(s_version_override, v, sizeof v);
  s_version_set = true;
  if (g_xbox_mem_offset) {
    for (int i = 0; i < 4; i++) gx::st<uint16_t>(0x740010 + 2 * i, v[i]);
  }
}

void xbox_settings_reset_for_tests() {
  std::unique_lock<std::shared_mutex> lk(g_nv_lock);
  memset(g_nv_image, 0, sizeof g_nv_image);
  memset(g_nv_written, 0, sizeof g_nv_written);
  g_nv_game_region = 0;
  g_nv_game_region_set = false;
  memset(g_refurb, 0, sizeof g_refurb);
  s_language = -1;
  s_region_reported = false;
  eeprom_va = 0;
}

// ---- console exports ----

KERNEL_BRIDGE(ExQueryNonVolatileSetting) {
  uint32_t id = karg(0), type_va = karg(1), value_va = karg(2), length = karg(3), rlen_va = karg(4);
  uint32_t type = 0, rlen = 0;
  // The query zeroes the whole given length: a buffer that is not guest memory is refused.
  if (value_va && !bridge_buf_ok(value_va, length, "ExQueryNonVolatileSetting")) {
    kret(kst::kAccessViolation);
    return;
  }
  uint32_t status = xbox_ExQueryNonVolatileSetting(id, type_va ? &type : nullptr, value_va ? gx::hp(value_va) : nullptr,
                                                   length, rlen_va ? &rlen : nullptr);
  // The result length of ids 260, 0xFFFE and 0xFFFF is given even when the buffer is too small.
  if (type_va && status == kst::kSuccess) gx::st<uint32_t>(type_va, type);
  if (rlen_va && (status == kst::kSuccess || rlen)) gx::st<uint32_t>(rlen_va, rlen);
  kret(status);
}

KERNEL_BRIDGE(ExSaveNonVolatileSetting) {
  uint32_t id = karg(0), type = karg(1), value_va = karg(2), length = karg(3);
  if (value_va && !bridge_buf_ok(value_va, length, "ExSaveNonVolatileSetting")) return kret(kst::kAccessViolation);
  kret(xbox_ExSaveNonVolatileSetting(id, type, value_va ? gx::hp(value_va) : nullptr, length));
}

KERNEL_BRIDGE(ExReadWriteRefurbInfo) {
  uint32_t rec = karg(0), length = karg(1), write = karg(2) & 0xFF;
  if (length != 16) {
    kret(kst::kInvalidParameter);
    return;
  }
  if (!rec || !bridge_buf_ok(rec, 16, "ExReadWriteRefurbInfo")) return kret(kst::kAccessViolation);
  uint8_t buf[16];
  if (write) {
    memcpy(buf, gx::hp(rec), 16);
    xbox_refurb_access(buf, true);
  } else {
    xbox_refurb_access(buf, false);
    memcpy(gx::hp(rec), buf, 16);
  }
  kret(0);
}

KERNEL_BRIDGE(XboxEEPROMKey) {
  if (!eeprom_va) {
    eeprom_va = xbox_HeapAlloc(16, 16);
    if (eeprom_va) gx::fill(eeprom_va, 0, 16);
  }
  kret(eeprom_va);
}

KERNEL_BRIDGE(PhyInitialize) { kret(0); }
KERNEL_BRIDGE(PhyGetLinkState) { kret(11); }

namespace {
uint32_t xe_section(uint32_t header, bool load) {
  if (!header) return kst::kInvalidParameter;
  if (!bridge_buf_ok(header, 28, load ? "XeLoadSection" : "XeUnloadSection")) return kst::kAccessViolation;
  uint32_t count = gx::ld<uint32_t>(header + 24);
  if (load) {
    if (count == 0)
      xbox_section_reload(gx::ld<uint32_t>(header + 4), gx::ld<uint32_t>(header + 8), gx::ld<uint32_t>(header + 12),
                          gx::ld<uint32_t>(header + 16));
    count++;
  } else {
    if (count == 0) return kst::kInvalidParameter;
    count--;
  }
  gx::st<uint32_t>(header + 24, count);
  if (kernel_log_budget() >= g_kernel_call_count)
    fprintf(stderr, "  [XBE] Xe%sSection(0x%08X) refcount=%u\n", load ? "Load" : "Unload", header, count);
  return 0;
}
}  // namespace

KERNEL_BRIDGE(XeLoadSection) { kret(xe_section(karg(0), true)); }
KERNEL_BRIDGE(XeUnloadSection) { kret(xe_section(karg(0), false)); }
