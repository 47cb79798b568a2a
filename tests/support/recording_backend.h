// A renderer that records every call of the renderer interface: the operation, its arguments, a
// copy of the state it was given and the bytes it was pointed at. The log outlives the renderer, so
// a test keeps it after handing the renderer over.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/backend.h"

namespace kx::testing {

enum class Op {
  kDestroy, kInit, kClear, kDraw, kCopy, kPresent, kSync, kSyncLate, kDeliverLate, kRecordLate, kFlush,
  kSetGamma, kOcclusion, kFence, kFencePending, kWaitFence, kBusy, kWaitResource,
};

inline const char* OpName(Op op) {
  static const char* const names[] = {"Destroy", "Init", "Clear", "Draw", "Copy", "Present", "Sync",
                                      "SyncLate", "DeliverLate", "RecordLate", "Flush", "SetGamma", "Occlusion",
                                      "Fence", "FencePending", "WaitFence", "Busy", "WaitResource"};
  return names[static_cast<int>(op)];
}

struct RecordedCall {
  Op op;
  std::vector<uint32_t> args;          // integer arguments in order (floats as their bits)
  std::shared_ptr<gpu::State> state;   // copy of the state argument, if any
  gpu::Surface src, dst;               // surface arguments (Present: src)
  std::vector<uint8_t> bytes;          // rectangles, indices or the gamma ramp pointed at
  float z = 0.0f;
  uint32_t arg(size_t i) const { return i < args.size() ? args[i] : 0; }
};

struct RecordLog {
  std::vector<RecordedCall> calls;
  bool init_result = true;
  bool destroyed = false;
  std::vector<const RecordedCall*> of(Op op) const {
    std::vector<const RecordedCall*> v;
    for (const RecordedCall& c : calls)
      if (c.op == op) v.push_back(&c);
    return v;
  }
  size_t count(Op op) const { return of(op).size(); }
  std::vector<Op> ops() const {
    std::vector<Op> v;
    for (const RecordedCall& c : calls) v.push_back(c.op);
    return v;
  }
};

class RecordingBackend final : public gpu::Backend {
 public:
  explicit RecordingBackend(std::shared_ptr<RecordLog> log) : log_(std::move(log)) {}
  ~RecordingBackend() override {
    log_->destroyed = true;
    add(Op::kDestroy, {});
  }

  bool Init(gpu::u32 width, gpu::u32 height) override {
    add(Op::kInit, {width, height});
    return log_->init_result;
  }
  void Clear(const gpu::State& state, gpu::u32 count, const gpu::u8* rects, gpu::u32 flags, gpu::u32 colour,
             float z, gpu::u32 stencil) override {
    RecordedCall& c = add(Op::kClear, {count, flags, colour, bits(z), stencil, rects ? 1u : 0u}, &state);
    c.z = z;
    if (rects) c.bytes.assign(rects, rects + 16 * count);
  }
  void Draw(const gpu::State& state, gpu::u32 prim, gpu::u32 start, gpu::u32 count, const gpu::u8* indices) override {
    RecordedCall& c = add(Op::kDraw, {prim, start, count, indices ? 1u : 0u}, &state);
    if (indices) c.bytes.assign(indices, indices + 2 * count);
  }
  void Copy(const gpu::Surface& src, const gpu::Surface& dst, gpu::u32 count, gpu::u32 rects, gpu::u32 points) override {
    RecordedCall& c = add(Op::kCopy, {count, rects, points});
    c.src = src;
    c.dst = dst;
  }
  void Present(const gpu::Surface& surface, bool four_by_three) override {
    add(Op::kPresent, {four_by_three ? 1u : 0u}).src = surface;
  }
  void Sync(gpu::u32 address, gpu::u32 second) override { add(Op::kSync, {address, second}); }
  void SyncLate(gpu::u32 address) override { add(Op::kSyncLate, {address}); }
  bool DeliverLate(gpu::u32 address) override {
    add(Op::kDeliverLate, {address});
    return false;
  }
  void RecordLate(gpu::u32 address) override { add(Op::kRecordLate, {address}); }
  void Flush() override { add(Op::kFlush, {}); }
  void SetGamma(const gpu::u8* ramp) override { add(Op::kSetGamma, {}).bytes.assign(ramp, ramp + 768); }
  void Occlusion(const gpu::State& state, const float* params) override {
    RecordedCall& c = add(Op::kOcclusion, {}, &state);
    for (int i = 0; i < 10; i++) c.args.push_back(bits(params[i]));
  }
  gpu::u32 Fence() override {
    gpu::u32 f = ++fences_;
    add(Op::kFence, {f});
    return f;
  }
  bool FencePending(gpu::u32 fence) override {
    add(Op::kFencePending, {fence});
    return false;
  }
  void WaitFence(gpu::u32 fence) override { add(Op::kWaitFence, {fence}); }
  bool Busy(gpu::u32 resource) override {
    add(Op::kBusy, {resource});
    return false;
  }
  void WaitResource(gpu::u32 resource) override { add(Op::kWaitResource, {resource}); }

 private:
  static gpu::u32 bits(float f) {
    gpu::u32 b;
    std::memcpy(&b, &f, 4);
    return b;
  }
  RecordedCall& add(Op op, std::vector<gpu::u32> args, const gpu::State* state = nullptr) {
    RecordedCall c;
    c.op = op;
    c.args = std::move(args);
    if (state) c.state = std::make_shared<gpu::State>(*state);
    log_->calls.push_back(std::move(c));
    return log_->calls.back();
  }
  std::shared_ptr<RecordLog> log_;
  gpu::u32 fences_ = 0;
};

}  // namespace kx::testing
