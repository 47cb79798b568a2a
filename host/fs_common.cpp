// The parts of the host file system that are the same on every host: the wildcard matcher and the
// order of directory listings.
#include <algorithm>
#include <vector>

#include "host/fs.h"
#include "host/fs_internal.h"

namespace kx::fs {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
}  // namespace

bool wildcard_match(std::string_view p, std::string_view n) {
  if (p == "*.*" || p == "*") return true;
  // Iterative matcher with one backtrack point (the last '*').
  size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && lower(p[pi]) == lower(n[ni])))) {
      pi++;
      ni++;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') pi++;
  return pi == p.size();
}

// Sorts a listing: by name without regard to case, then by bytes, so every host lists a folder in
// the same order.
void sort_entries(std::vector<Entry>& v) {
  std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) {
    size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; i++) {
      char x = lower(a.name[i]), y = lower(b.name[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
  });
}

struct Search {
  std::vector<Entry> items;
  size_t next = 0;
};

Search* find_first(const std::string& dir, std::string_view pattern, Entry* out) {
  std::vector<Entry> all;
  if (!list_dir(dir, &all)) return nullptr;
  Search* s = new Search;
  for (Entry& e : all)
    if (wildcard_match(pattern, e.name)) s->items.push_back(std::move(e));
  sort_entries(s->items);
  if (!find_next(s, out)) {
    delete s;
    return nullptr;
  }
  return s;
}

bool find_next(Search* s, Entry* out) {
  if (!s || s->next >= s->items.size()) return false;
  *out = s->items[s->next++];
  return true;
}

void find_close(Search* s) { delete s; }

}  // namespace kx::fs
