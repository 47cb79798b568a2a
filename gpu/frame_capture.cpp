// Frame captures: requests from any thread, the capture folder and its frame.txt, the step images
// of the render targets, the shader files and the BMP writer.
#include "gpu/frame_capture.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

#include "app/settings.h"
#include "gpu/d3d12_backend.h"
#include "gpu/renderer.h"

namespace gpu {

namespace {
std::mutex g_burst_mu;
std::string g_burst_dir;
int g_burst_frames = 0;

void Put16(std::vector<u8>& b, size_t at, u32 v) {
  b[at] = u8(v);
  b[at + 1] = u8(v >> 8);
}
void Put32(std::vector<u8>& b, size_t at, u32 v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = u8(v >> (8 * i));
}

void LocalClock(u32& hour, u32& minute, u32& second) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  hour = u32(tm.tm_hour);
  minute = u32(tm.tm_min);
  second = u32(tm.tm_sec);
}
}  // namespace

std::atomic<int> g_capture_bursts{0};

void RequestCaptureBurst(const char* name, int frames) {
  std::lock_guard<std::mutex> l(g_burst_mu);
  g_burst_dir = name ? name : "";
  g_burst_frames = frames < 1 ? 1 : frames > 16 ? 16 : frames;
}

std::vector<u8> BmpBytes(const u8* bgra, u32 width, u32 height) {
  u32 pixels = width * height * 4;
  std::vector<u8> b(54 + size_t(pixels), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, 54 + pixels);
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, width);
  Put32(b, 22, u32(-i32(height)));
  Put16(b, 26, 1);
  Put16(b, 28, 32);
  Put32(b, 34, pixels);
  if (pixels) std::memcpy(b.data() + 54, bgra, pixels);
  return b;
}

int ParseCapVerts(const char* text, u32& address) {
  if (!text) return 0;
  std::string s(text);
  std::string lower;
  for (char c : s) lower += char(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "add") return 1;
  address = u32(std::strtoul(text, nullptr, 16));
  return 2;
}

void D3D12Backend::CaptureAtPresent(const Surface& presented) {
  if (cap.file) {
    CapStep(nullptr);
    CapImage image;
    u32 a = NormalisedAddress(presented.data);
    if (presented.resource && CaptureImage(TargetKey(a, false), image)) CapSave(image, "final");
    for (u32 s : cap.sampled_targets) {
      char name[32];
      std::snprintf(name, sizeof name, "sampled_%08X", s);
      if (CaptureImage(TargetKey(s, false), image)) CapSave(image, name);
    }
    for (const CapturedTexture& c : cap.captured_textures) {
      char name[32];
      std::snprintf(name, sizeof name, "tex_%08X", c.address);
      ResState st = ResState::PixelShaderResource;
      CapSave(CapImage{c.resource, &st, c.view_format, c.width, c.height, 1.0f}, name);
    }
    std::fclose(cap.file);
    cap.file = nullptr;
    cap.sampled_targets.clear();
    cap.captured_textures.clear();
    LogQrvt("d3d12: frame captured to %s", cap.dir.string().c_str());
    if (cap.burst_left > 0) {
      StartCapture();
    } else if (cap.burst_index) {
      cap.burst_index = 0;
      g_capture_bursts.fetch_add(1);
    }
    return;
  }
  std::unique_lock<std::mutex> l(g_burst_mu);
  if (g_burst_frames) {
    cap.burst_dir = std::filesystem::u8path(g_burst_dir);
    cap.burst_left = g_burst_frames;
    g_burst_frames = 0;
    l.unlock();
    cap.burst_index = 0;
    StartCapture();
    return;
  }
  l.unlock();
  if (g_capture.exchange(0)) StartCapture();
}

void D3D12Backend::StartCapture() {
  std::error_code ec;
  if (cap.burst_left > 0) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%02u", cap.burst_index++);
    cap.dir = cap.burst_dir / name;
    cap.burst_left--;
  } else {
    u32 h, m, s;
    (cap.clock ? cap.clock : LocalClock)(h, m, s);
    char name[32];
    std::snprintf(name, sizeof name, "%02u%02u%02u", h, m, s);
    std::filesystem::path base = app::ExeDir() / "captures";
    cap.dir = base / name;
    for (int n = 2; n <= 99 && std::filesystem::exists(cap.dir, ec); n++)
      cap.dir = base / (std::string(name) + "_" + std::to_string(n));
  }
  std::filesystem::create_directories(cap.dir, ec);
  cap.file = std::fopen((cap.dir / "frame.txt").string().c_str(), "w");
  cap.step = 0;
  cap.last = 0;
  *cap.prev = CapPrev{};
  cap.draws = std::getenv("RECOMP_CAP_DRAWS") != nullptr;
  cap.captured_keys.clear();
  cap.dumped_shaders.clear();
}

void D3D12Backend::CapStep(const Surface* surface) {
  u32 now = surface && surface->resource ? NormalisedAddress(surface->data) : 0;
  if ((now == cap.last && !cap.draws) || (!surface && cap.last == 0)) return;
  CapImage image;
  if (cap.last && CaptureImage(TargetKey(cap.last, false), image)) {
    char name[32];
    std::snprintf(name, sizeof name, "%04u_%08X", cap.step, cap.last);
    CapSave(image, name);
  }
  if (cap.last && now != cap.last && CaptureImage(TargetKey(cap.last, true), image)) {
    char name[32];
    std::snprintf(name, sizeof name, "%04u_%08X_z", cap.step, cap.last);
    CapSave(image, name);
  }
  cap.last = now;
}

void D3D12Backend::CapSave(const CapImage& image, const char* name) {
  std::vector<u8> pixels;
  if (!ReadImage(image, pixels) || pixels.size() < size_t(image.width) * image.height * 4)
    return;
  std::vector<u8> bmp = BmpBytes(pixels.data(), image.width, image.height);
  FILE* f = std::fopen((cap.dir / (std::string(name) + ".bmp")).string().c_str(), "wb");
  if (!f) return;
  std::fwrite(bmp.data(), 1, bmp.size(), f);
  std::fclose(f);
}

void D3D12Backend::CaptureShader(const char* name, u64 key, const std::string& text) {
  if (!cap.captured_keys.insert(key).second) return;
  char file[64];
  std::snprintf(file, sizeof file, "%s_%016llX.hlsl", name, (unsigned long long)key);
  if (FILE* f = std::fopen((cap.dir / file).string().c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::fprintf(cap.file, "     %s\n", file);
}

}  // namespace gpu
