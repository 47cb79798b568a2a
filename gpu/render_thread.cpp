// The render thread: the queue between the title and the thread, the loop that replays batches on
// the wrapped backend, every place where the title waits for it, and the wrapper's destruction.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "gpu/renderer.h"
#include "gpu/threaded_backend.h"
#include "runtime/guest_heap.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace gpu {
namespace {

using Clock = std::chrono::steady_clock;

u64 Since(Clock::time_point t0) {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
}

void NameThread() {
#if defined(_WIN32)
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE k = GetModuleHandleW(L"kernel32.dll"))
    if (auto f = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(GetProcAddress(k, "SetThreadDescription"))))
      f(GetCurrentThread(), L"render");
#else
  pthread_setname_np(pthread_self(), "render");
#endif
}

void Execute(RenderQueue& q, const Batch& b, const Command& c) {
  Backend& B = *q.backend;
  State& st = *q.exec_state;
  const u8* p = b.payload.data() + c.payload_offset;
  switch (c.op) {
    case Command::kState: {
      u8* dst = reinterpret_cast<u8*>(&st);
      for (u32 at = 0; at + 8 <= c.payload_size;) {
        u32 off, len;
        std::memcpy(&off, p + at, 4);
        std::memcpy(&len, p + at + 4, 4);
        if (u64(off) + len > sizeof(State) || at + 8 + u64(len) > c.payload_size) break;
        std::memcpy(dst + off, p + at + 8, len);
        at += 8 + len;
      }
      if (c.vs_index >= 0) st.vs = b.vs_refs[size_t(c.vs_index)];
      if (c.ps_index >= 0) st.ps = b.ps_refs[size_t(c.ps_index)];
      break;
    }
    case Command::kDraw:
      B.Draw(st, c.arg[0], c.arg[1], c.arg[2], c.arg[3] ? p : nullptr);
      break;
    case Command::kClear: {
      float z;
      std::memcpy(&z, &c.arg[4], 4);
      B.Clear(st, c.arg[0], c.payload_size ? p : nullptr, c.arg[1], c.arg[2], z, c.arg[3]);
      break;
    }
    case Command::kCopy:
      B.Copy(c.surface[0], c.surface[1], c.arg[0], c.arg[1], c.arg[2]);
      break;
    case Command::kPresent:
      B.Present(c.surface[0], c.arg[0] != 0);
      break;
    case Command::kSync:
      B.Sync(c.arg[0], 0);
      break;
    case Command::kRecordLate:
      B.RecordLate(c.arg[0]);
      break;
    case Command::kFlush:
      B.Flush();
      break;
    case Command::kGamma:
      B.SetGamma(p);
      break;
    case Command::kOcclusion:
      B.Occlusion(st, reinterpret_cast<const float*>(p));
      break;
    default:
      break;
  }
}

// The thread holds its own reference to the queue: when the wrapper gives up waiting for it, the
// queue, its batches and the thread's state stay valid until the thread ends.
void RenderLoop(std::shared_ptr<RenderQueue> qp) {
  NameThread();
  RenderQueue& q = *qp;
  for (;;) {
    std::unique_ptr<Batch> b;
    {
      std::unique_lock<std::mutex> l(q.lock);
      while (q.queue.empty()) {
        if (q.stop) goto out;
        q.work.wait(l);
      }
      b = std::move(q.queue.front());
      q.queue.pop_front();
    }
    for (const Command& c : b->commands) {
      auto t0 = Clock::now();
      Execute(q, *b, c);
      (c.op == Command::kPresent ? g_hitch_present_ns : g_hitch_exec_ns).fetch_add(Since(t0));
    }
    b->commands.clear();
    b->payload.clear();
    b->vs_refs.clear();
    b->ps_refs.clear();
    {
      std::lock_guard<std::mutex> l(q.lock);
      u64 seq = b->seq;
      q.free_batches.push_back(std::move(b));
      q.completed.store(seq);
    }
    q.done.notify_all();
  }
out:
  {
    std::lock_guard<std::mutex> l(q.lock);
    q.exited = true;
  }
  q.done.notify_all();
}

}  // namespace

Threaded::Threaded(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), q_(std::make_shared<RenderQueue>()) {
  q_->backend = backend_.get();
  ring_ = xbox_HeapAlloc(kRingBytes, 64);
  batch_ = std::make_unique<Batch>();
  batch_->seq = ++batch_counter_;
  std::thread(RenderLoop, q_).detach();
}

