#include "kernel/kernel_log.h"

#include <cstdarg>
#include <cstdio>

// The full log (file, lock, time prefix) is built by the kernel start-up work; until then lines go
// to standard error.
int g_log_level = 2;

void xbox_log_open() {}
void xbox_log_close() {}

void xbox_log(int level, const char* tag, const char* fmt, ...) {
  if (level > g_log_level) return;
  static const char* kWords[] = {"ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};
  fprintf(stderr, "[--:--:--.---] %s [%-6s] ", (level >= 0 && level <= 4) ? kWords[level] : "?????", tag);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
}
