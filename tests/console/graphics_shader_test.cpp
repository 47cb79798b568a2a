// The vertex-shader assembler: each instruction form assembled and decoded back through the front
// end's vertex-program translator to the same operation; refused texts with their line; the
// assembler's guest entry and its buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/graphics/shader_assembler.h"
#include "gpu/shader_gen.h"
#include "guest/testing.h"
#include "runtime/guest_heap.h"

using namespace gx;

GX_DECL(0029D050);
GX_DECL(0029900D);

namespace {

// The translated text of an assembled body, or the error text.
std::string Translate(const std::string& body, const char* version = "xvs.1.1") {
  const cgfx::AssembledShader r = cgfx::AssembleVertexShader(std::string(version) + "\n" + body, "t.vsh");
  if (!r.ok) return "error: " + r.error;
  return gpu::VertexProgramHlsl(r.words, 0xFFFF, 0);
}

// The lines of `text` from the first instruction block on (header, helpers and locals dropped).
std::string Blocks(const std::string& text) {
  const size_t at = text.find("    {\n");
  const size_t end = text.find("    precise float4 p = ");
  if (at == std::string::npos) return "";
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Case {
  const char* body;
  std::vector<const char*> lines;  // in order, each a whole line of the translated blocks
};

const Case kCases[] = {
    {"mov r0, v0", {"        precise float4 mr = ((i.v0).xyzw);", "        R0.xyzw = mr.xyzw;"}},
    // Negation, swizzle (short ones repeat their last letter), constants biased by 96.
    {"add r2.xy, -r1.yzwx, c5",
     {"        precise float4 mr = ((-(R1).yzwx) + ((c[101]).xyzw));", "        R2.xy = mr.xy;"}},
    {"sub r3, r1, -c[-96]", {"        precise float4 mr = (((R1).xyzw) + ((c[0]).xyzw));", "        R3.xyzw = mr.xyzw;"}},
    {"mul r4.w, v2.x, c[95]",
     {"        precise float4 mr = xmul(((i.v2).xxxx), ((c[191]).xyzw));", "        R4.w = mr.w;"}},
    {"mul r4.yw, v2.zw, c[1]", {"        precise float4 mr = xmul(((i.v2).zwww), ((c[97]).xyzw));", "        R4.yw = mr.yw;"}},
    {"mad oPos, r0, c[a0.x + 4], -v1",
     {"        precise float4 mr = (xmul(((R0).xyzw), ((c[clamp(a0 + 100, 0, 191)]).xyzw)) + (-(i.v1).xyzw));",
      "        oPos.xyzw = mr.xyzw;"}},
    {"mov r1, c[ a0.x ]", {"        precise float4 mr = ((c[clamp(a0 + 96, 0, 191)]).xyzw);"}},
    {"dp3 r5.x, r1, r2",
     {"        precise float4 mr = dot(((R1).xyzw).xyz, ((R2).xyzw).xyz).xxxx;", "        R5.x = mr.x;"}},
    {"dph r5.y, v0, c10",
     {"        precise float4 mr = dot(float4(((i.v0).xyzw).xyz, 1), ((c[106]).xyzw)).xxxx;", "        R5.y = mr.y;"}},
    {"dp4 oT0.x, v9, c-1", {"        precise float4 mr = dot(((i.v9).xyzw), ((c[95]).xyzw)).xxxx;", "        oT0.x = mr.x;"}},
    {"dst r6, r1, r2",
     {"        precise float4 mr = float4(1, ((R1).xyzw).y * ((R2).xyzw).y, ((R1).xyzw).z, ((R2).xyzw).w);"}},
    {"min r6, r1, -r2", {"        precise float4 mr = min(((R1).xyzw), (-(R2).xyzw));"}},
    {"max r6.z, r1, c0", {"        precise float4 mr = max(((R1).xyzw), ((c[96]).xyzw));", "        R6.z = mr.z;"}},
    {"slt r6, r1, v3", {"        precise float4 mr = (float4)(((R1).xyzw) < ((i.v3).xyzw));"}},
    {"sge r11, r1, v3", {"        precise float4 mr = (float4)(((R1).xyzw) >= ((i.v3).xyzw));", "        R11.xyzw = mr.xyzw;"}},
    {"mov a0.x, r3.z", {"        precise float4 mr = ((R3).zzzz);", "        a0 = (int)floor(mr.x + 0.001);"}},
    {"mov oD1, r12", {"        precise float4 mr = ((oPos).xyzw);", "        oD1.xyzw = mr.xyzw;"}},
    // The scalar unit reads the third operand's first selector.
    {"rcp r7.w, r0.w", {"        precise float4 ir = xrcp(((R0).wwww).x);", "        R7.w = ir.w;"}},
    {"rcc r7.w, -v4.y", {"        precise float4 ir = xrcc((-(i.v4).yyyy).x);"}},
    {"rsq r10.xyz, c3.yzwx", {"        precise float4 ir = xrsq(((c[99]).yyyy).x);", "        R10.xyz = ir.xyz;"}},
    {"expp r2, r3.z", {"        precise float4 ir = xexp(((R3).zzzz).x);"}},
    {"logp r2.x, r3.y", {"        precise float4 ir = xlog(((R3).yyyy).x);", "        R2.x = ir.x;"}},
    {"lit oD0, r1", {"        precise float4 ir = xlit(((R1).xyzw));", "        oD0.xyzw = ir.xyzw;"}},
    {"mov oFog.x, r2.z", {"        precise float4 mr = ((R2).zzzz);", "        oFog.x = mr.x;"}},
    {"mov oPts.x, v0", {"        oPts.x = mr.x;"}},
    {"mov oB0, v0\nmov oB1, v0\nmov oT1.xy, v0\nmov oT2.xy, v0\nmov oT3.xy, v0",
     {"        oB0.xyzw = mr.xyzw;", "        oB1.xyzw = mr.xyzw;", "        oT1.xy = mr.xy;", "        oT2.xy = mr.xy;",
      "        oT3.xy = mr.xy;"}},
    // Pairs: the scalar result goes to r1 or to an output.
    {"mul r0, v0, c0\n+ rsq r1.x, r2.w",
     {"        precise float4 mr = xmul(((i.v0).xyzw), ((c[96]).xyzw));", "        precise float4 ir = xrsq(((R2).wwww).x);",
      "        R0.xyzw = mr.xyzw;"}},
    {"mul r0, v0, c0\n+ rsq r1.x, r2.w", {"        precise float4 ir = xrsq(((R2).wwww).x);", "        R1.x = ir.x;"}},
    {"dp4 r2.x, v0, c1\n+rcp oD0.w, r3.x", {"        R2.x = mr.x;", "        oD0.w = ir.w;"}},
    {"mul r0, v0, c0\n+ mov r1.xy, r5", {"        precise float4 ir = ((R5).xyzw);", "        R1.xy = ir.xy;"}},
    {"mov r1.xy, r5\n+ mul r0, v0, c0", {"        precise float4 ir = ((R5).xyzw);", "        R0.xyzw = mr.xyzw;"}},
    {"mad r3, v0, c0, r4\n+ expp r1.y, r4", {"        precise float4 ir = xexp(((R4).xxxx).x);"}},
    // Matrix forms: one dp row a register.
    {"m4x4 oPos, v0, c0",
     {"dot(((i.v0).xyzw), ((c[96]).xyzw))", "        oPos.x = mr.x;", "dot(((i.v0).xyzw), ((c[97]).xyzw))", "        oPos.y = mr.y;",
      "dot(((i.v0).xyzw), ((c[98]).xyzw))", "        oPos.z = mr.z;", "dot(((i.v0).xyzw), ((c[99]).xyzw))",
      "        oPos.w = mr.w;"}},
    {"m3x2 r3, v1, c-4",
     {"dot(((i.v1).xyzw).xyz, ((c[92]).xyzw).xyz)", "        R3.x = mr.x;", "dot(((i.v1).xyzw).xyz, ((c[93]).xyzw).xyz)",
      "        R3.y = mr.y;"}},
    {"m3x3 r3, v1, r4", {"((R4).xyzw)", "        R3.x = mr.x;", "((R5).xyzw)", "((R6).xyzw)", "        R3.z = mr.z;"}},
    {"m4x3 r3, v1, c7", {"((c[103]).xyzw)", "((c[104]).xyzw)", "((c[105]).xyzw)", "        R3.z = mr.z;"}},
    {"m3x4 r3, v1, c7", {"((c[106]).xyzw).xyz", "        R3.w = mr.w;"}},
    // Definitions, comments, case and blank lines; nop makes nothing.
    {"#define WORLD 10\n#define POS v0\n; a comment\n  DP4 r0.X, POS, c[WORLD + 2] // rest\n/* a\n block */ nop\n",
     {"        precise float4 mr = dot(((i.v0).xyzw), ((c[108]).xyzw)).xxxx;", "        R0.x = mr.x;"}},
};

TEST(ShaderAssembler, EachFormDecodesBackToTheSameOperation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    const std::string blocks = Blocks(Translate(c.body));
    ASSERT_FALSE(blocks.empty()) << Translate(c.body);
    size_t at = 0;
    for (const char* line : c.lines) {
      const size_t found = blocks.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << blocks;
      at = found + std::strlen(line);
    }
  }
}

TEST(ShaderAssembler, InstructionWordsAndFinalBit) {
  const cgfx::AssembledShader r =
      cgfx::AssembleVertexShader("xvs.1.1\nmov oPos, v0\nrcp r1.x, c0.w\nmov oD0, v3\n", "");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.words.size(), 12u);
  // mov oPos, v0: MAC 1 at bits 21-24 of W1, input 0, swizzle xyzw (0x1B); operand A from an input;
  // output address 0 with the full mask written from the vector unit.
  EXPECT_EQ(r.words[0], 0u);
  EXPECT_EQ(r.words[1] >> 21 & 15, 1u);
  EXPECT_EQ(r.words[1] & 0xFF, 0x1Bu);
  EXPECT_EQ(r.words[2] >> 26 & 3, 2u);
  EXPECT_EQ(r.words[3] >> 12 & 15, 15u);
  EXPECT_EQ(r.words[3] >> 11 & 1, 1u);
  EXPECT_EQ(r.words[3] >> 3 & 0xFF, 0u);
  EXPECT_EQ(r.words[3] & 1, 0u);
  // rcp r1.x, c0.w: ILU 2, constant 96, temporary 1 under the ILU mask x, operand C a constant.
  EXPECT_EQ(r.words[5] >> 25 & 7, 2u);
  EXPECT_EQ(r.words[5] >> 13 & 0xFF, 96u);
  EXPECT_EQ(r.words[7] >> 20 & 15, 1u);
  EXPECT_EQ(r.words[7] >> 16 & 15, 8u);
  EXPECT_EQ(r.words[7] >> 28 & 3, 3u);
  EXPECT_EQ(r.words[7] >> 11 & 1, 0u);
  // Only the last instruction ends the program.
  EXPECT_EQ(r.words[7] & 1, 0u);
  EXPECT_EQ(r.words[11] & 1, 1u);
  EXPECT_EQ(r.words[11] >> 3 & 0xFF, 3u);
  const std::vector<uint32_t> block = r.Block();
  ASSERT_EQ(block.size(), 13u);
  EXPECT_EQ(block[0], 0x00032078u);
}

