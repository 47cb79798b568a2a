// Opening the display: the Direct3D object and device, the screen records with their surfaces, the
// capability flags, the base render-state defaults, the renderer's vertex shader and gamma ramp.
#include "console/crt.h"
#include "game/renderer_core/renderer_core.h"

using namespace gx;
using namespace rc;

GX_DECL(00264EB0);  // SetRenderState_Simple
GX_DECL(002672C0);  // SetTransform (type, matrix)
GX_DECL(00264DD0);  // CreateDevice (adapter, type, window, behaviour, parameters, device out)
GX_DECL(002679A0);  // GetBackBuffer2 (index)
GX_DECL(00267D90);  // depth-stencil surface
GX_DECL(00267720);  // SetRenderTarget (colour, depth)
GX_DECL(00269050);  // Clear
GX_DECL(00267230);  // SetGammaRamp (flags, ramp)
GX_DECL(00266A90);  // CreateVertexShader (declaration, microcode, handle out, usage)
GX_DECL(00264C80);  // Direct3DCreate8 (version)
GX_DECL(00264C90);  // Direct3D: GetAdapterIdentifier (adapter, flags, record)
GX_DECL(00264CC0);  // Direct3D: GetDeviceCaps (adapter, type, caps)
GX_DECL(00264CF0);  // Direct3D: CheckDeviceFormat (adapter, type, format, usage, resource, check)
GX_DECL(00264D70);  // Direct3D: CheckDepthStencilMatch (adapter, type, format, target, depth)
GX_DECL(00267210);  // device: GetDeviceCaps (caps)
GX_DECL(00268DC0);  // device: CreateVertexBuffer2 (length)
GX_DECL(00269030);  // surface: LockRect (surface, locked, rect, flags)
GX_DECL(0026AA50);  // resource: Register (resource, base)
GX_DECL(00278A20);  // D3DX: error text (result, buffer, size)
GX_DECL(0029D2A8);  // XGSetTextureHeader (9 words)
GX_DECL(0029D050);  // XGAssembleShader (11 words)
GX_DECL(0029900D);  // XGBuffer: Release (buffer)
GX_DECL(00195024);  // XGetVideoStandard
GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0001A4F0);  // game heap: allocate (size, record)
GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(00016D90);  // memory hook object
GX_DECL(001A71D0);  // start-up switch lookup (name, buffer, size)
GX_DECL(001A7540);  // game clock
GX_DECL(00096520);  // game clock: frame step (milliseconds)
GX_DECL(0004F530);  // screen-copy render target: surfaces (width, height, 3 words)
GX_DECL(00049590);  // effects object: render targets
GX_DECL(00026920);  // world core: renderer start-up
GX_DECL(0002D4C0);  // HalfColour to D3DCOLOR
GX_DECL(0002DE10);  // re-send record 0
GX_DECL(0002EF30);  // texture-stage defaults
GX_DECL(0002D8F0);  // lighting defaults
GX_DECL(00031690);  // base render states (below)
GX_DECL(00032CB0);  // device render-state set-up (below)
GX_DECL(0002DC40);  // capability defaults (below)
GX_DECL(000313C0);  // DynamicVertexRing constructor (below)
GX_DECL(00034680);  // device creation (below)
GX_DECL(0002DBD0);  // adapter text (below)
GX_DECL(00030850);  // renderer vertex shader (below)
GX_DECL(000313A0);  // gamma ramp (below)

