// The shader table (shader key -> compiled code, from the disk cache or compiled) and the pipeline
// table (PsoKey -> pipeline, from the pipeline library or created), with pipelines made on the
// shader build workers and the recorded pipelines of earlier runs made ahead of need.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/d3d12_backend.h"
#include "gpu/shader_keys.h"

namespace gpu {

namespace {

// Set on a shader build worker while it runs one of the backend's jobs.
thread_local bool t_in_job = false;

u64 ShaderKey(const std::string& text, const char* entry, const char* target) {
  u64 h1 = Hash(target, std::strlen(target), kPipelineSeed);
  u64 h2 = Hash(entry, std::strlen(entry), h1);
  return Hash(text.data(), text.size(), h2);
}

u64 CodeHash(const ShaderCode* code) { return Hash(code->checksum, 16, kPipelineSeed); }

}  // namespace

// ---- shader table ----

u64 D3D12Backend::Register(std::string text, const char* entry, const char* target) {
  u64 key = ShaderKey(text, entry, target);
  std::lock_guard<std::mutex> l(sources_lock_);
  auto [it, added] = sources_.try_emplace(key);
  if (!added) return key;
  Source& s = it->second;
  s.source_hash = Hash(text.data(), text.size(), kSourceSeed);
  s.source = std::move(text);
  s.entry = entry;
  s.target = target;
  return key;
}

const D3D12Backend::Source* D3D12Backend::FindSource(u64 key) {
  std::lock_guard<std::mutex> l(sources_lock_);
  auto it = sources_.find(key);
  return it == sources_.end() ? nullptr : &it->second;
}

const ShaderCode* D3D12Backend::EnsureShaderCode(u64 key, bool allow_compile, bool& pending) {
  std::unique_lock<std::mutex> l(sources_lock_);
  Source& s = sources_[key];  // a key never registered becomes an empty entry
  for (;;) {
    if (s.state == 2) return s.code.get();
    if (s.state == 1) {
      if (!allow_compile) {
        pending = true;
        return nullptr;
      }
      sources_ready_.wait(l, [&] { return s.state != 1; });
      if (s.state == 2) return s.code.get();
      continue;  // the compiling thread gave the entry back: compile here
    }
    // State 0.
    if (!s.compile_here && cache_) {
      bool from_base = false;
      auto found = cache_->FindShader(key, Hash(s.source.data(), s.source.size(), kSourceSeed), &from_base);
      if (found) {
        auto code = std::make_shared<ShaderCode>();
        code->bytes = std::move(*found);
        if (compiler_) compiler_->Checksum(code->bytes, code->checksum);
        s.code = std::move(code);
        s.from_base = from_base;
        s.state = 2;
        if (!from_base) std::string().swap(s.source);
        return s.code.get();
      }
    }
    if (!allow_compile) {
      pending = true;
      return nullptr;
    }
    break;
  }
  // Compile outside the lock; the entry is marked so that other threads wait or report pending.
  s.state = 1;
  std::string text = std::move(s.source);
  s.source.clear();
  std::string entry = s.entry, target = s.target;
  l.unlock();
  if (!t_in_job) g_render_thread_compiles.fetch_add(1);
  std::shared_ptr<ShaderCode> code;
  std::vector<u8> bytes;
  std::string error;
  bool ok = compiler_ && compiler_->Compile(text, entry.c_str(), target.c_str(), bytes, error);
  if (ok) {
    code = std::make_shared<ShaderCode>();
    code->bytes = std::move(bytes);
    compiler_->Checksum(code->bytes, code->checksum);
    if (cache_) cache_->AddShader(key, Hash(text.data(), text.size(), kSourceSeed), code->bytes);
  } else {
    LogQrvtError("d3d12: %s compile failed: %s", target.c_str(), error.empty() ? "?" : error.c_str());
    // The whole text, which may be longer than a log line.
    fprintf(stderr, "[QRVT] error: %s\n", text.c_str());
  }
  l.lock();
  Source& settled = sources_[key];
  settled.code = std::move(code);
  settled.state = 2;
  sources_ready_.notify_all();
  return settled.code.get();
}

bool D3D12Backend::DropBaseCode(u64 key) {
  std::lock_guard<std::mutex> l(sources_lock_);
  auto it = sources_.find(key);
  if (it == sources_.end() || !it->second.from_base || it->second.state != 2) return false;
  Source& s = it->second;
  fprintf(stderr, "[QRVT] warning: shader cache: driver refused base shader %016llx (%s), compiling it here\n",
          (unsigned long long)key, s.target.c_str());
  retired_code_.push_back(std::move(s.code));
  s.code.reset();
  s.state = 0;
  s.from_base = 0;
  s.compile_here = 1;
  return true;
}

// ---- pipeline table ----

void D3D12Backend::TakeFinished() {
  if (!finished_ready_.load(std::memory_order_acquire)) return;
  std::vector<std::pair<u64, DevHandle>> done;
  {
    std::lock_guard<std::mutex> l(finished_lock_);
    finished_ready_.exchange(false);
    done.swap(pipelines_finished_);
  }
  for (auto& [key, pipeline] : done) {
    pipelines_pending_.erase(key);
    if (!pipelines_.emplace(key, pipeline).second && pipeline) device_->Release(pipeline);
  }
}

DevHandle D3D12Backend::EnsurePipeline(const PsoKey& key, bool force) {
  TakeFinished();
  u64 pkey = PipelineKeyOf(key);
  auto found = pipelines_.find(pkey);
  if (found != pipelines_.end()) return found->second;
  bool make_now = true;
  if (async_pipelines) make_now = cap.file || (host.capturing && host.capturing()) || force;
  if (!make_now && pipelines_pending_.count(pkey)) {
    pipeline_skipped = true;
    return 0;
  }
  bool pending = false;
  const ShaderCode* vs = EnsureShaderCode(key.vs, make_now, pending);
  const ShaderCode* ps = EnsureShaderCode(key.ps, make_now, pending);
  u64 gs_key = 0;
  const ShaderCode* gs = nullptr;
  if (key.topology == 1) {
    auto it = line_gs.find(key.vs);
    if (it != line_gs.end() && it->second) {
      gs_key = it->second;
      gs = EnsureShaderCode(gs_key, make_now, pending);
    }
  }
  if (pending) {
    QueuePipelineJob(key, pkey, gs_key);
    return 0;
  }
  DevHandle pipeline = 0;
  if (vs && ps && (gs || !gs_key)) {
    pipeline = CreatePipeline(key, pkey, vs, ps, gs, make_now, pending);
    if (pending) {
      QueuePipelineJob(key, pkey, gs_key);
      return 0;
    }
  }
  pipelines_[pkey] = pipeline;
  return pipeline;
}

void D3D12Backend::PostJob(std::function<void()> job, bool low) {
  std::shared_ptr<JobGate> gate = jobs_;
  {
    std::lock_guard<std::mutex> l(gate->m);
    gate->queued++;
  }
  auto run = [gate, job = std::move(job)] {
    bool alive;
    {
      std::lock_guard<std::mutex> l(gate->m);
      alive = gate->alive;
    }
    if (alive) {
      t_in_job = true;
      job();
      t_in_job = false;
    }
    std::lock_guard<std::mutex> l(gate->m);
    gate->queued--;
    gate->cv.notify_all();
  };
  if (cache_) {
    cache_->Post(std::move(run), low);
  } else {
    run();
  }
}

void D3D12Backend::DrainJobs() {
  std::unique_lock<std::mutex> l(jobs_->m);
  jobs_->cv.wait(l, [&] { return jobs_->queued == 0; });
}

void D3D12Backend::QueuePipelineJob(const PsoKey& key, u64 pkey, u64 gs_key) {
  pipelines_pending_.insert(pkey);
  pipeline_skipped = true;
  PostJob([this, key, pkey, gs_key] { PipelineJob(key, pkey, gs_key); }, false);
}

void D3D12Backend::PipelineJob(const PsoKey& key, u64 pkey, u64 gs_key) {
  bool pending = false;
  const ShaderCode* vs = EnsureShaderCode(key.vs, true, pending);
  const ShaderCode* ps = EnsureShaderCode(key.ps, true, pending);
  const ShaderCode* gs = gs_key ? EnsureShaderCode(gs_key, true, pending) : nullptr;
  DevHandle pipeline = 0;
  if (vs && ps && (gs || !gs_key)) pipeline = CreatePipeline(key, pkey, vs, ps, gs, true, pending);
  std::lock_guard<std::mutex> l(finished_lock_);
  pipelines_finished_.emplace_back(pkey, pipeline);
  finished_ready_.store(true, std::memory_order_release);
}

DevHandle D3D12Backend::CreatePipeline(const PsoKey& key, u64 pkey, const ShaderCode* vs, const ShaderCode* ps,
                                       const ShaderCode* gs, bool allow_create, bool& pending) {
  PipelineDesc d = DescribePipeline(key);
  d.root_signature = root_signature_;
  d.vs = vs->bytes;
  d.ps = ps->bytes;
  if (gs) d.gs = gs->bytes;

  // The library name covers the code's checksums: recompiled shaders never load a stale entry.
  u64 seed = CodeHash(vs) ^ 3 * CodeHash(ps);
  if (gs) seed ^= 5 * CodeHash(gs);
  u64 name = Hash(&pkey, 8, seed);
  if (DevHandle loaded = device_->LoadPipeline(name, d)) {
    RecordPipelineKey(key);
    return loaded;
  }
  if (!allow_create) {
    pending = true;
    return 0;
  }
  if (!t_in_job) g_render_thread_pipelines.fetch_add(1);
  if (DevHandle made = device_->CreatePipeline(d)) {
    device_->StorePipeline(name, made);
    RecordPipelineKey(key);
    return made;
  }
  bool dropped_vs = DropBaseCode(key.vs);
  bool dropped_ps = DropBaseCode(key.ps);
  if (dropped_vs || dropped_ps) {
    const ShaderCode* nvs = EnsureShaderCode(key.vs, true, pending);
    const ShaderCode* nps = EnsureShaderCode(key.ps, true, pending);
    if (nvs && nps) return CreatePipeline(key, pkey, nvs, nps, gs, true, pending);
    return 0;
  }
  LogQrvtError(
      "d3d12: pipeline %016llX creation failed (0x%08lX), its draws are skipped: vs %016llX ps %016llX%s, %u "
      "target(s) format %d, depth format %d, %u sample(s), topology type %d",
      (unsigned long long)pkey, (unsigned long)u32(device_->LastResult()), (unsigned long long)key.vs,
      (unsigned long long)key.ps, gs ? " with a line gs" : "", d.rt_count, int(d.rt_formats[0]), int(d.dsv_format),
      d.samples, int(d.topology_type));
  return 0;
}

void D3D12Backend::RecordPipelineKey(const PsoKey& key) {
  PipelineRecord r;
  {
    std::lock_guard<std::mutex> l(sources_lock_);
    auto v = sources_.find(key.vs), p = sources_.find(key.ps);
    if (v == sources_.end() || p == sources_.end()) return;
    r.key = key;
    r.vs_source_hash = v->second.source_hash;
    r.ps_source_hash = p->second.source_hash;
  }
  if (!cache_) return;
  cache_->RecordPipeline(PipelineKeyOf(key), &r);
  g_pipelines_recorded = u32(cache_->RecordedPipelineCount());
}

void D3D12Backend::StartPrebuild() {
  if (prebuild_started) return;
  prebuild_started = true;
  if (!cache_) return;
  cache_->OpenPipelineList(sizeof(PipelineRecord));
  g_pipelines_recorded = u32(cache_->RecordedPipelineCount());
  const char* env = getenv("RECOMP_PREBUILD");
  if (env && env[0] == '0') return;
  std::vector<std::vector<u8>> kept;
  for (std::vector<u8>& bytes : cache_->RecordedPipelines()) {
    if (bytes.size() != sizeof(PipelineRecord)) continue;
    PsoKey k;
    std::memcpy(&k, bytes.data(), sizeof k);
    if (k.samples != 0 && k.samples != msaa_asked_) continue;
    if (k.topology == 1 && line_gs_on) continue;
    kept.push_back(std::move(bytes));
  }
  if (kept.empty()) return;
  u32 total = u32(kept.size());
  g_prebuild_total = total;
  g_prebuild_done = 0;
  g_prebuild_failed = 0;
  auto start = std::chrono::steady_clock::now();
  LogQrvt("[PIPELINES] making %u recorded pipelines ahead of need", unsigned(kept.size()));
  for (std::vector<u8>& bytes : kept) {
    PostJob(
        [this, bytes = std::move(bytes), start, total] {
          PipelineRecord r;
          bool made = false;
          // A record is outside input: nothing is created from one that fails the checks.
          if (ReadPipelineRecord(bytes, r) && cache_) {
            u64 pkey = PipelineKeyOf(r.key);
            auto load = [&](u64 key, u64 key2) -> std::shared_ptr<ShaderCode> {
              auto found = cache_->FindShader(key, key2, nullptr);
              if (!found) return nullptr;
              auto code = std::make_shared<ShaderCode>();
              code->bytes = std::move(*found);
              if (compiler_) compiler_->Checksum(code->bytes, code->checksum);
              return code;
            };
            auto vs = load(r.key.vs, r.vs_source_hash), ps = load(r.key.ps, r.ps_source_hash);
            if (vs && ps) {
              bool pending = false;
              DevHandle p = CreatePipeline(r.key, pkey, vs.get(), ps.get(), nullptr, true, pending);
              if (p) {
                std::lock_guard<std::mutex> l(finished_lock_);
                pipelines_finished_.emplace_back(pkey, p);
                finished_ready_.store(true, std::memory_order_release);
                made = true;
              }
            }
          }
          if (!made) g_prebuild_failed.fetch_add(1);
          if (g_prebuild_done.fetch_add(1) + 1 == total) {
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            u32 failed = g_prebuild_failed.load();
            LogQrvt("[PIPELINES] %u made ahead in %.1f s, %u could not be (left to be made on demand)", total - failed,
                    s, failed);
          }
        },
        true);
  }
}

}  // namespace gpu
