// Fuzz target: console path translation, judged on the host file system. Input: an optional
// drive-link target, a newline, then the console path (to its first zero). Whatever translates is
// created (or found) on the host: its real location, as the host resolves it, must lie inside one of
// the roots, and the folder beside the roots must stay empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/fs.h"
#include "kernel/kernel_path.h"

namespace {
fuzz_support::Sandbox g_box;
std::string g_roots[3];

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  g_box.make();
  xbox_path_init(g_box.game.c_str(), g_box.save.c_str());
  g_roots[0] = fuzz_support::Sandbox::real(g_box.game);
  g_roots[1] = fuzz_support::Sandbox::real(g_box.save);
  g_roots[2] = fuzz_support::Sandbox::real(kx::fs::resolve(xbox_user_root()));
}

void fail(const std::string& path, const std::string& host, const char* why) {
  fprintf(stdout, "escape (%s): '%s' -> '%s'\n", why, path.c_str(), host.c_str());
  fflush(stdout);
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::quiet_target_stderr(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  init_once();
  std::string in(reinterpret_cast<const char*>(data), size);
  std::string path = in, target;
  size_t nl = in.find('\n');
  static char link_name[8];
  if (nl != std::string::npos) {
    target = in.substr(0, nl);
    path = in.substr(nl + 1);
    if (target.size() > 127) target.resize(127);
    if (!target.empty()) {
      const char n[8] = {'\\', '?', '?', '\\', char(target[0] & 1 ? 'T' : 'D'), ':', 0};
      memcpy(link_name, n, 8);
      XboxAnsiString ln{6, 6, link_name};
      XboxAnsiString tg{uint16_t(target.size()), uint16_t(target.size()), target.c_str()};
      xbox_IoCreateSymbolicLink(&ln, &tg);
    }
  }
  path = path.c_str();  // a console path ends at its first zero
  XboxPath out;
  if (xbox_translate_path_ex(path.c_str(), 260, &out) == 0) {
    // Create the file the path names (or find what is there); never remove what was there before.
    uint32_t err = 0;
    kx::fs::Handle h = kx::fs::open(out.host, kx::fs::kAccWrite, 0, kx::fs::Mode::kCreateNew, false,
                                    kx::fs::kAttrNormal, &err);
    std::string disk = kx::fs::resolve(out.host);
    std::string real = fuzz_support::Sandbox::real(disk);
    if (!real.empty()) {
      bool inside = false;
      for (const std::string& r : g_roots) inside = inside || fuzz_support::Sandbox::under(real, r);
      if (!inside) fail(path, real, "outside the roots");
    }
    if (h) {
      kx::fs::close(h);
      remove(disk.c_str());
    }
  }
  if (!g_box.outside_untouched()) fail(path, out.host, "the folder beside the roots changed");
  if (!target.empty()) {
    XboxAnsiString ln{6, 6, link_name};
    xbox_IoDeleteSymbolicLink(&ln);
  }
  return 0;
}
