// The shader and pipeline disk cache in `shadercache` beside the program: compiled shader blobs
// (`shaders.bin`, seeded by the shipped `base_shaders.bin`), a pipeline library of created
// pipelines saved when the renderer is idle, the list of pipeline descriptions used on this
// computer (`pipelines_list.bin`, seeded by `base_pipelines.bin`), and the "shader build" workers.
//
// The core works on byte vectors behind a small pipeline-library interface, so it is the same on
// both builds; on Windows an adapter over the Direct3D 12 pipeline library stands behind it
// (gpu/pipeline_cache_d3d12.h).
//
// The files are outside input: every record is checked before it is used (shader records by their
// check value; pipeline-list records are opaque here and carry no check value, so whoever uses a
// recorded description validates it).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu/shader_keys.h"
#include "host/fs.h"

namespace gpu::cache {

// `shaders.bin` and `base_shaders.bin` are kept up to this size.
constexpr u64 kMaxShaderFile = 0x10000000;
// No file larger than this is read whole.
constexpr u64 kMaxRead = 0x40000000;
// Saves wait this long after the last new pipeline.
constexpr u64 kIdleMs = 10000;

// Shader file records.
struct ShaderEntry {
  u64 key2 = 0;
  u64 offset = 0;  // of the code in the store's byte vector
  u32 size = 0;
  bool from_base = false;
};
using ShaderIndex = std::unordered_map<u64, ShaderEntry>;

// Indexes the records of a shader file whose header starts at `origin` in `data` (the header is
// not checked here) and ends at `end`. With `replace` a later record of a key replaces the entry;
// without, existing keys are kept. Returns the end of the valid part (relative to `origin`; 8 for a
// file without records) and counts the entries added in *added.
size_t IndexShaders(const std::vector<u8>& data, size_t origin, size_t end, bool replace, bool from_base,
                    ShaderIndex& index, size_t* added);
// True when the 8 bytes at `p` are the shader-file header.
bool ShaderHeaderOk(const u8* p, size_t size);

// Reads a pipeline list of description size `d` from bytes; each unseen key is added to `keys`
// and its description to `list`. Returns the offset after the last whole record (12 for no
// records), or 0 for a file that is not a list of that description size.
size_t ReadList(const u8* data, size_t size, u32 d, std::unordered_set<u64>& keys, std::vector<std::vector<u8>>& list);

// Reads a whole file (at most kMaxRead bytes, or `limit` when smaller). False on any failed read.
bool ReadAll(kx::fs::Handle h, u64 limit, std::vector<u8>& out);

// Compiled shaders by key.
class ShaderStore {
 public:
  using Reader = std::function<bool(kx::fs::Handle, u64 limit, std::vector<u8>& out)>;
  // `limit`: the largest file kept; `reader` reads a file whole (ReadAll).
  explicit ShaderStore(u64 limit = kMaxShaderFile, Reader reader = ReadAll)
      : limit_(limit), reader_(std::move(reader)) {}
  ~ShaderStore();
  ShaderStore(const ShaderStore&) = delete;
  ShaderStore& operator=(const ShaderStore&) = delete;

  // Opens `shaders.bin` in the folder (created if missing) and reads it and `base_shaders.bin`.
  void Open(const std::string& folder);
  // A copy of the stored code for the key, when its second key matches.
  std::optional<std::vector<u8>> Find(u64 key, u64 key2, bool* from_base);
  // Appends a record to the open file (found from the next run on).
  void Add(u64 key, u64 key2, const void* code, size_t size);
  size_t Count();
  bool FileOpen();

