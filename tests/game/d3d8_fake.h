// A recording stand-in for the console Direct3D 8 routines the translated game calls, for the game
// tests: one fixture fake at each routine's console address with the routine's pops, recording
// every call with its arguments (and the records its pointers name) in one ordered log, and
// answering what callers use: state blocks and slots written as the console library writes them,
// results, out pointers, surfaces, fences. The front end's own bookkeeping (its dirty flags,
// reference counts, captured state) is not modelled: the dirty-flags word changes only where the
// game writes it. The game tests link no Direct3D 8 front end, so these fakes answer the direct
// calls of translated code as well as dispatch.
//
//   D3D8Fake d3d;
//   d3d.install([this](va a, u32 pops) -> Fake& { return fake(a, pops); });
//   ... run translated code ...
//   EXPECT_EQ(d3d.count(d3d8::kSetTexture), 1u);
//   EXPECT_EQ(d3d.names(), (std::vector<std::string>{"Swap", "DrawVerticesUP", "Swap"}));
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/testing.h"

namespace d3d8 {
using gx::u32;
using gx::va;

// Routines of the Direct3D 8 front end.
constexpr va kSetRenderStateSimple = 0x264EB0, kSetRenderState = 0x264EE0;
constexpr va kSetTextureStageState = 0x265920, kSetTexCoordIndex = 0x265720, kSetBumpEnv = 0x265830;
constexpr va kSetBorderColor = 0x2658A0, kSetColorKeyColor = 0x2658E0;
constexpr va kSetTexture = 0x268400, kSetPalette = 0x2685B0, kSetTransform = 0x2672C0;
constexpr va kSetVertexShaderConstant = 0x266BD0, kSetVertexShader = 0x267090, kCreateVertexShader = 0x266A90;
constexpr va kSetMaterial = 0x2673E0, kSetLight = 0x267FE0, kLightEnable = 0x2682A0;
constexpr va kSetStreamSource = 0x266CB0, kSetIndices = 0x268640;
constexpr va kDrawVertices = 0x269780, kDrawIndexedVertices = 0x269820;
constexpr va kDrawVerticesUP = 0x2694D0, kDrawIndexedVerticesUP = 0x269640;
constexpr va kSetRenderTarget = 0x267720, kGetBackBuffer2 = 0x2679A0, kGetDepthStencilSurface = 0x267D90;
constexpr va kClear = 0x269050, kSetViewport = 0x267DB0, kCopyRects = 0x267A60, kCreateDevice = 0x264DD0;
constexpr va kSetGammaRamp = 0x267230, kSwap = 0x26A610, kInsertFence = 0x267550, kBlockOnFence = 0x267460;
constexpr va kGetRasterStatus = 0x2679F0;
// The one-argument setters of complex render states 136..165, in state order.
constexpr va kComplexSetters[30] = {0x264E80, 0x2656D0, 0x265230, 0x2655A0, 0x2655F0, 0x265650, 0x265330,
                                    0x266100, 0x266190, 0x266230, 0x2652F0, 0x265280, 0x265370, 0x2654C0,
                                    0x265540, 0x2651B0, 0x266470, 0x2664F0, 0x266410, 0x266440, 0x2651F0,
                                    0x2653D0, 0x266540, 0x265440, 0x2662A0, 0x2662D0, 0x266340, 0x2663B0,
                                    0x2663D0, 0x2663F0};
constexpr va complex_setter(u32 state) { return kComplexSetters[state - 136]; }

// Graphics and platform library routines around the device (object, caps, surfaces, releases,
// D3DX, XGraphics, XAPI).
constexpr va kDirect3DCreate8 = 0x264C80, kGetAdapterIdentifier = 0x264C90, kGetDeviceCaps = 0x264CC0;
constexpr va kCheckDeviceFormat = 0x264CF0, kCheckDepthStencilMatch = 0x264D70, kDeviceGetCaps = 0x267210;
constexpr va kErrorString = 0x278A20, kLockRect = 0x269030, kGetDesc = 0x269010, kSetTextureHeader = 0x29D2A8;
constexpr va kRegister = 0x26AA50, kAssembleShader = 0x29D050, kBufferRelease = 0x29900D;
constexpr va kGetVideoStandard = 0x195024, kRelease = 0x26A970, kDeviceRelease = 0x267410;
constexpr va kCreateVertexBuffer2 = 0x268DC0, kSetRect = 0x195000, kGetSurfaceLevel2 = 0x26ABD0;

// Console state the routines write.
constexpr va kRsBlock = 0x275D50, kTssBlock = 0x275B50, kIndexData = 0x275B44;
constexpr va kTextureSlots = 0x276F78, kPaletteSlots = 0x276F88;

struct Call {
  va addr = 0;
  std::string name;
  u32 ecx = 0, edx = 0;
  std::vector<u32> args;
  std::vector<u32> data;  // the words of the record an argument points to, where the routine reads one
  u32 arg(size_t i) const { return i < args.size() ? args[i] : 0; }
};

// A surface the fake describes: GetDesc and LockRect answer from it.
struct Surface {
  u32 format = 6, width = 0, height = 0, pitch = 0;
  va bits = 0;
};

class D3D8Fake {
 public:
  std::vector<Call> log;

