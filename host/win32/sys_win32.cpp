#include "host/sys.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kx::sys {

static std::string narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}
static std::wstring widen(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n - 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  return w;
}

std::string exe_path() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  if (n == 0 || n >= 32768) return {};
  return narrow(buf);
}

std::string exe_dir() {
  std::string p = exe_path();
  size_t s = p.find_last_of("\\/");
  return s == std::string::npos ? std::string(".") : p.substr(0, s);
}

bool set_env(const char* name, const char* value) {
  SetEnvironmentVariableA(name, value);
  return _putenv_s(name, value) == 0;
}

bool has_env(const char* name) {
  if (getenv(name)) return true;
  char tmp[2];
  SetLastError(0);
  DWORD n = GetEnvironmentVariableA(name, tmp, sizeof tmp);
  return n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

// The text always goes to stderr as well (the log of a run without a desktop). The box is modal
// and the caller goes on (and closes the program) once it is dismissed; KESTR_NO_DIALOG leaves it
// out for runs that nobody watches, such as the tests.
void message_box(const char* text, const char* caption) {
  fprintf(stderr, "[%s] %s\n", caption, text);
  fflush(stderr);
  if (has_env("KESTR_NO_DIALOG")) return;
  MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

unsigned long thread_id() { return GetCurrentThreadId(); }
unsigned long process_id() { return GetCurrentProcessId(); }

}  // namespace kx::sys
