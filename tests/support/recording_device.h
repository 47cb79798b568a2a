// A recording, validating graphics device for tests of the renderer core. It logs every call and
// fails the test on a barrier whose "before" state is not the resource's tracked state, a
// descriptor slot outside its heap, an upload write outside the slice handed out for it, upload
// memory handed out again or a resource released while submitted work that uses it has not passed
// its fence. A test can choose the sample counts a format supports, the bytes a read-back buffer
// receives, refuse a creation call, hold the GPU (submitted work does not finish) or lose the
// device.
//
// The test keeps the GpuControl; the device only refers to it, so a device that outlives the test's
// backend (an abandoned render thread) stays safe.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gpu/device.h"

namespace gpu::testing {

struct GpuControl {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> log;
  std::vector<std::string> errors;
  bool expect_errors = false;             // collect validation errors instead of failing
  std::set<std::string> refuse;           // calls that fail, by name
  std::map<u32, std::set<u32>> samples;   // per format the supported counts (absent: 1, 2, 4, 8)
  std::vector<u8> readback;               // what the GPU writes into a read-back buffer
  DeviceOpen open_result = DeviceOpen::Ok;
  std::string adapter = "Recording GPU";
  bool tearing = true;
  bool hold = false;                      // submitted work does not finish
  bool lost = false;
  u64 signalled = 0;
  u64 completed = 0;
  u32 waits_blocked = 0;                  // WaitFence calls currently blocked
  std::map<std::string, int> refuse_times;  // calls that fail the next n times, by name
  std::vector<PipelineDesc> pipeline_descs; // every pipeline description created, in order
  std::set<u64> library;                  // names stored in the pipeline library
  i32 last_result = i32(0x80070057u);

  // ---- test side ----
  void Hold(bool on) {
    std::lock_guard<std::mutex> l(m);
    hold = on;
    if (!on) completed = signalled;
    cv.notify_all();
  }
  void Lose() {
    std::lock_guard<std::mutex> l(m);
    lost = true;
    cv.notify_all();
  }
  void Refuse(const std::string& call) {
    std::lock_guard<std::mutex> l(m);
    refuse.insert(call);
  }
  void RefuseTimes(const std::string& call, int times) {
    std::lock_guard<std::mutex> l(m);
    refuse_times[call] = times;
  }
  std::vector<PipelineDesc> Pipelines() {
    std::lock_guard<std::mutex> l(m);
    return pipeline_descs;
  }
  // Calls logged so far whose line begins with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) {
    std::lock_guard<std::mutex> l(m);
    std::vector<std::string> out;
    for (const std::string& s : log)
      if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
    return out;
  }
  size_t Count(const std::string& prefix) { return Calls(prefix).size(); }
  // Index of the first logged call beginning with `prefix` at or after `from`; -1 when none.
  long Find(const std::string& prefix, size_t from = 0) {
    std::lock_guard<std::mutex> l(m);
    for (size_t i = from; i < log.size(); i++)
      if (log[i].compare(0, prefix.size(), prefix) == 0) return long(i);
    return -1;
  }
  size_t Size() {
    std::lock_guard<std::mutex> l(m);
    return log.size();
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> l(m);
    return errors;
  }
  u32 Blocked() {
    std::lock_guard<std::mutex> l(m);
    return waits_blocked;
  }
};

class RecordingDevice final : public Device {
 public:
  explicit RecordingDevice(std::shared_ptr<GpuControl> c) : c_(std::move(c)) {}

