// The shader and pipeline disk cache: shader records, the pipeline library and its idle-time save,
// the pipeline list and the "shader build" workers.
#include "gpu/pipeline_cache.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/fb_window.h"
#include "app/settings.h"
#include "host/sys.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <cstdio>
#endif

namespace gpu::cache {

namespace {

constexpr u32 kVersion = 1;
constexpr size_t kRecordHead = 24;

u32 Load32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}
u64 Load64(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}
void Put32(std::vector<u8>& v, u32 x) { v.insert(v.end(), reinterpret_cast<u8*>(&x), reinterpret_cast<u8*>(&x) + 4); }
void Put64(std::vector<u8>& v, u64 x) { v.insert(v.end(), reinterpret_cast<u8*>(&x), reinterpret_cast<u8*>(&x) + 8); }

u32 Check(const void* code, size_t size) { return static_cast<u32>(Hash(code, size, kShaderSeed)); }

std::string Join(const std::string& folder, const char* name) { return (std::filesystem::path(folder) / name).string(); }
std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Writes all bytes at the offset.
bool WriteAt(kx::fs::Handle h, const void* data, size_t size, u64 offset) {
  const u8* p = static_cast<const u8*>(data);
  while (size > 0) {
    u32 n = size > kMaxRead ? static_cast<u32>(kMaxRead) : static_cast<u32>(size);
    u32 put = 0, err = 0;
    if (!kx::fs::write(h, p, n, static_cast<int64_t>(offset), false, &put, &err) || put != n) return false;
    p += n, size -= n, offset += n;
  }
  return true;
}

// Puts `from` in place of `to`, replacing it.
bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  std::wstring f = std::filesystem::u8path(from).wstring(), t = std::filesystem::u8path(to).wstring();
  return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

void NameThisThread() {
#ifdef _WIN32
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set) set(GetCurrentThread(), L"shader build");
#else
  pthread_setname_np(pthread_self(), "shader build");
#endif
}

}  // namespace

bool ShaderHeaderOk(const u8* p, size_t size) {
  return size >= 8 && std::memcmp(p, "QRSH", 4) == 0 && Load32(p + 4) == kVersion;
}

size_t IndexShaders(const std::vector<u8>& data, size_t origin, size_t end, bool replace, bool from_base,
                    ShaderIndex& index, size_t* added) {
  size_t at = origin + 8;
  size_t count = 0;
  while (end >= at && end - at >= kRecordHead) {
    const u8* r = data.data() + at;
    u64 key = Load64(r), key2 = Load64(r + 8);
    u32 size = Load32(r + 16), check = Load32(r + 20);
    if (size > end - at - kRecordHead) break;
    if (Check(r + kRecordHead, size) != check) break;
    ShaderEntry e{key2, at + kRecordHead, size, from_base};
    auto it = index.find(key);
    if (it == index.end()) {
      index.emplace(key, e);
      count++;
    } else if (replace) {
      it->second = e;
    }
    at += kRecordHead + size;
  }
  if (added) *added = count;
  return at - origin;
}

size_t ReadList(const u8* data, size_t size, u32 d, std::unordered_set<u64>& keys, std::vector<std::vector<u8>>& list) {
  if (size < 12 || std::memcmp(data, "QRPL", 4) != 0 || Load32(data + 4) != kVersion || Load32(data + 8) != d) return 0;
  size_t at = 12;
  size_t record = 8 + static_cast<size_t>(d);
  while (size - at >= record) {
    u64 key = Load64(data + at);
    if (keys.insert(key).second) list.emplace_back(data + at + 8, data + at + record);
    at += record;
  }
  return at;
}

bool ReadAll(kx::fs::Handle h, u64 limit, std::vector<u8>& out) {
  kx::fs::Info info;
  uint32_t err = 0;
  if (!kx::fs::stat_handle(h, &info, &err)) return false;
  if (limit > kMaxRead) limit = kMaxRead;
  u64 size = info.size;
  if (size > limit) {
    if (limit == kMaxRead) return false;
    size = limit;
  }
  out.resize(size);
  u64 done = 0;
  while (done < size) {
    u64 want = size - done;
    u32 n = want > kMaxRead ? static_cast<u32>(kMaxRead) : static_cast<u32>(want);
    u32 got = 0;
    if (!kx::fs::read(h, out.data() + done, n, static_cast<int64_t>(done), &got, &err) || got == 0) return false;
    done += got;
  }
  return true;
}