  // Answers.
  u32 d3d_object = 0x00D3D000, device = 0x00DE0000;
  u32 create_device_result = 0, check_format_result = 0, check_match_result = 0, caps_result = 0;
  u32 assemble_result = 0, create_shader_result = 0, shader_handle = 0x00AB0001;
  u32 shader_buffer = 0;          // XGBUFFER handed out by the assembler (its +4 the microcode)
  u32 back_buffer = 0x00BB0000, depth_surface = 0x00DD0000, level_surface = 0x00CC0000;
  u32 vertex_buffer = 0x00EB0000, video_standard = 1, next_fence = 1;
  u32 raster_misses = 0;          // GetRasterStatus answers "not in the blank" this many times first
  std::vector<u32> caps = std::vector<u32>(53, 0);  // the 212-byte caps record, by words
  std::map<va, Surface> surfaces;

  using Maker = std::function<gx::testing::Fake&(va, u32)>;

  void install(const Maker& make) {
    using gx::ld;
    using gx::st;
    auto words = [](va p, u32 n) {
      std::vector<u32> w;
      for (u32 i = 0; p && i < n; i++) w.push_back(ld<u32>(p + 4 * i));
      return w;
    };
    // State blocks and slots.
    on(make, kSetRenderStateSimple, 0, "SetRenderState_Simple", 0, [this](Call& c) { simple[c.ecx] = c.edx; });
    on(make, kSetRenderState, 8, "SetRenderState", 2, [](Call& c) {
      if (c.arg(0) <= 165) st<u32>(kRsBlock + 4 * c.arg(0), c.arg(1));
    });
    for (u32 n = 136; n <= 165; n++) {
      on(make, complex_setter(n), 4, "SetRenderState_" + std::to_string(n), 1,
         [n](Call& c) { st<u32>(kRsBlock + 4 * n, c.arg(0)); });
    }
    on(make, kSetTextureStageState, 12, "SetTextureStageState", 3,
       [](Call& c) { st<u32>(kTssBlock + 128 * (c.arg(0) & 3) + 4 * c.arg(1), c.arg(2)); });
    on(make, kSetTexCoordIndex, 8, "SetTextureState_TexCoordIndex", 2,
       [](Call& c) { st<u32>(kTssBlock + 128 * (c.arg(0) & 3) + 4 * 28, c.arg(1)); });
    on(make, kSetBumpEnv, 12, "SetTextureState_BumpEnv", 3, nullptr);
    on(make, kSetBorderColor, 8, "SetTextureState_BorderColor", 2, nullptr);
    on(make, kSetColorKeyColor, 8, "SetTextureState_ColorKeyColor", 2, nullptr);
    on(make, kSetTexture, 8, "SetTexture", 2, [](Call& c) {
      st<u32>(kTextureSlots + 4 * (c.arg(0) & 3), c.arg(1));
      ::regs().eax = 0;
    });
    on(make, kSetPalette, 8, "SetPalette", 2, [](Call& c) {
      st<u32>(kPaletteSlots + 4 * (c.arg(0) & 3), c.arg(1));
      ::regs().eax = 0;
    });
    on(make, kSetTransform, 8, "SetTransform", 2, [words](Call& c) {
      c.data = words(c.arg(1), 16);
      ::regs().eax = 0;
    });
    on(make, kSetVertexShaderConstant, 4, "SetVertexShaderConstant", 1, [words](Call& c) {
      c.data = words(c.edx, c.arg(0));
      ::regs().eax = 0;
    });
    on(make, kSetVertexShader, 4, "SetVertexShader", 1, nullptr);
    on(make, kCreateVertexShader, 16, "CreateVertexShader", 4, [this](Call& c) {
      if (c.arg(2)) st<u32>(c.arg(2), shader_handle);
      ::regs().eax = create_shader_result;
    });
    on(make, kSetMaterial, 4, "SetMaterial", 1, [words](Call& c) {
      c.data = words(c.arg(0), 17);
      ::regs().eax = 0;
    });
    on(make, kSetLight, 8, "SetLight", 2, [words](Call& c) { c.data = words(c.arg(1), 26); });
    on(make, kLightEnable, 8, "LightEnable", 2, nullptr);
    on(make, kSetStreamSource, 12, "SetStreamSource", 3, nullptr);
    on(make, kSetIndices, 8, "SetIndices", 2, [](Call& c) { st<u32>(kIndexData, c.arg(0) ? ld<u32>(c.arg(0) + 4) : 0); });
    on(make, kDrawVertices, 12, "DrawVertices", 3, nullptr);
    on(make, kDrawIndexedVertices, 12, "DrawIndexedVertices", 3, nullptr);
    on(make, kDrawVerticesUP, 16, "DrawVerticesUP", 4,
       [words](Call& c) { c.data = words(c.arg(2), c.arg(1) * c.arg(3) / 4); });
    on(make, kDrawIndexedVerticesUP, 20, "DrawIndexedVerticesUP", 5, nullptr);
    on(make, kSetRenderTarget, 8, "SetRenderTarget", 2, nullptr);
    on(make, kGetBackBuffer2, 4, "GetBackBuffer2", 1, [this](Call&) { ::regs().eax = back_buffer; });
    on(make, kGetDepthStencilSurface, 0, "GetDepthStencilSurface", 0, [this](Call&) { ::regs().eax = depth_surface; });
    on(make, kClear, 24, "Clear", 6, [words](Call& c) { c.data = words(c.arg(1), 4 * c.arg(0)); });
    on(make, kSetViewport, 4, "SetViewport", 1, [words](Call& c) { c.data = words(c.arg(0), 6); });
    on(make, kCopyRects, 20, "CopyRects", 5, nullptr);
    on(make, kCreateDevice, 24, "CreateDevice", 6, [this, words](Call& c) {
      c.data = words(c.arg(4), 17);
      if (static_cast<gx::i32>(create_device_result) >= 0) st<u32>(c.arg(5), device);
      ::regs().eax = create_device_result;
    });
    on(make, kSetGammaRamp, 8, "SetGammaRamp", 2, nullptr);
    on(make, kSwap, 4, "Swap", 1, [](Call&) { ::regs().eax = 0; });
    on(make, kInsertFence, 0, "InsertFence", 0, [this](Call&) { ::regs().eax = next_fence++; });
    on(make, kBlockOnFence, 4, "BlockOnFence", 1, nullptr);
    on(make, kGetRasterStatus, 4, "GetRasterStatus", 1, [this](Call& c) {
      bool in_blank = raster_misses == 0;
      if (raster_misses) raster_misses--;
      st<u32>(c.arg(0), in_blank ? 1 : 0);
      st<u32>(c.arg(0) + 4, in_blank ? 0 : 100);
    });
    // Around the device.
    on(make, kDirect3DCreate8, 4, "Direct3DCreate8", 1, [this](Call&) { ::regs().eax = d3d_object; });
    on(make, kGetAdapterIdentifier, 12, "GetAdapterIdentifier", 3, [](Call&) { ::regs().eax = 0; });
    on(make, kGetDeviceCaps, 12, "GetDeviceCaps", 3, [this](Call& c) {
      for (u32 i = 0; i < caps.size(); i++) st<u32>(c.arg(2) + 4 * i, caps[i]);
      ::regs().eax = caps_result;
    });
    on(make, kDeviceGetCaps, 4, "Device_GetDeviceCaps", 1, [this](Call& c) {
      for (u32 i = 0; i < caps.size(); i++) st<u32>(c.arg(0) + 4 * i, caps[i]);
      ::regs().eax = 0;
    });
    on(make, kCheckDeviceFormat, 24, "CheckDeviceFormat", 6, [this](Call&) { ::regs().eax = check_format_result; });
    on(make, kCheckDepthStencilMatch, 20, "CheckDepthStencilMatch", 5,
       [this](Call&) { ::regs().eax = check_match_result; });
    on(make, kErrorString, 12, "D3DXGetErrorString", 3, [](Call& c) {
      if (c.arg(1) && c.arg(2)) gx::ststr(c.arg(1), "error");
    });
    on(make, kLockRect, 16, "LockRect", 4, [this](Call& c) {
      const Surface& s = surfaces[c.arg(0)];
      st<u32>(c.arg(1), s.pitch);
      st<u32>(c.arg(1) + 4, s.bits);
      ::regs().eax = 0;
    });
    on(make, kGetDesc, 8, "GetDesc", 2, [this](Call& c) {
      const Surface& s = surfaces[c.arg(0)];
      u32 d[7] = {s.format, 1, 0, s.pitch * s.height, 0, s.width, s.height};
      for (u32 i = 0; i < 7; i++) st<u32>(c.arg(1) + 4 * i, d[i]);
      ::regs().eax = 0;
    });
    on(make, kSetTextureHeader, 36, "XGSetTextureHeader", 9, nullptr);
    on(make, kRegister, 8, "Register", 2, nullptr);
    on(make, kAssembleShader, 44, "XGAssembleShader", 11, [this](Call& c) {
      if (c.arg(5)) st<u32>(c.arg(5), shader_buffer);
      ::regs().eax = assemble_result;
    });
    on(make, kBufferRelease, 4, "XGBuffer_Release", 1, nullptr);
    on(make, kGetVideoStandard, 0, "XGetVideoStandard", 0, [this](Call&) { ::regs().eax = video_standard; });
    on(make, kRelease, 4, "Release", 1, [](Call&) { ::regs().eax = 0; });
    on(make, kDeviceRelease, 0, "Device_Release", 0, [](Call&) { ::regs().eax = 0; });
    on(make, kCreateVertexBuffer2, 4, "CreateVertexBuffer2", 1, [this](Call&) { ::regs().eax = vertex_buffer; });
    on(make, kSetRect, 20, "SetRect", 5, [](Call& c) {
      for (u32 i = 0; i < 4; i++) st<u32>(c.arg(0) + 4 * i, c.arg(1 + i));
      ::regs().eax = 1;
    });
    on(make, kGetSurfaceLevel2, 8, "GetSurfaceLevel2", 2, [this](Call&) { ::regs().eax = level_surface; });
  }

