#include "host/sys.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kx::sys {

std::string exe_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string exe_dir() {
  std::string p = exe_path();
  size_t s = p.find_last_of('/');
  return s == std::string::npos ? std::string(".") : p.substr(0, s);
}

bool set_env(const char* name, const char* value) { return setenv(name, value, 1) == 0; }
bool has_env(const char* name) { return getenv(name) != nullptr; }

void message_box(const char* text, const char* caption) {
  fprintf(stderr, "[%s] %s\n", caption, text);
  fflush(stderr);
  if (!getenv("DISPLAY") || getenv("KESTR_NO_DIALOG") || !isatty(2)) return;
  // A desktop dialog where one is available; started detached so a missing tool never blocks.
  pid_t pid = fork();
  if (pid == 0) {
    execlp("zenity", "zenity", "--error", "--title", caption, "--text", text, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

unsigned long thread_id() { return static_cast<unsigned long>(syscall(SYS_gettid)); }
unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

}  // namespace kx::sys
