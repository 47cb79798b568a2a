#include "host/fault.h"

#include <windows.h>

#include <atomic>

namespace kx::fault {

namespace {
std::atomic<bool> g_installed{false};

LONG CALLBACK on_exception(EXCEPTION_POINTERS* ep) {
  Info info;
  const EXCEPTION_RECORD* er = ep->ExceptionRecord;
  info.code = er->ExceptionCode;
  info.ctx.native = ep->ContextRecord;
  switch (er->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
      info.kind = Kind::AccessViolation;
      if (er->NumberParameters >= 2) {
        ULONG_PTR k = er->ExceptionInformation[0];
        info.access = k == 1 ? Access::Write : (k == 8 ? Access::Execute : Access::Read);
        info.address = er->ExceptionInformation[1];
      }
      break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: info.kind = Kind::IllegalInstruction; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: info.kind = Kind::DivideByZero; break;
    case EXCEPTION_BREAKPOINT: info.kind = Kind::Breakpoint; break;
    case EXCEPTION_SINGLE_STEP: info.kind = Kind::SingleStep; break;
    default: info.kind = Kind::Other;
  }
  return dispatch(info) == Action::ContinueExecution ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

uint64_t& Context::gpr(int index) {
  auto* c = static_cast<CONTEXT*>(native);
  DWORD64* regs[16] = {&c->Rax, &c->Rcx, &c->Rdx, &c->Rbx, &c->Rsp, &c->Rbp, &c->Rsi, &c->Rdi,
                       &c->R8,  &c->R9,  &c->R10, &c->R11, &c->R12, &c->R13, &c->R14, &c->R15};
  return reinterpret_cast<uint64_t&>(*regs[index & 15]);
}
uint64_t& Context::ip() { return reinterpret_cast<uint64_t&>(static_cast<CONTEXT*>(native)->Rip); }
uint64_t Context::flags() const { return static_cast<CONTEXT*>(native)->EFlags; }
void Context::set_flags(uint64_t value) { static_cast<CONTEXT*>(native)->EFlags = static_cast<DWORD>(value); }
uint64_t* Context::dr(int index) {
  auto* c = static_cast<CONTEXT*>(native);
  switch (index) {
    case 0: return reinterpret_cast<uint64_t*>(&c->Dr0);
    case 1: return reinterpret_cast<uint64_t*>(&c->Dr1);
    case 2: return reinterpret_cast<uint64_t*>(&c->Dr2);
    case 3: return reinterpret_cast<uint64_t*>(&c->Dr3);
    case 6: return reinterpret_cast<uint64_t*>(&c->Dr6);
    case 7: return reinterpret_cast<uint64_t*>(&c->Dr7);
    default: return nullptr;
  }
}

void thread_init() {}

void install() {
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true)) return;
  AddVectoredExceptionHandler(1, on_exception);
}

}  // namespace kx::fault
