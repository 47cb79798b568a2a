// The renderer the front end talks to: every call becomes commands in a batch, and a render thread
// of its own replays the batches on the wrapped backend. The queue, the batches and the render
// thread's state live in a block the thread shares, so a thread that outlives the wrapper (see the
// destructor) never touches freed memory.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/backend.h"

namespace gpu {

struct Command {
  enum Op : u8 { kState, kDraw, kClear, kCopy, kPresent, kSync, kRecordLate, kFlush, kGamma, kOcclusion };
  u8 op = 0;
  u32 arg[5] = {};
  u32 payload_offset = 0;
  u32 payload_size = 0;
  i32 vs_index = -1;
  i32 ps_index = -1;
  Surface surface[2];
};

struct Batch {
  u64 seq = 0;
  std::vector<Command> commands;
  std::vector<u8> payload;
  std::vector<std::shared_ptr<VertexShader>> vs_refs;
  std::vector<std::shared_ptr<PixelShader>> ps_refs;
};

// Shared by the wrapper and its render thread.
struct RenderQueue {
  std::mutex lock;
  std::condition_variable work;
  std::condition_variable done;
  std::deque<std::unique_ptr<Batch>> queue;
  std::vector<std::unique_ptr<Batch>> free_batches;
  std::atomic<u64> completed{0};
  bool stop = false;
  bool exited = false;
  std::unique_ptr<State> exec_state = std::make_unique<State>();
  Backend* backend = nullptr;  // owned by the wrapper until it abandons it
};

// Process-wide render-thread time counters (nanoseconds) and the count of logged waits.
extern std::atomic<u64> g_hitch_wait_ns;
extern std::atomic<u64> g_hitch_exec_ns;
extern std::atomic<u64> g_hitch_present_ns;
extern std::atomic<u32> g_logged_waits;
// Waits the title made because the header ring would have overwritten data a queued batch needs.
extern std::atomic<u64> g_ring_waits;

class Threaded : public Backend {
 public:
  static constexpr u32 kRingBytes = 0x100000;
  static constexpr u64 kSnapshotAge = 0x7FFFF;
  // Larger copy arrays travel as the game's addresses.
  static constexpr u32 kRingArrayMax = 0x20000;
  static constexpr size_t kBatchCommands = 64;

  explicit Threaded(std::unique_ptr<Backend> backend);
  ~Threaded() override;

  bool Init(u32 width, u32 height) override;
  void Clear(const State& state, u32 count, const u8* rects, u32 flags, u32 colour, float z,
             u32 stencil) override;
  void Draw(const State& state, u32 prim, u32 start, u32 count, const u8* indices) override;
  void Copy(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points) override;
  void Present(const Surface& surface, bool four_by_three) override;
  void Sync(u32 address, u32 second) override;
  void SyncLate(u32 address) override;
  void Flush() override;
  void SetGamma(const u8* ramp) override;
  void Occlusion(const State& state, const float* params) override;
  u32 Fence() override;
  bool FencePending(u32 fence) override;
  void WaitFence(u32 fence) override;
  bool Busy(u32 resource) override;
  void WaitResource(u32 resource) override;

  // For the tests: the batch being filled and the ring.
  const Batch& current_batch() const { return *batch_; }
  u32 ring() const { return ring_; }
  u64 ring_position() const { return ring_pos_; }
  std::shared_ptr<RenderQueue> queue() const { return q_; }
  // How long destruction waits for the render thread.
  static constexpr int kStopWaitMs = 500;

 private:
  struct HeaderCopy {
    u32 addr = 0;
    u64 stamp = 0;
    u8 bytes[20] = {};
  };
  template <class V>
  struct CacheEntry {
    u32 key = 0;
    V* value = nullptr;
  };

  void SendState(const State& s);
  void AppendRecord(u32 offset, const void* data, u32 size);
  u32 Snapshot(u32 header);
  // Copies an array into the ring; 0 when it does not go there.
  u32 RingArray(u32 address, u64 bytes);
  // Makes sure the next `worst` bytes of ring writes cannot overwrite data a queued batch needs.
  void GuardRing(u64 worst);
  void NoteRingUse(u64 position);
  HeaderCopy& CopyEntry(u32 header);
  u64& UseEntry(u32 header);
  void Mark(u32 header);
  size_t AppendPayload(const void* data, size_t size);
  Command& Append(u8 op);
  void EndBatch();
  void Wait(u64 seq, const char* what, bool log);

  std::unique_ptr<Backend> backend_;
  std::shared_ptr<RenderQueue> q_;
  std::unique_ptr<State> shadow_ = std::make_unique<State>();
  std::unordered_map<u32, HeaderCopy> copies_;
  std::unordered_map<u32, u64> last_use_;
  CacheEntry<HeaderCopy> copy_cache_[64];
  CacheEntry<u64> use_cache_[64];
  std::unordered_set<u32> written_;
  std::unique_ptr<Batch> batch_;
  u64 batch_counter_ = 0;
  u64 last_present_ = 0;
  u32 ring_ = 0;
  u64 ring_pos_ = 0;
  // Oldest ring position each ended, possibly unfinished batch reads, and the current batch's.
  std::deque<std::pair<u64, u64>> ring_needs_;
  u64 ring_low_ = ~u64(0);
};

}  // namespace gpu
