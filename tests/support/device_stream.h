// A recorded graphics-device command stream: a Recorder is a gpu::Device that writes every call into
// bytes, and Replay runs those bytes on another device. Shaders travel as HLSL text and are compiled
// by the replaying side's compiler (Direct3D's on Windows, glslang for the Vulkan device); GPU
// addresses travel as (handle, offset) and objects by the recorder's handles. `Output` marks a
// range of a read-back buffer that the replay hands back once the GPU has finished with it.
//
// Both builds read and write the same bytes: plain structures are stored as their x86-64 layout.
#pragma once
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "gpu/device.h"

namespace gpu::stream {

enum class Op : u32 {
  Open = 1, CreateSwapChain, BackBuffer, Present, CreateHeap, RootSignature, Pipeline, Allocator, List, Fence,
  Buffer, Image, Release, Write, Rtv, Dsv, Srv, Sampler, Barrier, Heaps, SetRoot, SetPipeline, RootCbv,
  RootTable, Targets, Viewport, Scissor, Topology, VertexBuffers, IndexBuffer, StencilRef, BlendFactor, Draw,
  DrawIndexed, ClearRtv, ClearDsv, CopyBuffer, CopyBufferToImage, CopyImageToBuffer, CopyImage, CopyResource,
  Resolve, Execute, Signal, WaitFence, ResetAllocator, ResetList, Output,
};

// What a replay hands back: each marked range by name, and how it is to be compared.
struct OutputBlob {
  std::vector<u8> bytes;
  u32 width = 0, height = 0;
  u32 tolerance = 0;  // per channel byte
};

class Writer {
 public:
  std::vector<u8> bytes;
  void u32v(u32 v) { raw(&v, 4); }
  void u64v(u64 v) { raw(&v, 8); }
  void f32v(float v) { raw(&v, 4); }
  void blob(const void* p, size_t n) {
    u32v(u32(n));
    raw(p, n);
  }
  void str(const std::string& s) { blob(s.data(), s.size()); }
  template <class T>
  void pod(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    raw(&v, sizeof v);
  }
  void raw(const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

class Reader {
 public:
  explicit Reader(const std::vector<u8>& b) : b_(b) {}
  bool ok() const { return ok_; }
  bool done() const { return at_ >= b_.size(); }
  u32 u32v() { u32 v = 0; raw(&v, 4); return v; }
  u64 u64v() { u64 v = 0; raw(&v, 8); return v; }
  float f32v() { float v = 0; raw(&v, 4); return v; }
  std::vector<u8> blob() {
    u32 n = u32v();
    if (!ok_ || n > b_.size() - at_) {
      ok_ = false;
      return {};
    }
    std::vector<u8> v(b_.begin() + long(at_), b_.begin() + long(at_ + n));
    at_ += n;
    return v;
  }
  std::string str() {
    auto v = blob();
    return std::string(v.begin(), v.end());
  }
  template <class T>
  T pod() {
    T v{};
    raw(&v, sizeof v);
    return v;
  }
  void raw(void* p, size_t n) {
    if (!ok_ || n > b_.size() - at_) {
      ok_ = false;
      std::memset(p, 0, n);
      return;
    }
    std::memcpy(p, b_.data() + at_, n);
    at_ += n;
  }

 private:
  const std::vector<u8>& b_;
  size_t at_ = 0;
  bool ok_ = true;
};

inline void PutPipeline(Writer& w, const PipelineDesc& p) {
  w.u32v(p.root_signature);
  w.blob(p.vs.data(), p.vs.size());
  w.blob(p.ps.data(), p.ps.size());
  w.blob(p.gs.data(), p.gs.size());
  w.u32v(u32(p.inputs.size()));
  for (const InputElement& e : p.inputs) {
    w.str(e.semantic);
    w.u32v(e.index), w.u32v(e.format), w.u32v(e.slot), w.u32v(e.offset);
  }
  for (const BlendTarget& b : p.blend) w.pod(b);
  w.u32v(p.alpha_to_coverage), w.u32v(p.fill), w.u32v(p.cull), w.u32v(p.front_ccw), w.u32v(u32(p.depth_bias));
  w.f32v(p.slope_bias);
  w.u32v(p.depth_clip), w.u32v(p.depth_enable), w.u32v(p.depth_write), w.u32v(p.depth_func);
  w.u32v(p.stencil_enable), w.u32v(p.stencil_read), w.u32v(p.stencil_write);
  for (int i = 0; i < 4; i++) w.u32v(p.stencil_front[i]), w.u32v(p.stencil_back[i]);
  w.u32v(p.topology_type), w.u32v(p.rt_count);
  for (u32 f : p.rt_formats) w.u32v(f);
  w.u32v(p.dsv_format), w.u32v(p.samples), w.u32v(p.multisample);
}

inline PipelineDesc GetPipeline(Reader& r) {
  PipelineDesc p;
  p.root_signature = r.u32v();
  p.vs = r.blob();
  p.ps = r.blob();
  p.gs = r.blob();
  u32 n = r.u32v();
  for (u32 i = 0; i < n && r.ok() && i < 32; i++) {
    InputElement e;
    e.semantic = r.str();
    e.index = r.u32v(), e.format = r.u32v(), e.slot = r.u32v(), e.offset = r.u32v();
    p.inputs.push_back(e);
  }
  for (BlendTarget& b : p.blend) b = r.pod<BlendTarget>();
  p.alpha_to_coverage = r.u32v(), p.fill = r.u32v(), p.cull = r.u32v(), p.front_ccw = r.u32v();
  p.depth_bias = i32(r.u32v());
  p.slope_bias = r.f32v();
  p.depth_clip = r.u32v(), p.depth_enable = r.u32v(), p.depth_write = r.u32v(), p.depth_func = r.u32v();
  p.stencil_enable = r.u32v(), p.stencil_read = u8(r.u32v()), p.stencil_write = u8(r.u32v());
  for (int i = 0; i < 4; i++) p.stencil_front[i] = r.u32v(), p.stencil_back[i] = r.u32v();
  p.topology_type = r.u32v(), p.rt_count = r.u32v();
  for (u32& f : p.rt_formats) f = r.u32v();
  p.dsv_format = r.u32v(), p.samples = r.u32v();
  p.multisample = r.u32v() != 0;
  return p;
}

// Records calls. Creation calls succeed with new handles; an upload buffer's bytes are kept so that
// Map gives memory the scene may write (its writes go into the stream through Write only).
class Recorder final : public Device {
 public:
  Writer w;

  // Marks `size` bytes of read-back buffer `buffer` at `offset` as output `name` (a picture of
  // width x height when it is one), compared within `tolerance` per channel.
  void Output(const std::string& name, DevHandle buffer, u64 offset, u64 size, u32 width, u32 height, u32 tolerance) {
    op(Op::Output);
    w.str(name);
    w.u32v(buffer), w.u64v(offset), w.u64v(size), w.u32v(width), w.u32v(height), w.u32v(tolerance);
  }

  DeviceOpen Open(bool debug, std::string& adapter) override {
    op(Op::Open);
    w.u32v(debug);
    adapter = "recorder";
    return DeviceOpen::Ok;
  }
  bool AllowTearing() override { return false; }
  u32 QualityLevels(u32, u32 samples) override { return samples == 1 || samples == 4 ? 1 : 0; }
  i32 CreateSwapChain(void*, u32 width, u32 height, bool) override {
    op(Op::CreateSwapChain);
    w.u32v(width), w.u32v(height);
    return 0;
  }
  i32 ResizeSwapChain(u32, u32, bool) override { return -1; }
  bool SetSrgbColorSpace() override { return true; }
  DevHandle BackBuffer(u32 index) override {
    op(Op::BackBuffer);
    w.u32v(index);
    return made();
  }
  u32 CurrentBackBuffer() override { return presents_ % 3; }
  i32 PresentSwapChain(u32 interval, bool) override {
    op(Op::Present);
    w.u32v(interval);
    presents_++;
    return 0;
  }
  bool Lost() override { return false; }
  DevHandle CreateDescriptorHeap(DescriptorKind kind, u32 count, bool visible) override {
    op(Op::CreateHeap);
    w.u32v(u32(kind)), w.u32v(count), w.u32v(visible);
    return made();
  }
  u32 DescriptorIncrement(DescriptorKind) override { return 1; }
  bool SerializeRootSignature(const RootSignatureDesc& d, std::vector<u8>& out) override {
    Writer s;
    s.u32v(u32(d.params.size()));
    for (const RootParam& p : d.params) s.u32v(p.kind), s.u32v(p.reg), s.u32v(p.count), s.u32v(p.pixel_only);
    s.u32v(d.input_layout);
    out = s.bytes;
    return true;
  }
  DevHandle CreateRootSignature(const std::vector<u8>& bytes) override {
    op(Op::RootSignature);
    w.blob(bytes.data(), bytes.size());
    return made();
  }
  DevHandle CreatePipeline(const PipelineDesc& desc) override {
    op(Op::Pipeline);
    PutPipeline(w, desc);
    return made();
  }
  DevHandle CreateCommandAllocator() override {
    op(Op::Allocator);
    return made();
  }
  bool CreateCommandList(DevHandle a) override {
    op(Op::List);
    w.u32v(a);
    return true;
  }
  bool CreateFence(u64 initial) override {
    op(Op::Fence);
    w.u64v(initial);
    return true;
  }
  DevHandle CreateBuffer(const BufferDesc& d) override {
    op(Op::Buffer);
    w.pod(d);
    DevHandle h = made();
    if (d.heap != HeapKind::Default) memory_[h].resize(size_t(d.size));
    return h;
  }
  DevHandle CreateImage(const ImageDesc& d) override {
    op(Op::Image);
    w.pod(d);
    return made();
  }
  u8* Map(DevHandle b) override {
    auto it = memory_.find(b);
    return it == memory_.end() ? nullptr : it->second.data();
  }
  u64 GpuAddress(DevHandle b) override { return u64(b) << 32; }
  void Release(DevHandle h) override {
    op(Op::Release);
    w.u32v(h);
  }
  void Reserve(DevHandle, u64, u64) override {}
  void Write(DevHandle b, u64 offset, const void* data, u64 size) override {
    op(Op::Write);
    w.u32v(b), w.u64v(offset);
    w.blob(data, size_t(size));
  }
  void CreateRtv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override { view(Op::Rtv, heap, slot, res, v); }
  void CreateDsv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override { view(Op::Dsv, heap, slot, res, v); }
  void CreateSrv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override { view(Op::Srv, heap, slot, res, v); }
  void CreateSampler(DevHandle heap, u32 slot, const SamplerDesc& d) override {
    op(Op::Sampler);
    w.u32v(heap), w.u32v(slot);
    w.pod(d);
  }
  void Barrier(DevHandle res, ResState before, ResState after) override {
    op(Op::Barrier);
    w.u32v(res), w.u32v(u32(before)), w.u32v(u32(after));
  }
  void SetDescriptorHeaps(DevHandle srv, DevHandle smp) override {
    op(Op::Heaps);
    w.u32v(srv), w.u32v(smp);
  }
  void SetRootSignature(DevHandle root) override {
    op(Op::SetRoot);
    w.u32v(root);
  }
  void SetPipeline(DevHandle p) override {
    op(Op::SetPipeline);
    w.u32v(p);
  }
  void SetRootCbv(u32 param, u64 address) override {
    op(Op::RootCbv);
    w.u32v(param), w.u64v(address);
  }
  void SetRootTable(u32 param, DevHandle heap, u32 slot) override {
    op(Op::RootTable);
    w.u32v(param), w.u32v(heap), w.u32v(slot);
  }
  void SetRenderTargets(DevHandle rtv_heap, const u32* slots, u32 count, DevHandle dsv_heap, i32 dsv) override {
    op(Op::Targets);
    w.u32v(rtv_heap), w.u32v(count);
    for (u32 i = 0; i < count; i++) w.u32v(slots[i]);
    w.u32v(dsv_heap), w.u32v(u32(dsv));
  }
  void SetViewport(float x, float y, float wd, float h, float min_z, float max_z) override {
    op(Op::Viewport);
    w.f32v(x), w.f32v(y), w.f32v(wd), w.f32v(h), w.f32v(min_z), w.f32v(max_z);
  }
  void SetScissor(i32 l, i32 t, i32 r, i32 b) override {
    op(Op::Scissor);
    w.u32v(u32(l)), w.u32v(u32(t)), w.u32v(u32(r)), w.u32v(u32(b));
  }
  void SetTopology(u32 t) override {
    op(Op::Topology);
    w.u32v(t);
  }
  void SetVertexBuffers(u32 first, u32 count, const VertexBufferView* v) override {
    op(Op::VertexBuffers);
    w.u32v(first), w.u32v(count);
    for (u32 i = 0; i < count; i++) w.pod(v[i]);
  }
  void SetIndexBuffer(u64 address, u32 size, u32 format) override {
    op(Op::IndexBuffer);
    w.u64v(address), w.u32v(size), w.u32v(format);
  }
  void SetStencilRef(u32 ref) override {
    op(Op::StencilRef);
    w.u32v(ref);
  }
  void SetBlendFactor(const float f[4]) override {
    op(Op::BlendFactor);
    for (int i = 0; i < 4; i++) w.f32v(f[i]);
  }
  void Draw(u32 v, u32 i, u32 fv, u32 fi) override {
    op(Op::Draw);
    w.u32v(v), w.u32v(i), w.u32v(fv), w.u32v(fi);
  }
  void DrawIndexed(u32 n, u32 i, u32 fi, i32 bv, u32 fin) override {
    op(Op::DrawIndexed);
    w.u32v(n), w.u32v(i), w.u32v(fi), w.u32v(u32(bv)), w.u32v(fin);
  }
  void ClearRtv(DevHandle heap, u32 slot, const float c[4], u32 count, const Rect* rects) override {
    op(Op::ClearRtv);
    w.u32v(heap), w.u32v(slot);
    for (int i = 0; i < 4; i++) w.f32v(c[i]);
    rects_(count, rects);
  }
  void ClearDsv(DevHandle heap, u32 slot, u32 flags, float depth, u8 stencil, u32 count, const Rect* rects) override {
    op(Op::ClearDsv);
    w.u32v(heap), w.u32v(slot), w.u32v(flags), w.f32v(depth), w.u32v(stencil);
    rects_(count, rects);
  }
  void CopyBuffer(DevHandle dst, u64 dst_off, DevHandle src, u64 src_off, u64 size) override {
    op(Op::CopyBuffer);
    w.u32v(dst), w.u64v(dst_off), w.u32v(src), w.u64v(src_off), w.u64v(size);
  }
  void CopyBufferToImage(DevHandle dst, u32 sub, u32 x, u32 y, u32 z, DevHandle src, const Footprint& f) override {
    op(Op::CopyBufferToImage);
    w.u32v(dst), w.u32v(sub), w.u32v(x), w.u32v(y), w.u32v(z), w.u32v(src);
    w.pod(f);
  }
  void CopyImageToBuffer(DevHandle dst, const Footprint& f, DevHandle src, u32 sub, const Box* box) override {
    op(Op::CopyImageToBuffer);
    w.u32v(dst);
    w.pod(f);
    w.u32v(src), w.u32v(sub);
    box_(box);
  }
  void CopyImage(DevHandle dst, u32 dst_sub, u32 x, u32 y, u32 z, DevHandle src, u32 src_sub, const Box* box) override {
    op(Op::CopyImage);
    w.u32v(dst), w.u32v(dst_sub), w.u32v(x), w.u32v(y), w.u32v(z), w.u32v(src), w.u32v(src_sub);
    box_(box);
  }
  void CopyResource(DevHandle dst, DevHandle src) override {
    op(Op::CopyResource);
    w.u32v(dst), w.u32v(src);
  }
  void Resolve(DevHandle dst, u32 dst_sub, DevHandle src, u32 src_sub, u32 format) override {
    op(Op::Resolve);
    w.u32v(dst), w.u32v(dst_sub), w.u32v(src), w.u32v(src_sub), w.u32v(format);
  }
  bool ExecuteList() override {
    op(Op::Execute);
    return true;
  }
  void Signal(u64 value) override {
    op(Op::Signal);
    w.u64v(value);
    signalled_ = value;
  }
  u64 CompletedValue() override { return signalled_; }
  bool WaitFence(u64 value) override {
    op(Op::WaitFence);
    w.u64v(value);
    return true;
  }
  void ResetAllocator(DevHandle a) override {
    op(Op::ResetAllocator);
    w.u32v(a);
  }
  void ResetList(DevHandle a) override {
    op(Op::ResetList);
    w.u32v(a);
  }

 private:
  void op(Op o) { w.u32v(u32(o)); }
  DevHandle made() { return next_++; }
  void view(Op o, DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) {
    op(o);
    w.u32v(heap), w.u32v(slot), w.u32v(res), w.u32v(v != nullptr);
    if (v) w.pod(*v);
  }
  void rects_(u32 count, const Rect* rects) {
    w.u32v(rects ? count : 0);
    for (u32 i = 0; rects && i < count; i++) w.pod(rects[i]);
  }
  void box_(const Box* box) {
    w.u32v(box != nullptr);
    if (box) w.pod(*box);
  }
  DevHandle next_ = 1;
  u32 presents_ = 0;
  u64 signalled_ = 0;
  std::map<DevHandle, std::vector<u8>> memory_;
};

// Compiles a shader's HLSL text (entry "main") for the replaying device; empty on failure, with the
// compiler's message in `log`.
using Compiler = std::function<std::vector<u8>(const std::string& text, bool pixel, std::string& log)>;

struct ReplayResult {
  bool ok = false;
  std::string error;
  std::string adapter;
  std::map<std::string, OutputBlob> outputs;
};

// Runs a stream on `dev`. The stream's first call opens the device; `window` is handed to the
// swap chain. Stops at the first call the device refuses.
inline ReplayResult Replay(const std::vector<u8>& bytes, Device& dev, const Compiler& compile, void* window) {
  ReplayResult res;
  Reader r(bytes);
  std::map<DevHandle, DevHandle> h;  // recorded handle -> device handle
  DevHandle next = 1;
  auto made = [&](DevHandle got) {
    h[next++] = got;
    return got != 0;
  };
  auto H = [&](u32 rec) -> DevHandle {
    auto it = h.find(rec);
    return it == h.end() ? 0 : it->second;
  };
  auto addr = [&](u64 a) -> u64 { return a ? dev.GpuAddress(H(u32(a >> 32))) + (a & 0xFFFFFFFFu) : 0; };
  auto fail = [&](const std::string& what) {
    res.error = what;
    return res;
  };
  auto rects = [&](std::vector<Rect>& out) {
    u32 n = r.u32v();
    for (u32 i = 0; i < n && r.ok() && i < 256; i++) out.push_back(r.pod<Rect>());
  };
  while (!r.done()) {
    Op o = Op(r.u32v());
    if (!r.ok()) return fail("truncated stream");
    switch (o) {
      case Op::Open: {
        bool debug = r.u32v();
        if (dev.Open(debug, res.adapter) != DeviceOpen::Ok) return fail("device open failed");
        break;
      }
      case Op::CreateSwapChain: {
        u32 wd = r.u32v(), ht = r.u32v();
        i32 code = dev.CreateSwapChain(window, wd, ht, false);
        if (code != 0) {
          char b[64];
          std::snprintf(b, sizeof b, "swap chain failed: %08X", unsigned(code));
          return fail(b);
        }
        break;
      }
      case Op::BackBuffer: if (!made(dev.BackBuffer(r.u32v()))) return fail("back buffer"); break;
      case Op::Present: dev.PresentSwapChain(r.u32v(), false); break;
      case Op::CreateHeap: {
        auto kind = DescriptorKind(r.u32v());
        u32 count = r.u32v();
        bool vis = r.u32v();
        if (!made(dev.CreateDescriptorHeap(kind, count, vis))) return fail("descriptor heap");
        break;
      }
      case Op::RootSignature: {
        auto b = r.blob();
        Reader s(b);
        RootSignatureDesc d;
        u32 n = s.u32v();
        for (u32 i = 0; i < n && s.ok() && i < 64; i++) {
          RootParam p;
          p.kind = RootParam::Kind(s.u32v());
          p.reg = s.u32v(), p.count = s.u32v(), p.pixel_only = s.u32v();
          d.params.push_back(p);
        }
        d.input_layout = s.u32v();
        std::vector<u8> ser;
        if (!s.ok() || !dev.SerializeRootSignature(d, ser) || !made(dev.CreateRootSignature(ser)))
          return fail("root signature");
        break;
      }
      case Op::Pipeline: {
        PipelineDesc p = GetPipeline(r);
        p.root_signature = H(p.root_signature);
        std::string log;
        auto vs = compile(std::string(p.vs.begin(), p.vs.end()), false, log);
        if (vs.empty()) return fail("vertex shader: " + log);
        p.vs = vs;
        if (!p.ps.empty()) {
          auto ps = compile(std::string(p.ps.begin(), p.ps.end()), true, log);
          if (ps.empty()) return fail("pixel shader: " + log);
          p.ps = ps;
        }
        if (!made(dev.CreatePipeline(p))) return fail("pipeline");
        break;
      }
      case Op::Allocator: if (!made(dev.CreateCommandAllocator())) return fail("allocator"); break;
      case Op::List: if (!dev.CreateCommandList(H(r.u32v()))) return fail("command list"); break;
      case Op::Fence: if (!dev.CreateFence(r.u64v())) return fail("fence"); break;
      case Op::Buffer: if (!made(dev.CreateBuffer(r.pod<BufferDesc>()))) return fail("buffer"); break;
      case Op::Image: if (!made(dev.CreateImage(r.pod<ImageDesc>()))) return fail("image"); break;
      case Op::Release: dev.Release(H(r.u32v())); break;
      case Op::Write: {
        DevHandle b = H(r.u32v());
        u64 off = r.u64v();
        auto data = r.blob();
        dev.Reserve(b, off, data.size());
        dev.Write(b, off, data.data(), data.size());
        break;
      }
      case Op::Rtv: case Op::Dsv: case Op::Srv: {
        DevHandle heap = H(r.u32v());
        u32 slot = r.u32v();
        DevHandle res_h = H(r.u32v());
        bool has = r.u32v();
        ViewDesc v{};
        if (has) v = r.pod<ViewDesc>();
        const ViewDesc* vp = has ? &v : nullptr;
        if (o == Op::Rtv) dev.CreateRtv(heap, slot, res_h, vp);
        else if (o == Op::Dsv) dev.CreateDsv(heap, slot, res_h, vp);
        else dev.CreateSrv(heap, slot, res_h, vp);
        break;
      }
      case Op::Sampler: {
        DevHandle heap = H(r.u32v());
        u32 slot = r.u32v();
        dev.CreateSampler(heap, slot, r.pod<SamplerDesc>());
        break;
      }
      case Op::Barrier: {
        DevHandle res_h = H(r.u32v());
        auto before = ResState(r.u32v());
        dev.Barrier(res_h, before, ResState(r.u32v()));
        break;
      }
      case Op::Heaps: {
        DevHandle a = H(r.u32v());
        dev.SetDescriptorHeaps(a, H(r.u32v()));
        break;
      }
      case Op::SetRoot: dev.SetRootSignature(H(r.u32v())); break;
      case Op::SetPipeline: dev.SetPipeline(H(r.u32v())); break;
      case Op::RootCbv: {
        u32 param = r.u32v();
        dev.SetRootCbv(param, addr(r.u64v()));
        break;
      }
      case Op::RootTable: {
        u32 param = r.u32v();
        DevHandle heap = H(r.u32v());
        dev.SetRootTable(param, heap, r.u32v());
        break;
      }
      case Op::Targets: {
        DevHandle rh = H(r.u32v());
        u32 n = std::min(r.u32v(), 8u);
        u32 slots[8];
        for (u32 i = 0; i < n; i++) slots[i] = r.u32v();
        DevHandle dh = H(r.u32v());
        dev.SetRenderTargets(rh, slots, n, dh, i32(r.u32v()));
        break;
      }
      case Op::Viewport: {
        float v[6];
        for (float& f : v) f = r.f32v();
        dev.SetViewport(v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
      }
      case Op::Scissor: {
        i32 v[4];
        for (i32& x : v) x = i32(r.u32v());
        dev.SetScissor(v[0], v[1], v[2], v[3]);
        break;
      }
      case Op::Topology: dev.SetTopology(r.u32v()); break;
      case Op::VertexBuffers: {
        u32 first = r.u32v(), n = std::min(r.u32v(), 16u);
        VertexBufferView v[16];
        for (u32 i = 0; i < n; i++) {
          v[i] = r.pod<VertexBufferView>();
          v[i].address = addr(v[i].address);
        }
        dev.SetVertexBuffers(first, n, v);
        break;
      }
      case Op::IndexBuffer: {
        u64 a = addr(r.u64v());
        u32 size = r.u32v();
        dev.SetIndexBuffer(a, size, r.u32v());
        break;
      }
      case Op::StencilRef: dev.SetStencilRef(r.u32v()); break;
      case Op::BlendFactor: {
        float f[4];
        for (float& x : f) x = r.f32v();
        dev.SetBlendFactor(f);
        break;
      }
      case Op::Draw: {
        u32 v[4];
        for (u32& x : v) x = r.u32v();
        dev.Draw(v[0], v[1], v[2], v[3]);
        break;
      }
      case Op::DrawIndexed: {
        u32 v[5];
        for (u32& x : v) x = r.u32v();
        dev.DrawIndexed(v[0], v[1], v[2], i32(v[3]), v[4]);
        break;
      }
      case Op::ClearRtv: {
        DevHandle heap = H(r.u32v());
        u32 slot = r.u32v();
        float c[4];
        for (float& x : c) x = r.f32v();
        std::vector<Rect> rs;
        rects(rs);
        dev.ClearRtv(heap, slot, c, u32(rs.size()), rs.empty() ? nullptr : rs.data());
        break;
      }
      case Op::ClearDsv: {
        DevHandle heap = H(r.u32v());
        u32 slot = r.u32v(), flags = r.u32v();
        float depth = r.f32v();
        u8 stencil = u8(r.u32v());
        std::vector<Rect> rs;
        rects(rs);
        dev.ClearDsv(heap, slot, flags, depth, stencil, u32(rs.size()), rs.empty() ? nullptr : rs.data());
        break;
      }
      case Op::CopyBuffer: {
        DevHandle d = H(r.u32v());
        u64 doff = r.u64v();
        DevHandle s = H(r.u32v());
        u64 soff = r.u64v();
        dev.CopyBuffer(d, doff, s, soff, r.u64v());
        break;
      }
      case Op::CopyBufferToImage: {
        DevHandle d = H(r.u32v());
        u32 sub = r.u32v(), x = r.u32v(), y = r.u32v(), z = r.u32v();
        DevHandle s = H(r.u32v());
        dev.CopyBufferToImage(d, sub, x, y, z, s, r.pod<Footprint>());
        break;
      }
      case Op::CopyImageToBuffer: {
        DevHandle d = H(r.u32v());
        Footprint f = r.pod<Footprint>();
        DevHandle s = H(r.u32v());
        u32 sub = r.u32v();
        bool has = r.u32v();
        Box b{};
        if (has) b = r.pod<Box>();
        dev.CopyImageToBuffer(d, f, s, sub, has ? &b : nullptr);
        break;
      }
      case Op::CopyImage: {
        DevHandle d = H(r.u32v());
        u32 ds = r.u32v(), x = r.u32v(), y = r.u32v(), z = r.u32v();
        DevHandle s = H(r.u32v());
        u32 ss = r.u32v();
        bool has = r.u32v();
        Box b{};
        if (has) b = r.pod<Box>();
        dev.CopyImage(d, ds, x, y, z, s, ss, has ? &b : nullptr);
        break;
      }
      case Op::CopyResource: {
        DevHandle d = H(r.u32v());
        dev.CopyResource(d, H(r.u32v()));
        break;
      }
      case Op::Resolve: {
        DevHandle d = H(r.u32v());
        u32 ds = r.u32v();
        DevHandle s = H(r.u32v());
        u32 ss = r.u32v();
        dev.Resolve(d, ds, s, ss, r.u32v());
        break;
      }
      case Op::Execute: if (!dev.ExecuteList()) return fail("execute refused"); break;
      case Op::Signal: dev.Signal(r.u64v()); break;
      case Op::WaitFence: if (!dev.WaitFence(r.u64v())) return fail("device lost while waiting"); break;
      case Op::ResetAllocator: dev.ResetAllocator(H(r.u32v())); break;
      case Op::ResetList: dev.ResetList(H(r.u32v())); break;
      case Op::Output: {
        std::string name = r.str();
        DevHandle b = H(r.u32v());
        u64 off = r.u64v(), size = r.u64v();
        OutputBlob& out = res.outputs[name];
        out.width = r.u32v(), out.height = r.u32v(), out.tolerance = r.u32v();
        const u8* p = dev.Map(b);
        if (!p) return fail("output " + name + ": buffer not mapped");
        out.bytes.assign(p + off, p + off + size);
        break;
      }
      default: return fail("unknown call " + std::to_string(u32(o)));
    }
    if (!r.ok()) return fail("truncated stream");
  }
  res.ok = true;
  return res;
}

}  // namespace gpu::stream
