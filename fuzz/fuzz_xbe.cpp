// The console image loader on arbitrary bytes: the edition check, the section loader, the TLS set-up
// and the kernel thunk discovery must stay inside the image buffer and the guest space.
#include <cstddef>
#include <cstdint>

#include "boot/startup.h"
#include "runtime/xbox_memory_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xbe_check_edition(data, size, 0x12345678u);
  xbox_MemoryLayoutSetQuiet(true);
  if (xbox_MemoryLayoutInit(data, size)) xbox_MemoryLayoutShutdown();
  return 0;
}
