// The decoder of trapped device-register accesses, on a register context and instruction bytes the
// test builds: each form with its sizes, REX, the high byte registers, zero extension and flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <ucontext.h>
#endif

#include "host/mmio_decode.h"

namespace mmiotest {
namespace {

using kx::mmio::kCF;
using kx::mmio::kOF;
using kx::mmio::kSF;
using kx::mmio::kZF;

struct Access {
  bool write;
  uint32_t offset;
  int size;
  uint64_t value;
  bool operator==(const Access& o) const {
    return write == o.write && offset == o.offset && size == o.size && value == o.value;
  }
};

class Recorder : public kx::mmio::Device {
 public:
  uint64_t value = 0;  // what reads return (masked to their size)
  std::vector<Access> log;
  uint64_t Read(uint32_t offset, int size) override {
    uint64_t v = size == 8 ? value : value & ((1ull << (8 * size)) - 1);
    log.push_back({false, offset, size, v});
    return v;
  }
  void Write(uint32_t offset, uint64_t v, int size) override { log.push_back({true, offset, size, v}); }
};

struct Regs {
#ifdef _WIN32
  CONTEXT native;
#else
  ucontext_t native;
#endif
  kx::fault::Context ctx;
  uint8_t code[32];
  Regs() {
    memset(&native, 0, sizeof native);
    memset(code, 0x90, sizeof code);
    ctx.native = &native;
    for (int r = 0; r < 16; r++) ctx.gpr(r) = 0x0101010101010101ull * uint64_t(r + 1);
  }
  void set_code(std::initializer_list<uint8_t> b) {
    std::copy(b.begin(), b.end(), code);
    ctx.ip() = reinterpret_cast<uint64_t>(code);
  }
  uint64_t advanced() { return ctx.ip() - reinterpret_cast<uint64_t>(code); }
};

constexpr int RAX = 0, RCX = 1, RDX = 2, RBX = 3, RSP = 4, R8 = 8;

struct Case {
  const char* name;
  std::vector<uint8_t> code;
  bool full_only;
  uint64_t device;                            // the value reads return
  std::vector<std::pair<int, uint64_t>> in;   // registers set before
  std::vector<Access> access;                 // expected accesses
  std::vector<std::pair<int, uint64_t>> out;  // registers expected after
  int len;
  int64_t flags;                              // expected CF|ZF|SF|OF bits, -1 = unchanged
};

const Case kCases[] = {
    {"mov [rax], ecx", {0x89, 0x08}, false, 0, {{RCX, 0xAABBCCDD11223344}}, {{true, 0x40, 4, 0x11223344}}, {}, 2, -1},
    {"mov [rax], rcx (REX.W)", {0x48, 0x89, 0x08}, false, 0, {{RCX, 0xAABBCCDD11223344}},
     {{true, 0x40, 8, 0xAABBCCDD11223344}}, {}, 3, -1},
    {"mov [rax], cx (0x66)", {0x66, 0x89, 0x08}, false, 0, {{RCX, 0x11223344}}, {{true, 0x40, 2, 0x3344}}, {}, 3, -1},
    {"mov [rax], ah", {0x88, 0x20}, false, 0, {{RAX, 0x1234}}, {{true, 0x40, 1, 0x12}}, {}, 2, -1},
    {"mov [rax], spl (REX)", {0x40, 0x88, 0x20}, false, 0, {{RSP, 0x5678}}, {{true, 0x40, 1, 0x78}}, {}, 3, -1},
    {"mov [rax], r8d (REX.R)", {0x44, 0x89, 0x00}, false, 0, {{R8, 0x99}}, {{true, 0x40, 4, 0x99}}, {}, 3, -1},
    {"mov al, [rax] merges", {0x8A, 0x00}, false, 0xEE, {{RAX, 0xFFFFFFFFFFFFFF00}}, {{false, 0x40, 1, 0xEE}},
     {{RAX, 0xFFFFFFFFFFFFFFEE}}, 2, -1},
    {"mov bh, [rax]", {0x8A, 0x38}, false, 0xEE, {{RBX, 0x1111}}, {{false, 0x40, 1, 0xEE}}, {{RBX, 0xEE11}}, 2, -1},
    {"mov ax, [rax] merges", {0x66, 0x8B, 0x00}, false, 0xBEEF, {{RAX, 0xFFFFFFFFFFFF0000}}, {{false, 0x40, 2, 0xBEEF}},
     {{RAX, 0xFFFFFFFFFFFFBEEF}}, 3, -1},
    {"mov eax, [rax] zero-extends", {0x8B, 0x00}, false, 0x80000001, {{RAX, 0xFFFFFFFFFFFFFFFF}},
     {{false, 0x40, 4, 0x80000001}}, {{RAX, 0x80000001}}, 2, -1},
    {"mov edx, [rsp] (SIB)", {0x8B, 0x14, 0x24}, false, 7, {}, {{false, 0x40, 4, 7}}, {{RDX, 7}}, 3, -1},
    {"mov edx, [disp32] (SIB, no base)", {0x8B, 0x14, 0x25, 0x00, 0x10, 0x80, 0xFE}, false, 7, {},
     {{false, 0x40, 4, 7}}, {{RDX, 7}}, 7, -1},
    {"movzx ecx, byte [rax]", {0x0F, 0xB6, 0x08}, false, 0xFF, {{RCX, 0xFFFFFFFFFFFFFFFF}}, {{false, 0x40, 1, 0xFF}},
     {{RCX, 0xFF}}, 3, -1},
    {"movzx ecx, word [rax+8]", {0x0F, 0xB7, 0x48, 0x08}, false, 0xFFFF, {{RCX, 0xFFFFFFFFFFFFFFFF}},
     {{false, 0x40, 2, 0xFFFF}}, {{RCX, 0xFFFF}}, 4, -1},
    {"mov byte [rax+0x10], 0xAB", {0xC6, 0x40, 0x10, 0xAB}, false, 0, {}, {{true, 0x40, 1, 0xAB}}, {}, 4, -1},
    {"mov dword [rax+0x200C], imm32", {0xC7, 0x80, 0x0C, 0x20, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12}, false, 0, {},
     {{true, 0x40, 4, 0x12345678}}, {}, 10, -1},
    {"mov word [rax], imm16", {0x66, 0xC7, 0x00, 0x34, 0x12}, false, 0, {}, {{true, 0x40, 2, 0x1234}}, {}, 5, -1},
    {"mov qword [rax], imm32 sign-extended", {0x48, 0xC7, 0x00, 0x00, 0x00, 0x00, 0x80}, false, 0, {},
     {{true, 0x40, 8, 0xFFFFFFFF80000000}}, {}, 7, -1},
    {"test [rax], ecx: zero", {0x85, 0x08}, false, 0x0F, {{RCX, 0xF0}}, {{false, 0x40, 4, 0x0F}}, {}, 2, int64_t(kZF)},
    {"test [rax], ecx: top bit", {0x85, 0x08}, false, 0x80000000, {{RCX, 0x80000000}}, {{false, 0x40, 4, 0x80000000}},
     {}, 2, int64_t(kSF)},
    {"test byte [rax], cl", {0x84, 0x08}, false, 0x81, {{RCX, 0x80}}, {{false, 0x40, 1, 0x81}}, {}, 2, int64_t(kSF)},
    {"cmp [rax], ecx: below", {0x39, 0x08}, false, 5, {{RCX, 7}}, {{false, 0x40, 4, 5}}, {}, 2, int64_t(kCF | kSF)},
    {"cmp [rax], ecx: equal", {0x39, 0x08}, false, 7, {{RCX, 7}}, {{false, 0x40, 4, 7}}, {}, 2, int64_t(kZF)},
    {"or [rax], ecx keeps the flags", {0x09, 0x08}, false, 0x0F, {{RCX, 0xF0}},
     {{false, 0x40, 4, 0x0F}, {true, 0x40, 4, 0xFF}}, {}, 2, -1},
    {"and [rax], cl keeps the flags", {0x20, 0x08}, false, 0x0F, {{RCX, 0x3C}},
     {{false, 0x40, 1, 0x0F}, {true, 0x40, 1, 0x0C}}, {}, 2, -1},
    // Forms only the USB controllers accept.
    {"or dword [rax], imm8", {0x83, 0x08, 0x01}, true, 0x10, {}, {{false, 0x40, 4, 0x10}, {true, 0x40, 4, 0x11}}, {}, 3,
     0},
    {"and dword [rax], imm32", {0x81, 0x20, 0xFF, 0x00, 0x00, 0x00}, true, 0x1234, {},
     {{false, 0x40, 4, 0x1234}, {true, 0x40, 4, 0x34}}, {}, 6, 0},
    {"cmp byte [rax], 5", {0x80, 0x38, 0x05}, true, 3, {}, {{false, 0x40, 1, 3}}, {}, 3, int64_t(kCF | kSF)},
    {"sub dword [rax], imm8 -1", {0x83, 0x28, 0xFF}, true, 0, {}, {{false, 0x40, 4, 0}, {true, 0x40, 4, 1}}, {}, 3,
     int64_t(kCF)},
    {"test dword [rax], imm32", {0xF7, 0x00, 0x00, 0x00, 0x00, 0x80}, true, 0x80000000, {},
     {{false, 0x40, 4, 0x80000000}}, {}, 6, int64_t(kSF)},
    {"add ecx, [rax]", {0x03, 0x08}, true, 0xFFFFFFFF, {{RCX, 1}}, {{false, 0x40, 4, 0xFFFFFFFF}}, {{RCX, 0}}, 2,
     int64_t(kCF | kZF)},
    {"xor [rax], edx", {0x31, 0x10}, true, 0xFF, {{RDX, 0x0F}}, {{false, 0x40, 4, 0xFF}, {true, 0x40, 4, 0xF0}}, {}, 2,
     0},
};

TEST(MmioDecode, FormsTable) {
  for (const Case& c : kCases) {
    for (kx::mmio::Forms forms : {kx::mmio::Forms::Full, kx::mmio::Forms::Basic}) {
      bool basic = forms == kx::mmio::Forms::Basic;
      Regs r;
      r.set_code({});
      std::copy(c.code.begin(), c.code.end(), r.code);
      for (auto& [reg, v] : c.in) r.ctx.gpr(reg) = v;
      const uint64_t flags0 = 0x202 | kOF | (c.flags >= 0 && !(c.flags & kCF) ? kCF : 0);
      r.ctx.set_flags(flags0);
      Recorder dev;
      dev.value = c.device;
      uint8_t bytes[6];
      bool ok = kx::mmio::Perform(r.ctx, 0x40, dev, forms, bytes);
      std::string what = std::string(c.name) + (basic ? " (basic)" : " (full)");
      EXPECT_EQ(bytes[0], c.code[0]) << what;
      if (basic && c.full_only) {
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(r.advanced(), 0u) << what;
        EXPECT_TRUE(dev.log.empty()) << what;
        continue;
      }
      ASSERT_TRUE(ok) << what;
      EXPECT_EQ(r.advanced(), uint64_t(c.len)) << what;
      ASSERT_EQ(dev.log.size(), c.access.size()) << what;
      for (size_t k = 0; k < c.access.size(); k++) {
        EXPECT_EQ(dev.log[k].write, c.access[k].write) << what << " #" << k;
        EXPECT_EQ(dev.log[k].size, c.access[k].size) << what << " #" << k;
        EXPECT_EQ(dev.log[k].value, c.access[k].value) << what << " #" << k;
        EXPECT_EQ(dev.log[k].offset, 0x40u) << what;
      }
      for (auto& [reg, v] : c.out) EXPECT_EQ(r.ctx.gpr(reg), v) << what << " r" << reg;
      uint64_t f = r.ctx.flags();
      if (c.flags < 0) {
        EXPECT_EQ(f, flags0) << what;
      } else {
        EXPECT_EQ(f & (kCF | kZF | kSF | kOF), uint64_t(c.flags)) << what;
        EXPECT_EQ(f & 0x202, 0x202u) << what << ": other flag bits keep their values";
      }
    }
  }
}

TEST(MmioDecode, OtherInstructionsAreNotPerformed) {
  const std::vector<uint8_t> codes[] = {
      {0x01, 0x00},        // add [rax], eax: not a form of the audio processor
      {0xF7, 0x10},        // not [rax]
      {0xFF, 0x00},        // inc [rax]
      {0x89, 0xC0},        // mov eax, eax: no memory operand
      {0x0F, 0xBE, 0x00},  // movsx
  };
  for (const auto& code : codes) {
    Regs r;
    r.set_code({});
    std::copy(code.begin(), code.end(), r.code);
    Recorder dev;
    uint8_t bytes[6];
    EXPECT_FALSE(kx::mmio::Perform(r.ctx, 0, dev, kx::mmio::Forms::Basic, bytes)) << int(code[0]);
    EXPECT_EQ(r.advanced(), 0u);
    EXPECT_TRUE(dev.log.empty());
  }
}

}  // namespace
}  // namespace mmiotest