  // ---- device and presentation ----
  DeviceOpen Open(bool debug, std::string& adapter) override {
    Note("Open debug=" + std::to_string(debug));
    Lock l(c_->m);
    adapter = c_->adapter;
    return c_->open_result;
  }
  bool AllowTearing() override {
    Lock l(c_->m);
    return c_->tearing;
  }
  u32 QualityLevels(u32 format, u32 samples) override {
    Note("QualityLevels " + std::to_string(format) + " " + std::to_string(samples));
    Lock l(c_->m);
    auto it = c_->samples.find(format);
    if (it == c_->samples.end()) return (samples == 1 || samples == 2 || samples == 4 || samples == 8) ? 1 : 0;
    return it->second.count(samples) ? 1 : 0;
  }
  i32 CreateSwapChain(void* window, u32 w, u32 h, bool tearing) override {
    Note("CreateSwapChain " + std::to_string(w) + "x" + std::to_string(h) + " tearing=" + std::to_string(tearing));
    if (Refused("CreateSwapChain")) return i32(0x887A0001u);
    Lock l(c_->m);
    swap_chain_ = true;
    return 0;
  }
  i32 ResizeSwapChain(u32 w, u32 h, bool) override {
    Note("ResizeSwapChain " + std::to_string(w) + "x" + std::to_string(h));
    return 0;
  }
  bool SetSrgbColorSpace() override { return true; }
  DevHandle BackBuffer(u32 index) override {
    if (Refused("BackBuffer")) return 0;
    Lock l(c_->m);
    if (!swap_chain_ || index >= 3) return 0;
    DevHandle h = NewLocked(Res::kImage, ResState::Present, 0, HeapKind::Default);
    Note(l, "BackBuffer " + std::to_string(index) + " -> " + std::to_string(h));
    return h;
  }
  u32 CurrentBackBuffer() override {
    Lock l(c_->m);
    return presents_ % 3;
  }
  i32 PresentSwapChain(u32 interval, bool tearing) override {
    Note("PresentSwapChain " + std::to_string(interval) + " tearing=" + std::to_string(tearing));
    Lock l(c_->m);
    presents_++;
    return 0;
  }
  bool Lost() override {
    Lock l(c_->m);
    return c_->lost;
  }

  // ---- objects ----
  DevHandle CreateDescriptorHeap(DescriptorKind kind, u32 count, bool visible) override {
    if (Refused("CreateDescriptorHeap")) return 0;
    Lock l(c_->m);
    DevHandle h = NewLocked(Res::kHeap, ResState::Common, count, HeapKind::Default);
    res_[h].heap_kind = kind;
    Note(l, "CreateDescriptorHeap " + std::to_string(int(kind)) + " " + std::to_string(count) + " " +
                std::to_string(visible) + " -> " + std::to_string(h));
    return h;
  }
  u32 DescriptorIncrement(DescriptorKind kind) override { return kind == DescriptorKind::Sampler ? 32 : 64; }
  bool SerializeRootSignature(const RootSignatureDesc& d, std::vector<u8>& out) override {
    Note("SerializeRootSignature " + std::to_string(d.params.size()));
    if (Refused("SerializeRootSignature")) return false;
    out.clear();
    for (const RootParam& p : d.params) {
      out.push_back(p.kind);
      out.push_back(u8(p.reg));
      out.push_back(u8(p.count));
      out.push_back(p.pixel_only);
    }
    out.push_back(d.input_layout);
    Lock l(c_->m);
    root_ = d;
    return true;
  }
  DevHandle CreateRootSignature(const std::vector<u8>&) override { return Create("CreateRootSignature", Res::kObject); }
  DevHandle CreatePipeline(const PipelineDesc& d) override {
    DevHandle h = Create("CreatePipeline", Res::kObject);
    Lock l(c_->m);
    if (h) c_->pipeline_descs.push_back(d);
    return h;
  }
  i32 LastResult() override {
    Lock l(c_->m);
    return c_->last_result;
  }
  DevHandle LoadPipeline(u64 name, const PipelineDesc&) override {
    Lock l(c_->m);
    bool hit = c_->library.count(name) != 0;
    Note(l, std::string("LoadPipeline ") + (hit ? "hit" : "miss"));
    return hit ? NewLocked(Res::kObject, ResState::Common, 0, HeapKind::Default) : 0;
  }
  void StorePipeline(u64 name, DevHandle) override {
    Lock l(c_->m);
    Note(l, "StorePipeline");
    c_->library.insert(name);
  }
  DevHandle CreateCommandAllocator() override { return Create("CreateCommandAllocator", Res::kObject); }
  bool CreateCommandList(DevHandle allocator) override {
    Note("CreateCommandList " + std::to_string(allocator));
    if (Refused("CreateCommandList")) return false;
    Lock l(c_->m);
    list_open_ = true;
    list_refs_.insert(allocator);
    return true;
  }
  bool CreateFence(u64 initial) override {
    Note("CreateFence " + std::to_string(initial));
    if (Refused("CreateFence")) return false;
    Lock l(c_->m);
    c_->signalled = c_->completed = initial;
    return true;
  }
  DevHandle CreateBuffer(const BufferDesc& d) override {
    if (Refused("CreateBuffer")) return 0;
    Lock l(c_->m);
    DevHandle h = NewLocked(Res::kBuffer, d.state, d.size, d.heap);
    Note(l, "CreateBuffer " + std::to_string(d.size) + " heap=" + std::to_string(int(d.heap)) + " -> " +
                std::to_string(h));
    return h;
  }
  DevHandle CreateImage(const ImageDesc& d) override {
    if (Refused("CreateImage")) return 0;
    Lock l(c_->m);
    DevHandle h = NewLocked(Res::kImage, d.state, 0, d.heap);
    Note(l, "CreateImage " + std::to_string(d.width) + "x" + std::to_string(d.height) + " fmt=" +
                std::to_string(d.format) + " -> " + std::to_string(h));
    return h;
  }
  u8* Map(DevHandle b) override {
    if (Refused("Map")) return nullptr;
    Lock l(c_->m);
    Res* r = Find(l, b, "Map");
    if (!r || r->kind != Res::kBuffer || r->heap == HeapKind::Default) return nullptr;
    if (!r->mem) r->mem.reset(new u8[size_t(r->size)]);
    return r->mem.get();
  }
  u64 GpuAddress(DevHandle b) override { return u64(b) << 32; }
  void Release(DevHandle h) override {
    Lock l(c_->m);
    Note(l, "Release " + std::to_string(h));
    Res* r = Find(l, h, "Release");
    if (!r) return;
    if (r->last_submit > c_->completed || list_refs_.count(h))
      Fail(l, "resource " + std::to_string(h) + " released before its frame's fence (used by fence " +
                  std::to_string(r->last_submit) + ", GPU at " + std::to_string(c_->completed) + ")");
    res_.erase(h);
  }

