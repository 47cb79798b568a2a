// The disk cache over Direct3D 12: the device's pipeline library behind the cache's library
// interface, and shader code handed out as blobs.
#pragma once
#ifdef _WIN32
#include <d3d12.h>
#include <d3dcommon.h>

#include "gpu/pipeline_cache.h"

namespace gpu::cache {

// Opens the cache with the renderer's device; seed = gpu::Hash of its serialised root signature.
void Open(ID3D12Device* device, u64 seed);
// A new blob copying the stored code, or null.
ID3DBlob* FindShader(u64 key, u64 key2, bool* from_base);
void AddShader(u64 key, u64 key2, ID3DBlob* blob);
ID3D12PipelineState* LoadPipeline(u64 key, const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc);
void StorePipeline(u64 key, ID3D12PipelineState* pipeline);

}  // namespace gpu::cache
#endif  // _WIN32
