// The Direct3D 12 side of the disk cache.
#ifdef _WIN32
#include "gpu/pipeline_cache_d3d12.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "gpu/d3d12_pipeline_library.h"

namespace gpu::cache {

namespace {

class D3D12Library final : public PipelineLibrary {
 public:
  explicit D3D12Library(ID3D12PipelineLibrary* lib) : lib_(lib) {}
  ~D3D12Library() override { lib_->Release(); }
  void* Load(const std::string& name, const void* desc) override {
    std::wstring w(name.begin(), name.end());
    void* out = nullptr;
    HRESULT hr = lib_->LoadGraphicsPipeline(w.c_str(), static_cast<const D3D12_GRAPHICS_PIPELINE_STATE_DESC*>(desc),
                                            __uuidof(ID3D12PipelineState), &out);
    return SUCCEEDED(hr) ? out : nullptr;
  }
  bool Store(const std::string& name, void* pipeline) override {
    std::wstring w(name.begin(), name.end());
    return SUCCEEDED(lib_->StorePipeline(w.c_str(), static_cast<ID3D12PipelineState*>(pipeline)));
  }
  size_t SerializedSize() override { return lib_->GetSerializedSize(); }
  bool Serialize(void* out, size_t size) override { return SUCCEEDED(lib_->Serialize(out, size)); }

 private:
  ID3D12PipelineLibrary* lib_;
};

class D3D12Device final : public LibraryDevice {
 public:
  explicit D3D12Device(ID3D12Device1* device) : device_(device) {}
  std::unique_ptr<PipelineLibrary> Create(const void* data, size_t size, u32* code) override {
    void* lib = nullptr;
    HRESULT hr = device_->CreatePipelineLibrary(data, size, kIID_ID3D12PipelineLibrary, &lib);
    if (FAILED(hr) || !lib) {
      if (code) *code = static_cast<u32>(hr);
      return nullptr;
    }
    return std::make_unique<D3D12Library>(static_cast<ID3D12PipelineLibrary*>(lib));
  }

 private:
  ID3D12Device1* device_;  // kept for the run
};

using CreateBlobFn = HRESULT(WINAPI*)(SIZE_T, ID3DBlob**);

CreateBlobFn BlobFactory() {
  static const CreateBlobFn fn = [] {
    HMODULE m = LoadLibraryW(L"d3dcompiler_47.dll");
    return m ? reinterpret_cast<CreateBlobFn>(reinterpret_cast<void*>(GetProcAddress(m, "D3DCreateBlob"))) : nullptr;
  }();
  return fn;
}

}  // namespace

void Open(ID3D12Device* device, u64 seed) {
  ID3D12Device1* device1 = nullptr;
  static D3D12Device* adapter = nullptr;  // lives for the run, like the library it makes
  if (device && SUCCEEDED(device->QueryInterface(__uuidof(ID3D12Device1), reinterpret_cast<void**>(&device1))))
    adapter = new D3D12Device(device1);
  Open(adapter, seed);
}

ID3DBlob* FindShader(u64 key, u64 key2, bool* from_base) {
  std::optional<std::vector<u8>> code = FindShaderCode(key, key2, from_base);
  CreateBlobFn create = BlobFactory();
  if (!code || !create) return nullptr;
  ID3DBlob* blob = nullptr;
  if (FAILED(create(code->size(), &blob)) || !blob) return nullptr;
  if (!code->empty()) std::memcpy(blob->GetBufferPointer(), code->data(), code->size());
  return blob;
}

void AddShader(u64 key, u64 key2, ID3DBlob* blob) {
  if (!blob) return;
  AddShaderCode(key, key2, blob->GetBufferPointer(), blob->GetBufferSize());
}

ID3D12PipelineState* LoadPipeline(u64 key, const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) {
  return static_cast<ID3D12PipelineState*>(LoadPipeline(key, static_cast<const void*>(&desc)));
}

void StorePipeline(u64 key, ID3D12PipelineState* pipeline) { StorePipeline(key, static_cast<void*>(pipeline)); }

}  // namespace gpu::cache
#endif  // _WIN32