  // The calls made to one routine, in order.
  std::vector<Call> calls(va addr) const {
    std::vector<Call> out;
    for (const Call& c : log)
      if (c.addr == addr) out.push_back(c);
    return out;
  }
  size_t count(va addr) const { return calls(addr).size(); }
  // The routines called, by name, in order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : log) out.push_back(c.name);
    return out;
  }
  void clear() { log.clear(); }

  // The last value each NV2A method received through SetRenderState_Simple.
  std::map<u32, u32> simple;

 private:
  void on(const Maker& make, va addr, u32 pops, std::string name, u32 nargs, std::function<void(Call&)> answer) {
    gx::testing::Fake& fk = make(addr, pops);
    fk.nargs = nargs;
    fk.body = [this, name = std::move(name), answer = std::move(answer)](gx::testing::Fake& me,
                                                                          gx::testing::FakeCall& fc) {
      Call c;
      c.addr = me.addr;
      c.name = name;
      c.ecx = fc.ecx;
      c.edx = fc.edx;
      c.args = fc.args;
      if (answer) answer(c);
      log.push_back(std::move(c));
    };
  }
};

// The console runtime's float-to-integer conversion (_ftol2) as the translated code reaches it:
// truncates the x87 top toward zero and pops it; EDX:EAX = the 64-bit result.
inline void install_ftol2(const D3D8Fake::Maker& make) {
  gx::testing::Fake& fk = make(0x13E9F8, 0);
  fk.nargs = 0;
  fk.body = [](gx::testing::Fake&, gx::testing::FakeCall&) {
    gx::i64 v = gx::ftol(gx::x87::pop());
    ::regs().eax = static_cast<u32>(v);
    ::regs().edx = static_cast<u32>(static_cast<gx::u64>(v) >> 32);
  };
}

}  // namespace d3d8