// ---- Shader store ----

ShaderStore::~ShaderStore() {
  if (file_) kx::fs::close(file_);
}

void ShaderStore::Open(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mu_);
  path_ = Join(folder, "shaders.bin");
  uint32_t err = 0;
  file_ = kx::fs::open(path_, kx::fs::kAccRead | kx::fs::kAccWrite, kx::fs::kShareRead | kx::fs::kShareWrite,
                       kx::fs::Mode::kOpenAlways, false, kx::fs::kAttrNormal, &err);
  if (!file_) {
    fprintf(stderr, "[QRVT] warning: shader cache: %s cannot be opened (%lu)\n", path_.c_str(), static_cast<unsigned long>(err));
  } else {
    kx::fs::Info info;
    bool sized = kx::fs::stat_handle(file_, &info, &err);
    std::vector<u8> bytes;
    // A file past the size limit keeps its records up to the limit.
    if (!sized || !reader_(file_, limit_, bytes)) {
      // An unreadable file is left as it is: this run goes on without it.
      fprintf(stderr, "[QRVT] warning: shader cache: %s cannot be read; this run does without it\n", path_.c_str());
      kx::fs::close(file_);
      file_ = nullptr;
    } else {
      size_t valid = 0;
      if (ShaderHeaderOk(bytes.data(), bytes.size())) valid = IndexShaders(bytes, 0, bytes.size(), true, false, index_, nullptr);
      if (info.size != 0 && valid < info.size)
        fprintf(stderr, "[QRVT] shader cache: %zu of %zu bytes kept\n", valid, static_cast<size_t>(info.size));
      if (valid < info.size) kx::fs::set_size(file_, valid, &err);
      bytes.resize(valid);
      file_size_ = valid;
      if (valid == 0) {
        index_.clear();
        bytes.clear();
        std::vector<u8> header = {'Q', 'R', 'S', 'H'};
        Put32(header, kVersion);
        if (WriteAt(file_, header.data(), header.size(), 0)) file_size_ = header.size();
      }
      bytes_ = std::move(bytes);
      fprintf(stderr, "[QRVT] shader cache: %zu shaders, %.1f MB\n", index_.size(), valid / 1048576.0);
    }
  }

  std::string base = Join(folder, "base_shaders.bin");
  kx::fs::Info info;
  if (!kx::fs::stat(base, &info, &err) || info.dir()) return;
  kx::fs::Handle h = kx::fs::open(base, kx::fs::kAccRead, kx::fs::kShareRead, kx::fs::Mode::kOpenExisting, false,
                                  kx::fs::kAttrNormal, &err);
  if (!h) return;
  std::vector<u8> bytes;
  if (reader_(h, kMaxRead, bytes) && bytes.size() <= limit_) {
    size_t origin = bytes_.size();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    size_t added = 0;
    if (ShaderHeaderOk(bytes.data(), bytes.size()))
      IndexShaders(bytes_, origin, bytes_.size(), false, true, index_, &added);
    fprintf(stderr, "[QRVT] shader cache: %zu more from %s\n", added, BaseName(base).c_str());
  }
  kx::fs::close(h);
}

std::optional<std::vector<u8>> ShaderStore::Find(u64 key, u64 key2, bool* from_base) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end() || it->second.key2 != key2) return std::nullopt;
  if (from_base) *from_base = it->second.from_base;
  const u8* p = bytes_.data() + it->second.offset;
  return std::vector<u8>(p, p + it->second.size);
}

