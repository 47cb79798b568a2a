// Fuzz target: console path translation. Input: an optional drive-link target, a newline, then the
// console path. Every translated path must lie inside one of the three roots and never climb out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/fs.h"
#include "kernel/kernel_path.h"

namespace {

bool inside(const std::string& host, const std::string& root) {
  if (host.compare(0, root.size(), root) != 0) return false;
  if (host.size() == root.size()) return true;
  char c = host[root.size()];
  if (c != '\\' && c != '/') return false;
  return !xbox_path_climbs(host.substr(root.size()));
}

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  char base[64];
  snprintf(base, sizeof base, "/tmp/kestr_fuzz_path_%d", int(getpid()));
  std::string b = base;
  kx::fs::make_dirs(b + "/game");
  xbox_path_init((b + "/game").c_str(), (b + "/save").c_str());
  // Path traces go to standard error; keep the fuzzer's output readable.
  if (!getenv("KESTR_FUZZ_VERBOSE")) freopen("/dev/null", "w", stderr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  init_once();
  std::string in(reinterpret_cast<const char*>(data), size);
  std::string path = in, target;
  size_t nl = in.find('\n');
  const char* link_name = "\\??\\D:";
  if (nl != std::string::npos) {
    target = in.substr(0, nl);
    path = in.substr(nl + 1);
    if (target.size() > 127) target.resize(127);
    if (!target.empty()) {
      char n[8] = {'\\', '?', '?', '\\', char(target[0] & 1 ? 'T' : 'D'), ':', 0};
      static char keep[8];
      memcpy(keep, n, 8);
      link_name = keep;
      XboxAnsiString ln{6, 6, link_name};
      XboxAnsiString tg{uint16_t(target.size()), uint16_t(target.size()), target.c_str()};
      xbox_IoCreateSymbolicLink(&ln, &tg);
    }
  }
  path = path.c_str();  // a console path ends at its first zero
  XboxPath out;
  uint32_t status = xbox_translate_path_ex(path.c_str(), 260, &out);
  if (status == 0) {
    bool ok = false;
    switch (out.root) {
      case XboxRoot::kGame: ok = inside(out.host, xbox_game_root()); break;
      case XboxRoot::kSave: ok = inside(out.host, xbox_save_root()); break;
      case XboxRoot::kUser: ok = inside(out.host, xbox_user_root()); break;
      case XboxRoot::kPartitionImage: ok = inside(out.host, xbox_save_root()); break;
      default: ok = false;
    }
    if (!ok || out.host.size() >= 260 * 4) {
      fprintf(stdout, "escape: '%s' -> '%s'\n", path.c_str(), out.host.c_str());
      abort();
    }
  }
  if (!target.empty()) {
    XboxAnsiString ln{6, 6, link_name};
    xbox_IoDeleteSymbolicLink(&ln);
  }
  return 0;
}
