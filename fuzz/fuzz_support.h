// Shared pieces of the fuzz targets: quieting the program's own traces without hiding libFuzzer's
// statistics or a sanitizer's report, and a sandbox of host folders for the targets that let console
// names reach the host file system, judged on the file system itself.
#pragma once
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz_support {

// Adds -close_fd_mask=2 to libFuzzer's arguments unless the run asks for the traces
// (KESTR_FUZZ_VERBOSE): the target's standard error is closed, while libFuzzer keeps its own copy
// for its statistics and hands it to the sanitizers for their reports.
inline void quiet_target_stderr(int* argc, char*** argv) {
  if (getenv("KESTR_FUZZ_VERBOSE")) return;
  for (int i = 1; i < *argc; i++)
    if (strncmp((*argv)[i], "-close_fd_mask=", 15) == 0) return;
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  static char mask[] = "-close_fd_mask=2";
  args.insert(args.begin() + 1, mask);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

// Makes the corpus folders and files among libFuzzer's arguments absolute, and sends crash
// artifacts to the starting folder, for a target that changes its working folder.
inline void absolute_paths(int* argc, char*** argv) {
  static std::vector<std::string> keep;
  static std::vector<char*> args;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return;
  keep.reserve(*argc + 1);
  bool prefix = false;
  for (int i = 0; i < *argc; i++) {
    const char* a = (*argv)[i];
    if (strncmp(a, "-artifact_prefix=", 17) == 0) prefix = true;
    if (i > 0 && a[0] != '-' && a[0] != '/') keep.push_back(std::string(cwd) + "/" + a);
    else keep.push_back(a);
  }
  if (!prefix) keep.push_back(std::string("-artifact_prefix=") + cwd + "/");
  args.clear();
  for (std::string& k : keep) args.push_back(k.data());
  // Options first: libFuzzer reads flags wherever they stand, the rest are corpus paths.
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
}

// A sandbox folder with `game` and `save` (the roots handed to the path module) and `outside`, a
// folder beside them that nothing may ever reach. /dev/shm is used when it exists (no disk writes).
struct Sandbox {
  std::string base, game, save, outside;
  void make() {
    const char* top = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    char b[128];
    snprintf(b, sizeof b, "%s/kestr_fuzz_%d", top, int(getpid()));
    base = b;
    game = base + "/game";
    save = base + "/save";
    outside = base + "/outside";
    for (const std::string& d : {base, game, save, outside}) mkdir_p(d);
    // Removed when the run ends.
    static std::string s_remove;
    s_remove = "rm -rf '" + base + "'";
    atexit([] {
      if (system(s_remove.c_str()) != 0) {
      }
    });
  }
  static void mkdir_p(const std::string& d) {
    std::string cmd = "mkdir -p '" + d + "'";
    if (system(cmd.c_str()) != 0) abort();
  }
  // The real location of an existing host path (symbolic links and ".." resolved by the host), or
  // empty.
  static std::string real(const std::string& path) {
    char out[PATH_MAX];
    return realpath(path.c_str(), out) ? std::string(out) : std::string();
  }
  static bool under(const std::string& real_path, const std::string& real_root) {
    return !real_root.empty() && real_path.compare(0, real_root.size(), real_root) == 0 &&
           (real_path.size() == real_root.size() || real_path[real_root.size()] == '/');
  }
  // Whether `outside` is still empty.
  bool outside_untouched() const {
    DIR* d = opendir(outside.c_str());
    if (!d) return false;
    bool empty = true;
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
    }
    closedir(d);
    return empty;
  }
};

}  // namespace fuzz_support
