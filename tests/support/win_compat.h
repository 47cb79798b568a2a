// The POSIX calls the test programs use, on the Windows C runtime: environment, temporary folders,
// folder creation and the exit status of system(). Included first in every Windows test source.
#pragma once
#ifdef _WIN32
#ifndef _USE_MATH_DEFINES
#define _USE_MATH_DEFINES  // M_PI and its kin, as the POSIX headers give them
#endif
#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  // A Windows environment cannot hold an empty value (setting one removes the variable): a blank
  // stands in, so that switches which count when present stay present.
  if (!*value) return _putenv_s(name, " ") == 0 ? 0 : -1;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// Fills the trailing XXXXXX of `tmpl` and creates that folder.
inline char* mkdtemp(char* tmpl) {
  size_t n = strlen(tmpl);
  if (n < 6 || strcmp(tmpl + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; attempt++) {
    unsigned v = (static_cast<unsigned>(_getpid()) * 2654435761u) ^ (++counter * 40503u) ^ static_cast<unsigned>(rand());
    for (int i = 0; i < 6; i++) {
      tmpl[n - 6 + i] = "abcdefghijklmnopqrstuvwxyz0123456789"[v % 36];
      v /= 36;
    }
    if (_mkdir(tmpl) == 0) return tmpl;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// A second name for a file.
inline int link(const char* from, const char* to) {
  std::error_code ec;
  std::filesystem::create_hard_link(from, to, ec);
  return ec ? -1 : 0;
}

#define mkdir(path, mode) _mkdir(path)
#endif