namespace {
constexpr u32 kOne = 0x3F800000;
constexpr va kEffects = 0x313A80;
constexpr va kLetterboxSwitchName = 0x2CBA64, kAdapterFormat = 0x2CA818;
constexpr va kRamp50 = 0x2CB428, kRamp60 = 0x2CB728;
constexpr va kShaderName = 0x2CA8AC, kShaderText = 0x2CA8C0, kShaderDecl = 0x2FA6B4;
constexpr u32 kShaderTextSize = 2900;
constexpr va kCopyWidth = 0x2FA698, kCopyHeight = 0x2FA69C;

// Default render states written into record 0 (126, 127 and 154 come from the present parameters).
constexpr u32 kDefaults[][2] = {
    {57, 0x203},      {58, 0x207},      {59, 0},          {60, 0},      {61, 0},      {62, 1},       {63, 0},
    {64, 1},          {65, 0},          {66, 0x1D01},     {67, 0x01010101}, {68, 0x1E00}, {69, 0x1E00}, {70, 0x207},
    {71, 0},          {72, 0xFFFFFFFF}, {73, 0xFFFFFFFF}, {74, 0x8006}, {75, 0},      {76, 4},       {77, 0x80000000},
    {78, 0x80000000}, {79, 0},          {80, 0},          {81, 0},      {82, 0x10},   {83, 0},       {92, 0},
    {93, 0},          {94, 0},          {95, kOne},       {96, kOne},   {97, 0},      {98, 0},       {99, 0},
    {100, 0},         {101, 0},         {102, 1},         {103, 0},     {104, 1},     {105, 1},      {106, 2},
    {107, 1},         {108, 0},         {109, 0},         {110, 2},     {111, 1},     {112, 0},      {113, 0},
    {114, 0},         {115, 0},         {116, kOne},      {117, 0},     {118, 0},     {119, 0},      {120, kOne},
    {121, 0},         {122, 0},         {123, 0x42800000}, {124, 0},    {125, kOne},  {137, 0},      {138, 0},
    {139, 0x1B02},    {140, 0x1B02},    {141, 0},         {142, 0},     {143, 1},     {144, 0},      {145, 0x1E00},
    {146, 0x900},     {147, 0x901},     {148, 0xFFFFFFFF}, {149, 0},    {150, 0},     {151, 0},      {152, 1},
    {153, 0xFFFFFFFF}, {155, 0},        {156, 0x200},     {157, kOne},  {158, 0},     {159, 1},      {160, 0},
    {161, 1},         {162, 1},         {163, 0},         {164, 0},     {165, 0}};
}  // namespace

// ---- base render-state defaults ---------------------------------------------------------------------

// Record 0 to the defaults, then all of it to the device.
GX_FN(00031690, 0) {
  va view = f.self();
  for (auto& d : kDefaults) st<u32>(view + vRs(d[0]), d[1]);
  u32 ms = ld<u32>(view + 0x2DE0) & 0xFFFF;
  u32 s126 = 2, s154 = 0;
  switch (ms) {
    case 0x1021: s126 = 2; s154 = 1; break;
    case 0x1022: s126 = 2; s154 = 2; break;
    case 0x1121: s126 = 4; s154 = 1; break;
    case 0x1222: case 0x1233: s126 = 5; s154 = 2; break;
    case 0x2222: case 0x2233: s126 = 5; s154 = 0; break;
    default: break;
  }
  st<u32>(view + vRs(126), s126);
  st<u32>(view + vRs(127), ld<u32>(view + 0x2E00));
  st<u32>(view + vRs(154), s154);
  for (u32 s = 0; s < 4; s++) {
    u32 v[31] = {1, 1, 1, 1, 1, 0, 0xBF400000, 0, 1, 0, 0, 0, s == 0 ? 4u : 1u, 1, 2, 1, s == 0 ? 2u : 1u,
                 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, s, 0, 0};
    for (u32 t = 0; t <= 30; t++) st<u32>(view + vTss(s, t), v[t]);
    st<u32>(view + vTex(s), 0);
    st<u32>(view + vPal(s), 0);
  }
  f.thiscall<sub_0002DE10>(view);
}

