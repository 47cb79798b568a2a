// Fuzz target: kernel_state.bin on arbitrary bytes. Whatever the file holds, loading it and answering
// every setting stays inside the buffers, and what is saved afterwards loads back to the same file
// (a round trip changes nothing).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/kernel_settings.h"
#include "kernel/kernel_time.h"

namespace {
std::string slurp() {
  std::string out;
  FILE* f = fopen("kernel_state.bin", "rb");
  if (!f) return out;
  char buf[1024];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}
const uint32_t kIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 255, 256, 257, 258, 259,
                         260, 511, 0xFFFE, 0xFFFF};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::quiet_target_stderr(argc, argv);
  // The state file lives in the working folder: the target works in its sandbox, so relative paths
  // given to libFuzzer are made absolute first.
  fuzz_support::absolute_paths(argc, argv);
  fuzz_support::Sandbox box;
  box.make();
  if (chdir(box.base.c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen("kernel_state.bin", "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  xbox_settings_reset_for_tests();
  xbox_state_load();
  // Every setting answered into a buffer with guard bytes after it.
  uint8_t buf[256 + 16];
  for (uint32_t id : kIds) {
    memset(buf, 0xA5, sizeof buf);
    uint32_t type = 0, len = 0;
    xbox_ExQueryNonVolatileSetting(id, &type, buf, 256, &len);
    for (int i = 256; i < 272; i++)
      if (buf[i] != 0xA5) abort();
  }
  xbox_state_save();
  std::string first = slurp();
  if (first.size() != kKernelStateSize) abort();
  xbox_settings_reset_for_tests();
  xbox_state_load();
  xbox_state_save();
  if (slurp() != first) abort();
  xbox_time_bias_set(0);
  return 0;
}
