// First-chance fault handlers: a list of handlers that see every access violation (and other
// synchronous faults) of the process with the faulting address, the access kind and the thread's
// register context, before anything else does. A handler may repair the context and resume.
#pragma once
#include <cstdint>

namespace kx::fault {

enum class Access { Read, Write, Execute, Unknown };
enum class Kind { AccessViolation, IllegalInstruction, DivideByZero, Breakpoint, SingleStep, Other };
enum class Action { ContinueSearch, ContinueExecution };

// x86-64 register context of the faulting thread; writes take effect when the handler resumes.
struct Context {
  void* native = nullptr;  // ucontext_t* or CONTEXT*
  // General registers in x86 encoding order: rax rcx rdx rbx rsp rbp rsi rdi r8..r15.
  uint64_t& gpr(int index);
  uint64_t& ip();
  uint64_t flags() const;
  void set_flags(uint64_t value);
  // Debug registers (Windows thread context; on POSIX a per-thread shadow the watch code keeps).
  uint64_t* dr(int index);
};

struct Info {
  Kind kind = Kind::Other;
  Access access = Access::Unknown;
  uintptr_t address = 0;  // faulting data address for access violations
  uint32_t code = 0;      // signal number or exception code
  Context ctx;
};

using Handler = Action (*)(Info& info);

// Installs the process hook once (signal handlers with an alternate stack, or a vectored handler).
void install();
// Adds a handler at the front (first = true) or the back of the list; returns a token.
void* add(Handler h, bool first = true);
void remove(void* token);
// Gives the calling thread an alternate signal stack (POSIX); nothing on Windows.
void thread_init();
// Calls the handlers in order (used by the platform hook; exposed for tests).
Action dispatch(Info& info);

}  // namespace kx::fault