  // ---- CPU writes into upload memory ----
  void Reserve(DevHandle b, u64 offset, u64 size) override {
    Lock l(c_->m);
    Note(l, "Reserve " + std::to_string(b) + " " + std::to_string(offset) + " " + std::to_string(size));
    Res* r = Find(l, b, "Reserve");
    if (!r) return;
    if (offset + size > r->size) Fail(l, "slice outside buffer " + std::to_string(b));
    if (r->last_submit > c_->completed)
      Fail(l, "upload memory of buffer " + std::to_string(b) + " handed out before its fence (" +
                  std::to_string(r->last_submit) + ", GPU at " + std::to_string(c_->completed) + ")");
    // A slice handed out again replaces the ones it overlaps.
    auto& sl = r->slices;
    sl.erase(std::remove_if(sl.begin(), sl.end(),
                            [&](const std::pair<u64, u64>& s) { return s.first < offset + size && offset < s.first + s.second; }),
             sl.end());
    sl.emplace_back(offset, size);
  }
  void Write(DevHandle b, u64 offset, const void* data, u64 size) override {
    Lock l(c_->m);
    Res* r = Find(l, b, "Write");
    if (!r || !r->mem) return;
    bool inside = false;
    for (const auto& s : r->slices) inside |= offset >= s.first && offset + size <= s.first + s.second;
    if (!inside) {
      Fail(l, "upload write of " + std::to_string(size) + " bytes at " + std::to_string(offset) +
                  " outside its slice in buffer " + std::to_string(b));
      return;
    }
    std::memcpy(r->mem.get() + offset, data, size_t(size));
  }

