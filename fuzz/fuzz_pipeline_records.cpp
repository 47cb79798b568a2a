// Fuzz target: records of the pipeline list (`pipelines_list.bin`) as a made-ahead job reads them.
// Input: consecutive 200-byte records (a PsoKey and the two shaders' second cache keys). A record
// that passes the checks must describe a pipeline whose every value lies in the device's ranges;
// the checks must never read outside the record.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_guest.h"
#include "gpu/pipelines.h"

using namespace gpu;

namespace {
void check(bool ok) {
  if (!ok) abort();
}
bool In(u32 v, u32 lo, u32 hi) { return v >= lo && v <= hi; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No guest code runs here; the hooks stay as every harness sets them.
  g_recomp_missing_hook = nullptr;
  g_recomp_override_hook = nullptr;
  for (size_t at = 0; at < size; at += sizeof(PipelineRecord)) {
    std::vector<u8> bytes(data + at, data + std::min(size, at + sizeof(PipelineRecord)));
    PipelineRecord r;
    bool ok = ReadPipelineRecord(bytes, r);
    if (bytes.size() != sizeof(PipelineRecord)) {
      check(!ok);
      continue;
    }
    if (!ok) continue;
    check(std::memcmp(&r, bytes.data(), sizeof r) == 0);
    PipelineDesc d = DescribePipeline(r.key);
    u32 fed = 0;
    for (u32 i = 0; i < 16; i++) fed += r.key.attribute_mask >> i & 1;
    check(d.inputs.size() == fed);
    for (const InputElement& e : d.inputs) check(e.format != 0 && e.slot < 16 && e.offset < 2048 && e.index < 16);
    const BlendTarget& b = d.blend[0];
    for (u32 f : {b.src, b.dst, b.src_alpha, b.dst_alpha}) check(In(f, 1, 15));
    check(In(b.op, 1, 5) && b.op == b.op_alpha);
    check(In(d.depth_func, 1, 8));
    for (int i = 0; i < 3; i++) check(In(d.stencil_front[i], 1, 8));
    check(In(d.stencil_front[3], 1, 8));
    check(std::memcmp(d.stencil_front, d.stencil_back, sizeof d.stencil_back) == 0);
    check(In(d.topology_type, 1, 3) && In(d.fill, 2, 3) && (d.cull == 1 || d.cull == 3));
    check(d.samples == 1 || d.samples == 2 || d.samples == 4 || d.samples == 8);
    check(d.rt_count <= 1 && (d.rt_count == 0) == (d.rt_formats[0] == 0));
    check(d.dsv_format == 0 || d.dsv_format == 45);
    check(d.slope_bias == d.slope_bias);
  }
  return 0;
}
