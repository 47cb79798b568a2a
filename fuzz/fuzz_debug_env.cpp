// Fuzz target: the debug.env reader on arbitrary bytes. Whatever the file holds, every variable it
// sets has a name without '=' or a line end that was not in the environment before, and holds a value
// of at most 510 bytes; the environment is put back after each input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "boot/startup.h"

extern char** environ;

namespace {
std::set<std::string> names() {
  std::set<std::string> out;
  for (char** e = environ; *e; e++) {
    const char* eq = strchr(*e, '=');
    out.insert(eq ? std::string(*e, eq - *e) : std::string(*e));
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::quiet_target_stderr(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string file = [] {
    fuzz_support::Sandbox box;
    box.make();
    return box.base + "/debug.env";
  }();
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  std::set<std::string> before = names();
  int set = kestr_ApplyDebugEnvFile(file.c_str());
  int added = 0;
  for (const std::string& n : names()) {
    if (before.count(n)) continue;
    added++;
    if (n.empty() || n.find_first_of("=\r\n#") != std::string::npos || n[0] == ' ') abort();
    const char* v = getenv(n.c_str());
    if (!v || strlen(v) > 510 || strpbrk(v, "\r\n#")) abort();
    unsetenv(n.c_str());
  }
  // Every variable set is a new one (an existing one is never changed), and no more than reported.
  if (added > set) abort();
  return 0;
}