void ShaderStore::Add(u64 key, u64 key2, const void* code, size_t size) {
  if (!code || size > 0xFFFFFFFFull) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (!file_) return;
  if (file_size_ + kRecordHead + size > limit_) {
    // The file stops short of the size it would no longer be read at.
    if (!full_reported_) {
      full_reported_ = true;
      fprintf(stderr, "[QRVT] shader cache: %s is full; no more shaders are added\n", path_.c_str());
    }
    return;
  }
  std::vector<u8> record;
  record.reserve(kRecordHead + size);
  Put64(record, key);
  Put64(record, key2);
  Put32(record, static_cast<u32>(size));
  Put32(record, Check(code, size));
  record.insert(record.end(), static_cast<const u8*>(code), static_cast<const u8*>(code) + size);
  if (WriteAt(file_, record.data(), record.size(), file_size_)) {
    file_size_ += record.size();
  } else {
    uint32_t err = 0;
    kx::fs::set_size(file_, file_size_, &err);
  }
}

size_t ShaderStore::Count() {
  std::lock_guard<std::mutex> lock(mu_);
  return index_.size();
}

bool ShaderStore::FileOpen() {
  std::lock_guard<std::mutex> lock(mu_);
  return file_ != nullptr;
}

// ---- Pipeline library ----

u64 SteadyMs() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::string PipelineStore::Name(u64 key) const {
  char name[32];
  snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Hash(&key, 8, seed_)));
  return name;
}

void PipelineStore::Open(LibraryDevice* device, const std::string& path, u64 seed) {
  seed_ = seed;
  if (!device) {
    fputs("[QRVT] warning: pipeline cache: no ID3D12Device1\n", stderr);
    return;
  }
  path_ = path;
  // Temporary files of saves that never finished.
  std::filesystem::path p = std::filesystem::u8path(path);
  std::string folder = p.parent_path().string(), stem = p.filename().string();
  kx::fs::Entry entry;
  std::vector<std::string> leftovers;
  if (kx::fs::Search* s = kx::fs::find_first(folder, stem + ".*.tmp", &entry)) {
    do {
      if (!entry.info.dir()) leftovers.push_back(entry.name);
    } while (kx::fs::find_next(s, &entry));
    kx::fs::find_close(s);
  }
  uint32_t err = 0;
  for (const std::string& name : leftovers) kx::fs::remove_file(Join(folder, name.c_str()), &err);

  kx::fs::Handle h = kx::fs::open(path, kx::fs::kAccRead, kx::fs::kShareRead, kx::fs::Mode::kOpenExisting, false,
                                  kx::fs::kAttrNormal, &err);
  if (h) {
    if (!ReadAll(h, kMaxRead, bytes_)) bytes_.clear();
    kx::fs::close(h);
  }
  u32 code = 0;
  if (!bytes_.empty()) {
    lib_ = device->Create(bytes_.data(), bytes_.size(), &code);
    if (!lib_) {
      fprintf(stderr, "[QRVT] pipeline cache: %s discarded (%08lX)\n", BaseName(path).c_str(), static_cast<unsigned long>(code));
      bytes_.clear();
    }
  }
  if (!lib_) {
    lib_ = device->Create(nullptr, 0, &code);
    if (!lib_) {
      fprintf(stderr, "[QRVT] warning: pipeline cache: unavailable (%08lX)\n", static_cast<unsigned long>(code));
      return;
    }
  }
  fprintf(stderr, "[QRVT] pipeline cache: %.1f MB from %s\n", bytes_.size() / 1048576.0, BaseName(path).c_str());
}

void* PipelineStore::Load(u64 key, const void* desc) {
  if (!lib_) return nullptr;
  std::lock_guard<std::mutex> lock(load_);
  return lib_->Load(Name(key), desc);
}

void PipelineStore::Store(u64 key, void* pipeline) {
  if (!lib_ || !pipeline) return;
  if (lib_->Store(Name(key), pipeline)) {
    new_.fetch_add(1);
    last_.store(clock_());
  }
}

