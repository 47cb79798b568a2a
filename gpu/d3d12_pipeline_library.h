// The Direct3D 12 pipeline library interface, which the mingw-w64 headers of Debian 12 lack,
// declared from its public documentation: ID3D12DeviceChild plus, in this order, StorePipeline,
// LoadGraphicsPipeline, LoadComputePipeline, GetSerializedSize and Serialize.
#pragma once
#ifdef _WIN32
#include <d3d12.h>

#ifndef __ID3D12PipelineLibrary_INTERFACE_DEFINED__
#define __ID3D12PipelineLibrary_INTERFACE_DEFINED__

// {C64226A8-9201-46AF-B4CC-53FB9FF7414F}
inline constexpr GUID kIID_ID3D12PipelineLibrary = {
    0xc64226a8, 0x9201, 0x46af, {0xb4, 0xcc, 0x53, 0xfb, 0x9f, 0xf7, 0x41, 0x4f}};

struct ID3D12PipelineLibrary : public ID3D12DeviceChild {
  virtual HRESULT STDMETHODCALLTYPE StorePipeline(LPCWSTR name, ID3D12PipelineState* pipeline) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadGraphicsPipeline(LPCWSTR name, const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc,
                                                         REFIID riid, void** pipeline) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadComputePipeline(LPCWSTR name, const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc,
                                                        REFIID riid, void** pipeline) = 0;
  virtual SIZE_T STDMETHODCALLTYPE GetSerializedSize() = 0;
  virtual HRESULT STDMETHODCALLTYPE Serialize(void* data, SIZE_T size) = 0;
};

#endif
#endif  // _WIN32