Threaded::~Threaded() {
  {
    std::lock_guard<std::mutex> l(q_->lock);
    q_->stop = true;
  }
  q_->work.notify_all();
  bool exited;
  {
    std::unique_lock<std::mutex> l(q_->lock);
    exited = q_->done.wait_until(l, Clock::now() + std::chrono::milliseconds(kStopWaitMs),
                                 [&] { return q_->exited; });
  }
  if (!exited) {
    // The thread may still be inside the backend: leave it to the thread, never destroy it.
    fprintf(stderr, "[QRVT] warning: render thread: still busy at shut-down, left running\n");
    (void)backend_.release();
  }
  // The title's batch and the wrapper's maps are the title's own; the queue's batches, signals and
  // state go with the last reference to the queue.
  batch_.reset();
  if (exited) {
    q_->exec_state.reset();
    backend_.reset();
  }
  // An abandoned thread may still read snapshots in the ring: it stays allocated then.
  if (ring_ && exited) xbox_HeapFree(ring_);
}

void Threaded::EndBatch() {
  if (ring_low_ != ~u64(0)) ring_needs_.emplace_back(batch_->seq, ring_low_);
  ring_low_ = ~u64(0);
  std::unique_ptr<Batch> next;
  {
    std::lock_guard<std::mutex> l(q_->lock);
    q_->queue.push_back(std::move(batch_));
    if (!q_->free_batches.empty()) {
      next = std::move(q_->free_batches.back());
      q_->free_batches.pop_back();
    }
  }
  q_->work.notify_one();
  if (!next) next = std::make_unique<Batch>();
  next->seq = ++batch_counter_;
  batch_ = std::move(next);
}

void Threaded::Wait(u64 seq, const char* what, bool log) {
  auto t0 = Clock::now();
  {
    std::unique_lock<std::mutex> l(q_->lock);
    q_->done.wait(l, [&] { return q_->completed.load() >= seq; });
  }
  u64 ns = Since(t0);
  g_hitch_wait_ns.fetch_add(ns);
  if (!log) return;
  if (g_logged_waits.fetch_add(1) < 32)
    fprintf(stderr, "[QRVT] render thread: the title waited %.2f ms for a %s\n", double(ns) / 1e6, what);
}

u32 Threaded::Fence() { return u32(batch_->seq); }

bool Threaded::FencePending(u32 fence) { return q_->completed.load() < fence; }

void Threaded::WaitFence(u32 fence) {
  if (fence == 0 || q_->completed.load() >= fence) return;
  u64 seq = fence;
  if (seq >= batch_->seq) {
    EndBatch();
    seq = batch_->seq - 1;
  }
  Wait(seq, "fence", true);
}

bool Threaded::Busy(u32 resource) {
  auto it = last_use_.find(resource);
  return it != last_use_.end() && q_->completed.load() < it->second;
}

void Threaded::WaitResource(u32 resource) {
  auto it = last_use_.find(resource);
  if (it == last_use_.end() || it->second == 0 || q_->completed.load() >= it->second) return;
  u64 seq = it->second;
  if (seq >= batch_->seq) {
    EndBatch();
    seq = batch_->seq - 1;
  }
  Wait(seq, "resource", true);
}

void Threaded::Flush() {
  Append(Command::kFlush);
  EndBatch();
  u64 seq = batch_->seq - 1;
  if (q_->completed.load() < seq) Wait(seq, "flush", true);
}

void Threaded::Sync(u32 address, u32) {
  u32 a = address < 0x04000000 ? address + 0x80000000u : address;
  if (!written_.erase(a)) return;
  Append(Command::kSync).arg[0] = address;
  EndBatch();
  Wait(batch_->seq - 1, "read-back", true);
}

void Threaded::Present(const Surface& surface, bool four_by_three) {
  GuardRing(64);
  Surface s = surface;
  s.resource = Snapshot(s.resource);
  Command& c = Append(Command::kPresent);
  c.arg[0] = four_by_three ? 1 : 0;
  c.surface[0] = s;
  Mark(surface.resource);
  EndBatch();
  if (last_present_ && q_->completed.load() < last_present_) Wait(last_present_, "present", false);
  last_present_ = batch_->seq - 1;
}

std::unique_ptr<Backend> CreateThreadedBackend(std::unique_ptr<Backend> backend) {
  if (!backend) return nullptr;
  return std::make_unique<Threaded>(std::move(backend));
}

}  // namespace gpu

extern "C" void kestr_HitchRenderStats(double out[3]) {
  out[0] = double(gpu::g_hitch_wait_ns.exchange(0)) / 1e6;
  out[1] = double(gpu::g_hitch_exec_ns.exchange(0)) / 1e6;
  out[2] = double(gpu::g_hitch_present_ns.exchange(0)) / 1e6;
}
