// The diagnostics report (Ctrl+Shift+R, or a request from an outside diagnostics window) and the
// shared diagnostics block "Local\kestr_diag" through which that window finds the process.
#pragma once
#include <cstddef>
#include <cstdint>

// Layout of the shared block (936 bytes, little-endian).
namespace diag {
constexpr size_t kSize = 936;
constexpr size_t kMagic = 0x000, kVersion = 0x004, kPid = 0x008, kGuestOffset = 0x010, kModule = 0x018,
                 kExeFolder = 0x020, kHeartbeat = 0x124, kFrames = 0x128, kMsSinceSwap = 0x12C, kFps = 0x130,
                 kClockFrames = 0x134, kClockTime = 0x138, kClockStep = 0x13C, kClockMinStep = 0x140,
                 kFrameRate = 0x144, kReports = 0x148, kIgnoredPresses = 0x14C, kLastReport = 0x150,
                 kWindowTick = 0x190, kRequestSeq = 0x194, kHandledSeq = 0x198, kRequestFrames = 0x19C,
                 kRequestFolder = 0x1A0, kSummary = 0x2A4;
}  // namespace diag

// Creates and maps the block, fills it and starts the diagnostics thread. 0 when the block cannot be
// created or mapped (then no thread runs), else 1.
int kestr_DiagInit();

// Writes a report into `folder` with `frames` captured frames; the summary line goes to `summary`
// (256 bytes).
void kestr_DiagWriteReport(const char* folder, int frames, char* summary);

// What the report and the heartbeat read of the presenter, the settings and the renderer; installed
// by those modules (fields left null read as 0 / do nothing).
struct DiagSources {
  uint32_t (*swap_count)() = nullptr;
  uint32_t (*ms_since_swap)() = nullptr;
  float (*fps)() = nullptr;
  int (*capture_bursts)() = nullptr;
  void (*capture_burst)(const char* folder, int frames) = nullptr;
  uint32_t (*frame_rate)() = nullptr;
};
void kestr_DiagSetSources(const DiagSources& sources);
// The vertical-blank rate the report shows; the kernel layer (its interrupt timing) registers it.
void kestr_DiagSetVblankSource(double (*vblank_hz)());

// Host tick (ms) in the clock the outside window uses for its announcement.
uint32_t kestr_DiagTick();

// Test seams: the block's name, the folder that stands for the program's own folder, the key
// reader (returns bit 0 Ctrl, bit 1 Shift, bit 2 R held), and the capture wait (polls, interval).
void kestr_DiagTestSetup(const char* block_name, const char* program_folder, int (*keys)(), uint32_t capture_polls,
                         uint32_t capture_interval_ms);
// The mapped block (null before kestr_DiagInit).
uint8_t* kestr_DiagBlock();
// Stops the diagnostics thread and unmaps the block (tests).
void kestr_DiagShutdownForTests();
