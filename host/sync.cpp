#include "host/sync.h"

#include <algorithm>
#include <chrono>

#include "host/thread.h"

namespace kx::sync {

namespace {

thread_local uint32_t t_last_error = 0;

// The dispatcher lock, held only for short bookkeeping. While a thread holds it, an OS-level
// suspension of that thread is deferred until the lock is given back (kx::thread regions), so a
// suspended thread never keeps every other thread out of the synchronisation layer.
std::mutex& lock_storage() {
  static std::mutex* m = new std::mutex;  // never destroyed: threads may outlive static teardown
  return *m;
}

class Guard {
 public:
  Guard() : lk_(lock_storage(), std::defer_lock) {
    kx::thread::no_suspend_begin();
    lk_.lock();
  }
  ~Guard() {
    if (lk_.owns_lock()) lk_.unlock();
    kx::thread::no_suspend_end();
  }
  std::unique_lock<std::mutex>& lk() { return lk_; }

 private:
  std::unique_lock<std::mutex> lk_;
};

struct ThreadExit {
  uint32_t code;
};

}  // namespace

uint32_t last_error() { return t_last_error; }
void set_last_error(uint32_t e) { t_last_error = e; }
std::mutex& dispatcher_lock() { return lock_storage(); }

struct Waiter {
  HostThread* thread;
  Waitable* const* objs;
  uint32_t n;
  bool all;
  bool done = false;
  uint32_t result = kWaitFailed;
};

struct WaitImpl {
  static bool try_satisfy(Waiter* w) {
    if (w->all) {
      for (uint32_t i = 0; i < w->n; i++)
        if (!w->objs[i]->signaled_for(w->thread)) return false;
      int abandoned = -1;
      for (uint32_t i = 0; i < w->n; i++)
        if (w->objs[i]->consume(w->thread) && abandoned < 0) abandoned = static_cast<int>(i);
      w->result = abandoned >= 0 ? kWaitAbandoned0 + static_cast<uint32_t>(abandoned) : kWaitObject0;
      return true;
    }
    for (uint32_t i = 0; i < w->n; i++) {
      if (w->objs[i]->signaled_for(w->thread)) {
        bool ab = w->objs[i]->consume(w->thread);
        w->result = (ab ? kWaitAbandoned0 : kWaitObject0) + i;
        return true;
      }
    }
    return false;
  }
  static void enlist(Waiter* w) {
    for (uint32_t i = 0; i < w->n; i++) w->objs[i]->waiters_.push_back(w);
  }
  static void delist(Waiter* w) {
    for (uint32_t i = 0; i < w->n; i++) {
      auto& v = w->objs[i]->waiters_;
      auto it = std::find(v.begin(), v.end(), w);
      if (it != v.end()) v.erase(it);
    }
  }
  static void wake(Waitable* o) {
    if (o->waiters_.empty()) return;
    std::vector<Waiter*> snapshot = o->waiters_;
    for (Waiter* w : snapshot) {
      if (w->done || !o->signaled_for(w->thread)) continue;
      if (try_satisfy(w)) {
        w->done = true;
        delist(w);
        w->thread->cv_.notify_all();
      }
    }
  }

  // The wait proper, with the dispatcher lock held by `lk`.
  static uint32_t wait_locked(std::unique_lock<std::mutex>& lk, Waitable* const* objs, uint32_t n, bool all,
                              uint32_t ms, bool alertable) {
    HostThread* me = current_thread_locked();
    if (alertable && me->run_apcs(lk)) return kWaitIoCompletion;
    Waiter w{me, objs, n, all};
    if (n && try_satisfy(&w)) return w.result;
    if (ms == 0) return kWaitTimeout;
    enlist(&w);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (w.done) return w.result;
      if (alertable && !me->apcs_.empty()) {
        delist(&w);
        me->run_apcs(lk);
        return kWaitIoCompletion;
      }
      if (ms == kInfinite) {
        me->cv_.wait(lk);
      } else if (me->cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
        if (w.done) return w.result;
        delist(&w);
        return kWaitTimeout;
      }
    }
  }

  static HostThread* current_thread_locked();
};

// --- Waitable ---

Waitable::~Waitable() = default;

void Waitable::wake_locked() { WaitImpl::wake(this); }

size_t Waitable::waiter_count() const {
  Guard g;
  return waiters_.size();
}

// --- Event ---

bool Event::set() {
  Guard g;
  bool prev = state_;
  state_ = true;
  wake_locked();
  return prev;
}

bool Event::reset() {
  Guard g;
  bool prev = state_;
  state_ = false;
  return prev;
}

bool Event::pulse() {
  Guard g;
  bool prev = state_;
  state_ = true;
  wake_locked();
  state_ = false;
  return prev;
}

bool Event::state() const {
  Guard g;
  return state_;
}

bool Event::consume(HostThread*) {
  if (!manual_) state_ = false;
  return false;
}

