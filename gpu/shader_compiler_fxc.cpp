// The Windows shader compiler: D3DCompile of d3dcompiler_47, loaded on first use. The code is a
// DXBC container whose own checksum (16 bytes at offset 4) names it.
#ifdef _WIN32
#include <windows.h>
#include <d3dcommon.h>

#include <cstring>
#include <mutex>

#include "gpu/pipelines.h"

namespace gpu {

namespace {

using D3DCompileFn = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* name, const D3D_SHADER_MACRO* defines,
                                      ID3DInclude* include, const char* entry, const char* target, UINT flags1,
                                      UINT flags2, ID3DBlob** code, ID3DBlob** errors);

class FxcCompiler final : public ShaderCompiler {
 public:
  bool Compile(const std::string& text, const char* entry, const char* target, std::vector<u8>& code,
               std::string& error) override {
    D3DCompileFn compile = Load();
    if (!compile) {
      error = "d3dcompiler_47.dll is not available";
      return false;
    }
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = compile(text.data(), text.size(), nullptr, nullptr, nullptr, entry, target, 0, 0, &blob, &errors);
    if (errors) {
      error.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
      while (!error.empty() && (error.back() == '\0' || error.back() == '\n')) error.pop_back();
      errors->Release();
    }
    if (FAILED(hr) || !blob) {
      if (blob) blob->Release();
      return false;
    }
    const u8* p = static_cast<const u8*>(blob->GetBufferPointer());
    code.assign(p, p + blob->GetBufferSize());
    blob->Release();
    return true;
  }
  void Checksum(const std::vector<u8>& code, u8 out[16]) override {
    std::memset(out, 0, 16);
    if (code.size() >= 20) std::memcpy(out, code.data() + 4, 16);
  }

 private:
  D3DCompileFn Load() {
    std::call_once(once_, [this] {
      HMODULE m = LoadLibraryW(L"d3dcompiler_47.dll");
      if (m) fn_ = reinterpret_cast<D3DCompileFn>(reinterpret_cast<void*>(GetProcAddress(m, "D3DCompile")));
    });
    return fn_;
  }
  std::once_flag once_;
  D3DCompileFn fn_ = nullptr;
};

}  // namespace

std::unique_ptr<ShaderCompiler> CreatePlatformShaderCompiler() { return std::make_unique<FxcCompiler>(); }

}  // namespace gpu
#endif  // _WIN32