TEST(ShaderAssembler, VersionsGiveTheProgramType) {
  struct V {
    const char* version;
    uint32_t type;
  };
  for (const V& v : {V{"xvs.1.1", 0x2078}, V{"vs.1.1", 0x2078}, V{"XVSW.1.1", 0x7778}, V{"xvss.1.1", 0x7378}}) {
    const cgfx::AssembledShader r = cgfx::AssembleVertexShader(std::string(v.version) + "\nmov oPos, v0\n", "a");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.type, v.type) << v.version;
  }
}

TEST(ShaderAssembler, DefConstantsBecomeDeclarationTokens) {
  const cgfx::AssembledShader r =
      cgfx::AssembleVertexShader("xvs.1.1\ndef c4, 1.0, -2, 0.5, 0\nmov oPos, c4\n", "a");
  ASSERT_TRUE(r.ok) << r.error;
  // Constant-load token (type 4 in bits 29-31, one register in 25-28, register 100) and 4 floats.
  const std::vector<uint32_t> want = {0x82000064u, 0x3F800000u, 0xC0000000u, 0x3F000000u, 0u};
  EXPECT_EQ(r.constants, want);
  EXPECT_EQ(r.words.size(), 4u);
}

TEST(ShaderAssembler, RefusedTextsNameTheirLine) {
  struct Bad {
    const char* text;
    const char* error;
  };
  const Bad bad[] = {
      {"mov r0, v0", "t.vsh(1) : error: the shader does not begin with a vertex-shader version"},
      {"ps.1.1\ntex t0", "t.vsh(1) : error: pixel shaders"},
      {"", "t.vsh(1) : error: empty shader"},
      {"xvs.1.1\nmov r0, v0\nadd r0, v0, v1", "t.vsh(3) : error: one instruction reads only one input register"},
      {"xvs.1.1\nmul r0, c0, c1", "t.vsh(2) : error: one instruction reads only one constant"},
      {"xvs.1.1\nmov r13, r0", "t.vsh(2) : error: \"r13\" is not a destination register"},
      {"xvs.1.1\nmov r0, r13", "t.vsh(2) : error: \"r13\" is not a source register"},
      {"xvs.1.1\nmov r0, c96", "t.vsh(2) : error: constant c96 is outside"},
      {"xvs.1.1\nmov r0, c[a0.x - 1 + a0.x]", "t.vsh(2) : error: bad relative constant"},
      {"xvs.1.1\nfrob r0, v0", "t.vsh(2) : error: unknown operation \"frob\""},
      {"xvs.1.1\nadd r0, v0", "t.vsh(2) : error: add takes 3 operands"},
      {"xvs.1.1\nmov r0.yx, v0", "t.vsh(2) : error: write mask \".yx\" is not in xyzw order"},
      {"xvs.1.1\nmov r0, v0.xq", "t.vsh(2) : error: bad swizzle"},
      {"xvs.1.1\nadd a0.x, v0, c0", "t.vsh(2) : error: only mov writes the address register"},
      {"xvs.1.1\nrcp r1.x, v0\n+ rsq r1.y, v0", "t.vsh(3) : error: two scalar operations cannot be paired"},
      {"xvs.1.1\nmul r0, v0, c0\n+ add r2, v0, c0", "t.vsh(3) : error: two vector operations cannot be paired"},
      {"xvs.1.1\nmul r0, v0, c0\n+ rsq r2.x, v0", "t.vsh(3) : error: a paired scalar operation writes r1"},
      {"xvs.1.1\nmul r1, v0, c0\n+ rsq r1.x, v0", "t.vsh(3) : error: a paired vector operation cannot write r1"},
      {"xvs.1.1\nmov oD0, v0\n+ rcp oD1.x, v0", "t.vsh(3) : error: paired operations write one output at most"},
      {"xvs.1.1\nadd r0, v0, c0\n+ rsq r1.x, r2", "t.vsh(3) : error: paired operations share their third operand"},
      {"xvs.1.1\n+ rsq r1.x, r2", "t.vsh(2) : error: \"+\" pairs"},
      {"xvs.1.1\nm4x4 r0, r0, c0", "t.vsh(2) : error: m4x4 cannot write a register it reads"},
      {"xvs.1.1\nm4x4 r0, v0, c94", "t.vsh(2) : error: m4x4 reads past the last register"},
      {"xvs.1.1\n#include \"x.h\"", "t.vsh(2) : error: unsupported directive \"#include\""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    const cgfx::AssembledShader r = cgfx::AssembleVertexShader(b.text, "t.vsh");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(b.error, 0), 0u) << r.error;
    EXPECT_TRUE(r.words.empty());
  }
  // Past the vertex unit's 136 instructions.
  std::string many = "xvs.1.1\n";
  for (int i = 0; i < 137; i++) many += "mov r0, v0\n";
  EXPECT_FALSE(cgfx::AssembleVertexShader(many, "t").ok);
  many = "xvs.1.1\n";
  for (int i = 0; i < 136; i++) many += "mov r0, v0\n";
  EXPECT_TRUE(cgfx::AssembleVertexShader(many, "t").ok);
}

