// Fuzz target: the kernel's file names. Input: one byte choosing the folder a relative name is
// opened against (none, a folder in the save root, a folder on the disc), then the name. The host
// path the kernel makes of it is created (or found) on the host: its real location must lie inside
// the roots, a location on the disc must be marked read-only, and the folder beside the roots must
// stay empty. The volume split and the FATX name rule run on the same name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/fs.h"
#include "kernel/kernel_file.h"
#include "kernel/kernel_path.h"

namespace {
fuzz_support::Sandbox g_box;
std::string g_roots[3], g_game_real;
XboxFile* g_folders[2] = {nullptr, nullptr};

void fail(const std::string& name, const std::string& where, const char* why) {
  fprintf(stdout, "kernel name '%s' -> '%s': %s\n", name.c_str(), where.c_str(), why);
  fflush(stdout);
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::quiet_target_stderr(argc, argv);
  g_box.make();
  fuzz_support::Sandbox::mkdir_p(g_box.save + "/sub");
  fuzz_support::Sandbox::mkdir_p(g_box.game + "/sub");
  xbox_path_init(g_box.game.c_str(), g_box.save.c_str());
  g_roots[0] = g_game_real = fuzz_support::Sandbox::real(g_box.game);
  g_roots[1] = fuzz_support::Sandbox::real(g_box.save);
  g_roots[2] = fuzz_support::Sandbox::real(kx::fs::resolve(xbox_user_root()));
  uint32_t err = 0;
  for (int i = 0; i < 2; i++) {
    std::string dir = (i == 0 ? g_box.save : g_box.game) + "/sub";
    kx::fs::Handle h = kx::fs::open(dir, kx::fs::kAccRead, kx::fs::kShareRead | kx::fs::kShareWrite,
                                    kx::fs::Mode::kOpenExisting, true, 0, &err);
    if (!h) abort();
    g_folders[i] = new XboxFile(h, i == 1);  // kept for the whole run
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  XboxFile* root = data[0] % 3 == 0 ? nullptr : g_folders[data[0] % 3 - 1];
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  name = name.c_str();
  VolumeSplit split = xbox_volume_split(name.c_str());
  if (split.rest && (split.rest < name.c_str() || split.rest + split.rest_len > name.c_str() + name.size()))
    fail(name, "", "volume remainder outside the name");
  xbox_fatx_name_ok(name.c_str(), name.size());
  std::string host;
  bool read_only = false;
  if (xbox_object_host_path(root, name.c_str(), &host, &read_only) == 0) {
    uint32_t err = 0;
    kx::fs::Handle h = kx::fs::open(host, kx::fs::kAccWrite, 0, kx::fs::Mode::kCreateNew, false,
                                    kx::fs::kAttrNormal, &err);
    std::string disk = kx::fs::resolve(host);
    std::string real = fuzz_support::Sandbox::real(disk);
    if (!real.empty()) {
      bool inside = false;
      for (const std::string& r : g_roots) inside = inside || fuzz_support::Sandbox::under(real, r);
      if (!inside) fail(name, real, "outside the roots");
      if (fuzz_support::Sandbox::under(real, g_game_real) && !read_only) fail(name, real, "on the disc but writable");
    }
    if (h) {
      kx::fs::close(h);
      remove(disk.c_str());
    }
  }
  if (!g_box.outside_untouched()) fail(name, host, "the folder beside the roots changed");
  return 0;
}
