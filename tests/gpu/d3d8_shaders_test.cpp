// Vertex shaders by handle, their selection and declared constants, vertex-shader constants, and
// the entry points the host does not support.
#include <cstring>
#include <string>

#include "runtime/xbox_memory_layout.h"
#include "tests/gpu/d3d8_fixture.h"

namespace d3dtest {
namespace {

constexpr u32 kEnd = 0xFFFFFFFF;
u32 const_tok(u32 count, u32 reg) { return 0x80000000u | count << 25 | reg; }

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class Shaders : public D3D {
 protected:
  void SetUp() override {
    D3D::SetUp();
    device();
  }
  u32 make(va decl, va program) {
    const va out = alloc(4);
    EXPECT_EQ(dcall(0x00266A90, 16, {decl, program, out, 0}), 0u);
    return ld<u32>(out);
  }
};

TEST_F(Shaders, CreateKeepsDeclarationAndProgram) {
  const va decl = words({0x20000000, 0x40320000, const_tok(2, 191), 1, 2, 3, 4, 5, 6, 7, 8, kEnd, 0x12345678});
  std::vector<u32> prog = {0x00052078};
  for (u32 i = 0; i < 20; i++) prog.push_back(0x100 + i);
  prog.push_back(0xDEAD);
  const va p = alloc(4 * u32(prog.size()));
  place(p, prog.data(), 4 * prog.size());
  ::testing::internal::CaptureStderr();
  const u32 h = make(decl, p);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(h & 1, 1u);
  char line[128];
  snprintf(line, sizeof line, "[QRVT] d3d: vertex shader %08X, 12 decl tokens, 5 instructions, type 2078\n", h);
  EXPECT_NE(err.find(line), std::string::npos) << err;

  const va h2 = make(decl, p);
  EXPECT_NE(h2, h) << "every shader gets its own handle";
  EXPECT_EQ(h2 & 1, 1u);

  dcall(0x00267090, 4, {h});
  ASSERT_TRUE(state().vs);
  const gpu::VertexShader& vs = *state().vs;
  EXPECT_EQ(vs.handle, h);
  EXPECT_EQ(vs.declaration.size(), 12u);
  EXPECT_EQ(vs.declaration.back(), kEnd);
  EXPECT_EQ(vs.program_type, 0x2078u);
  ASSERT_EQ(vs.program.size(), 20u);
  EXPECT_EQ(vs.program[0], 0x100u);
  EXPECT_EQ(vs.program[19], 0x113u);
  EXPECT_EQ(vs.inputs[0].stream, 0);
  EXPECT_EQ(state().vertex_shader, h);
  EXPECT_EQ(ld<u32>(d3d::cw::kVertexShader), h);
  // Declared constants: register 191 is loaded, 192 does not exist.
  const u32 loaded[4] = {1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(state().vs_constants[191], loaded, 16), 0);
}

TEST_F(Shaders, NullProgramAndUnendedDeclaration) {
  std::vector<u32> toks(1100, 0x20000000);
  const va decl = alloc(4 * 1100);
  place(decl, toks.data(), 4 * toks.size());
  const u32 h = make(decl, 0);
  dcall(0x00267090, 4, {h});
  ASSERT_TRUE(state().vs);
  EXPECT_EQ(state().vs->declaration.size(), 1024u);
  EXPECT_EQ(state().vs->program_type, 0u);
  EXPECT_TRUE(state().vs->program.empty());
  const u32 h2 = make(0, words({0x00002078}));
  dcall(0x00267090, 4, {h2});
  EXPECT_TRUE(state().vs->declaration.empty());
  EXPECT_EQ(state().vs->program_type, 0x2078u);
  EXPECT_TRUE(state().vs->program.empty()) << "no instruction count";
}

TEST_F(Shaders, ProgramOutsideGuestMemoryMakesNoShader) {
  const va out = alloc(4);
  st<u32>(out, 0x77);
  const u32 ram = xbox_GetMappedSize() ? u32(xbox_GetMappedSize()) : u32(xbox_layout::kDefaultRam);
  const va p = ram - 16;  // header says 255 instructions: the words run past the end of RAM
  st<u32>(p, 0x00FF2078);
  ::testing::internal::CaptureStderr();
  dcall(0x00266A90, 16, {0, p, out, 0});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ld<u32>(out), 0x77u);
  EXPECT_NE(err.find("outside guest memory"), std::string::npos);
}

TEST_F(Shaders, FormatCodesAndUnknownHandles) {
  const u32 h = make(words({kEnd}), 0);
  dcall(0x00267090, 4, {h});
  const gpu::State copy = state();  // a queued copy keeps the shader alive
  dcall(0x00267090, 4, {0x142});
  EXPECT_FALSE(state().vs);
  EXPECT_EQ(state().vertex_shader, 0x142u);
  EXPECT_EQ(ld<u32>(d3d::cw::kVertexShader), 0x142u);
  ASSERT_TRUE(copy.vs);
  EXPECT_EQ(copy.vs->handle, h);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10; i++) dcall(0x00267090, 4, {0x00F00001});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[QRVT] d3d: SetVertexShader with unknown handle 00F00001\n"), 8);
  EXPECT_FALSE(state().vs);
  EXPECT_EQ(state().vertex_shader, 0x00F00001u);
}

TEST_F(Shaders, ConstantsStopAtSlot192) {
  std::vector<float> data(64);
  for (size_t i = 0; i < data.size(); i++) data[i] = float(i + 1);
  const va d = alloc(4 * 64);
  place(d, data.data(), 4 * 64);
  struct Case {
    u32 reg, count;
    u32 first, copied;  // slots expected to change
  } cases[] = {{190, 16, 190, 2}, {10, 3, 10, 0}, {10, 8, 10, 2}, {0, 7, 0, 1}, {0xFFFFFFFF, 8, 0, 0}, {192, 4, 0, 0}};
  for (const Case& c : cases) {
    std::memset(state().vs_constants, 0, sizeof state().vs_constants);
    EXPECT_EQ(dcall(0x00266BD0, 4, {c.count}, c.reg, d), 0u);
    u32 changed = 0;
    for (u32 s = 0; s < 192; s++)
      if (state().vs_constants[s][0] != 0.0f) changed++;
    EXPECT_EQ(changed, c.copied) << c.reg << " " << c.count;
    for (u32 i = 0; i < c.copied; i++) EXPECT_EQ(state().vs_constants[c.first + i][0], float(4 * i + 1));
  }
  ::testing::internal::CaptureStderr();
  dcall(0x00266BD0, 4, {8}, 0, 0x7FFFFFF8);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("outside guest memory"), std::string::npos);
}

TEST_F(Shaders, UnsupportedEntriesLogTheirFirstCalls) {
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 6; i++) {
    dcall(0x00266D40, 8, {0x11, 4});
    dcall(0x00266DA0, 8, {0x13, 8});
  }
  for (int i = 0; i < 10; i++) dcall(0x00270D00, 4, {0x22});
  dcall(0x00270D00, 4, {0});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[QRVT] d3d: LoadVertexShader 00000011 at 4 is not supported\n"), 4);
  EXPECT_EQ(count_of(err, "[QRVT] d3d: SelectVertexShader 00000013 at 8 is not supported\n"), 4);
  EXPECT_EQ(count_of(err, "[QRVT] d3d: SetPixelShader with unknown handle 00000022\n"), 8);
  EXPECT_EQ(count_of(err, "SetPixelShader"), 8) << "handle 0 writes nothing";
  EXPECT_FALSE(state().ps);
}

}  // namespace
}  // namespace d3dtest
