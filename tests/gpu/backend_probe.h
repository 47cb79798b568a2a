// A backend that the threaded renderer wraps in tests: it records what the render thread hands it
// (with the state it was given) and can hold the thread at the start of any call until the test
// opens its gate.
#pragma once
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/backend.h"

namespace gpu::testing {

struct ProbeCall {
  std::string op;
  u32 arg[5] = {};
  std::vector<u8> bytes;  // indices, rectangles, ramp or parameters passed by pointer
  bool null_pointer = false;
  Surface surface[2];
  std::shared_ptr<State> state;  // the state a Draw, Clear or Occlusion was given
  std::thread::id thread;
};

struct ProbeLog {
  std::mutex m;
  std::condition_variable cv;
  std::vector<ProbeCall> calls;
  bool gate_closed = false;
  int entered = 0;  // calls that reached the probe
  bool destroyed = false;
  // Runs on the render thread inside a Draw, after the gate, with the state it was given.
  std::function<void(const State&)> on_draw;

  void Close() {
    std::lock_guard<std::mutex> l(m);
    gate_closed = true;
  }
  void Open() {
    std::lock_guard<std::mutex> l(m);
    gate_closed = false;
    cv.notify_all();
  }
  // Waits until at least n calls reached the probe.
  bool WaitEntered(int n, int ms = 5000) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return entered >= n; });
  }
  std::vector<ProbeCall> Calls(const std::string& op) {
    std::lock_guard<std::mutex> l(m);
    std::vector<ProbeCall> out;
    for (const ProbeCall& c : calls)
      if (op.empty() || c.op == op) out.push_back(c);
    return out;
  }
};

class ProbeBackend final : public Backend {
 public:
  explicit ProbeBackend(std::shared_ptr<ProbeLog> log) : log_(std::move(log)) {}
  ~ProbeBackend() override {
    std::lock_guard<std::mutex> l(log_->m);
    log_->destroyed = true;
  }
  bool init_result = true;

  bool Init(u32 w, u32 h) override {
    ProbeCall c = Enter("Init");
    c.arg[0] = w;
    c.arg[1] = h;
    Leave(std::move(c));
    return init_result;
  }
  void Clear(const State& s, u32 count, const u8* rects, u32 flags, u32 colour, float z, u32 stencil) override {
    ProbeCall c = Enter("Clear");
    c.arg[0] = count;
    c.arg[1] = flags;
    c.arg[2] = colour;
    c.arg[3] = stencil;
    std::memcpy(&c.arg[4], &z, 4);
    c.null_pointer = rects == nullptr;
    if (rects) c.bytes.assign(rects, rects + size_t(count) * 16);
    c.state = std::make_shared<State>(s);
    Leave(std::move(c));
  }
  void Draw(const State& s, u32 prim, u32 start, u32 count, const u8* indices) override {
    ProbeCall c = Enter("Draw");
    c.arg[0] = prim;
    c.arg[1] = start;
    c.arg[2] = count;
    c.null_pointer = indices == nullptr;
    if (indices) c.bytes.assign(indices, indices + size_t(count) * 2);
    c.state = std::make_shared<State>(s);
    std::function<void(const State&)> hook;
    {
      std::lock_guard<std::mutex> l(log_->m);
      hook = log_->on_draw;
    }
    if (hook) hook(s);
    Leave(std::move(c));
  }
  void Copy(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points) override {
    ProbeCall c = Enter("Copy");
    c.surface[0] = src;
    c.surface[1] = dst;
    c.arg[0] = count;
    c.arg[1] = rects;
    c.arg[2] = points;
    Leave(std::move(c));
  }
  void Present(const Surface& s, bool four_by_three) override {
    ProbeCall c = Enter("Present");
    c.surface[0] = s;
    c.arg[0] = four_by_three;
    Leave(std::move(c));
  }
  void Sync(u32 a, u32 second) override {
    ProbeCall c = Enter("Sync");
    c.arg[0] = a;
    c.arg[1] = second;
    Leave(std::move(c));
  }
  void SyncLate(u32 a) override {
    ProbeCall c = Enter("SyncLate");
    c.arg[0] = a;
    Leave(std::move(c));
  }
  bool DeliverLate(u32 a) override {
    ProbeCall c = Enter("DeliverLate");
    c.arg[0] = a;
    Leave(std::move(c));
    return deliver_late;
  }
  void RecordLate(u32 a) override {
    ProbeCall c = Enter("RecordLate");
    c.arg[0] = a;
    Leave(std::move(c));
  }
  void Flush() override { Leave(Enter("Flush")); }
  void SetGamma(const u8* ramp) override {
    ProbeCall c = Enter("SetGamma");
    c.bytes.assign(ramp, ramp + 768);
    Leave(std::move(c));
  }
  void Occlusion(const State& s, const float* params) override {
    ProbeCall c = Enter("Occlusion");
    c.bytes.assign(reinterpret_cast<const u8*>(params), reinterpret_cast<const u8*>(params) + 40);
    c.state = std::make_shared<State>(s);
    Leave(std::move(c));
  }
  bool deliver_late = false;

 private:
  ProbeCall Enter(const char* op) {
    std::unique_lock<std::mutex> l(log_->m);
    log_->entered++;
    log_->cv.notify_all();
    log_->cv.wait(l, [&] { return !log_->gate_closed; });
    ProbeCall c;
    c.op = op;
    c.thread = std::this_thread::get_id();
    return c;
  }
  void Leave(ProbeCall c) {
    std::lock_guard<std::mutex> l(log_->m);
    log_->calls.push_back(std::move(c));
    log_->cv.notify_all();
  }
  std::shared_ptr<ProbeLog> log_;
};

}  // namespace gpu::testing
