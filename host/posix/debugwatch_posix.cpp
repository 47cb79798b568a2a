#include "host/debugwatch.h"

#include <fcntl.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/fault.h"

namespace kx::debugwatch {

namespace {
std::mutex g_lock;
std::atomic<int> g_fd[2] = {-1, -1};
bool g_handler = false;

// A hit: the event stops after each overflow and is re-armed here, so every access signals once.
void on_hit(int sig, siginfo_t* si, void* uc) {
  int saved = errno;
  int idx = -1;
  for (int i = 0; i < 2; i++) {
    if (si->si_fd >= 0 && si->si_fd == g_fd[i].load()) idx = i;
  }
  if (idx >= 0) {
    kx::fault::Info info;
    info.kind = kx::fault::Kind::SingleStep;
    info.code = static_cast<uint32_t>(sig);
    info.ctx.native = uc;
    if (uint64_t* dr6 = info.ctx.dr(6)) *dr6 |= 1ull << idx;
    kx::fault::dispatch(info);
    ioctl(si->si_fd, PERF_EVENT_IOC_REFRESH, 1);
  }
  errno = saved;
}

int open_bp(unsigned long tid, uintptr_t addr, bool read) {
  perf_event_attr a;
  memset(&a, 0, sizeof a);
  a.type = PERF_TYPE_BREAKPOINT;
  a.size = sizeof a;
  a.bp_type = read ? (HW_BREAKPOINT_R | HW_BREAKPOINT_W) : HW_BREAKPOINT_W;
  a.bp_addr = addr;
  a.bp_len = HW_BREAKPOINT_LEN_4;
  a.sample_period = 1;
  a.wakeup_events = 1;
  a.disabled = 1;
  a.exclude_kernel = 1;
  a.exclude_hv = 1;
  int fd = static_cast<int>(syscall(SYS_perf_event_open, &a, static_cast<pid_t>(tid), -1, -1, PERF_FLAG_FD_CLOEXEC));
  if (fd < 0) return -1;
  f_owner_ex owner{F_OWNER_TID, static_cast<pid_t>(tid)};
  if (fcntl(fd, F_SETFL, O_ASYNC) != 0 || fcntl(fd, F_SETSIG, kx::debugwatch::signal()) != 0 ||
      fcntl(fd, F_SETOWN_EX, &owner) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void close_all() {
  for (auto& f : g_fd) {
    int fd = f.exchange(-1);
    if (fd >= 0) close(fd);
  }
}
}  // namespace

int signal() { return SIGRTMAX - 2; }

bool thread_exists(unsigned long tid) {
  if (tid == 0) return false;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%lu", tid);
  return access(path, F_OK) == 0;
}

bool arm(unsigned long tid, uintptr_t addr, bool read) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (!g_handler) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_hit;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(signal(), &sa, nullptr) != 0) return false;
    g_handler = true;
  }
  close_all();
  int fd0 = open_bp(tid, addr, read);
  int fd1 = fd0 >= 0 ? open_bp(tid, addr + 4, read) : -1;
  if (fd0 < 0 || fd1 < 0) {
    if (fd0 >= 0) close(fd0);
    return false;
  }
  g_fd[0].store(fd0);
  g_fd[1].store(fd1);
  ioctl(fd0, PERF_EVENT_IOC_REFRESH, 1);
  ioctl(fd1, PERF_EVENT_IOC_REFRESH, 1);
  return true;
}

void disarm() {
  std::lock_guard<std::mutex> lk(g_lock);
  close_all();
}

}  // namespace kx::debugwatch