// The device's render-state set-up: defaults, texture defaults, the renderer's own adjustments and
// identity transforms.
GX_FN(00032CB0, 0) {
  va view = f.self();
  f.thiscall<sub_00031690>(view);
  f.thiscall<sub_0002EF30>(view);
  deferred_rs(view, 102, 1, 0x1200);
  st<u8>(view + kRec0 + rFlagWord, 0);
  deferred_rs(view, 103, 0, 0x3000);
  st<u8>(view + kWireframe, 0);
  complex_rs(f, view, 139, 0x1B02);
  st<u8>(view + kCulling, 0);
  complex_rs(f, view, 147, 0);
  st<u32>(view + kPreset, 0);
  simple_rs(f, view, 59, 0x40304, 0);
  simple_rs(f, view, 60, 0x40300, 0);
  simple_rs(f, view, 61, 0x40340, 0x60);
  simple_rs(f, view, 58, 0x4033C, 0x204);
  simple_rs(f, view, 64, 0x4035C, 1);
  complex_rs(f, view, 142, 1);
  simple_rs(f, view, 65, 0x40310, 1);
  for (u32 t = 0; t < 10; t++) {
    va m = view + vTransform(t);
    fill(m, 0, 64);
    for (u32 i = 0; i < 4; i++) st<u32>(m + 20 * i, kOne);
  }
  for (u32 t : {6u, 0u, 1u}) f.stdcall<sub_002672C0>(t, view + vTransform(t));
}

// ---- device creation and capability defaults ----------------------------------------------------------

// Capability flags and the default combiner states of stages 0 and 1.
GX_FN(0002DC40, 0) {
  va view = f.self();
  va caps = f.local(212);
  f.stdcall<sub_00267210>(caps);
  u32 texop = ld<u32>(caps + 144);
  st<u8>(view + kCapStreams, ld<u32>(caps + 188) != 0);
  if (ld<u32>(caps + 204) > 1) st<u32>(view + kCapPs, 10);
  st<u8>(view + kCapTexOp, (texop >> 5) & 1);
  st<u32>(view + kCapClip, ld<u32>(caps + 164));
  st<u32>(view + 0x8C, 1);
  static constexpr u32 rows[12][3] = {{0, 14, 2}, {0, 15, 1}, {0, 16, 0}, {0, 18, 2}, {0, 19, 1}, {0, 16, 4},
                                      {1, 14, 2}, {1, 15, 1}, {1, 12, 1}, {1, 18, 2}, {1, 19, 1}, {1, 16, 2}};
  for (auto& row : rows) {
    u32 v = (row[0] == 0 && row[1] == 16 && row[2] == 0) ? 4 + ((texop >> 5) & 1) : row[2];
    deferred_tss(view, row[0], row[1], v, 0x800);
  }
}

// DynamicVertexRing constructor (device, pointer, pointer to the capacity); EAX = this.
GX_FN(000313C0, 12) {
  va self = f.self();
  st<u32>(self, 0);
  st<u32>(self + 8, 0);
  st<u8>(self + 12, 0);
  st<u8>(self + 13, 1);
  u32 cap = ld<u32>(f.arg(2));
  st<u32>(self + 4, cap);
  st<u32>(self + 16, 100);
  st<u32>(self + 20, 6);
  st<u32>(self, f.stdcall<sub_00268DC0>(cap * 24));
  f.ret(self);
}

// Device creation (present parameters): EAX = the result of CreateDevice.
GX_FN(00034680, 4) {
  va view = f.self(), pp = f.arg(0);
  f.call<sub_00016D90>();
  i32 hr = static_cast<i32>(f.stdcall<sub_00264DD0>(0u, 1u, 0u, 0x40u, pp, view + kDevice));
  if (hr < 0) {
    va text = f.local(256);
    f.stdcall<sub_00278A20>(static_cast<u32>(hr), text, 256u);
    f.reti(hr);
    return;
  }
  f.thiscall<sub_0002DC40>(view);
  f.thiscall<sub_00032CB0>(view);
  f.thiscall<sub_0002D8F0>(view);
  f.call<sub_00016D90>();
  f.call<sub_00016D90>();
  va rec = f.local(8);
  f.call<sub_00041530>(rec, 131u);
  va ring = f.call<sub_0001A4F0>(24u, rec);
  if (ring) {
    va cap = f.local(4);
    st<u32>(cap, 10000);
    ring = f.thiscall<sub_000313C0>(ring, ld<u32>(view + kDevice), pp, cap);
  }
  st<u32>(view + kRing, ring);
  f.call<sub_00016D90>();
  copy(view + kPresentCopy, pp, 68);
  f.ret(0);
}

