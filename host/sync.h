// Portable synchronisation objects, waits and APCs, written once on std:: primitives and used by
// both builds.
//
// Every object that a kernel handle can stand for is a kx::HostObject with an intrusive reference
// count: a handle-table entry, a shadow entry or a running wait each hold one reference; "closing"
// an object drops one. Objects that can be waited on derive from kx::sync::Waitable. All waitable
// state is changed under one dispatcher lock (kx::sync::dispatcher_lock()), so a wait on several
// objects sees and takes them atomically (wait-all takes every object or none). The signalling side
// satisfies waiters directly (first come, first served), which is what makes pulses and automatic
// resets exact.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kx::thread {
struct Native;
}

namespace kx {

class HostObject {
 public:
  enum class Kind : uint8_t { Event, Semaphore, Mutex, Thread, Timer, File, IoCompletion, Other };
  explicit HostObject(Kind k) : kind_(k) {}
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;
  virtual ~HostObject() = default;

  Kind kind() const { return kind_; }
  void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one deletes the object. (Not "release": that is the mutex and
  // semaphore operation.)
  void release_ref() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t ref_count() const { return refs_.load(std::memory_order_relaxed); }
  // Called when a guest handle to the object is closed (before its reference is dropped).
  virtual void on_handle_close() {}

 private:
  std::atomic<int32_t> refs_{1};
  Kind kind_;
};

// Intrusive counted pointer.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes over one reference the caller already holds.
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref share(T* p) {
    if (p) p->add_ref();
    return adopt(p);
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->add_ref();
  }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U>
  Ref(Ref<U>&& o) noexcept : p_(o.detach()) {}
  Ref& operator=(Ref o) noexcept {
    T* t = p_;
    p_ = o.p_;
    o.p_ = t;
    return *this;
  }
  ~Ref() {
    if (p_) p_->release_ref();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives up ownership without dropping the reference.
  T* detach() {
    T* t = p_;
    p_ = nullptr;
    return t;
  }

 private:
  T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> make_ref(A&&... a) {
  return Ref<T>::adopt(new T(std::forward<A>(a)...));
}

}  // namespace kx

namespace kx::sync {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kMaxWaitObjects = 64;

// Host wait results (the values of the Windows wait functions).
constexpr uint32_t kWaitObject0 = 0x00;      // + index
constexpr uint32_t kWaitAbandoned0 = 0x80;   // + index
constexpr uint32_t kWaitIoCompletion = 0xC0; // queued APCs ran
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// Error of the last failed operation on this thread (Windows error numbers).
enum Error : uint32_t {
  kErrNone = 0,
  kErrInvalidHandle = 6,
  kErrInvalidParameter = 87,
  kErrTooManyPosts = 298,
  kErrNotOwner = 288,
};
uint32_t last_error();
void set_last_error(uint32_t e);

class HostThread;
class Waitable;
struct ThreadAdoption;
uint32_t signal_and_wait(Waitable* sig, Waitable* w, uint32_t ms, bool alertable);

// The one lock under which all waitable state changes.
std::mutex& dispatcher_lock();

class Waitable : public HostObject {
 public:
  using HostObject::HostObject;
  ~Waitable() override;

  // Under the dispatcher lock: would a wait by `t` be satisfied now?
  virtual bool signaled_for(const HostThread* t) const = 0;
  // Under the dispatcher lock: the side effect of a satisfied wait by `t` (automatic reset,
  // count decrement, ownership). Returns true when the object was an abandoned mutex.
  virtual bool consume(HostThread* t) {
    (void)t;
    return false;
  }
  // Under the dispatcher lock: hand the object to waiters that can now be satisfied. Subclasses
  // call this after every change that can signal the object.
  void wake_locked();
  // Threads blocked in a wait on this object now.
  size_t waiter_count() const;

 private:
  friend struct WaitImpl;
  std::vector<struct Waiter*> waiters_;
};

class Event final : public Waitable {
 public:
  Event(bool manual_reset, bool initial) : Waitable(Kind::Event), manual_(manual_reset), state_(initial) {}
  bool manual_reset() const { return manual_; }
  // Each returns the state before the call.
  bool set();
  bool reset();
  bool pulse();
  bool state() const;

  bool signaled_for(const HostThread*) const override { return state_; }
  bool consume(HostThread*) override;

 private:
  friend uint32_t signal_and_wait(Waitable*, Waitable*, uint32_t, bool);
  bool manual_;
  bool state_;
};

class Semaphore final : public Waitable {
 public:
  Semaphore(int32_t initial, int32_t maximum) : Waitable(Kind::Semaphore), count_(initial), max_(maximum) {}
  // Adds `n`; false (count unchanged, last_error kErrTooManyPosts or kErrInvalidParameter) when it
  // would pass the maximum or n <= 0. The previous count goes to *previous when given.
  bool release(int32_t n, int32_t* previous = nullptr);
  int32_t count() const;
  int32_t maximum() const { return max_; }

