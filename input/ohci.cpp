// The console's two USB host controllers (OHCI 1.0), emulated for the console library's own USB
// stack: their register windows stay inaccessible and every guest access is decoded and performed
// here; a controller thread walks the endpoint and transfer descriptors in guest memory, brings the
// emulated gamepads in on root-hub ports and raises the controller interrupt in the guest.
#include "input/ohci.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "guest/gx.h"
#include "host/desktop.h"
#include "host/mmio_decode.h"
#include "host/thread.h"
#include "host/vm.h"
#include "input/input.h"
#include "input/ohci_internal.h"
#include "kernel/kernel_cpu.h"
#include "kernel/kernel_irql.h"
#include "kernel/kernel_thread.h"
#include "runtime/guest_heap.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

namespace input::ohci {

OhciController s_hc[2];
PadUsb s_pad[4];
Switches s_sw;
Stats s_stats;

namespace {

constexpr uint32_t kBases[2] = {0xFED00000u, 0xFED08000u};
bool s_on = false;
bool s_inited = false;
int s_plugged = 0;
int s_first_port = -1;
uint32_t s_wait_polls = 0, s_arrival_polls = 0;
bool s_wait_reported = false;
int s_held = 0;
bool s_held_said = false, s_never_said = false;
uint32_t s_last_status = 0, s_last_acks = 0, s_repeats = 0;
uint32_t s_deliveries = 0;
uint32_t s_stats_ms = 0;
bool s_stats_any = false;
int s_ed_lines = 0, s_td_lines = 0;

bool Env(const char* name) { return getenv(name) != nullptr; }
int EnvInt(const char* name, int lo, int hi, int fallback) {
  const char* e = getenv(name);
  if (!e) return fallback;
  int v = atoi(e);
  return v >= lo && v <= hi ? v : fallback;
}

std::atomic<uint32_t>& R(OhciController& c, uint32_t off) { return c.regs[off / 4]; }

// ---- guest memory -----------------------------------------------------------------------------

bool Covered(uint64_t a, uint64_t n) {
  uint64_t end = a + n, mapped = xbox_GetMappedSize();
  if (a >= 0x80000000u) return end <= 0x84000000u;
  return end <= mapped;
}
uint32_t Rd(uint32_t a) {
  if (!a || !Covered(a, 4)) return 0;
  return gx::ld<uint32_t>(a);
}
void Wr(uint32_t a, uint32_t v) {
  if (a && Covered(a, 4)) gx::st<uint32_t>(a, v);
}

}  // namespace

uint32_t GuestAddr(uint32_t a) {
  if (a >= g_xbox_image_lo && a < g_xbox_image_hi) return a;
  if (!a) return 0;
  if (a < xbox_ContiguousAllocatedBytes()) return a + 0x80000000u;
  return a;
}

uint32_t GuestPtr(uint32_t a, uint32_t len, uint32_t td) {
  if (!a || (a >= g_xbox_image_lo && a < g_xbox_image_hi) || a >= xbox_ContiguousAllocatedBytes()) return a;
  uint32_t moved = a + 0x80000000u, start = 0, size = 0;
  if (xbox_ContiguousBlockOf(td, &start, &size) && moved >= start && uint64_t(moved) + len <= uint64_t(start) + size)
    return moved;
  if (!xbox_HeapBlockSize(a)) return moved;
  return a;
}

namespace {

void CopyIn(uint32_t a, uint8_t* out, uint32_t n) {
  if (a && Covered(a, n)) memcpy(out, gx::hp(a), n);
  else memset(out, 0, n);
}
void CopyOut(uint32_t a, const uint8_t* in, uint32_t n) {
  if (a && Covered(a, n)) memcpy(gx::hp(a), in, n);
}

void Raise(OhciController& c, uint32_t bits) { R(c, 0x0C).fetch_or(bits); }

void Plug(OhciController& c, int port) {
  R(c, 0x54 + 4 * port).fetch_or(0x10001);
  Raise(c, 0x40);
}

}  // namespace

uint32_t Read(int hc, uint32_t off, int size) {
  OhciController& c = s_hc[hc];
  if (size == 8) return Read(hc, off, 4);  // the low word; see Write
  uint32_t r = ++c.reads;
  uint32_t reg = off & ~3u, v;
  if (reg >= 0x64) v = 0;
  else if (reg == 0x38) v = (r * 977) & 0x3FFF;
  else if (reg == 0x3C) v = (r / 8) & 0xFFFF;
  else v = R(c, reg).load();
  if (s_sw.trace && c.read_lines < 600) {
    c.read_lines++;
    printf("  [OHCI%d] read  +0x%02X = %08X\n", hc, off, v);
  }
  if (size == 1) return (v >> (8 * (off & 3))) & 0xFF;
  if (size == 2) return (v >> (8 * (off & 2))) & 0xFFFF;
  return v;
}

void Write(int hc, uint32_t off, uint32_t value, int size) {
  OhciController& c = s_hc[hc];
  c.writes++;
  uint32_t reg = off & ~3u;
  if (s_sw.trace && c.write_lines < 600) {
    c.write_lines++;
    printf("  [OHCI%d] write +0x%02X = %08X\n", hc, off, value);
  }
  if (reg >= 0x64) return;
  if (size < 4) {
    // A 1- or 2-byte write stands for its bytes of the register, the rest written as 0 (which no
    // register below gives a meaning); plain registers merge it instead.
    uint32_t shift = 8 * (off & 3), mask = (size == 1 ? 0xFFu : 0xFFFFu) << shift;
    value = (value << shift) & mask;
    if (!(reg == 0x08 || reg == 0x0C || reg == 0x10 || reg == 0x14 || reg == 0x48 || reg >= 0x54)) {
      R(c, reg).store((R(c, reg).load() & ~mask) | value);
      return;
    }
  }
  switch (reg) {
    case 0x00: case 0x38: case 0x3C:
      return;
    case 0x08: {
      uint32_t v = value | R(c, 0x08).load();
      if (v & 1) {
        R(c, 0x04).fetch_and(~0xC0u);
        R(c, 0x08).store(v & ~1u);
        R(c, 0x0C).store(0);
        R(c, 0x10).store(0);
      } else {
        R(c, 0x08).fetch_or(value);
      }
      return;
    }
    case 0x0C: {
      uint32_t old = R(c, 0x0C).fetch_and(~value);
      if ((value & 2) && (old & 2)) {
        uint32_t hcca = GuestAddr(R(c, 0x18).load());
        if (hcca) Wr(hcca + 0x84, 0);
        R(c, 0x30).store(0);
      }
      c.acks++;
      return;
    }
    case 0x10: R(c, 0x10).fetch_or(value); return;
    case 0x14: R(c, 0x10).fetch_and(~value); return;
    case 0x48: R(c, 0x48).store((value & ~0xFFu) | (R(c, 0x48).load() & 0xFF)); return;
    default: break;
  }
  if (reg >= 0x54) {
    int port = int(reg - 0x54) / 4;
    if (port >= s_sw.ndp) return;
    std::atomic<uint32_t>& ps = R(c, reg);
    ps.fetch_and(~(value & 0xFFFF0000u));
    if (value & 1) ps.fetch_and(~2u);
    if ((value & 2) && (ps.load() & 1)) ps.fetch_or(2);
    if (value & 0x100) ps.fetch_or(0x100);
    if (value & 0x200) ps.fetch_and(~0x100u);
    if (value & 0x10) {
      if (ps.load() & 1) ps.fetch_or(2);
      ps.fetch_or(1u << 20);
      Raise(c, 0x40);
    }
    return;
  }
  R(c, reg).store(value);
}

void InitControllers() {
  for (int i = 0; i < 2; i++) {
    OhciController& c = s_hc[i];
    for (auto& r : c.regs) r.store(0);
    c.base = kBases[i];
    c.index = i;
    c.reads = c.writes = c.undecoded = c.acks = 0;
    c.read_lines = c.write_lines = c.undecoded_lines = 0;
    c.periodic_seen = c.first_ed_printed = false;
    R(c, 0x00).store(0x10);
    R(c, 0x34).store(0x27782EDF);
    R(c, 0x40).store(0x3E67);
    R(c, 0x44).store(0x628);
    R(c, 0x48).store(uint32_t(s_sw.ndp) | 0x200);
    for (int p = 0; p < 4; p++) R(c, 0x54 + 4 * p).store(p < s_sw.ndp ? 0x100 : 0);
  }
  for (PadUsb& p : s_pad) p = PadUsb{};
}

void ReadSwitches() {
  s_sw.trace = Env("RECOMP_USB_TRACE");
  const char* hc = getenv("RECOMP_USB_HC");
  s_sw.device_hc = hc && atoi(hc) == 1 ? 1 : 0;
  s_sw.ndp = EnvInt("RECOMP_USB_NDP", 1, 4, 2);
  s_sw.npads = EnvInt("RECOMP_USB_PADS", 1, 4, 1);
  if (s_sw.ndp < s_sw.npads) s_sw.ndp = s_sw.npads;
  s_sw.stats = -1;
}

// Endpoint list walk: returns the number of retired TDs and links them into `done`.
int WalkEds(OhciController& c, uint32_t first, uint32_t& done) {
  int retired = 0;
  uint32_t ed_phys = first;
  for (int n = 0; n < 63 && ed_phys; n++) {
    uint32_t ed = GuestAddr(ed_phys & ~0xFu);
    if (!ed || !Covered(ed, 16)) break;
    uint32_t info = Rd(ed);
    if (s_sw.trace && s_ed_lines < 60) {
      s_ed_lines++;
      printf("  [OHCI%d] ED %08X info=%08X head=%08X tail=%08X next=%08X\n", c.index, ed_phys, info, Rd(ed + 8),
             Rd(ed + 4), Rd(ed + 12));
    }
    if (!(info & 0x4000) && !(Rd(ed + 8) & 1)) {
      uint32_t fa = info & 0x7F, ep = (info >> 7) & 15;
      for (int k = 0; k < 63; k++) {
        uint32_t head = Rd(ed + 8), tail = Rd(ed + 4) & ~0xFu;
        uint32_t td_phys = head & ~0xFu;
        if (!td_phys || td_phys == tail) break;
        uint32_t td = GuestAddr(td_phys);
        if (!Covered(td, 16)) break;
        uint32_t ctl = Rd(td), cbp = Rd(td + 4), next = Rd(td + 8), be = Rd(td + 12);
        int len = cbp && cbp <= be + 1 ? int(be - cbp + 1) : 0;
        uint32_t dp = (ctl >> 19) & 3;
        if (s_sw.trace && s_td_lines < 80) {
          s_td_lines++;
          printf("  [OHCI%d] TD %08X dp=%u ep=%u cbp=%08X be=%08X len=%d\n", c.index, td_phys, dp, ep, cbp, be, len);
        }
        int pad = -1;
        for (int p = 0; p < s_plugged && pad < 0; p++)
          if (usb_gamepad_address(p) == fa) pad = p;
        uint32_t cc = 0;
        bool halt = false;
        uint32_t new_cbp = 0;
        if (pad >= 0) {
          PadUsb& pu = s_pad[pad];
          uint32_t buf = GuestPtr(cbp, uint32_t(len), td);
          if (dp == 0) {
            if (len >= 8) {
              CopyIn(buf, pu.setup, 8);
              pu.pending = true, pu.ctl_len = -1, pu.sent = 0;
              s_stats.setups++;
              new_cbp = len > 8 ? cbp + 8 : 0;
              if (s_sw.trace)
                printf("  [OHCI%d] SETUP %02X %02X value %04X index %04X len %u\n", c.index, pu.setup[0], pu.setup[1],
                       pu.setup[2] | pu.setup[3] << 8, pu.setup[4] | pu.setup[5] << 8, pu.setup[6] | pu.setup[7] << 8);
            }
          } else if (dp == 2) {
            int moved = 0;
            bool data_stage = false;
            if (ep != 0) {
              uint8_t report[20];
              int got = usb_gamepad_report(pad, report, 20);
              moved = got < len ? got : len;
              CopyOut(buf, report, uint32_t(moved));
              s_stats.reports++;
              data_stage = true;
            } else if (pu.pending) {
              if (pu.ctl_len < 0) pu.ctl_len = usb_gamepad_control(pad, pu.setup, pu.data, 64);
              if (pu.ctl_len < 0) {
                printf("  [OHCI%d] STALL: unhandled control request %02X %02X value %04X index %04X len %u\n", c.index,
                       pu.setup[0], pu.setup[1], pu.setup[2] | pu.setup[3] << 8, pu.setup[4] | pu.setup[5] << 8,
                       pu.setup[6] | pu.setup[7] << 8);
                pu.pending = false;
                cc = 4, halt = true;
                new_cbp = cbp;
              } else {
                int left = pu.ctl_len - pu.sent;
                moved = left < len ? left : len;
                if (moved < 0) moved = 0;
                CopyOut(buf, pu.data + pu.sent, uint32_t(moved));
                pu.sent += moved;
                data_stage = true;
                if (s_sw.trace) printf("  [OHCI%d] IN ep0 %d bytes (%d/%d)\n", c.index, moved, pu.sent, pu.ctl_len);
              }
            }
            if (data_stage) {
              if (moved < len) {
                new_cbp = cbp + uint32_t(moved);
                if (!(ctl & (1u << 18))) cc = 9, halt = true;
              }
            }
          } else {
            if (ep == 0) pu.pending = false, s_stats.out0++;
            else s_stats.outn++;
          }
        }
        Wr(td + 4, new_cbp);
        Wr(td, (ctl & 0x0FFFFFFFu) | (cc << 28));
        Wr(td + 8, done);
        done = td_phys;
        Wr(ed + 8, (next & ~0xFu) | (head & 2) | (halt ? 1u : 0u));
        retired++;
        if (halt) break;
      }
    }
    ed_phys = Rd(ed + 12) & ~0xFu;
  }
  return retired;
}

namespace {

void PrintStats(OhciController& c) {
  printf("  [OHCI%d] stats: %u periodic transfers; reports %lu setups %lu out0 %lu outN %lu; ctl=%08X ien=%08X "
         "ists=%08X irql-depth=%d",
         c.index, s_stats.periodic, s_stats.reports, s_stats.setups, s_stats.out0, s_stats.outn, R(c, 0x04).load(),
         R(c, 0x10).load(), R(c, 0x0C).load(), int(xbox_IrqlRaisedCount()));
  printf(" cmd=%08X ctlhead=%08X", R(c, 0x08).load(), R(c, 0x20).load());
  uint32_t ed = R(c, 0x20).load();
  for (int k = 0; k < 4 && ed; k++) {
    uint32_t a = GuestAddr(ed & ~0xFu);
    printf(" [cED %08X info=%08X head=%08X tail=%08X]", ed, Rd(a), Rd(a + 8), Rd(a + 4));
    ed = Rd(a + 12) & ~0xFu;
  }
  uint32_t hcca = GuestAddr(R(c, 0x18).load());
  uint32_t seen[256];
  int nseen = 0;
  for (int i = 0; i < 32 && hcca; i++) {
    uint32_t e = Rd(hcca + 4 * i) & ~0xFu;
    for (int k = 0; k < 8 && e; k++) {
      uint32_t a = GuestAddr(e);
      uint32_t info = Rd(a);
      bool dup = false;
      for (int j = 0; j < nseen; j++) dup |= seen[j] == e;
      if (!dup && (info & 0x7FF) && nseen < 256) {
        seen[nseen++] = e;
        printf(" | ED %08X info=%08X head=%08X tail=%08X", e, info, Rd(a + 8), Rd(a + 4));
      }
      e = Rd(a + 12) & ~0xFu;
    }
  }
  printf("\n");
  if (xbox_IrqlBlocksInterrupts()) xbox_IrqlDumpHolders();
}

// Delivers `status` to the connected service routine (vector 1).
void Deliver(OhciController& c, uint32_t status) {
  uint32_t obj = xbox_GetConnectedInterrupt(1);
  uint32_t routine = obj ? gx::ld<uint32_t>(obj) : 0;
  recomp_fn fn = routine ? recomp_resolve(routine) : nullptr;
  const char* what;
  if (!obj || !routine) {
    if (s_sw.trace) printf("  [OHCI%d] raised %08X -> ISR %s\n", c.index, status, "not callable");
    return;
  }
  if (!fn) {
    printf("  [OHCI%d] ISR 0x%08X has no translation\n", c.index, routine);
    return;
  }
  int stack = xbox_worker_stack_alloc();
  if (stack < 0) {
    printf("  [OHCI%d] no worker stack for the ISR\n", c.index);
    return;
  }
  uint32_t top = 0x7BFFEC + uint32_t(stack) * 0x40000;
  g_eax = g_ecx = g_edx = g_ebx = g_esi = g_edi = 0;
  g_esp = top;
  gx::st<uint32_t>(top, gx::ld<uint32_t>(obj + 4));
  gx::push(obj);
  gx::push(0xDEADBEEF);
  // Like the vertical blank: never over a guest thread's raised-IRQL stretch, unless it never ends.
  uint32_t eax = xbox_RunAtInterruptLevel(fn, 16);
  xbox_worker_stack_free(stack);
  what = (eax & 1) ? "claimed it" : "declined it";
  if (s_deliveries++ < 20) printf("  [OHCI%d] raised %08X -> ISR %s\n", c.index, status, what);
}

}  // namespace

bool Poll() {
  OhciController& c = s_hc[s_sw.device_hc];
  if ((R(c, 0x04).load() & 0xC0) != 0x80) {
    // The start page may hold the game long before the stack starts the controller: keep waiting.
    if (++s_wait_polls == 1500 && !s_wait_reported) {
      s_wait_reported = true;
      printf("  [OHCI%d] not operational after %u ms; still waiting\n", c.index, s_wait_polls * 4);
    }
    return true;
  }
  if (!(R(c, 0x10).load() & 0x80000000u)) return true;
  // Arrivals.
  if (s_plugged == 0) {
    if (R(c, 0x10).load() & 0x40) {
      if (s_first_port < 0) {
        const char* e = getenv("RECOMP_USB_PORT");
        int p = e ? atoi(e) : 0;
        if (p < 0) p = 0;
        if (p >= s_sw.ndp) p = s_sw.ndp - 1;
        s_first_port = p;
      }
      s_plugged = 1;
      Plug(c, s_first_port);
      printf("  [OHCI0] operational after %u ms; device arriving on port 1\n", s_wait_polls * 4);
    }
  } else if (s_plugged < s_sw.npads && usb_gamepad_configured(s_plugged - 1)) {
    if (++s_arrival_polls >= 51) {
      int port = (s_first_port + s_plugged) % s_sw.ndp;
      s_plugged++;
      Plug(c, port);
      printf("  [OHCI0] pad %d arriving on port %u%c", s_plugged, unsigned(port + 1), '\n');
      s_arrival_polls = 0;
    }
  }
  // Frame.
  uint32_t fm = (R(c, 0x3C).load() + 4) & 0xFFFF;
  R(c, 0x3C).store(fm);
  uint32_t hcca = GuestAddr(R(c, 0x18).load());
  if (hcca) Wr(hcca + 0x80, fm);
  Raise(c, 0x04);
  // Lists.
  if (!(R(c, 0x0C).load() & 0x02)) {
    uint32_t ctl = R(c, 0x04).load();
    uint32_t done = R(c, 0x30).load();
    int retired = 0;
    if ((ctl & 4) && hcca) {
      if (!c.periodic_seen) {
        c.periodic_seen = true;
        printf("  [OHCI%d] periodic list enabled (HcControl=%08X HCCA=%08X)\n", c.index, ctl, R(c, 0x18).load());
      }
      int periodic = 0;
      for (uint32_t i = 0; i < 32; i++) {
        uint32_t ed = Rd(hcca + 4 * i);
        if (ed && !c.first_ed_printed) {
          c.first_ed_printed = true;
          printf("  [OHCI%d] periodic slot %u -> ED %08X info=%08X\n", c.index, i, ed, Rd(GuestAddr(ed & ~0xFu)));
        }
        periodic += WalkEds(c, ed, done);
      }
      s_stats.periodic += uint32_t(periodic);
      retired += periodic;
      if (s_sw.stats < 0) s_sw.stats = Env("RECOMP_USB_STATS") ? 1 : 0;
      uint32_t now = uint32_t(kx::desktop::tick_ms());
      if (s_sw.stats && (!s_stats_any || now - s_stats_ms >= 5000)) {
        s_stats_any = true;
        s_stats_ms = now;
        PrintStats(c);
      }
    }
    if (ctl & 0x20) {
      int n = WalkEds(c, R(c, 0x28).load(), done);
      if (n) R(c, 0x08).fetch_and(~4u);
      retired += n;
    }
    if (ctl & 0x10) {
      int n = WalkEds(c, R(c, 0x20).load(), done);
      if (n) R(c, 0x08).fetch_and(~2u);
      retired += n;
    }
    if (retired) {
      if (hcca) Wr(hcca + 0x84, done);
      R(c, 0x30).store(done);
      Raise(c, 0x02);
    }
  }
  // Interrupt.
  uint32_t status = R(c, 0x10).load() & R(c, 0x0C).load() & 0x7F;
  if (!status) return true;
  if (xbox_IrqlBlocksInterrupts()) {
    if (++s_held <= 500) {
      if (!s_held_said) {
        s_held_said = true;
        printf("  [OHCI%d] irq held off by guest IRQL (depth %d, status=0x%02X)\n", c.index,
               int(xbox_IrqlRaisedCount()), status);
      }
      return true;
    }
    if (!s_never_said) {
      s_never_said = true;
      printf("  [OHCI%d] guest IRQL never dropped (depth %d); delivering anyway\n", c.index,
             int(xbox_IrqlRaisedCount()));
    }
  } else {
    s_held = 0;
  }
  if (status == s_last_status && c.acks == s_last_acks) {
    if (++s_repeats > 200) {
      printf("  [OHCI%d] status %08X delivered 200 times with no acknowledgement; stopping\n", c.index, status);
      return false;
    }
  } else {
    s_repeats = 0;
  }
  s_last_status = status;
  s_last_acks = c.acks;
  Raise(c, status);
  if ((R(c, 0x10).load() & 0x80000000u) && (R(c, 0x10).load() & status)) Deliver(c, status);
  return true;
}

int Plugged() { return s_plugged; }

void ResetForTests() {
  s_on = false;
  s_inited = false;
  s_plugged = 0;
  s_first_port = -1;
  s_wait_polls = s_arrival_polls = 0;
  s_wait_reported = false;
  s_held = 0;
  s_held_said = s_never_said = false;
  s_last_status = s_last_acks = s_repeats = 0;
  s_deliveries = 0;
  s_stats_any = false;
  s_ed_lines = s_td_lines = 0;
  s_stats = Stats{};
  ReadSwitches();
  InitControllers();
}

void SetOnForTests(bool on) { s_on = on; }

namespace {

void ControllerThread() {
  xbox_PinToGuestCore();
  uint32_t tib = xbox_AllocThreadTib();
  if (!tib) {
    printf("  [OHCI0] no TIB for the controller thread; not delivering interrupts\n");
    return;
  }
  g_fs_base = tib;
  for (;;) {
    kx::thread::sleep_ms(4);
    if (!Poll()) return;
  }
}

class Window : public kx::mmio::Device {
 public:
  explicit Window(int hc) : hc_(hc) {}
  // 8-byte accesses are two 4-byte register accesses, the low word first.
  uint64_t Read(uint32_t offset, int size) override {
    if (size == 8) return input::ohci::Read(hc_, offset, 4) | uint64_t(input::ohci::Read(hc_, offset + 4, 4)) << 32;
    return input::ohci::Read(hc_, offset, size);
  }
  void Write(uint32_t offset, uint64_t value, int size) override {
    if (size == 8) {
      input::ohci::Write(hc_, offset, uint32_t(value), 4);
      input::ohci::Write(hc_, offset + 4, uint32_t(value >> 32), 4);
      return;
    }
    input::ohci::Write(hc_, offset, uint32_t(value), size);
  }