// ---- the guest entry ----------------------------------------------------------------------------

class AssembleShader : public gx::testing::GuestTest {
 protected:
  va text(const std::string& s) {
    const va a = alloc(static_cast<u32>(s.size() + 1));
    for (size_t i = 0; i <= s.size(); i++) st<u8>(a + static_cast<u32>(i), i < s.size() ? static_cast<u8>(s[i]) : 0);
    return a;
  }
};

TEST_F(AssembleShader, CompiledBufferHoldsTheHeaderAndTheMicrocode) {
  const std::string src = "xvs.1.1\ndef c0, 1, 2, 3, 4\nmov oPos, v0\nmov oD0, c0\n";
  const va name = text("screen.vsh"), t = text(src), outs = alloc(24);
  for (u32 i = 0; i < 6; i++) st<u32>(outs + 4 * i, 0xCDCDCDCDu);
  const u32 hr = call_std(sub_0029D050, name, t, static_cast<u32>(src.size()), 0u, outs, outs + 4, outs + 8, outs + 12, 0u,
                          0u, outs + 16);
  ASSERT_EQ(hr, 0u);
  const cgfx::AssembledShader want = cgfx::AssembleVertexShader(src, "");
  const std::vector<uint32_t> block = want.Block();
  const va buf = ld<u32>(outs + 4);
  ASSERT_NE(buf, 0u);
  EXPECT_EQ(ld<u32>(buf), 1u);
  EXPECT_EQ(ld<u32>(buf + 8), block.size() * 4);
  const va data = ld<u32>(buf + 4);
  EXPECT_EQ(ld<u32>(data), 0x00022078u);
  for (size_t i = 0; i < block.size(); i++) EXPECT_EQ(ld<u32>(data + 4 * static_cast<u32>(i)), block[i]) << i;
  // The constants buffer: one constant-load token and its four values.
  const va consts = ld<u32>(outs);
  ASSERT_NE(consts, 0u);
  EXPECT_EQ(ld<u32>(consts + 8), 20u);
  EXPECT_EQ(ld<u32>(ld<u32>(consts + 4)), 0x82000060u);
  EXPECT_EQ(ld<u32>(outs + 8), 0u);   // no error log
  EXPECT_EQ(ld<u32>(outs + 12), 0u);  // no listing
  EXPECT_EQ(ld<u32>(outs + 16), 0x2078u);
  // Release frees at the last reference.
  st<u32>(buf, 2);
  EXPECT_EQ(call_std(sub_0029900D, buf), 1u);
  EXPECT_EQ(call_std(sub_0029900D, buf), 0u);
  EXPECT_EQ(call_std(sub_0029900D, consts), 0u);
}

