// The settings store behind app::Get: the key table, the file's reader and writer, and the store
// that loads, overrides, saves and polls. Tests reach it through this header.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "app/settings.h"

namespace app {

enum class EntryKind : uint8_t { kRange, kSwitch, kDisplayMode, kAspect, kKey, kPad, kColorBlind };

// One row of the key table.
struct Entry {
  const char* key;
  const char* env;  // environment override or null
  EntryKind kind;
  uint16_t offset;  // field in Settings
  uint8_t size;     // 1 (switch) or 4
  uint32_t min, max;
  const char* comment;  // or null
};

inline constexpr size_t kEntryCount = 91;
extern const Entry kEntries[kEntryCount];

// Converts `text` into the row's field of `s` (trimmed, outer quotes removed); false leaves it.
bool ParseValue(Settings& s, const Entry& e, std::string_view text);
// The value as the writer puts it ('windowed', 1920, true, 'Space').
std::string ValueText(const Settings& s, const Entry& e);
// Reads the file's text into `s` line by line; a value that does not convert prints a warning to
// `warnings`.
void ReadText(Settings& s, std::string_view text, FILE* warnings = stderr);
// The whole file for `s`, CR LF line ends.
std::string WriteText(const Settings& s);

class Store {
 public:
  constexpr Store() = default;
  ~Store() {
    delete lock_.load();
    delete folder_;
  }
  Store(const Store&) = delete;

  // Starts over unloaded, with kestr.toml in `folder` (empty: the executable's folder) and the
  // display changes going to `on_display` (null: app::ApplyDisplay).
  void Reset(const std::filesystem::path& folder, void (*on_display)() = nullptr);

  Settings& Get() {
    if (!loaded_.load(std::memory_order_acquire)) Load();
    return live_;
  }
  bool loaded() const { return loaded_.load(std::memory_order_acquire); }
  void Save();
  void Poll();

  std::filesystem::path path() const;
  const Settings& file() const { return file_; }
  bool overridden(size_t row) const { return overridden_[row]; }
  bool size_locked() const { return size_locked_; }
  AspectMode boot_aspect() const { return boot_aspect_.load(std::memory_order_relaxed); }
  void set_boot_aspect(AspectMode m) { boot_aspect_.store(m, std::memory_order_relaxed); }

  // Field reads and writes of the live record (relaxed, whole values).
  static uint32_t read(const Settings& s, const Entry& e);
  static void write(Settings& s, const Entry& e, uint32_t v);

 private:
  void Load();
  bool ReadFile(Settings& into) const;
  bool WriteFile(const Settings& s);
  bool Governed(size_t row) const;
  void DisplayChanged();

  // The settings lock, made on first use (a lock type with a constant initialiser is not available on
  // every host, and the store must be usable before dynamic initialisation).
  std::mutex& mutex();

  std::atomic<std::mutex*> lock_{nullptr};
  std::atomic<bool> loaded_{false};
  Settings live_{};
  Settings file_{};
  bool overridden_[kEntryCount]{};
  bool size_locked_ = false;
  std::atomic<AspectMode> boot_aspect_{AspectMode::k4x3};
  uint64_t file_time_ = 0;
  uint64_t last_poll_ = 0;
  std::filesystem::path* folder_ = nullptr;  // null: the executable's folder
  void (*on_display_)() = nullptr;
};

// The process's store.
extern Store g_store;

}  // namespace app
