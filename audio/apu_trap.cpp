// The audio processor's register window stays inaccessible; each faulting access lands here, is
// decoded and performed on the emulated processor, and the thread resumes after the instruction.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "audio/apu.h"
#include "host/mmio_decode.h"

namespace apu {
namespace {

std::atomic<int> s_decode_fails{0};
std::atomic<int> s_trace_lines{0};

class Window : public kx::mmio::Device {
 public:
  explicit Window(MCPXAPUState* s) : s_(s) {}
  uint64_t Read(uint32_t offset, int size) override { return mcpx_apu_mmio_read(s_, offset, size); }
  void Write(uint32_t offset, uint64_t value, int size) override { mcpx_apu_mmio_write(s_, offset, value, size); }

 private:
  MCPXAPUState* s_;
};

}  // namespace

void ResetTrapForTests() {
  s_decode_fails.store(0);
  s_trace_lines.store(0);
}

}  // namespace apu

using namespace apu;

bool apu_hook_handle_mmio(kx::fault::Context* ctx, uintptr_t, uint32_t va, bool is_write) {
  MCPXAPUState* s = TrapState();
  uint32_t offset = va - kBase;
  bool ok = false;
  uint8_t bytes[6] = {};
  if (s && ctx) {
    Window w(s);
    uint64_t ip = ctx->ip();
    ok = kx::mmio::Perform(*ctx, offset, w, kx::mmio::Forms::Basic, bytes);
    if (!ok && s_decode_fails.fetch_add(1) < 20)
      fprintf(stderr, "[APU] MMIO decode fail at RIP=%p offset=0x%X: %02X %02X %02X %02X %02X %02X\n",
              reinterpret_cast<void*>(ip), offset, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
  }
  if (getenv("RECOMP_APU_TRACE") && s_trace_lines.fetch_add(1) < 400)
    fprintf(stderr, "  [APUMMIO] %s 0x%05X = %08X%s\n", is_write ? "write" : "read ", offset,
            s ? uint32_t(mcpx_apu_mmio_read(s, offset, 4)) : 0u, ok ? "" : "  (decode failed)");
  return ok;
}