  // ---- descriptors ----
  void CreateRtv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc*) override { View("CreateRtv", heap, slot, res); }
  void CreateDsv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc*) override { View("CreateDsv", heap, slot, res); }
  void CreateSrv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc*) override { View("CreateSrv", heap, slot, res); }
  void CreateSampler(DevHandle heap, u32 slot, const SamplerDesc&) override { View("CreateSampler", heap, slot, 0); }

  // ---- recording ----
  void Barrier(DevHandle h, ResState before, ResState after) override {
    Lock l(c_->m);
    Note(l, "Barrier " + std::to_string(h) + " " + std::to_string(u32(before)) + ">" + std::to_string(u32(after)));
    Res* r = Use(l, h, "Barrier");
    if (!r) return;
    if (r->state != before)
      Fail(l, "barrier on " + std::to_string(h) + " from state " + std::to_string(u32(before)) +
                  " but it is in " + std::to_string(u32(r->state)));
    r->state = after;
  }
  void SetDescriptorHeaps(DevHandle srv, DevHandle smp) override {
    Lock l(c_->m);
    Note(l, "SetDescriptorHeaps " + std::to_string(srv) + " " + std::to_string(smp));
    OpenList(l, "SetDescriptorHeaps");
  }
  void SetRootSignature(DevHandle root) override {
    Lock l(c_->m);
    Note(l, "SetRootSignature " + std::to_string(root));
    OpenList(l, "SetRootSignature");
  }
  void SetPipeline(DevHandle p) override { Simple("SetPipeline " + std::to_string(p)); }
  void SetRootCbv(u32 param, u64 address) override {
    Lock l(c_->m);
    Note(l, "SetRootCbv " + std::to_string(param) + " " + std::to_string(address));
    Use(l, DevHandle(address >> 32), "SetRootCbv");
  }
  void SetRootTable(u32 param, DevHandle heap, u32 slot) override {
    Lock l(c_->m);
    Note(l, "SetRootTable " + std::to_string(param) + " " + std::to_string(heap) + " " + std::to_string(slot));
    Res* r = Find(l, heap, "SetRootTable");
    if (r && u64(slot) + 4 > r->size) Fail(l, "table at slot " + std::to_string(slot) + " outside heap " + std::to_string(heap));
  }
  void SetRenderTargets(DevHandle rtv_heap, const u32* slots, u32 n, DevHandle dsv_heap, i32 dsv) override {
    Lock l(c_->m);
    Note(l, "SetRenderTargets " + std::to_string(n) + " dsv=" + std::to_string(dsv));
    Res* r = Find(l, rtv_heap, "SetRenderTargets");
    for (u32 i = 0; r && i < n; i++)
      if (slots[i] >= r->size) Fail(l, "render-target slot " + std::to_string(slots[i]) + " outside its heap");
    if (dsv >= 0) {
      Res* d = Find(l, dsv_heap, "SetRenderTargets");
      if (d && u32(dsv) >= d->size) Fail(l, "depth slot " + std::to_string(dsv) + " outside its heap");
    }
  }
  void SetViewport(float x, float y, float w, float h, float, float) override {
    Simple("SetViewport " + Num(x) + " " + Num(y) + " " + Num(w) + " " + Num(h));
  }
  void SetScissor(i32 l, i32 t, i32 r, i32 b) override {
    Simple("SetScissor " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b));
  }
  void SetTopology(u32 t) override { Simple("SetTopology " + std::to_string(t)); }
  void SetVertexBuffers(u32, u32 n, const VertexBufferView* v) override {
    Lock l(c_->m);
    Note(l, "SetVertexBuffers " + std::to_string(n));
    for (u32 i = 0; i < n; i++)
      if (v[i].address) Use(l, DevHandle(v[i].address >> 32), "SetVertexBuffers");
  }
  void SetIndexBuffer(u64 address, u32, u32) override {
    Lock l(c_->m);
    Note(l, "SetIndexBuffer");
    if (address) Use(l, DevHandle(address >> 32), "SetIndexBuffer");
  }
  void SetStencilRef(u32 ref) override { Simple("SetStencilRef " + std::to_string(ref)); }
  void SetBlendFactor(const float*) override { Simple("SetBlendFactor"); }
  void Draw(u32 v, u32 i, u32, u32) override { Simple("Draw " + std::to_string(v) + " " + std::to_string(i)); }
  void DrawIndexed(u32 n, u32 i, u32, i32, u32) override { Simple("DrawIndexed " + std::to_string(n) + " " + std::to_string(i)); }
  // Logged as "ClearRtv heap slot" then " colour r,g,b,a" and the rectangles " [x1,y1,x2,y2]".
  void ClearRtv(DevHandle heap, u32 slot, const float* c, u32 n, const Rect* r) override {
    View("ClearRtv", heap, slot, 0,
         " colour " + Num(c[0]) + "," + Num(c[1]) + "," + Num(c[2]) + "," + Num(c[3]) + Rects(n, r));
  }
  // Logged as "ClearDsv heap slot" then " flags f depth d stencil s" and the rectangles.
  void ClearDsv(DevHandle heap, u32 slot, u32 flags, float depth, u8 stencil, u32 n, const Rect* r) override {
    View("ClearDsv", heap, slot, 0,
         " flags " + std::to_string(flags) + " depth " + Num(depth) + " stencil " + std::to_string(stencil) + Rects(n, r));
  }
  void CopyBuffer(DevHandle dst, u64, DevHandle src, u64, u64 size) override { Copy("CopyBuffer", dst, src, size); }
  void CopyBufferToImage(DevHandle dst, u32, u32, u32, u32, DevHandle src, const Footprint&) override {
    Copy("CopyBufferToImage", dst, src, 0);
  }
  void CopyImageToBuffer(DevHandle dst, const Footprint&, DevHandle src, u32, const Box*) override {
    Copy("CopyImageToBuffer", dst, src, 0);
  }
  // Logged as "CopyImage dst src 0" then " at x,y" and " box l,t,r,b" when given.
  void CopyImage(DevHandle dst, u32, u32 x, u32 y, u32, DevHandle src, u32, const Box* b) override {
    Copy("CopyImage", dst, src, 0,
         " at " + std::to_string(x) + "," + std::to_string(y) +
             (b ? " box " + std::to_string(b->left) + "," + std::to_string(b->top) + "," + std::to_string(b->right) +
                      "," + std::to_string(b->bottom)
                : std::string()));
  }
  void CopyResource(DevHandle dst, DevHandle src) override { Copy("CopyResource", dst, src, 0); }
  void Resolve(DevHandle dst, u32, DevHandle src, u32, u32) override { Copy("Resolve", dst, src, 0); }

  // ---- submission ----
  bool ExecuteList() override {
    Lock l(c_->m);
    Note(l, "ExecuteList");
    if (!list_open_) Fail(l, "ExecuteList on a closed command list");
    list_open_ = false;
    if (Refused(l, "ExecuteList")) return false;
    for (DevHandle h : list_refs_) executed_refs_.insert(h);
    list_refs_.clear();
    // The GPU writes the read-back buffers the list copied into.
    for (DevHandle h : readback_targets_) {
      auto it = res_.find(h);
      if (it == res_.end() || !it->second.size) continue;
      if (!it->second.mem) it->second.mem.reset(new u8[size_t(it->second.size)]);
      std::memset(it->second.mem.get(), 0, size_t(it->second.size));
      if (!c_->readback.empty())
        std::memcpy(it->second.mem.get(), c_->readback.data(),
                    std::min<size_t>(c_->readback.size(), size_t(it->second.size)));
    }
    readback_targets_.clear();
    return true;
  }
  void Signal(u64 value) override {
    Lock l(c_->m);
    Note(l, "Signal " + std::to_string(value));
    for (DevHandle h : executed_refs_) {
      auto it = res_.find(h);
      if (it != res_.end()) it->second.last_submit = value;
    }
    executed_refs_.clear();
    c_->signalled = value;
    if (!c_->hold && !c_->lost) c_->completed = value;
    c_->cv.notify_all();
  }
  u64 CompletedValue() override {
    Lock l(c_->m);
    return c_->completed;
  }
  bool WaitFence(u64 value) override {
    std::unique_lock<std::mutex> l(c_->m);
    Note(l, "WaitFence " + std::to_string(value));
    c_->waits_blocked++;
    c_->cv.wait(l, [&] { return c_->completed >= value || c_->lost; });
    c_->waits_blocked--;
    return c_->completed >= value;
  }
  void ResetAllocator(DevHandle a) override {
    Lock l(c_->m);
    Note(l, "ResetAllocator " + std::to_string(a));
    Res* r = Find(l, a, "ResetAllocator");
    if (r && r->last_submit > c_->completed)
      Fail(l, "allocator " + std::to_string(a) + " reset before its fence " + std::to_string(r->last_submit));
  }
  void ResetList(DevHandle a) override {
    Lock l(c_->m);
    Note(l, "ResetList " + std::to_string(a));
    if (list_open_) Fail(l, "ResetList on an open command list");
    list_open_ = true;
    Use(l, a, "ResetList");
  }

 private:
  using Lock = std::unique_lock<std::mutex>;
  struct Res {
    enum Kind { kBuffer, kImage, kHeap, kObject } kind = kObject;
    ResState state = ResState::Common;
    u64 size = 0;  // bytes of a buffer, descriptors of a heap
    HeapKind heap = HeapKind::Default;
    DescriptorKind heap_kind = DescriptorKind::CbvSrvUav;
    std::unique_ptr<u8[]> mem;
    u64 last_submit = 0;
    std::vector<std::pair<u64, u64>> slices;
  };

  void Note(Lock&, std::string s) { c_->log.push_back(std::move(s)); }
  void Note(std::string s) {
    Lock l(c_->m);
    Note(l, std::move(s));
  }
  void Simple(std::string s) {
    Lock l(c_->m);
    Note(l, std::move(s));
  }
  void Fail(Lock&, const std::string& what) {
    c_->errors.push_back(what);
    if (!c_->expect_errors) ADD_FAILURE() << "device: " << what;
  }
  bool Refused(Lock&, const std::string& call) { return c_->refuse.count(call) != 0; }
  static std::string Num(float v) {
    char b[32];
    snprintf(b, sizeof b, "%g", double(v));
    return b;
  }
  static std::string Rects(u32 n, const Rect* r) {
    std::string s;
    for (u32 i = 0; r && i < n; i++)
      s += " [" + std::to_string(r[i].x1) + "," + std::to_string(r[i].y1) + "," + std::to_string(r[i].x2) + "," +
           std::to_string(r[i].y2) + "]";
    return s;
  }
  bool Refused(const std::string& call) {
    Lock l(c_->m);
    auto t = c_->refuse_times.find(call);
    if (t != c_->refuse_times.end() && t->second > 0) {
      t->second--;
      Note(l, call + " refused");
      return true;
    }
    if (!c_->refuse.count(call)) return false;
    Note(l, call + " refused");
    return true;
  }
  DevHandle NewLocked(Res::Kind kind, ResState state, u64 size, HeapKind heap) {
    DevHandle h = next_++;
    Res& r = res_[h];
    r.kind = kind;
    r.state = state;
    r.size = size;
    r.heap = heap;
    return h;
  }
  DevHandle Create(const std::string& call, Res::Kind kind) {
    if (Refused(call)) return 0;
    Lock l(c_->m);
    DevHandle h = NewLocked(kind, ResState::Common, 0, HeapKind::Default);
    Note(l, call + " -> " + std::to_string(h));
    return h;
  }
  Res* Find(Lock& l, DevHandle h, const char* call) {
    auto it = res_.find(h);
    if (it != res_.end()) return &it->second;
    Fail(l, std::string(call) + " on unknown object " + std::to_string(h));
    return nullptr;
  }
  void OpenList(Lock& l, const char* call) {
    if (!list_open_) Fail(l, std::string(call) + " on a closed command list");
  }
  // A resource the open list refers to.
  Res* Use(Lock& l, DevHandle h, const char* call) {
    OpenList(l, call);
    Res* r = Find(l, h, call);
    if (r) list_refs_.insert(h);
    return r;
  }
  void View(const char* call, DevHandle heap, u32 slot, DevHandle res, const std::string& extra = std::string()) {
    Lock l(c_->m);
    Note(l, std::string(call) + " " + std::to_string(heap) + " " + std::to_string(slot) +
                (res ? " " + std::to_string(res) : std::string()) + extra);
    Res* r = Find(l, heap, call);
    if (r && slot >= r->size)
      Fail(l, std::string(call) + ": slot " + std::to_string(slot) + " outside heap " + std::to_string(heap) +
                  " of " + std::to_string(r->size));
    if (res) Find(l, res, call);
  }
  void Copy(const char* call, DevHandle dst, DevHandle src, u64 size, const std::string& extra = std::string()) {
    Lock l(c_->m);
    Note(l, std::string(call) + " " + std::to_string(dst) + " " + std::to_string(src) + " " + std::to_string(size) +
                extra);
    Res* d = Use(l, dst, call);
    Use(l, src, call);
    if (d && d->kind == Res::kBuffer && d->heap == HeapKind::Readback) readback_targets_.insert(dst);
  }

  std::shared_ptr<GpuControl> c_;
  std::map<DevHandle, Res> res_;
  std::set<DevHandle> list_refs_, executed_refs_, readback_targets_;
  DevHandle next_ = 1;
  bool list_open_ = false;
  bool swap_chain_ = false;
  u32 presents_ = 0;
  RootSignatureDesc root_;
};

}  // namespace gpu::testing