// --- Semaphore ---

bool Semaphore::release_locked(int32_t n, int32_t* previous) {
  if (n <= 0) {
    set_last_error(kErrInvalidParameter);
    return false;
  }
  if (n > max_ - count_) {
    set_last_error(kErrTooManyPosts);
    return false;
  }
  if (previous) *previous = count_;
  count_ += n;
  wake_locked();
  return true;
}

bool Semaphore::release(int32_t n, int32_t* previous) {
  Guard g;
  return release_locked(n, previous);
}

int32_t Semaphore::count() const {
  Guard g;
  return count_;
}

bool Semaphore::consume(HostThread*) {
  count_--;
  return false;
}

// --- Mutex ---

Mutex::Mutex(bool owned) : Waitable(Kind::Mutex) {
  if (owned) {
    HostThread* me = current_thread();
    Guard g;
    owner_ = me;
    count_ = 1;
    me->owned_.push_back(this);
  }
}

Mutex::~Mutex() {
  Guard g;
  if (owner_) {
    auto& v = owner_->owned_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

bool Mutex::release_locked(HostThread* me) {
  if (owner_ != me) {
    set_last_error(kErrNotOwner);
    return false;
  }
  if (--count_ == 0) {
    auto& v = me->owned_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    owner_ = nullptr;
    wake_locked();
  }
  return true;
}

bool Mutex::release() {
  HostThread* me = current_thread();
  Guard g;
  return release_locked(me);
}

void Mutex::query(int32_t* count, bool* owned_by_caller, bool* abandoned) const {
  HostThread* me = current_thread();
  Guard g;
  if (count) *count = owner_ ? count_ : 0;
  if (owned_by_caller) *owned_by_caller = owner_ == me;
  if (abandoned) *abandoned = abandoned_;
}

bool Mutex::consume(HostThread* t) {
  if (owner_ == t) {
    count_++;
  } else {
    owner_ = t;
    count_ = 1;
    t->owned_.push_back(this);
  }
  bool ab = abandoned_;
  abandoned_ = false;
  return ab;
}

// --- HostThread ---

namespace {
// A plain pointer: the thread's own reference is given back by the thread's exit call, not by a
// thread_local destructor (see kx::thread::at_exit).
thread_local HostThread* t_current = nullptr;
}

HostThread* WaitImpl::current_thread_locked() {
  // Callers adopt the thread (current_thread()) before they take the lock.
  return t_current;
}

struct ThreadAdoption {
  // A thread this layer did not start is adopted on first use and marked ended when it exits.
  static void ended(void* p) {
    auto* t = static_cast<HostThread*>(p);
    t->finish(0);
    t->release_ref();  // the thread's own reference
  }
  static HostThread* adopt() {
    auto* t = new HostThread();  // its one reference is the thread's own
    t->adopted_ = true;
    t->started_ = true;
    t->native_ = kx::thread::adopt_current();
    t->tid_ = kx::thread::current_id();
    t_current = t;
    kx::thread::at_exit(&ThreadAdoption::ended, t);
    return t;
  }
};

HostThread* current_thread() {
  if (t_current) return t_current;
  return ThreadAdoption::adopt();
}

HostThread::~HostThread() {
  if (native_) kx::thread::release(native_);
}

Ref<HostThread> HostThread::create(Body body, uint32_t stack_bytes, bool suspended) {
  Ref<HostThread> t = Ref<HostThread>::adopt(new HostThread());
  t->body_ = std::move(body);
  t->suspend_count_ = suspended ? 1 : 0;
  t->add_ref();  // held by the running thread
  {
    // Hold the lock so the new thread sees native_ and tid_ before it runs its body.
    Guard g;
    kx::thread::Native* n = kx::thread::start(&HostThread::thread_entry, t.get(), stack_bytes);
    if (!n) {
      g.lk().unlock();
      t->release_ref();
      return nullptr;
    }
    t->native_ = n;
    t->tid_ = kx::thread::id(n);
  }
  return t;
}

void HostThread::thread_entry(void* arg) {
  HostThread* self = static_cast<HostThread*>(arg);
  t_current = self;
  {
    Guard g;
    while (self->suspend_count_.load() > 0) self->cv_.wait(g.lk());
    self->started_ = true;
  }
  uint32_t code = 0;
  try {
    code = self->body_();
  } catch (const ThreadExit& e) {
    code = e.code;
  }
  self->body_ = nullptr;
  self->finish(code);
  t_current = nullptr;
  self->release_ref();
}

void HostThread::exit_current(uint32_t code) { throw ThreadExit{code}; }

void HostThread::finish(uint32_t code) {
  Guard g;
  if (ended_) return;
  ended_ = true;
  exit_code_ = code;
  apcs_.clear();
  std::vector<Mutex*> owned;
  owned.swap(owned_);
  for (Mutex* m : owned) {
    m->owner_ = nullptr;
    m->count_ = 0;
    m->abandoned_ = true;
    m->wake_locked();
  }
  wake_locked();
}

bool HostThread::ended() const {
  Guard g;
  return ended_;
}

uint32_t HostThread::exit_code() const {
  Guard g;
  return exit_code_;
}

uint32_t HostThread::suspend() {
  bool os = false;
  uint32_t prev;
  {
    Guard g;
    if (ended_) {
      set_last_error(kErrInvalidHandle);
      return kWaitFailed;
    }
    if (suspend_count_.load() >= 127) {
      set_last_error(kErrInvalidParameter);
      return kWaitFailed;
    }
    prev = suspend_count_.fetch_add(1);
    os = prev == 0 && started_;
  }
  if (os && native_ && !kx::thread::suspend(native_)) {
    suspend_count_.fetch_sub(1);
    return kWaitFailed;
  }
  return prev;
}

uint32_t HostThread::resume() {
  bool os = false;
  uint32_t prev;
  {
    Guard g;
    prev = suspend_count_.load();
    if (prev == 0) return 0;
    suspend_count_.store(prev - 1);
    if (prev == 1) {
      if (started_)
        os = !ended_;
      else
        cv_.notify_all();  // the start gate
    }
  }
  if (os && native_) kx::thread::resume(native_);
  return prev;
}

bool HostThread::set_priority(int level) {
  if (native_ && !kx::thread::set_priority(native_, level)) return false;
  priority_.store(level);
  return true;
}

bool HostThread::set_affinity(uint64_t mask) { return native_ && kx::thread::set_affinity(native_, mask); }

bool HostThread::queue_apc(std::function<void()> fn) {
  Guard g;
  if (ended_) {
    set_last_error(kErrInvalidHandle);
    return false;
  }
  apcs_.push_back(std::move(fn));
  cv_.notify_all();
  return true;
}

size_t HostThread::apcs_pending() const {
  Guard g;
  return apcs_.size();
}

bool HostThread::run_apcs(std::unique_lock<std::mutex>& lk) {
  bool ran = false;
  while (!apcs_.empty()) {
    std::function<void()> fn = std::move(apcs_.front());
    apcs_.pop_front();
    lk.unlock();
    kx::thread::no_suspend_end();
    fn();
    kx::thread::no_suspend_begin();
    lk.lock();
    ran = true;
  }
  return ran;
}

// --- waits ---

uint32_t wait(Waitable* const* objects, uint32_t count, bool wait_all, uint32_t ms, bool alertable) {
  if (count == 0 || count > kMaxWaitObjects || !objects) {
    set_last_error(kErrInvalidParameter);
    return kWaitFailed;
  }
  for (uint32_t i = 0; i < count; i++) {
    if (!objects[i]) {
      set_last_error(kErrInvalidHandle);
      return kWaitFailed;
    }
    if (wait_all)
      for (uint32_t j = 0; j < i; j++)
        if (objects[j] == objects[i]) {
          set_last_error(kErrInvalidParameter);
          return kWaitFailed;
        }
  }
  current_thread();
  Guard g;
  return WaitImpl::wait_locked(g.lk(), objects, count, wait_all, ms, alertable);
}

uint32_t sleep(uint32_t ms, bool alertable) {
  if (!alertable) {
    if (ms == 0)
      kx::thread::yield();
    else
      kx::thread::sleep_ms(ms);
    return 0;
  }
  current_thread();
  Guard g;
  uint32_t r = WaitImpl::wait_locked(g.lk(), nullptr, 0, false, ms, true);
  if (r == kWaitIoCompletion) return r;
  if (ms == 0) {
    g.lk().unlock();
    kx::thread::yield();
  }
  return 0;
}

uint32_t signal_and_wait(Waitable* sig, Waitable* w, uint32_t ms, bool alertable) {
  if (!sig || !w) {
    set_last_error(kErrInvalidHandle);
    return kWaitFailed;
  }
  HostThread* me = current_thread();
  Guard g;
  switch (sig->kind()) {
    case HostObject::Kind::Event: {
      auto* e = static_cast<Event*>(sig);
      e->state_ = true;
      e->wake_locked();
      break;
    }
    case HostObject::Kind::Semaphore: {
      auto* s = static_cast<Semaphore*>(sig);
      if (!s->release_locked(1, nullptr)) return kWaitFailed;
      break;
    }
    case HostObject::Kind::Mutex: {
      auto* m = static_cast<Mutex*>(sig);
      if (!m->release_locked(me)) return kWaitFailed;
      break;
    }
    default:
      set_last_error(kErrInvalidHandle);
      return kWaitFailed;
  }
  Waitable* objs[1] = {w};
  return WaitImpl::wait_locked(g.lk(), objs, 1, false, ms, alertable);
}

}  // namespace kx::sync
