// The title side of the threaded renderer: how calls become commands, the state delta, the
// snapshots of resource headers in the header ring and what each call copies at call time.
#include "gpu/threaded_backend.h"

#include <algorithm>
#include <cstring>

#include "gpu/guest_range.h"
#include "guest/gx.h"
#include "runtime/guest_heap.h"

namespace gpu {
namespace {

u32 Normalise(u32 address) { return address < 0x04000000 ? address + 0x80000000u : address; }

struct Span {
  size_t begin, end;
};

size_t Off(const State& s, const void* member) {
  return size_t(static_cast<const u8*>(member) - reinterpret_cast<const u8*>(&s));
}

// The spans of the state that are plain data and travel as deltas, in their order.
const std::vector<Span>& StateRanges() {
  static const std::vector<Span> spans = [] {
    auto s = std::make_unique<State>();
    return std::vector<Span>{
        {Off(*s, s->nv2a), Off(*s, s->textures)},
        {Off(*s, &s->index_buffer), Off(*s, &s->vertex_shader) + 4},
        {Off(*s, s->vs_constants), Off(*s, &s->render_target)},
        {Off(*s, &s->scissor_count), Off(*s, &s->scissors[8])},
        {Off(*s, s->transforms[2]), Off(*s, s->transforms[4])},
        {Off(*s, s->transforms[16]), Off(*s, s->transforms[20])},
        {Off(*s, s->transforms[256]), Off(*s, s->transforms[257])},
        {Off(*s, &s->material), Off(*s, &s->cutscene_bars) + 4},
    };
  }();
  return spans;
}


}  // namespace

std::atomic<u64> g_hitch_wait_ns{0};
std::atomic<u64> g_hitch_exec_ns{0};
std::atomic<u64> g_hitch_present_ns{0};
std::atomic<u32> g_logged_waits{0};
std::atomic<u64> g_ring_waits{0};

bool Threaded::Init(u32 width, u32 height) { return backend_->Init(width, height); }

// ---- batch building ----

size_t Threaded::AppendPayload(const void* data, size_t size) {
  std::vector<u8>& p = batch_->payload;
  size_t at = (p.size() + 3) & ~size_t(3);
  p.resize(at + size);
  if (size) std::memcpy(p.data() + at, data, size);
  return at;
}

Command& Threaded::Append(u8 op) {
  batch_->commands.emplace_back();
  Command& c = batch_->commands.back();
  c.op = op;
  return c;
}

void Threaded::AppendRecord(u32 offset, const void* data, u32 size) {
  std::vector<u8>& p = batch_->payload;
  size_t at = p.size();
  p.resize(at + 8 + size);
  std::memcpy(p.data() + at, &offset, 4);
  std::memcpy(p.data() + at + 4, &size, 4);
  std::memcpy(p.data() + at + 8, data, size);
}

Threaded::HeaderCopy& Threaded::CopyEntry(u32 header) {
  CacheEntry<HeaderCopy>& e = copy_cache_[(header >> 3) & 63];
  if (e.value && e.key == header) return *e.value;
  e.key = header;
  e.value = &copies_[header];
  return *e.value;
}

u64& Threaded::UseEntry(u32 header) {
  CacheEntry<u64>& e = use_cache_[(header >> 3) & 63];
  if (e.value && e.key == header) return *e.value;
  e.key = header;
  e.value = &last_use_[header];
  return *e.value;
}

void Threaded::Mark(u32 header) {
  if (header) UseEntry(header) = batch_->seq;
}

void Threaded::NoteRingUse(u64 position) { ring_low_ = std::min(ring_low_, position); }

void Threaded::GuardRing(u64 worst) {
  if (!ring_) return;
  u64 end = ring_pos_ + worst;
  if (end <= kRingBytes) return;
  u64 threshold = end - kRingBytes;  // data below this position may be overwritten
  u64 done = q_->completed.load();
  while (!ring_needs_.empty() && ring_needs_.front().first <= done) ring_needs_.pop_front();
  u64 wait_for = 0;
  for (const auto& [seq, low] : ring_needs_)
    if (low < threshold && seq > done) wait_for = std::max(wait_for, seq);
  if (ring_low_ < threshold) {
    EndBatch();
    wait_for = batch_->seq - 1;
  }
  if (wait_for) {
    g_ring_waits.fetch_add(1);
    Wait(wait_for, "header ring", true);
  }
}

u32 Threaded::Snapshot(u32 header) {
  if (!ring_ || !header || !GuestRangeOk(header, 20)) return header;
  u8 bytes[20] = {};
  u32 word = gx::ld<u32>(header);
  u32 kind = word & 0x70000;
  u32 n = (kind < 0x20000 || kind == 0x30000) ? 12 : 20;
  std::memcpy(bytes, gx::hp(header), n);
  HeaderCopy& hc = CopyEntry(header);
  if (hc.stamp && std::memcmp(hc.bytes, bytes, 20) == 0 && ring_pos_ - hc.stamp <= kSnapshotAge) {
    NoteRingUse(hc.stamp - 32);
    return hc.addr;
  }
  u64 p = ring_pos_;
  if ((p & 0xFFFFF) >= 0xFFFE1) p = (p + 0x100000) & ~u64(0xFFFFF);
  u32 at = ring_ + u32(p & 0xFFFFF);
  std::memcpy(gx::hp(at), bytes, 20);
  ring_pos_ = p + 32;
  hc.addr = at;
  hc.stamp = ring_pos_;
  std::memcpy(hc.bytes, bytes, 20);
  NoteRingUse(p);
  return at;
}

u32 Threaded::RingArray(u32 address, u64 bytes) {
  if (!ring_ || !address || bytes == 0 || bytes > kRingArrayMax || !GuestRangeOk(address, bytes))
    return 0;
  u64 size = (bytes + 31) & ~u64(31);
  u64 p = ring_pos_;
  if ((p & 0xFFFFF) + size > 0x100000) p = (p + 0x100000) & ~u64(0xFFFFF);
  u32 at = ring_ + u32(p & 0xFFFFF);
  std::memcpy(gx::hp(at), gx::hp(address), size_t(bytes));
  ring_pos_ = p + size;
  NoteRingUse(p);
  return at;
}

void Threaded::SendState(const State& s) {
  // At most 26 headers, 32 bytes each, and one skip to the next megabyte.
  GuardRing(27 * 32);
  State& sh = *shadow_;
  const u8* src = reinterpret_cast<const u8*>(&s);
  u8* dst = reinterpret_cast<u8*>(&sh);
  size_t p0 = batch_->payload.size();
  for (const Span& span : StateRanges()) {
    for (size_t at = span.begin; at < span.end; at += 64) {
      u32 len = u32(std::min<size_t>(64, span.end - at));
      if (std::memcmp(src + at, dst + at, len) == 0) continue;
      std::memcpy(dst + at, src + at, len);
      AppendRecord(u32(at), src + at, len);
    }
  }
  auto header_record = [&](const void* words, void* shadow_words, size_t bytes) {
    if (std::memcmp(words, shadow_words, bytes) == 0) return;
    std::memcpy(shadow_words, words, bytes);
    AppendRecord(u32(Off(sh, shadow_words)), words, u32(bytes));
  };
  u32 tex[4], pal[4];
  for (int i = 0; i < 4; i++) {
    tex[i] = Snapshot(s.textures[i]);
    pal[i] = Snapshot(s.palettes[i]);
  }
  header_record(tex, sh.textures, sizeof tex);
  header_record(pal, sh.palettes, sizeof pal);
  Stream streams[16];
  for (int i = 0; i < 16; i++) streams[i] = {Snapshot(s.streams[i].buffer), s.streams[i].stride};
  header_record(streams, sh.streams, sizeof streams);
  Surface target = s.render_target, depth = s.depth_stencil;
  target.resource = Snapshot(target.resource);
  depth.resource = Snapshot(depth.resource);
  header_record(&target, &sh.render_target, sizeof target);
  header_record(&depth, &sh.depth_stencil, sizeof depth);

  i32 vs_index = -1, ps_index = -1;
  if (s.vs != sh.vs) {
    sh.vs = s.vs;
    vs_index = i32(batch_->vs_refs.size());
    batch_->vs_refs.push_back(s.vs);
  }
  if (s.ps != sh.ps) {
    sh.ps = s.ps;
    ps_index = i32(batch_->ps_refs.size());
    batch_->ps_refs.push_back(s.ps);
  }
  size_t bytes = batch_->payload.size() - p0;
  if (bytes == 0 && vs_index < 0 && ps_index < 0) return;
  Command& c = Append(Command::kState);
  c.payload_offset = u32(p0);
  c.payload_size = u32(bytes);
  c.vs_index = vs_index;
  c.ps_index = ps_index;
}

// ---- the interface ----

void Threaded::Draw(const State& s, u32 prim, u32 start, u32 count, const u8* indices) {
  SendState(s);
  size_t at = indices ? AppendPayload(indices, size_t(count) * 2) : 0;
  Command& c = Append(Command::kDraw);
  c.arg[0] = prim;
  c.arg[1] = start;
  c.arg[2] = count;
  c.arg[3] = indices ? 1 : 0;
  c.payload_offset = u32(at);
  for (u32 t : s.textures) Mark(t);
  for (const Stream& st : s.streams) Mark(st.buffer);
  Mark(s.render_target.resource);
  Mark(s.depth_stencil.resource);
  if (s.render_target.resource) written_.insert(Normalise(s.render_target.data));
  if (batch_->commands.size() > kBatchCommands - 1) EndBatch();
}

void Threaded::Clear(const State& s, u32 count, const u8* rects, u32 flags, u32 colour, float z,
                     u32 stencil) {
  SendState(s);
  bool with_rects = count && rects;
  size_t at = with_rects ? AppendPayload(rects, size_t(count) * 16) : 0;
  Command& c = Append(Command::kClear);
  c.arg[0] = count;
  c.arg[1] = flags;
  c.arg[2] = colour;
  c.arg[3] = stencil;
  std::memcpy(&c.arg[4], &z, 4);
  c.payload_offset = u32(at);
  c.payload_size = with_rects ? count * 16 : 0;
  Mark(s.render_target.resource);
  Mark(s.depth_stencil.resource);
  if ((flags & 0xF0) && s.render_target.resource) written_.insert(Normalise(s.render_target.data));
}

void Threaded::Copy(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points) {
  u64 rect_bytes = u64(count) * 16, point_bytes = u64(count) * 8;
  bool arrays = ring_ && count && rect_bytes <= kRingArrayMax;
  // Two headers, the arrays rounded to 32 bytes, and for each a skip of at most its own size.
  GuardRing(3 * 32 + (arrays ? 2 * ((rect_bytes + 31) & ~u64(31)) + 2 * ((point_bytes + 31) & ~u64(31)) : 0));
  Surface s = src, d = dst;
  s.resource = Snapshot(s.resource);
  d.resource = Snapshot(d.resource);
  u32 r = rects, p = points;
  if (arrays) {
    // An array the ring cannot take (or one outside guest memory) keeps the game's address.
    if (rects) {
      u32 at = RingArray(rects, rect_bytes);
      r = at ? at : rects;
    }
    if (points) {
      u32 at = RingArray(points, point_bytes);
      p = at ? at : points;
    }
  }
  Command& c = Append(Command::kCopy);
  c.arg[0] = count;
  c.arg[1] = r;
  c.arg[2] = p;
  c.surface[0] = s;
  c.surface[1] = d;
  Mark(src.resource);
  Mark(dst.resource);
  if (dst.resource) written_.insert(Normalise(dst.data));
}

void Threaded::SetGamma(const u8* ramp) {
  if (!ramp) return;
  size_t at = AppendPayload(ramp, 768);
  Append(Command::kGamma).payload_offset = u32(at);
}

void Threaded::Occlusion(const State& s, const float* params) {
  if (!params) return;
  SendState(s);
  size_t at = AppendPayload(params, 40);
  Append(Command::kOcclusion).payload_offset = u32(at);
  Mark(s.render_target.resource);
  Mark(s.depth_stencil.resource);
  if (s.render_target.resource) written_.insert(Normalise(s.render_target.data));
}

void Threaded::SyncLate(u32 address) {
  static LogBudget fallbacks{16};
  if (!backend_->DeliverLate(address)) {
    LogLimited(fallbacks, "render thread: no finished copy of %08X for a NOOVERWRITE lock, reading it back now",
               address);
    written_.erase(Normalise(address));
    Append(Command::kSync).arg[0] = address;
    EndBatch();
    Wait(batch_->seq - 1, "read-back", true);
  }
  Append(Command::kRecordLate).arg[0] = address;
}

}  // namespace gpu
