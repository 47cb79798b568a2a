// The Direct3D 12 device's smoke program: records the smoke scene into a device command stream,
// replays it on the Direct3D 12 device with a window for its swap chain, and writes the stream and
// every read-back into the folder given (stream.bin, <output>.bin); then draws one frame of the
// overlay panel's back ends (tests/smoke/panel_step.cpp). Exit code 0 when the replay ran to its end
// and the panel's frame passed its checks.
#if defined(_WIN32)
#include <windows.h>

#include <d3dcommon.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gpu/renderer.h"
#include "tests/smoke/panel_step.h"
#include "tests/support/device_scene.h"

namespace {

using CompileFn = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const void*, void*, const char*, const char*,
                                   UINT, UINT, ID3DBlob**, ID3DBlob**);

bool WriteFile(const std::string& path, const std::vector<gpu::u8>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kestr_d3d12_smoke <output folder>\n");
    return 2;
  }
  std::string out = argv[1];
  CreateDirectoryA(out.c_str(), nullptr);
  std::vector<gpu::u8> stream = gpu::scene::Record(false);
  if (!WriteFile(out + "/stream.bin", stream)) {
    std::fprintf(stderr, "[smoke] cannot write %s/stream.bin\n", out.c_str());
    return 1;
  }
  HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
  auto compile_fn = compiler ? reinterpret_cast<CompileFn>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")))
                             : nullptr;
  if (!compile_fn) {
    std::fprintf(stderr, "[smoke] no D3DCompile in d3dcompiler_47.dll\n");
    return 1;
  }
  gpu::stream::Compiler compile = [&](const std::string& text, bool pixel, std::string& log) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = compile_fn(text.data(), text.size(), "smoke", nullptr, nullptr, "main", pixel ? "ps_5_0" : "vs_5_0",
                            0, 0, &code, &errors);
    std::vector<gpu::u8> bytes;
    if (errors) {
      log.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
      errors->Release();
    }
    if (SUCCEEDED(hr) && code) {
      const gpu::u8* p = static_cast<const gpu::u8*>(code->GetBufferPointer());
      bytes.assign(p, p + code->GetBufferSize());
    } else if (log.empty()) {
      char b[32];
      std::snprintf(b, sizeof b, "D3DCompile %08lX", static_cast<unsigned long>(hr));
      log = b;
    }
    if (code) code->Release();
    return bytes;
  };
  HWND window = smoke::MakeWindow(int(gpu::scene::kWidth), int(gpu::scene::kHeight));
  if (!window) {
    std::fprintf(stderr, "[smoke] no window\n");
    return 1;
  }
  std::unique_ptr<gpu::Device> device = gpu::MakePlatformDevice();
  if (!device) {
    std::fprintf(stderr, "[smoke] no Direct3D 12 device in this build\n");
    return 1;
  }
  gpu::stream::ReplayResult r = gpu::stream::Replay(stream, *device, compile, window);
  std::printf("[smoke] adapter \"%s\", %zu read-backs\n", r.adapter.c_str(), r.outputs.size());
  for (const auto& [name, blob] : r.outputs) {
    if (!WriteFile(out + "/" + name + ".bin", blob.bytes)) {
      std::fprintf(stderr, "[smoke] cannot write %s\n", name.c_str());
      return 1;
    }
    std::printf("[smoke] %s: %ux%u\n", name.c_str(), blob.width, blob.height);
  }
  device.reset();
  DestroyWindow(window);
  if (!r.ok) {
    std::fprintf(stderr, "[smoke] replay stopped: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("[smoke] replay complete\n");
  // Where the Direct3D 12 below cannot bind descriptor tables (wine's on a Vulkan driver without
  // descriptor indexing), the panel's font texture reads 0 and its frame is checked without pixels.
  const char* no_tables = std::getenv("KESTR_SMOKE_NO_DESCRIPTOR_TABLES");
  return smoke::PanelStep(!(no_tables && no_tables[0] == '1')) ? 0 : 1;
}
#endif
