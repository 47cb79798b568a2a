// The smoke scene of the graphics devices: three frames recorded into a device command stream, the
// same bytes for every device. Frame 1 uploads a texture, clears a 640 x 480 target (whole and two
// rectangles) and a 4x multisampled one (whole and a rectangle), resolves it, copies a texture
// region into the target and a buffer range into read-back memory; frame 2 draws an indexed quad
// with constants into the target and a triangle into the 4x target and resolves it; frame 3 copies
// the target into a back buffer and presents it. Every picture goes into a read-back buffer and out of the stream as an output.
//
// The shaders use only what every compiler of the devices accepts: Sample, arithmetic and constant
// buffers. `textured` = false: the quad's colour comes from its interpolated texture coordinates
// and no descriptor table is bound (wine 8.0's Direct3D 12 refuses descriptor tables: "Invalid
// heap for base descriptor"), the stream the Windows smoke program replays; true: the quad
// samples the uploaded texture through descriptor tables.
#pragma once
#include <string>
#include <vector>

#include "tests/support/device_stream.h"

namespace gpu::scene {

constexpr u32 kWidth = 640, kHeight = 480;
constexpr u32 kMsaa = 64;    // the 4x target's side
constexpr u32 kTexture = 64;
// Clear colours (bytes are exact: n / 255) and rectangles.
constexpr float kC1[4] = {32 / 255.0f, 64 / 255.0f, 96 / 255.0f, 1.0f};
constexpr float kC2[4] = {200 / 255.0f, 16 / 255.0f, 48 / 255.0f, 1.0f};
constexpr float kC3[4] = {10 / 255.0f, 20 / 255.0f, 250 / 255.0f, 1.0f};
constexpr float kC4[4] = {255 / 255.0f, 255 / 255.0f, 0.0f, 128 / 255.0f};
constexpr Rect kRects[2] = {{10, 10, 200, 100}, {300, 250, 640, 480}};
constexpr Rect kMsaaRect = {8, 8, 40, 24};
// Frame 1's copy: the texture's texels [8, 40) x [8, 40) to (100, 120) of the target.
constexpr u32 kCopyX = 100, kCopyY = 120, kCopyFrom = 8, kCopySize = 32;
// Frame 2's quad: target pixels [256, 384) x [176, 304), two pixels per texel.
constexpr u32 kQuadX = 256, kQuadY = 176, kQuadSize = 128;
constexpr float kTint[4] = {0.5f, 1.0f, 0.25f, 1.0f};
constexpr float kAdd[4] = {0.125f, 0.0f, 0.0f, 0.0f};

// The texture's texel (x, y) as R, G, B, A bytes.
inline void Texel(u32 x, u32 y, u8 out[4]) {
  out[0] = u8(x * 4);
  out[1] = u8(y * 4);
  out[2] = u8(((x / 8) + (y / 8)) % 2 ? 255 : 0);
  out[3] = 255;
}

inline const char* VertexShader() {
  // As the renderer declares attributes: attribute n is `v<n>` with semantic ATTRn (here 0 and 2).
  return "struct VIn { float2 v0 : ATTR0; float2 v2 : ATTR2; };\n"
         "struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
         "VOut main(VIn i) { VOut o; o.pos = float4(i.v0, 0.5, 1.0); o.uv = i.v2; return o; }\n";
}
inline const char* PixelShader(bool textured) {
  if (!textured)
    return "cbuffer DC : register(b0) { float4 tint; float4 add; };\n"
           "float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target0 {\n"
           "  return float4(uv.x, uv.y, 0.5, 1.0) * tint + add;\n"
           "}\n";
  return "cbuffer DC : register(b0) { float4 tint; float4 add; };\n"
         "Texture2D tex0 : register(t0);\n"
         "SamplerState smp0 : register(s0);\n"
         "float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target0 {\n"
         "  return tex0.Sample(smp0, uv) * tint + add;\n"
         "}\n";
}

// Clip-space x and y of a target pixel edge.
inline float ClipX(float px, float w) { return px / (w / 2) - 1.0f; }
inline float ClipY(float py, float h) { return 1.0f - py / (h / 2); }

inline std::vector<u8> Record(bool textured) {
  stream::Recorder d;
  std::string adapter;
  d.Open(true, adapter);
  d.CreateFence(0);
  DevHandle alloc = d.CreateCommandAllocator();
  d.CreateCommandList(alloc);
  d.CreateSwapChain(nullptr, kWidth, kHeight, false);
  DevHandle rtv = d.CreateDescriptorHeap(DescriptorKind::Rtv, 8, false);
  DevHandle srv = d.CreateDescriptorHeap(DescriptorKind::CbvSrvUav, 16, true);
  DevHandle smp = d.CreateDescriptorHeap(DescriptorKind::Sampler, 4, true);
  RootSignatureDesc rs;
  rs.params = {{RootParam::kCbv, 0, 1, false},
               {RootParam::kCbv, 1, 1, false},
               {RootParam::kSrvTable, 0, 4, true},
               {RootParam::kSamplerTable, 0, 4, true}};
  std::vector<u8> ser;
  d.SerializeRootSignature(rs, ser);
  DevHandle root = d.CreateRootSignature(ser);

  PipelineDesc p;
  p.root_signature = root;
  std::string vs = VertexShader(), ps = PixelShader(textured);
  p.vs.assign(vs.begin(), vs.end());
  p.ps.assign(ps.begin(), ps.end());
  p.inputs = {{"ATTR", 0, 16, 0, 0}, {"ATTR", 2, 16, 0, 8}};  // R32G32_FLOAT position and uv
  p.rt_formats[0] = dxgi::kB8G8R8A8Unorm;
  DevHandle pipe = d.CreatePipeline(p);
  p.samples = 4;
  DevHandle pipe4 = d.CreatePipeline(p);

  // Upload memory: texture rows (256 bytes apart), vertices, constants.
  constexpr u64 kVerts = 16384, kIndices = 16768, kConsts = 16896, kUploadSize = 17408;
  BufferDesc ub;
  ub.size = kUploadSize;
  ub.heap = HeapKind::Upload;
  ub.state = ResState::GenericRead;
  DevHandle upload = d.CreateBuffer(ub);
  std::vector<u8> tex(kTexture * 256);
  for (u32 y = 0; y < kTexture; y++)
    for (u32 x = 0; x < kTexture; x++) Texel(x, y, &tex[y * 256 + x * 4]);
  d.Write(upload, 0, tex.data(), tex.size());
  float qx0 = ClipX(kQuadX, kWidth), qx1 = ClipX(kQuadX + kQuadSize, kWidth);
  float qy0 = ClipY(kQuadY, kHeight), qy1 = ClipY(kQuadY + kQuadSize, kHeight);
  const float verts[] = {qx0, qy0, 0, 0, qx1, qy0, 1, 0, qx0, qy1, 0, 1, qx1, qy1, 1, 1,
                         // the 4x target's triangle, clockwise on screen
                         -0.8f, -0.7f, 0.2f, 0.9f, -0.6f, 0.85f, 0.3f, 0.1f, 0.9f, -0.2f, 0.8f, 0.6f};
  d.Write(upload, kVerts, verts, sizeof verts);
  const u16 indices[6] = {0, 1, 2, 2, 1, 3};
  d.Write(upload, kIndices, indices, sizeof indices);
  float consts[8];
  for (int i = 0; i < 4; i++) consts[i] = kTint[i], consts[4 + i] = kAdd[i];
  d.Write(upload, kConsts, consts, sizeof consts);

  BufferDesc rb;
  constexpr u64 kMain = u64(kWidth) * kHeight * 4, kSmall = u64(kMsaa) * kMsaa * 4, kCopied = kMain + kSmall;
  rb.size = kCopied + 32;
  rb.heap = HeapKind::Readback;
  rb.state = ResState::CopyDest;
  DevHandle readback = d.CreateBuffer(rb);

  ImageDesc id;
  id.width = kWidth;
  id.height = kHeight;
  id.format = dxgi::kB8G8R8A8Unorm;
  id.flags = ImageDesc::kRenderTarget;
  id.state = ResState::RenderTarget;
  DevHandle target = d.CreateImage(id);
  ImageDesc md = id;
  md.width = md.height = kMsaa;
  md.samples = 4;
  DevHandle msaa = d.CreateImage(md);
  ImageDesc rd = md;
  rd.samples = 1;
  rd.flags = 0;
  rd.state = ResState::ResolveDest;
  DevHandle resolved = d.CreateImage(rd);
  ImageDesc td;
  td.width = td.height = kTexture;
  td.format = dxgi::kR8G8B8A8Unorm;
  td.state = ResState::CopyDest;
  DevHandle texture = d.CreateImage(td);

  d.CreateRtv(rtv, 0, target, nullptr);
  d.CreateRtv(rtv, 1, msaa, nullptr);
  ViewDesc sv;
  sv.format = dxgi::kR8G8B8A8Unorm;
  d.CreateSrv(srv, 0, texture, &sv);
  SamplerDesc sd;
  sd.filter = 0;
  sd.address[0] = sd.address[1] = sd.address[2] = 3;
  d.CreateSampler(smp, 0, sd);

  Footprint tf;
  tf.format = dxgi::kR8G8B8A8Unorm;
  tf.width = tf.height = kTexture;
  tf.row_pitch = 256;
  Footprint mainf;
  mainf.format = dxgi::kB8G8R8A8Unorm;
  mainf.width = kWidth;
  mainf.height = kHeight;
  mainf.row_pitch = kWidth * 4;
  Footprint smallf = mainf;
  smallf.offset = kMain;
  smallf.width = smallf.height = kMsaa;
  smallf.row_pitch = kMsaa * 4;
  auto read_back = [&](const char* main_name, const char* small_name, u32 tolerance, u64 fence) {
    d.CopyImageToBuffer(readback, mainf, target, 0, nullptr);
    d.Barrier(resolved, ResState::ResolveDest, ResState::CopySource);
    d.CopyImageToBuffer(readback, smallf, resolved, 0, nullptr);
    d.Barrier(resolved, ResState::CopySource, ResState::ResolveDest);
    d.ExecuteList();
    d.Signal(fence);
    d.WaitFence(fence);
    d.Output(main_name, readback, 0, kMain, kWidth, kHeight, tolerance);
    d.Output(small_name, readback, kMain, kSmall, kMsaa, kMsaa, tolerance);
  };
  auto next_frame = [&] {
    d.ResetAllocator(alloc);
    d.ResetList(alloc);
  };

  // ---- frame 1: upload, clears with rectangles, resolve, region copy ----
  d.CopyBufferToImage(texture, 0, 0, 0, 0, upload, tf);
  d.Barrier(texture, ResState::CopyDest, ResState::CopySource);
  d.ClearRtv(rtv, 0, kC1, 0, nullptr);
  d.ClearRtv(rtv, 0, kC2, 2, kRects);
  d.ClearRtv(rtv, 1, kC3, 0, nullptr);
  d.ClearRtv(rtv, 1, kC4, 1, &kMsaaRect);
  d.Barrier(msaa, ResState::RenderTarget, ResState::ResolveSource);
  d.Resolve(resolved, 0, msaa, 0, dxgi::kB8G8R8A8Unorm);
  d.Barrier(target, ResState::RenderTarget, ResState::CopyDest);
  Box box{kCopyFrom, kCopyFrom, 0, kCopyFrom + kCopySize, kCopyFrom + kCopySize, 1};
  d.CopyImage(target, 0, kCopyX, kCopyY, 0, texture, 0, &box);
  d.Barrier(texture, ResState::CopySource, ResState::PixelShaderResource);
  d.Barrier(target, ResState::CopyDest, ResState::CopySource);
  d.CopyBuffer(readback, kCopied, upload, kConsts, 32);
  read_back("frame1_target", "frame1_resolve", 0, 1);
  d.Output("frame1_buffer_copy", readback, kCopied, 32, 0, 0, 0);

  next_frame();

  // ---- frame 2: an indexed draw with constants, a 4x draw and its resolve ----
  d.Barrier(target, ResState::CopySource, ResState::RenderTarget);
  d.Barrier(msaa, ResState::ResolveSource, ResState::RenderTarget);
  d.ClearRtv(rtv, 0, kC1, 0, nullptr);
  d.ClearRtv(rtv, 1, kC3, 0, nullptr);
  d.SetRootSignature(root);
  d.SetRootCbv(0, d.GpuAddress(upload) + kConsts);
  if (textured) {
    d.SetDescriptorHeaps(srv, smp);
    d.SetRootTable(2, srv, 0);
    d.SetRootTable(3, smp, 0);
  }
  u32 slot0 = 0, slot1 = 1;
  d.SetRenderTargets(rtv, &slot0, 1, 0, -1);
  d.SetPipeline(pipe);
  d.SetViewport(0, 0, float(kWidth), float(kHeight), 0, 1);
  d.SetScissor(0, 0, i32(kWidth), i32(kHeight));
  d.SetTopology(4);  // triangle list
  VertexBufferView vb{d.GpuAddress(upload) + kVerts, 7 * 16, 16};
  d.SetVertexBuffers(0, 1, &vb);
  d.SetIndexBuffer(d.GpuAddress(upload) + kIndices, sizeof indices, dxgi::kR16Uint);
  d.DrawIndexed(6, 1, 0, 0, 0);
  d.SetRenderTargets(rtv, &slot1, 1, 0, -1);
  d.SetPipeline(pipe4);
  d.SetViewport(0, 0, float(kMsaa), float(kMsaa), 0, 1);
  d.SetScissor(0, 0, i32(kMsaa), i32(kMsaa));
  d.Draw(3, 1, 4, 0);
  d.Barrier(msaa, ResState::RenderTarget, ResState::ResolveSource);
  d.Resolve(resolved, 0, msaa, 0, dxgi::kB8G8R8A8Unorm);
  d.Barrier(target, ResState::RenderTarget, ResState::CopySource);
  read_back("frame2_target", "frame2_resolve", 1, 2);
  next_frame();

  // ---- frame 3: the picture into a back buffer, presented ----
  DevHandle back = d.BackBuffer(d.CurrentBackBuffer());
  d.Barrier(back, ResState::Present, ResState::CopyDest);
  d.CopyResource(back, target);
  d.Barrier(back, ResState::CopyDest, ResState::Present);
  d.ExecuteList();
  d.PresentSwapChain(0, false);
  d.Signal(3);
  d.WaitFence(3);
  d.Release(back);
  return d.w.bytes;
}

}  // namespace gpu::scene