TEST_F(AssembleShader, BadTextFailsWithTheErrorLog) {
  const std::string src = "xvs.1.1\nmov oPos, v0\nmul r0, c0, c1\n";
  const va t = text(src), outs = alloc(8);
  st<u32>(outs, 0xCDCDCDCDu);
  st<u32>(outs + 4, 0xCDCDCDCDu);
  const u32 hr = call_std(sub_0029D050, text("s.vsh"), t, static_cast<u32>(src.size()), 0u, 0u, outs, outs + 4, 0u, 0u,
                          0u, 0u);
  EXPECT_EQ(hr, 0x80004005u);
  EXPECT_EQ(ld<u32>(outs), 0u);
  const va log = ld<u32>(outs + 4);
  ASSERT_NE(log, 0u);
  std::string got;
  for (va p = ld<u32>(log + 4); ld<u8>(p); p++) got += static_cast<char>(ld<u8>(p));
  EXPECT_EQ(got, "s.vsh(3) : error: one instruction reads only one constant\n");
  EXPECT_EQ(ld<u32>(log + 8), got.size() + 1);
  EXPECT_EQ(call_std(sub_0029900D, log), 0u);
  // The length bounds the text: the program cut after its first instruction assembles.
  EXPECT_EQ(call_std(sub_0029D050, 0u, t, 21u, 0u, 0u, outs, 0u, 0u, 0u, 0u, 0u), 0u);
  EXPECT_EQ(ld<u32>(ld<u32>(ld<u32>(outs) + 4)), 0x00012078u);
  // No text at all.
  EXPECT_EQ(call_std(sub_0029D050, 0u, 0u, 10u, 0u, 0u, outs, 0u, 0u, 0u, 0u, 0u), 0x80004005u);
}

}  // namespace
