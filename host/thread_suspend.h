// The suspension protocol both platform thread layers share. A thread record carries two words:
// `want_suspend` (a suspension is asked for) and `no_suspend` (depth of the calling thread's
// no-suspend stretches). A suspension that finds the thread inside a stretch takes effect when the
// outermost stretch ends; `hold` is the platform's wait that keeps a thread stopped while
// `want_suspend` stays set.
#pragma once
#include <atomic>

namespace kx::thread::suspension {

// Notes a suspension of `n`. When `n` is the calling thread (`self`) it stops here unless it is
// inside a no-suspend stretch, and the answer is true; false leaves stopping another thread to the
// platform.
template <class N, class Hold>
bool request(N* n, N* self, Hold hold) {
  n->want_suspend.store(1, std::memory_order_release);
  if (self != n) return false;
  if (n->no_suspend.load() == 0) hold(n);
  return true;
}

template <class N>
void stretch_begin(N* self) {
  if (self) self->no_suspend.fetch_add(1, std::memory_order_acq_rel);
}

// The outermost end of a stretch stops the thread when a suspension arrived meanwhile.
template <class N, class Hold>
void stretch_end(N* self, Hold hold) {
  if (!self) return;
  if (self->no_suspend.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      self->want_suspend.load(std::memory_order_acquire))
    hold(self);
}

}  // namespace kx::thread::suspension