// ---- screen set-up ----------------------------------------------------------------------------------------

// Screen set-up (request, record out): AL = 1 with a new ScreenRecord; creates the Direct3D object
// and the device on the first call. Reached through the patch module's entry of the same address.
GX_FN_GEN(00034750, 8) {
  va view = f.self(), req = f.arg(0), out = f.arg(1);
  va rec = f.local(8);
  f.call<sub_00041530>(rec, 128u);
  va S = f.call<sub_0001A4F0>(56u, rec);
  if (!S) {  // no record to hand out: a failure, not a write through a null pointer
    st<u32>(out, 0);
    f.retb(0);
    return;
  }
  fill(S, 0, 56);
  if (!ld<u32>(view + kD3D)) {
    u32 d3d = f.stdcall<sub_00264C80>(0u);
    st<u32>(view + kD3D, d3d);
    if (!d3d) {
      f.call<sub_0001A510>(S);
      f.retb(0);
      return;
    }
    f.thiscall<sub_0002DBD0>(view);
  }
  u32 w = ld<u32>(req), h = ld<u32>(req + 4);
  if (!w || !h) {
    w = 640;
    h = 480;
  }
  u32 stencil = ld<u32>(req + 16);
  va pp = f.local(68);
  fill(pp, 0, 68);
  st<u32>(pp, w);
  st<u32>(pp + 4, h);
  st<u32>(pp + 8, 6);
  st<u32>(pp + 16, 0x11);
  st<u32>(pp + 20, 3);
  st<u32>(pp + 32, 1);
  u32 depth_format = stencil == 0 ? 0x2Cu : stencil == 8 ? 0x2Au : 0u;
  st<u32>(S + sStencil, stencil);
  if (stencil) {
    bool ok = static_cast<i32>(f.stdcall<sub_00264CF0>(0u, 1u, 6u, 2u, 1u, depth_format)) >= 0 &&
              static_cast<i32>(f.stdcall<sub_00264D70>(0u, 1u, 6u, 6u, depth_format)) >= 0;
    if (!ok) {
      depth_format = 0x2C;
      st<u32>(S + sStencil, 0);
    }
  }
  st<u32>(pp + 36, depth_format);
  st<u32>(pp + 48, 0x80000002u);
  u32 flags = 0;
  if (f.call<sub_001A71D0>(kLetterboxSwitchName, 0u, 0xFFFFFFFFu) & 0xFF) {
    flags |= 0x100;
    st<u8>(kLetterbox, 1);
  }
  if (ld<u8>(kShotSwitch)) flags |= 1;
  st<u32>(pp + 40, flags);
  va caps = f.local(212);
  i32 hr = static_cast<i32>(f.stdcall<sub_00264CC0>(0u, 1u, caps));
  if (hr < 0) {
    va text = f.local(256);
    f.stdcall<sub_00278A20>(static_cast<u32>(hr), text, 256u);
  }
  st<u8>(view + kPixelShaders, (ld<u32>(caps + 204) & 0xFF00) != 0);
  bool created = false;
  if (!ld<u32>(view + kDevice)) {
    bool fail = static_cast<i32>(f.thiscall<sub_00034680>(view, pp)) < 0;
    if (!fail) {
      created = true;
      st<u32>(S + sColour, f.stdcall<sub_002679A0>(0u));
      st<u32>(S + sDepth, f.stdcall<sub_00267D90>());
      va locked = f.local(8);
      f.stdcall<sub_00269030>(ld<u32>(S + sColour), locked, 0u, 0xA0u);
      u32 bb = ld<u32>(pp + 8);
      u32 lin = bb == 5 ? 0x11u : bb == 6 ? 0x12u : 0u;
      if (!lin) fail = true;
      else {
        f.stdcall<sub_0029D2A8>(w, h, 1u, 0u, lin, 0u, S + sHeader, 0u, ld<u32>(locked));
        f.stdcall<sub_0026AA50>(S + sHeader, ld<u32>(locked + 4));
      }
    }
    if (fail) {
      f.call<sub_0001A510>(S);
      st<u32>(out, 0);
      f.retb(0);
      return;
    }
    f.thiscall<sub_0004F530>(view + kScreenCopy, static_cast<u32>(ld<u16>(kCopyWidth)),
                             static_cast<u32>(ld<u16>(kCopyHeight)), 0u, 3u, 0u);
    f.thiscall<sub_00049590>(kEffects);
    f.thiscall<sub_00030850>(view);
    f.thiscall<sub_00026920>(view);
    u32 standard = f.stdcall<sub_00195024>();
    if (standard == 1 || standard == 2) st<u8>(view + kSixtyHz, 1);
    else if (standard == 3) st<u8>(view + kSixtyHz, 0);
    va clock = f.call<sub_001A7540>();
    f.thiscall<sub_00096520>(clock, ld<u8>(view + kSixtyHz) ? 33u : 40u);
    f.thiscall<sub_000313A0>(view);
  }
  va vp = view + vViewport;
  st<u32>(vp, 0);
  st<u32>(vp + 4, 0);
  st<u32>(vp + 8, w);
  st<u32>(vp + 12, h);
  stf(vp + 16, 0.0f);
  stf(vp + 20, 1.0f);
  st<u32>(S + sAspect, 0x3FAAAAABu);
  copy(S + sWidth, req, 20);
  st<u32>(S + sWidth, w);
  st<u32>(S + sHeight, h);
  if (created) {
    st<u32>(view + kScreen, S);
    st<u32>(view + kWidth, w);
    st<u32>(view + kHeight, h);
    f.stdcall<sub_00267720>(ld<u32>(S + sColour), ld<u32>(S + sDepth));
    va black = f.local(4);
    st<u32>(black, 0xFF000000u);
    u32 c = f.call<sub_0002D4C0>(black);
    f.stdcall<sub_00269050>(0u, 0u, 0xF1u | (ld<u32>(S + sStencil) ? 2u : 0u), c, 1.0f, 0u);
  }
  st<u32>(out, S);
  st<u32>(view + kScreenCount, ld<u32>(view + kScreenCount) + 1);
  f.retb(1);
}

