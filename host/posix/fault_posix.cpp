#include "host/fault.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace kx::fault {

namespace {
std::atomic<bool> g_installed{false};
struct sigaction g_old[65];
thread_local uint64_t t_dr[8];
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

const int kGregIndex[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                            REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

void chain_old(int sig, siginfo_t* si, void* uc) {
  struct sigaction& o = g_old[sig];
  if (o.sa_flags & SA_SIGINFO) {
    if (o.sa_sigaction) {
      o.sa_sigaction(sig, si, uc);
      return;
    }
  } else if (o.sa_handler != SIG_DFL && o.sa_handler != SIG_IGN) {
    o.sa_handler(sig);
    return;
  }
  // Default action: restore it and return, so the fault repeats and ends the process.
  signal(sig, SIG_DFL);
}

void on_signal(int sig, siginfo_t* si, void* uc_) {
  auto* uc = static_cast<ucontext_t*>(uc_);
  Info info;
  info.code = static_cast<uint32_t>(sig);
  info.address = reinterpret_cast<uintptr_t>(si->si_addr);
  info.ctx.native = uc;
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: {
      info.kind = Kind::AccessViolation;
      uint64_t err = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
      if (err & 0x10) info.access = Access::Execute;
      else info.access = (err & 0x2) ? Access::Write : Access::Read;
      break;
    }
    case SIGILL: info.kind = Kind::IllegalInstruction; break;
    case SIGFPE: info.kind = Kind::DivideByZero; break;
    case SIGTRAP: info.kind = (si->si_code == TRAP_BRKPT) ? Kind::Breakpoint : Kind::SingleStep; break;
    default: info.kind = Kind::Other;
  }
  int saved_errno = errno;
  Action a = dispatch(info);
  errno = saved_errno;
  if (a == Action::ContinueExecution) return;
  chain_old(sig, si, uc_);
}
}  // namespace

uint64_t& Context::gpr(int index) {
  auto* uc = static_cast<ucontext_t*>(native);
  return reinterpret_cast<uint64_t&>(uc->uc_mcontext.gregs[kGregIndex[index & 15]]);
}
uint64_t& Context::ip() {
  auto* uc = static_cast<ucontext_t*>(native);
  return reinterpret_cast<uint64_t&>(uc->uc_mcontext.gregs[REG_RIP]);
}
uint64_t Context::flags() const {
  auto* uc = static_cast<ucontext_t*>(native);
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_EFL]);
}
void Context::set_flags(uint64_t value) {
  auto* uc = static_cast<ucontext_t*>(native);
  uc->uc_mcontext.gregs[REG_EFL] = static_cast<greg_t>(value);
}
uint64_t* Context::dr(int index) { return (index >= 0 && index < 8) ? &t_dr[index] : nullptr; }

void thread_init() {
  stack_t cur{};
  if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE) && cur.ss_sp) return;
  size_t size = 256 * 1024;
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = size;
  sigaltstack(&ss, nullptr);  // stays for the life of the thread
}

void install() {
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true)) return;
  thread_init();
  for (int sig : kSignals) {
    struct sigaction sa{};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &g_old[sig]);
  }
}

}  // namespace kx::fault
