// The handler list of the first-chance fault hook, the same on every platform: added at the front or
// the back under a lock, read without one by the faulting thread.
#include <atomic>
#include <mutex>

#include "host/fault.h"

namespace kx::fault {

namespace {
struct Node {
  Handler fn;
  std::atomic<Node*> next;
};
std::atomic<Node*> g_head{nullptr};
std::mutex g_list_lock;
}  // namespace

Action dispatch(Info& info) {
  for (Node* n = g_head.load(std::memory_order_acquire); n; n = n->next.load(std::memory_order_acquire)) {
    if (n->fn(info) == Action::ContinueExecution) return Action::ContinueExecution;
  }
  return Action::ContinueSearch;
}

void* add(Handler h, bool first) {
  std::lock_guard<std::mutex> lk(g_list_lock);
  Node* n = new Node{h, {nullptr}};
  if (first || !g_head.load()) {
    n->next.store(g_head.load());
    g_head.store(n, std::memory_order_release);
  } else {
    Node* t = g_head.load();
    while (t->next.load()) t = t->next.load();
    t->next.store(n, std::memory_order_release);
  }
  return n;
}

void remove(void* token) {
  std::lock_guard<std::mutex> lk(g_list_lock);
  Node* prev = nullptr;
  for (Node* n = g_head.load(); n; prev = n, n = n->next.load()) {
    if (n == token) {
      if (prev) prev->next.store(n->next.load(), std::memory_order_release);
      else g_head.store(n->next.load(), std::memory_order_release);
      // The node is leaked on purpose: a handler running on another thread may still read it.
      return;
    }
  }
}

}  // namespace kx::fault