 private:
  u64 limit_;
  Reader reader_;
  std::mutex mu_;
  std::vector<u8> bytes_;
  ShaderIndex index_;
  kx::fs::Handle file_ = nullptr;
  std::string path_;
  u64 file_size_ = 0;
  bool full_reported_ = false;
};

// A library of named pipelines that serialises to one byte blob.
class PipelineLibrary {
 public:
  virtual ~PipelineLibrary() = default;
  // The pipeline stored under the name for the description, or null.
  virtual void* Load(const std::string& name, const void* desc) = 0;
  // False when it cannot be stored (for example a name already stored).
  virtual bool Store(const std::string& name, void* pipeline) = 0;
  virtual size_t SerializedSize() = 0;
  virtual bool Serialize(void* out, size_t size) = 0;
};

// What creates pipeline libraries (the device).
class LibraryDevice {
 public:
  virtual ~LibraryDevice() = default;
  // A library over the bytes (none: an empty library); null with *code set when it cannot be made.
  // The bytes stay alive as long as the library.
  virtual std::unique_ptr<PipelineLibrary> Create(const void* data, size_t size, u32* code) = 0;
};

u64 SteadyMs();

// The pipeline library, its file and its idle-time saving.
class PipelineStore {
 public:
  explicit PipelineStore(std::function<u64()> clock = SteadyMs) : clock_(std::move(clock)) {}
  PipelineStore(const PipelineStore&) = delete;
  PipelineStore& operator=(const PipelineStore&) = delete;

  // Creates the library from the file at `path` (removing leftover temporary files of earlier
  // saves first). A null device means the device cannot make libraries.
  void Open(LibraryDevice* device, const std::string& path, u64 seed);
  void* Load(u64 key, const void* desc);
  void Store(u64 key, void* pipeline);
  // Saves the library now when pipelines were stored since the last save.
  void Save();
  // Posts a save when pipelines were stored, the last one kIdleMs ago or more, and none is pending.
  void SaveWhenIdle(const std::function<void(std::function<void()>)>& post);
  // The name a key is stored under.
  std::string Name(u64 key) const;
  u32 Unsaved() const { return new_.load(); }
  bool HasLibrary() const { return lib_ != nullptr; }

 private:
  std::function<u64()> clock_;
  std::unique_ptr<PipelineLibrary> lib_;
  std::vector<u8> bytes_;
  std::string path_;
  u64 seed_ = 0;
  std::mutex load_, save_;
  std::atomic<u32> new_{0};
  std::atomic<u64> last_{0};
  std::atomic<bool> pending_{false};
  bool not_saved_reported_ = false;
};

// The pipeline descriptions used on this computer.
class PipelineList {
 public:
  PipelineList() = default;
  ~PipelineList();
  PipelineList(const PipelineList&) = delete;
  PipelineList& operator=(const PipelineList&) = delete;

  void Open(const std::string& folder, u32 desc_size);
  void Record(u64 key, const void* desc);
  std::vector<std::vector<u8>> Recorded();
  size_t Count();

 private:
  std::mutex mu_;
  kx::fs::Handle file_ = nullptr;
  u32 d_ = 0;
  u64 end_ = 0;
  std::unordered_set<u64> keys_;
  std::vector<std::vector<u8>> list_;
};

// The "shader build" workers: jobs first in, first out, normal before low priority.
class WorkerPool {
 public:
  // `hardware_threads`: the host's hardware threads (the pool starts hardware - 3 workers, 1 to 4).
  explicit WorkerPool(unsigned hardware_threads) : hardware_(hardware_threads) {}
  // Stops and joins the workers (the process's pool is never destroyed).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> job, bool low);
  int Workers();
  static int CountFor(unsigned hardware_threads);

 private:
  void Run();
  unsigned hardware_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> normal_, low_;
  std::vector<std::thread> threads_;
  bool started_ = false, stop_ = false;
};

// The process's cache, as the renderer uses it.
// Opens the shader store and the pipeline library over the device (null: no pipeline library).
void Open(LibraryDevice* device, u64 seed);
std::optional<std::vector<u8>> FindShaderCode(u64 key, u64 key2, bool* from_base);
void AddShaderCode(u64 key, u64 key2, const void* code, size_t size);
void* LoadPipeline(u64 key, const void* desc);
void StorePipeline(u64 key, void* pipeline);
void OpenPipelineList(u32 desc_size);
void RecordPipeline(u64 key, const void* desc);
std::vector<std::vector<u8>> RecordedPipelines();
size_t RecordedPipelineCount();
void Post(std::function<void()> job, bool low);
void Post(std::function<void()> job);
void PostLow(std::function<void()> job);
void SaveWhenIdle();

// The cache folder: the program's folder plus "shadercache".
std::string Folder();

}  // namespace gpu::cache

namespace gpu {
// Saves the pipeline library now (before the process ends).
void SavePipelineCache();
}  // namespace gpu
