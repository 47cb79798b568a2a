#include "kernel/kernel_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#endif

int g_log_level = 2;

namespace {
FILE* g_log_file = nullptr;
std::mutex* g_log_cs = nullptr;
bool g_log_cs_init = false;

const char* level_word(int level) {
  switch (level) {
    case kLogError: return "ERROR";
    case kLogWarn: return "WARN ";
    case kLogInfo: return "INFO ";
    case kLogDebug: return "DEBUG";
    case kLogTrace: return "TRACE";
    default: return "?????";
  }
}

void local_time_text(char* out, size_t size) {
#ifdef _WIN32
  SYSTEMTIME t;
  GetLocalTime(&t);
  snprintf(out, size, "%02d:%02d:%02d.%03d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
#else
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  struct tm lt;
  localtime_r(&secs, &lt);
  snprintf(out, size, "%02d:%02d:%02d.%03d", lt.tm_hour, lt.tm_min, lt.tm_sec, int(tv.tv_usec / 1000));
#endif
}
}  // namespace

void xbox_log_open() {
  if (!g_log_cs) g_log_cs = new std::mutex;
  g_log_cs_init = true;
  const char* path = getenv("XBOX_KERNEL_LOG");
  if (!path || !*path) path = "xbox_kernel.log";
  if (g_log_file) fclose(g_log_file);
  g_log_file = fopen(path, "w");
  if (const char* lv = getenv("XBOX_LOG_LEVEL")) {
    int v = atoi(lv);
    if (v < 0) v = 0;
    if (v > 4) v = 4;
    g_log_level = v;
  }
}

void xbox_log_close() {
  // The caller (kernel shut-down) has already written its closing line.
  if (g_log_cs_init) g_log_cs->lock();
  if (g_log_file) {
    fflush(g_log_file);
    fclose(g_log_file);
    g_log_file = nullptr;
  }
  bool had = g_log_cs_init;
  g_log_cs_init = false;
  if (had) g_log_cs->unlock();
  // The lock object itself is kept (not freed) so a line racing with shut-down cannot touch freed
  // memory; it is no longer taken.
}

void xbox_log(int level, const char* tag, const char* fmt, ...) {
  if (level > g_log_level) return;
  char when[32];
  local_time_text(when, sizeof when);
  bool locked = g_log_cs_init;
  if (locked) g_log_cs->lock();
  FILE* out = g_log_file ? g_log_file : stderr;
  fprintf(out, "[%s] %s [%-6s] ", when, level_word(level), tag ? tag : "");
  va_list ap;
  va_start(ap, fmt);
  vfprintf(out, fmt, ap);
  va_end(ap);
  fputc('\n', out);
  fflush(out);
  if (locked) g_log_cs->unlock();
}
