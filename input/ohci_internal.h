// Inside the USB host-controller emulation: the controller records, the per-gamepad control state,
// the switches, and the steps the controller thread and the tests drive.
#pragma once
#include <atomic>
#include <cstdint>

namespace input::ohci {

struct OhciController {
  uint32_t base = 0;
  // Operational registers by offset / 4 (0x00..0x60); HcInterruptDisable's slot stays unused.
  std::atomic<uint32_t> regs[25];
  uint32_t reads = 0, writes = 0, undecoded = 0;
  int index = 0;
  bool periodic_seen = false, first_ed_printed = false;
  uint32_t acks = 0;
  int read_lines = 0, write_lines = 0, undecoded_lines = 0;
};

struct PadUsb {
  uint8_t setup[8] = {};
  bool pending = false;
  int ctl_len = -1;
  int sent = 0;
  uint8_t data[64] = {};
};

struct Switches {
  bool trace = false;
  int device_hc = 0;
  int ndp = 2;
  int npads = 1;
  int stats = -1;
};

struct Stats {
  uint32_t periodic = 0;
  unsigned long reports = 0, setups = 0, out0 = 0, outn = 0;
};

extern OhciController s_hc[2];
extern PadUsb s_pad[4];
extern Switches s_sw;
extern Stats s_stats;

uint32_t Read(int hc, uint32_t offset, int size);
void Write(int hc, uint32_t offset, uint32_t value, int size);
uint32_t GuestAddr(uint32_t address);
uint32_t GuestPtr(uint32_t address, uint32_t length, uint32_t td);
int WalkEds(OhciController& c, uint32_t first, uint32_t& done);
// One poll of the controller thread; false when the thread gives up.
bool Poll();
int Plugged();
void ReadSwitches();
void InitControllers();
// Switches read again, controllers and gamepads at their start, emulation off.
void ResetForTests();
void SetOnForTests(bool on);

}  // namespace input::ohci