 private:
  int hc_;
};

}  // namespace

}  // namespace input::ohci

using namespace input::ohci;

void xbox_OhciInit() {
  if (s_inited) return;
  s_inited = true;
  if (!getenv("RECOMP_USB")) return;
  ReadSwitches();
  InitControllers();
  if (!xbox_GetMemoryOffset()) {
    printf("  OHCI: guest memory not mapped yet; disabled\n");
    return;
  }
  for (uint32_t base : {0xFED00000u, 0xFED08000u}) {
    if (!kx::vm::protect(gx::hp(base), 4096, kx::vm::kNone)) {
      printf("  OHCI: cannot trap 0x%08X (error %lu); disabled\n", base, kx::vm::last_error());
      return;
    }
  }
  s_on = true;
  printf("  OHCI: two controllers at 0x%08X and 0x%08X, %d ports each, one device on HC0 port 1\n", 0xFED00000u,
         0xFED08000u, s_sw.ndp);
  std::thread([] { ControllerThread(); }).detach();
}

int xbox_OhciOwnsAddress(uint32_t va) {
  if (!s_on) return 0;
  return (va >= 0xFED00000u && va < 0xFED01000u) || (va >= 0xFED08000u && va < 0xFED09000u) ? 1 : 0;
}

int xbox_OhciHandleMmio(kx::fault::Context* ctx, uint32_t va) {
  int hc = va >= 0xFED08000u ? 1 : 0;
  OhciController& c = s_hc[hc];
  uint32_t offset = va - c.base;
  Window w(hc);
  uint8_t bytes[6];
  if (kx::mmio::Perform(*ctx, offset, w, kx::mmio::Forms::Full, bytes)) return 1;
  c.undecoded++;
  if (c.undecoded_lines < 20) {
    c.undecoded_lines++;
    printf("  [OHCI%d] undecoded access at +0x%03X: %02X %02X %02X %02X %02X %02X\n", hc, offset, bytes[0], bytes[1],
           bytes[2], bytes[3], bytes[4], bytes[5]);
  }
  return 0;
}

void xbox_OhciReport() {
  if (!s_on) return;
  for (OhciController& c : s_hc)
    printf("  [OHCI%d] %u reads, %u writes, %u undecoded; HcControl=%08X HcIntStatus=%08X port1=%08X\n", c.index,
           c.reads, c.writes, c.undecoded, R(c, 0x04).load(), R(c, 0x0C).load(), R(c, 0x54).load());
}
