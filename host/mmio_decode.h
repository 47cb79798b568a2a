// Emulated device registers behind inaccessible pages: the faulting host instruction is decoded,
// the access is performed on the device, the thread's registers and flags are updated and the
// instruction pointer is moved past the instruction. The register offset comes from the fault
// address, so the decoder never computes the instruction's effective address.
#pragma once
#include <cstdint>

#include "host/fault.h"

namespace kx::mmio {

// A device's register window: 1-, 2-, 4- or 8-byte reads and writes at a byte offset.
class Device {
 public:
  virtual ~Device() = default;
  virtual uint64_t Read(uint32_t offset, int size) = 0;
  virtual void Write(uint32_t offset, uint64_t value, int size) = 0;
};

// Which instructions a device accepts.
enum class Forms {
  // MOV to and from memory, MOV immediate, MOVZX, TEST (register and immediate), the eight ALU
  // operations between register and memory and with an immediate.
  Full,
  // MOV to and from memory, MOV immediate, MOVZX, TEST and CMP with a register, OR and AND of a
  // register into memory.
  Basic,
};

// Performs the instruction at the context's instruction pointer against `dev` at `offset`; true when
// it was one of the accepted forms (the context then resumes after it). `bytes` receives the first
// six instruction bytes for the caller's report either way.
bool Perform(fault::Context& ctx, uint32_t offset, Device& dev, Forms forms, uint8_t bytes[6]);

// x86 flag bits the decoder sets.
constexpr uint64_t kCF = 1, kZF = 1 << 6, kSF = 1 << 7, kOF = 1 << 11;

}  // namespace kx::mmio
