// Helpers of the app tests: a scratch folder, file text in and out, and file times moved on.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace apptest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kestr_app_XXXXXX").string();
    char* d = mkdtemp(tmpl.data());
    path_ = d ? fs::path(d) : fs::path();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path toml() const { return path_ / "kestr.toml"; }

 private:
  fs::path path_;
};

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Writes the file and gives it a write time `seconds` past its current one, so that a poll sees
// a change whatever the file system's time resolution.
inline void edit(const fs::path& p, const std::string& text, int seconds = 5) {
  fs::file_time_type before = fs::exists(p) ? fs::last_write_time(p) : fs::file_time_type::clock::now();
  write_text(p, text);
  fs::last_write_time(p, before + std::chrono::seconds(seconds));
}

// Sets an environment variable for the life of the object.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Env() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace apptest
