// A whole vertex shader of the size the screen set-up assembles (about 2,900 bytes of source),
// assembled by the console assembler, translated by the front end and compiled by glslang; and the
// screen set-up's own shader step taking it through CreateVertexShader.
#include <gtest/gtest.h>

#include <string>

#include "console/graphics/shader_assembler.h"
#include "gpu/shader_gen.h"
#include "tests/gpu/d3d8_fixture.h"
#include "tests/gpu/hlsl_compiler.h"

namespace {

const char kSource[] = R"(xvs.1.1
; Screen vertex shader: skinned position, two lights, fog, texture coordinates.
;   v0 position, v1 weights, v2 bone indices (x3), v3 normal, v4 colour, v5 uv
#define MATRIX_PALETTE -60
#define VIEW_PROJ 0
#define LIGHT_DIR0 4
#define LIGHT_COL0 5
#define LIGHT_DIR1 6
#define LIGHT_COL1 7
#define AMBIENT 8
#define CONSTS 9     /* 0, 0.5, 1, 2 */
#define FOG_PLANE 10
#define FOG_RANGE 11    // x start, y 1/(end-start)
#define TEX_XFORM0 12
#define TEX_XFORM1 13
#define EYE 14

    ; first bone
    mov   a0.x, v2.x
    dp4   r0.x, v0, c[a0.x + MATRIX_PALETTE + 0]
    dp4   r0.y, v0, c[a0.x + MATRIX_PALETTE + 1]
    dp4   r0.z, v0, c[a0.x + MATRIX_PALETTE + 2]
    dp3   r2.x, v3, c[a0.x + MATRIX_PALETTE + 0]
    dp3   r2.y, v3, c[a0.x + MATRIX_PALETTE + 1]
    dp3   r2.z, v3, c[a0.x + MATRIX_PALETTE + 2]
    mul   r0.xyz, r0.xyz, v1.x
    mul   r2.xyz, r2.xyz, v1.x

    ; second bone, weighted by 1 - w0
    mov   a0.x, v2.y
    dp4   r3.x, v0, c[a0.x + MATRIX_PALETTE + 0]
    dp4   r3.y, v0, c[a0.x + MATRIX_PALETTE + 1]
    dp4   r3.z, v0, c[a0.x + MATRIX_PALETTE + 2]
    dp3   r4.x, v3, c[a0.x + MATRIX_PALETTE + 0]
    dp3   r4.y, v3, c[a0.x + MATRIX_PALETTE + 1]
    dp3   r4.z, v3, c[a0.x + MATRIX_PALETTE + 2]
    add   r5.x, c[CONSTS].z, -v1.x
    mad   r0.xyz, r3.xyz, r5.x, r0.xyz
    mad   r2.xyz, r4.xyz, r5.x, r2.xyz
    mov   r0.w, c[CONSTS].z

    ; screen position
    m4x4  r6, r0, c[VIEW_PROJ]
    rcc   r1.x, r6.w
    mul   oPos.xyz, r6.xyz, r1.x
+   rcp   r1.y, r6.w
    mov   oPos.w, r6.w

    ; normalise the normal
    dp3   r2.w, r2, r2
    rsq   r2.w, r2.w
    mul   r2.xyz, r2.xyz, r2.w

    ; two lights, one specular
    add   r7, c[EYE], -r0
    dp3   r7.w, r7, r7
    rsq   r7.w, r7.w
    mul   r7.xyz, r7.xyz, r7.w
    add   r8.xyz, r7.xyz, -c[LIGHT_DIR0].xyz
    dp3   r8.w, r8, r8
    rsq   r8.w, r8.w
    mul   r8.xyz, r8.xyz, r8.w
    dp3   r9.x, r2, -c[LIGHT_DIR0]
    dp3   r9.y, r2, r8
    mov   r9.w, c[LIGHT_COL0].w
    lit   r10, r9
    mul   r11, r10.y, c[LIGHT_COL0]
    dp3   r9.x, r2, -c[LIGHT_DIR1]
    max   r9.x, r9.x, c[CONSTS].x
    mad   r11, r9.x, c[LIGHT_COL1], r11
    add   r11, r11, c[AMBIENT]
    min   r11, r11, c[CONSTS].z
    mul   oD0, r11, v4
    mul   oD1, r10.z, c[LIGHT_COL0]

