// The Direct3D 12 backend over the recording device with a fake shader compiler and a disk cache
// in a temporary folder, for the tests of pipelines, passes, targets, copies and read-back.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/d3d12_backend.h"
#include "gpu/pipeline_cache.h"
#include "gpu/shader_keys.h"
#include "host/sys.h"
#include "tests/support/recording_device.h"

namespace render_parts_test {

using namespace gpu;
using gpu::testing::GpuControl;
using gpu::testing::RecordingDevice;

// Compiles any text to "DXBC", a 16-byte checksum of the text and the text; a text holding "FAIL"
// fails with a message, one holding "SILENT" fails without one, and one holding "BLOCK" waits
// until Release.
class FakeCompiler final : public ShaderCompiler {
 public:
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool blocked = true;
    int blocked_now = 0;
    std::atomic<int> compiles{0};
    std::vector<std::string> targets;
  };
  explicit FakeCompiler(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  bool Compile(const std::string& text, const char* entry, const char* target, std::vector<u8>& code,
               std::string& error) override {
    s_->compiles++;
    {
      std::unique_lock<std::mutex> l(s_->m);
      s_->targets.push_back(target);
      if (text.find("BLOCK") != std::string::npos) {
        s_->blocked_now++;
        s_->cv.notify_all();
        s_->cv.wait(l, [&] { return !s_->blocked; });
        s_->blocked_now--;
      }
    }
    if (text.find("FAIL") != std::string::npos) {
      error = "line 3: unknown identifier";
      return false;
    }
    if (text.find("SILENT") != std::string::npos) return false;
    code = {'D', 'X', 'B', 'C'};
    u64 a = Hash(text.data(), text.size(), 1), b = Hash(entry, std::strlen(entry), a);
    code.insert(code.end(), reinterpret_cast<u8*>(&a), reinterpret_cast<u8*>(&a) + 8);
    code.insert(code.end(), reinterpret_cast<u8*>(&b), reinterpret_cast<u8*>(&b) + 8);
    code.insert(code.end(), text.begin(), text.end());
    return true;
  }
  void Checksum(const std::vector<u8>& code, u8 out[16]) override {
    std::memset(out, 0, 16);
    if (code.size() >= 20) std::memcpy(out, code.data() + 4, 16);
  }

 private:
  std::shared_ptr<Shared> s_;
};

// The shader store and pipeline list over a folder; jobs wait in queues until RunJobs (or run on
// a real worker pool when `pool` is given).
class TestCache final : public ShaderCacheAccess {
 public:
  explicit TestCache(std::string folder, gpu::cache::WorkerPool* pool = nullptr)
      : folder_(std::move(folder)), pool_(pool) {
    shaders_.Open(folder_);
  }
  std::optional<std::vector<u8>> FindShader(u64 key, u64 key2, bool* from_base) override {
    auto b = base.find(key);
    if (b != base.end()) {
      if (from_base) *from_base = true;
      return b->second;
    }
    return shaders_.Find(key, key2, from_base);
  }
  // Code of the shipped base set, by shader key.
  std::map<u64, std::vector<u8>> base;
  void AddShader(u64 key, u64 key2, const std::vector<u8>& code) override {
    shaders_.Add(key, key2, code.data(), code.size());
  }
  void OpenPipelineList(u32 d) override { list_.Open(folder_, d); }
  void RecordPipeline(u64 key, const void* desc) override { list_.Record(key, desc); }
  std::vector<std::vector<u8>> RecordedPipelines() override { return list_.Recorded(); }
  size_t RecordedPipelineCount() override { return list_.Count(); }
  void Post(std::function<void()> job, bool low) override {
    if (pool_) {
      pool_->Post(std::move(job), low);
      return;
    }
    std::lock_guard<std::mutex> l(m_);
    (low ? low_ : normal_).push_back(std::move(job));
    posted_++;
  }
  // Runs the queued jobs, normal ones first; returns how many ran.
  int RunJobs() {
    int n = 0;
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard<std::mutex> l(m_);
        auto& q = !normal_.empty() ? normal_ : low_;
        if (q.empty()) return n;
        job = std::move(q.front());
        q.pop_front();
      }
      job();
      n++;
    }
  }
  int posted() {
    std::lock_guard<std::mutex> l(m_);
    return posted_;
  }

 private:
  std::string folder_;
  gpu::cache::WorkerPool* pool_;
  gpu::cache::ShaderStore shaders_;
  gpu::cache::PipelineList list_;
  std::mutex m_;
  std::deque<std::function<void()>> normal_, low_;
  int posted_ = 0;
};

inline u32 g_msaa = 0;
inline bool g_async = true;
inline BackendHost::Finish g_finish;
inline int g_window = 0;

inline BackendHost TestHost() {
  BackendHost h;
  h.window = [] { return static_cast<void*>(&g_window); };
  h.client_size = [](void*, u32& w, u32& hh) {
    w = 1280;
    hh = 960;
    return true;
  };
  h.msaa = [] { return g_msaa; };
  h.async_shaders = [] { return g_async; };
  h.vsync = [] { return true; };
  h.render_scale = [](u32) { return 2.0f; };
  h.finish = [] { return g_finish; };
  h.capturing = nullptr;
  return h;
}

class PartsFixture {
 public:
  void SetUpParts() {
    g_msaa = 0;
    g_async = true;
    g_finish = BackendHost::Finish{};
    gpu_ = std::make_shared<GpuControl>();
    compiler_ = std::make_shared<FakeCompiler::Shared>();
    namespace fs = std::filesystem;
    static std::atomic<int> serial{0};
    dir_ = (fs::temp_directory_path() /
            ("kestr_parts_" + std::to_string(kx::sys::process_id()) + "_" + std::to_string(serial.fetch_add(1))))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDownParts() {
    Finish();
    std::filesystem::remove_all(dir_);
  }
  // Ends the current run: queued jobs run, then the backend goes.
  void Finish() {
    if (!backend_) return;
    if (cache_) cache_->RunJobs();
    backend_->DrainJobs();
    backend_->Flush();  // the recorded work finishes before its resources go
    backend_.reset();
    cache_ = nullptr;
  }
  // A ready backend over a fresh device, a fresh cache over the test's folder (a new "run").
  D3D12Backend& Ready(u32 width = 640, u32 height = 480, gpu::cache::WorkerPool* pool = nullptr) {
    Finish();
    backend_ = std::make_unique<D3D12Backend>(std::make_unique<RecordingDevice>(gpu_));
    backend_->host = TestHost();
    if (adjust_host) adjust_host(backend_->host);
    backend_->SetShaderCompiler(std::make_unique<FakeCompiler>(compiler_));
    auto cache = std::make_unique<TestCache>(dir_, pool);
    cache_ = cache.get();
    backend_->SetShaderCache(std::move(cache));
    ::testing::internal::CaptureStderr();
    bool ok = backend_->Init(width, height);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << log;
    return *backend_;
  }
  // Changes the test host of the next Ready before Init (null: the test host as it is).
  std::function<void(BackendHost&)> adjust_host;
  std::shared_ptr<GpuControl> gpu_;
  std::shared_ptr<FakeCompiler::Shared> compiler_;
  std::unique_ptr<D3D12Backend> backend_;
  TestCache* cache_ = nullptr;
  std::string dir_;
};

}  // namespace render_parts_test