  bool signaled_for(const HostThread*) const override { return count_ > 0; }
  bool consume(HostThread*) override;

 private:
  friend uint32_t signal_and_wait(Waitable*, Waitable*, uint32_t, bool);
  bool release_locked(int32_t n, int32_t* previous);
  int32_t count_;
  int32_t max_;
};

class Mutex final : public Waitable {
 public:
  // Owned by the calling thread when `owned`.
  explicit Mutex(bool owned);
  ~Mutex() override;
  // False (last_error kErrNotOwner) when the calling thread does not own it.
  bool release();
  // Recursion count held by the owner (0 when free), owned-by-caller and abandoned flags.
  void query(int32_t* count, bool* owned_by_caller, bool* abandoned) const;

  bool signaled_for(const HostThread* t) const override { return owner_ == nullptr || owner_ == t; }
  bool consume(HostThread* t) override;

 private:
  friend class HostThread;
  friend uint32_t signal_and_wait(Waitable*, Waitable*, uint32_t, bool);
  bool release_locked(HostThread* me);
  HostThread* owner_ = nullptr;
  int32_t count_ = 0;
  bool abandoned_ = false;
};

// A host thread: the object a thread handle stands for. Signalled once the thread has ended. Every
// thread that uses this layer has one: threads made by HostThread::create, and any other thread
// (the main thread, test threads) adopted on first use by current_thread().
class HostThread final : public Waitable {
 public:
  using Body = std::function<uint32_t()>;
  ~HostThread() override;

  // Creates a thread that runs `body` (its result is the exit code). Created suspended (suspend
  // count 1) when asked; otherwise it starts at once. Null when the host cannot make the thread.
  static Ref<HostThread> create(Body body, uint32_t stack_bytes, bool suspended);

  uint32_t id() const { return tid_; }
  bool ended() const;
  uint32_t exit_code() const;

  // Suspend count handling; both return the previous count, kWaitFailed on failure.
  uint32_t suspend();
  uint32_t resume();
  uint32_t suspend_count() const { return suspend_count_.load(); }

  // Host priority level (-15, -2, -1, 0, 1, 2, 15); set_priority returns false when the host refuses.
  bool set_priority(int level);
  int priority() const { return priority_.load(); }
  bool set_affinity(uint64_t mask);

  // Queues a routine to run on this thread during its next alertable wait. False when the thread
  // has ended.
  bool queue_apc(std::function<void()> fn);
  size_t apcs_pending() const;

  // Ends the calling thread (which must be one made by create) with `code`: unwinds to the thread's
  // body frame. Not for adopted threads.
  [[noreturn]] static void exit_current(uint32_t code);

  bool signaled_for(const HostThread*) const override { return ended_; }

  kx::thread::Native* native() const { return native_; }

 private:
  friend HostThread* current_thread();
  friend struct WaitImpl;
  friend struct ThreadAdoption;
  friend class Mutex;
  HostThread() : Waitable(Kind::Thread) {}
  void finish(uint32_t code);  // marks ended, abandons owned mutexes, wakes waiters
  static void thread_entry(void* arg);
  bool run_apcs(std::unique_lock<std::mutex>& lk);  // under the dispatcher lock; unlocks while running

  uint32_t tid_ = 0;
  kx::thread::Native* native_ = nullptr;
  Body body_;
  bool ended_ = false;
  uint32_t exit_code_ = 0x103;  // still active
  bool adopted_ = false;
  std::atomic<uint32_t> suspend_count_{0};
  bool started_ = false;
  std::atomic<int> priority_{0};
  std::condition_variable cv_;          // this thread's wake-ups (waits, start gate)
  std::deque<std::function<void()>> apcs_;
  std::vector<Mutex*> owned_;
  struct Waiter* waiting_ = nullptr;
};

// The calling thread's HostThread (adopted on first use). The reference stays valid for the
// thread's lifetime.
HostThread* current_thread();

// One wait on 1..64 objects. Returns kWaitObject0 + i, kWaitAbandoned0 + i, kWaitIoCompletion,
// kWaitTimeout or kWaitFailed (count 0 or above 64, a null object, or an object given twice in a
// wait-all: last_error kErrInvalidParameter). Alertable waits run queued APCs of the calling thread
// and then return kWaitIoCompletion.
uint32_t wait(Waitable* const* objects, uint32_t count, bool wait_all, uint32_t ms, bool alertable);
inline uint32_t wait_one(Waitable* o, uint32_t ms, bool alertable = false) { return wait(&o, 1, false, ms, alertable); }
// Sleeps; 0, or kWaitIoCompletion when queued APCs ran (alertable only).
uint32_t sleep(uint32_t ms, bool alertable);
// Signals `sig` (event set, semaphore released by one, mutex released) and waits on `w`, as one
// operation. kWaitFailed when the signal fails (last_error tells why) or `sig` is not signallable.
uint32_t signal_and_wait(Waitable* sig, Waitable* w, uint32_t ms, bool alertable);

}  // namespace kx::sync