    ; back faces: ambient
    mov   oB0, c[AMBIENT]
    mov   oB1, c[CONSTS].x

    ; linear fog along the fog plane
    dp4   r5.y, r0, c[FOG_PLANE]
    add   r5.y, r5.y, -c[FOG_RANGE].x
    mul   r5.y, r5.y, c[FOG_RANGE].y
    sge   r5.z, r5.y, c[CONSTS].x
    slt   r5.w, r5.y, c[CONSTS].z
    mul   r5.z, r5.z, r5.w
    mov   oFog.x, r5.y

    ; texture coordinates
    mov   oT0.xy, v5
    dp4   oT1.x, r0, c[TEX_XFORM0]
    dp4   oT1.y, r0, c[TEX_XFORM1]
    dph   oT2.x, r0, c[TEX_XFORM0]
    dst   r4, r5.yyyy, r5.zzzz
    expp  r3, r5.y
    logp  r3.y, r4.y
    sub   oT3, r3, r4
    mov   oPts.x, c[CONSTS].w
)";

TEST(AssembledShader, ScreenSizedShaderTranslatesToHlslThatCompiles) {
  const std::string src = kSource;
  ASSERT_GE(src.size(), 2850u);
  ASSERT_LE(src.size(), 2950u);
  const cgfx::AssembledShader r = cgfx::AssembleVertexShader(src, "screen.vsh");
  ASSERT_TRUE(r.ok) << r.error;
  // One instruction a statement, the matrix four, the pair one.
  EXPECT_EQ(r.words.size() / 4, 68u);
  EXPECT_FALSE(gpu::VertexProgramReadsPastItsRegisters(r.words));
  const uint16_t inputs = 0x3F;
  const std::string text = gpu::VertexProgramHlsl(r.words, inputs, 0);
  // Relative reads keep the palette base (c-60 is slot 36).
  EXPECT_NE(text.find("c[clamp(a0 + 36, 0, 191)]"), std::string::npos);
  EXPECT_NE(text.find("c[clamp(a0 + 38, 0, 191)]"), std::string::npos);
  const hlsl_check::Result c = hlsl_check::Compile(text, hlsl_check::Kind::kVertex);
  EXPECT_TRUE(c.ok) << c.log;
}

// The renderer's shader step: the 2,900-byte text at its image address assembled at the assembler's
// address, created with its declaration, the handle kept in the view.
class ScreenShader : public d3dtest::D3D {
 protected:
  void SetUp() override {
    D3D::SetUp();
    device();
  }
};

TEST_F(ScreenShader, ScreenSetUpShaderReachesCreateVertexShader) {
  constexpr gx::va kName = 0x2CA8AC, kText = 0x2CA8C0, kDecl = 0x2FA6B4;
  std::string text = kSource;
  text.resize(2900, ' ');
  for (size_t i = 0; i < text.size(); i++) gx::st<uint8_t>(kText + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
  const char name[] = "screen.vsh";
  for (uint32_t i = 0; i < sizeof name; i++) gx::st<uint8_t>(kName + i, static_cast<uint8_t>(name[i]));
  const uint32_t decl[] = {0x20000000, 0x40320000, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 3; i++) gx::st<uint32_t>(kDecl + 4 * i, decl[i]);
  fake(0x00016D90, 0);
  const gx::va view = alloc(0x3100);
  dcall(0x00030850, 0, {}, view);
  const uint32_t handle = gx::ld<uint32_t>(view + 0x3064);
  ASSERT_EQ(handle & 1, 1u);
  dcall(0x00267090, 4, {handle});
  ASSERT_TRUE(state().vs);
  const cgfx::AssembledShader want = cgfx::AssembleVertexShader(kSource, "");
  EXPECT_EQ(state().vs->program, want.words);
  EXPECT_EQ(state().vs->program_type, 0x2078u);
  EXPECT_EQ(state().vs->declaration.size(), 3u);
}

}  // namespace
