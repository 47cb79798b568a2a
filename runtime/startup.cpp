#include "runtime/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/sys.h"
#include "runtime/guest_regs.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

extern "C" void sub_000111DB();

namespace {
constexpr uint32_t kEntry = 0x000111DB;
constexpr uint32_t kExpectedTitleId = static_cast<uint32_t>(KESTR_TITLE_ID);

uint32_t rd32(const uint8_t* p, size_t size, uint64_t off) {
  if (off + 4 > size) return 0;
  uint32_t v;
  memcpy(&v, p + off, 4);
  return v;
}

bool read_file(const char* path, std::vector<uint8_t>& out, bool& opened) {
  opened = false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  opened = true;
  bool ok = fseek(f, 0, SEEK_END) == 0;
  long len = ok ? ftell(f) : -1;
  if (len <= 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return false;
  }
  try {
    out.resize(static_cast<size_t>(len));
  } catch (...) {
    fclose(f);
    return false;
  }
  size_t got = fread(out.data(), 1, out.size(), f);
  fclose(f);
  return got == out.size();
}
}  // namespace

XbeEdition xbe_check_edition(const uint8_t* image, size_t size, uint32_t expected_title_id) {
  XbeEdition e;
  if (size < 384 || memcmp(image, "XBEH", 4) != 0) return e;
  uint32_t base = rd32(image, size, 0x104);
  uint32_t stored = rd32(image, size, 0x128);
  e.entry_matched = stored == (kEntry ^ xbox_layout::kEntryRetail) || stored == (kEntry ^ xbox_layout::kEntryDebug);
  e.entry = e.entry_matched ? kEntry : (stored ^ xbox_layout::kEntryRetail);
  uint32_t cert = rd32(image, size, 0x118);
  uint64_t cert_off = uint64_t(cert) - base;
  if (cert >= base && cert_off + 12 <= size) e.title_id = rd32(image, size, cert_off + 8);
  e.sections = rd32(image, size, 0x11C);
  uint32_t sh = rd32(image, size, 0x120);
  uint64_t sh_off = uint64_t(sh) - base;
  if (sh >= base && sh_off + 12 <= size) {
    e.code_va = rd32(image, size, sh_off + 4);
    e.code_size = rd32(image, size, sh_off + 8);
  }
  e.accepted = e.entry_matched && e.title_id == expected_title_id && e.sections == 13 && e.code_va == 0x00011000 &&
               e.code_size == 2440292;
  return e;
}

int kestr_WinMain(void*, void*, char*, int) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  puts("=== Tamblin Quorrel and the Warden of Drummoor - Static Recompilation ===");
  printf("[VERSION] kestr (%s build, built %s), commit %s\n", "release v0.1.0", "2026-11-10", "kestr-v0.1.0");
  puts("Loading XBE...");

  const char* kFailLoad = "Failed to load default.xbe.\nPlace the game files in the 'game' subdirectory.";
  std::vector<uint8_t> image;
  bool opened = false;
  if (!read_file("game/default.xbe", image, opened)) {
    if (!opened) fprintf(stderr, "Cannot open XBE: %s\n", "game\\default.xbe");
    kx::sys::message_box(kFailLoad, "Recomp");
    return 1;
  }
  printf("XBE loaded: %zu bytes\n", image.size());
  XbeEdition e = xbe_check_edition(image.data(), image.size(), kExpectedTitleId);
  if (!e.accepted) {
    printf("XBE edition mismatch: title ID %08X entry %08X, %u sections, code %08X %u bytes, %zu bytes in all; expected "
           "title ID %08X entry %08X, %u sections, code %08X %u bytes (3190784 bytes)\n",
           e.title_id, e.entry, e.sections, e.code_va, e.code_size, image.size(), kExpectedTitleId, kEntry, 13u,
           0x00011000u, 2440292u);
    char text[640];
    snprintf(text, sizeof text,
             "This recompile is made from the NTSC-US (USA) release of Tamblin Quorrel and the Warden of Drummoor.\n\n"
             "The default.xbe in the 'game' folder is a different edition (title ID %08X, %zu bytes, %u sections),\n"
             "whose code does not match, so it cannot run.\n\n"
             "Please use the NTSC-US (USA) release (default.xbe: title ID %08X, 3190784 bytes).",
             e.title_id, image.size(), e.sections, kExpectedTitleId);
    kx::sys::message_box(text, "Unsupported game version");
    return 1;
  }
  puts("Initializing Xbox memory layout...");
  if (!xbox_MemoryLayoutInit(image.data(), image.size())) {
    kx::sys::message_box(
        "Failed to initialize Xbox memory layout.\nThe required virtual address range may be unavailable.", "Recomp");
    return 1;
  }
  printf("Xbox memory mapped. Offset: 0x%llX\n", static_cast<unsigned long long>(xbox_GetMemoryOffset()));
  regs().esp = 0x00F7FFF0;
  printf("\n=== Initialization complete ===\n");
  printf("Entry point: 0x%08X\n", kEntry);
  printf("ESP: 0x%08X\n", regs().esp);
  if (!recomp_dispatch_init())
    fprintf(stderr, "[BOOT] flat dispatch unavailable; indirect calls will use the binary search\n");
  puts("\nStarting game...");
  fflush(stdout);
  sub_000111DB();
  puts("\nGame returned. Cleaning up...");
  xbox_MemoryLayoutShutdown();
  return 0;
}