void PipelineStore::Save() {
  std::lock_guard<std::mutex> lock(save_);
  u32 taken = new_.exchange(0);
  if (!lib_ || taken == 0) return;
  size_t size = lib_->SerializedSize();
  std::vector<u8> bytes;
  bool ok = size != 0 && size <= kMaxRead;
  if (ok) {
    bytes.resize(size);
    ok = lib_->Serialize(bytes.data(), size);
  }
  if (!ok) {
    if (!not_saved_reported_) {
      not_saved_reported_ = true;
      fprintf(stderr, "[QRVT] pipeline cache: not saved, %zu bytes\n", size);
    }
    return;
  }
  std::string tmp = path_ + "." + std::to_string(kx::sys::process_id()) + ".tmp";
  uint32_t err = 0;
  bool saved = false;
  if (kx::fs::Handle h = kx::fs::open(tmp, kx::fs::kAccWrite, 0, kx::fs::Mode::kCreateAlways, false,
                                      kx::fs::kAttrNormal, &err)) {
    bool written = WriteAt(h, bytes.data(), bytes.size(), 0) && kx::fs::flush(h);
    kx::fs::close(h);
    saved = written && ReplaceFile(tmp, path_);
  }
  if (saved) {
    fprintf(stderr, "[QRVT] pipeline cache: %u new, %.1f MB saved\n", taken, size / 1048576.0);
    return;
  }
  // Kept counted: the next idle period tries again.
  kx::fs::remove_file(tmp, &err);
  new_.fetch_add(taken);
  last_.store(clock_());
}

void PipelineStore::SaveWhenIdle(const std::function<void(std::function<void()>)>& post) {
  if (new_.load() == 0) return;
  if (clock_() - last_.load() < kIdleMs) return;
  if (pending_.exchange(true)) return;
  post([this] {
    Save();
    pending_.store(false);
  });
}

// ---- Pipeline list ----

PipelineList::~PipelineList() {
  if (file_) kx::fs::close(file_);
}

void PipelineList::Open(const std::string& folder, u32 desc_size) {
  std::lock_guard<std::mutex> lock(mu_);
  d_ = desc_size;
  std::string path = Join(folder, "pipelines_list.bin");
  uint32_t err = 0;
  size_t own = 0, more = 0;
  if (file_) kx::fs::close(file_);
  file_ = kx::fs::open(path, kx::fs::kAccRead | kx::fs::kAccWrite, kx::fs::kShareRead | kx::fs::kShareWrite,
                       kx::fs::Mode::kOpenAlways, false, kx::fs::kAttrNormal, &err);
  if (file_) {
    std::vector<u8> bytes;
    if (!ReadAll(file_, kMaxRead, bytes)) {
      // An unreadable list is left as it is; nothing is recorded this run.
      fprintf(stderr, "[PIPELINES] list: %s cannot be read; nothing is recorded this run\n", path.c_str());
      kx::fs::close(file_);
      file_ = nullptr;
    } else {
      size_t end = ReadList(bytes.data(), bytes.size(), d_, keys_, list_);
      if (end) {
        if (end < bytes.size()) kx::fs::set_size(file_, end, &err);
        end_ = end;
      } else {
        kx::fs::set_size(file_, 0, &err);
        std::vector<u8> header = {'Q', 'R', 'P', 'L'};
        Put32(header, kVersion);
        Put32(header, d_);
        end_ = WriteAt(file_, header.data(), header.size(), 0) ? header.size() : 0;
        if (!end_) {
          kx::fs::close(file_);
          file_ = nullptr;
        }
      }
      own = list_.size();
    }
  }
  std::string base = Join(folder, "base_pipelines.bin");
  kx::fs::Info info;
  if (kx::fs::stat(base, &info, &err) && !info.dir()) {
    if (kx::fs::Handle h = kx::fs::open(base, kx::fs::kAccRead, kx::fs::kShareRead, kx::fs::Mode::kOpenExisting, false,
                                        kx::fs::kAttrNormal, &err)) {
      std::vector<u8> bytes;
      if (ReadAll(h, kMaxRead, bytes)) ReadList(bytes.data(), bytes.size(), d_, keys_, list_);
      kx::fs::close(h);
    }
  }
  more = list_.size() - own;
  fprintf(stderr, "[PIPELINES] list: %zu recorded on this PC, %zu more from base_pipelines.bin\n", own, more);
}