// Adapter identification formatted into a local text that nothing reads.
GX_FN(0002DBD0, 0) {
  va id = f.local(1068);
  va text = f.local(1024);
  f.stdcall<sub_00264C90>(0u, 2u, id);
  u32 hi = ld<u32>(id + 1028), lo = ld<u32>(id + 1024);
  va args = f.local(48);
  u32 words[12] = {id, id + 512, ld<u32>(id + 1036), hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF,
                   ld<u32>(id + 1032), ld<u32>(id + 1044), ld<u32>(id + 1040), 0, 0};
  for (u32 i = 0; i < 12; i++) st<u32>(args + 4 * i, words[i]);
  crt::format(text, 1024, kAdapterFormat, args);
}

// The renderer's vertex shader: the source text assembled and created with its declaration.
GX_FN(00030850, 0) {
  va view = f.self();
  va text = f.local(kShaderTextSize);
  copy(text, kShaderText, kShaderTextSize);
  va compiled = f.local(4);
  st<u32>(compiled, 0);
  f.call<sub_00016D90>();
  i32 hr = static_cast<i32>(f.stdcall<sub_0029D050>(kShaderName, text, kShaderTextSize, 0u, 0u, compiled, 0u, 0u,
                                                    0u, 0u, 0u));
  f.call<sub_00016D90>();
  if (hr < 0) return;
  va buf = ld<u32>(compiled);
  if (static_cast<i32>(f.stdcall<sub_00266A90>(kShaderDecl, ld<u32>(buf + 4), view + kVertexShader, 0u)) < 0) return;
  f.stdcall<sub_0029900D>(buf);
}

// Gamma ramp for the video standard.
GX_FN(000313A0, 0) {
  f.stdcall<sub_00267230>(0u, ld<u8>(f.self() + kSixtyHz) ? kRamp60 : kRamp50);
}
