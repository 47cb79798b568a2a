// Runs a copy of a boot program in a working folder of its own, as a user would start it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace boot_test {

#ifdef _WIN32
constexpr const char* kExeSuffix = ".exe";
#else
constexpr const char* kExeSuffix = "";
#endif

// Copies the built program into `dir` under `name` (the system's program suffix added).
inline bool copy_program(const std::string& from, const std::string& dir, const std::string& name) {
  std::error_code ec;
  std::filesystem::copy_file(from, dir + "/" + name + kExeSuffix, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

inline void remove_tree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Runs `name` in `dir` with stdout and stderr in out.txt and err.txt there. RECOMP_LANGUAGE and
// XBOX_LOG_LEVEL are removed, KESTR_NO_DIALOG=1 and the NAME=value settings of `env` (separated
// by blanks) added. `shell_prefix` is a POSIX shell command run first. Returns the exit code, or
// -1 when the program did not exit by itself.
inline int run_program(const std::string& dir, const std::string& name, const std::string& env,
                       const std::string& shell_prefix = "") {
#ifdef _WIN32
  (void)shell_prefix;
  // The child inherits this process's environment: set it for the run, then put it back.
  std::vector<std::pair<std::string, std::string>> settings = {{"RECOMP_LANGUAGE", ""}, {"XBOX_LOG_LEVEL", ""},
                                                                {"KESTR_NO_DIALOG", "1"}};
  std::istringstream words(env);
  for (std::string w; words >> w;) {
    size_t eq = w.find('=');
    if (eq != std::string::npos) settings.emplace_back(w.substr(0, eq), w.substr(eq + 1));
  }
  std::vector<std::pair<std::string, std::string>> saved;
  for (const auto& [k, v] : settings) {
    const char* old = getenv(k.c_str());
    saved.emplace_back(k, old ? old : "");
    _putenv_s(k.c_str(), v.c_str());
  }
  std::string d = dir;
  for (char& c : d)
    if (c == '/') c = '\\';
  std::string cmd = "cd /d \"" + d + "\" && " + name + kExeSuffix + " >out.txt 2>err.txt";
  int st = system(cmd.c_str());
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) _putenv_s(it->first.c_str(), it->second.c_str());
  return st;
#else
  std::string cmd = "cd '" + dir + "' && " + shell_prefix + " env -u RECOMP_LANGUAGE -u XBOX_LOG_LEVEL KESTR_NO_DIALOG=1 " +
                    env + " ./" + name + " >out.txt 2>err.txt";
  int st = system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
#endif
}

}  // namespace boot_test