void PipelineList::Record(u64 key, const void* desc) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!file_ || !desc || keys_.count(key)) return;
  keys_.insert(key);
  std::vector<u8> record;
  Put64(record, key);
  record.insert(record.end(), static_cast<const u8*>(desc), static_cast<const u8*>(desc) + d_);
  if (WriteAt(file_, record.data(), record.size(), end_)) end_ += record.size();
  list_.emplace_back(record.begin() + 8, record.end());
}

std::vector<std::vector<u8>> PipelineList::Recorded() {
  std::lock_guard<std::mutex> lock(mu_);
  return list_;
}

size_t PipelineList::Count() {
  std::lock_guard<std::mutex> lock(mu_);
  return list_.size();
}

// ---- Workers ----

int WorkerPool::CountFor(unsigned hardware_threads) {
  int n = static_cast<int>(hardware_threads) - 3;
  return n < 1 ? 1 : n > 4 ? 4 : n;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Post(std::function<void()> job, bool low) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    (low ? low_ : normal_).push_back(std::move(job));
    if (!started_) {
      started_ = true;
      int n = CountFor(hardware_);
      for (int i = 0; i < n; i++) threads_.emplace_back([this] { Run(); });
      fprintf(stderr, "[QRVT] shader build threads: %d\n", n);
    }
  }
  cv_.notify_one();
}

int WorkerPool::Workers() {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(threads_.size());
}

void WorkerPool::Run() {
  NameThisThread();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stop_ || !normal_.empty() || !low_.empty(); });
      if (stop_) return;
      auto& q = normal_.empty() ? low_ : normal_;
      job = std::move(q.front());
      q.pop_front();
    }
    job();
  }
}

// ---- The process's cache ----

namespace {

// Made on first use and never destroyed: workers and the window thread may use them during exit.
ShaderStore& Shaders() {
  static ShaderStore* s = new ShaderStore;
  return *s;
}
PipelineStore& Pipelines() {
  static PipelineStore* s = new PipelineStore;
  return *s;
}
PipelineList& List() {
  static PipelineList* s = new PipelineList;
  return *s;
}
WorkerPool& Pool() {
  static WorkerPool* s = new WorkerPool(std::thread::hardware_concurrency());
  return *s;
}

}  // namespace

std::string Folder() { return (app::ExeDir() / "shadercache").string(); }

void Open(LibraryDevice* device, u64 seed) {
  std::string folder = Folder();
  kx::fs::make_dirs(folder);
  Shaders().Open(folder);
  std::string program = std::filesystem::u8path(kx::sys::exe_path()).stem().string();
  Pipelines().Open(device, Join(folder, (program + "_pipelines.bin").c_str()), seed);
  app::g_window_close_save = gpu::SavePipelineCache;
}

std::optional<std::vector<u8>> FindShaderCode(u64 key, u64 key2, bool* from_base) {
  return Shaders().Find(key, key2, from_base);
}
void AddShaderCode(u64 key, u64 key2, const void* code, size_t size) { Shaders().Add(key, key2, code, size); }
void* LoadPipeline(u64 key, const void* desc) { return Pipelines().Load(key, desc); }
void StorePipeline(u64 key, void* pipeline) { Pipelines().Store(key, pipeline); }
void OpenPipelineList(u32 desc_size) { List().Open(Folder(), desc_size); }
void RecordPipeline(u64 key, const void* desc) { List().Record(key, desc); }
std::vector<std::vector<u8>> RecordedPipelines() { return List().Recorded(); }
size_t RecordedPipelineCount() { return List().Count(); }
void Post(std::function<void()> job, bool low) { Pool().Post(std::move(job), low); }
void Post(std::function<void()> job) { Post(std::move(job), false); }
void PostLow(std::function<void()> job) { Post(std::move(job), true); }
void SaveWhenIdle() {
  Pipelines().SaveWhenIdle([](std::function<void()> job) { Post(std::move(job), false); });
}

}  // namespace gpu::cache

namespace gpu {
void SavePipelineCache() { cache::Pipelines().Save(); }
}  // namespace gpu
