// Pad scripts: timed button, trigger and stick presses from RECOMP_PAD_SCRIPT (the text, or "@" and
// a file) and from lines another program appends to the RECOMP_PAD_LIVE file, laid over the real
// input of either controller path.
//
//   500:a                 A on pad 1 from 500 ms for the default 150 ms
//   1000:p2-start+lup:2000  start and the left stick up on pad 2 for two seconds
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "input/host_input.h"
#include "input/input.h"
#include "input/input_internal.h"

namespace input {
namespace {

struct PadScriptStep {
  uint32_t start;
  uint32_t duration;
  uint8_t digital;
  uint8_t analog;
  uint8_t pad;
  uint8_t stick;
  uint32_t fired;
};
static_assert(sizeof(PadScriptStep) == 16);

constexpr int kMaxSteps = 256;
constexpr uint32_t kDefaultDuration = 150;
constexpr uint32_t kLiveGap = 200;

// The step table and the live-input state; `s_lock` guards all of it (the USB thread and the guest
// threads that poll the controller both apply steps).
std::mutex s_lock;
PadScriptStep s_script[kMaxSteps];
int s_script_len = -1;
bool s_started = false;
uint32_t s_t0 = 0;

struct Live {
  bool read = false;
  std::string path;
  long consumed = 0;
  std::string pending;
  uint32_t last_poll = 0;
  uint32_t next_free[4] = {};
} s_live;

struct Name {
  const char* text;
  uint8_t bit;
};
constexpr Name kSticks[] = {{"lleft", 0x01}, {"lright", 0x02}, {"lup", 0x04},    {"ldown", 0x08},
                            {"rleft", 0x10}, {"rright", 0x20}, {"rup", 0x40},    {"rdown", 0x80}};
constexpr Name kDigital[] = {{"up", 0x01},    {"down", 0x02}, {"left", 0x04},   {"right", 0x08},
                             {"start", 0x10}, {"back", 0x20}, {"lthumb", 0x40}, {"rthumb", 0x80}};
constexpr Name kAnalog[] = {{"a", 0x01},     {"b", 0x02},     {"x", 0x04},  {"y", 0x08},
                            {"black", 0x10}, {"white", 0x20}, {"lt", 0x40}, {"rt", 0x80}};

bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }
bool ends_name(char c) { return c == '+' || c == ':' || c == ',' || c == '\r' || c == '\n' || c == ' ' || c == 0; }

// An unsigned number: decimal, hexadecimal after 0x, octal after a leading 0. False when no digit
// starts it. Values past 32 bits stay at the largest.
bool number(const char*& p, uint32_t* out) {
  const char* s = p;
  unsigned base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && isxdigit(static_cast<unsigned char>(s[2]))) {
    base = 16;
    s += 2;
  } else if (s[0] == '0') {
    base = 8;
  }
  uint64_t v = 0;
  const char* d = s;
  for (;; d++) {
    int digit;
    char c = *d;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    if (unsigned(digit) >= base) break;
    v = v * base + unsigned(digit);
    if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
  }
  if (d == p) return false;
  *out = static_cast<uint32_t>(v);
  p = d;
  return true;
}

bool name_is(const char* p, size_t n, const char* name) {
  if (strlen(name) != n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower(static_cast<unsigned char>(p[i])) != name[i]) return false;
  return true;
}

// A leading "p1-".."p4-": the pad index, advancing past it; else 0.
uint8_t pad_prefix(const char*& p) {
  if ((p[0] == 'p' || p[0] == 'P') && p[1] >= '1' && p[1] <= '4' && p[2] == '-') {
    uint8_t pad = static_cast<uint8_t>(p[1] - '1');
    p += 3;
    return pad;
  }
  return 0;
}

void parse_locked(const char* text) {
  if (s_script_len < 0) s_script_len = 0;
  const char* p = text;
  while (s_script_len < kMaxSteps) {
    while (is_sep(*p)) p++;
    if (!*p) break;
    PadScriptStep st{};
    const char* q = p;
    if (!number(q, &st.start) || *q != ':') {
      fprintf(stderr, "  PAD: script entry without <ms>: at \"%.20s\"\n", p);
      break;
    }
    p = q + 1;
    st.pad = pad_prefix(p);
    for (;;) {
      const char* b = p;
      while (!ends_name(*p)) p++;
      size_t n = size_t(p - b);
      bool known = false;
      for (const Name& s : kSticks)
        if (!known && name_is(b, n, s.text)) st.stick |= s.bit, known = true;
      for (const Name& s : kDigital)
        if (!known && name_is(b, n, s.text)) st.digital |= s.bit, known = true;
      for (const Name& s : kAnalog)
        if (!known && name_is(b, n, s.text)) st.analog |= s.bit, known = true;
      if (!known) fprintf(stderr, "  PAD: unknown button \"%.*s\"\n", int(n), b);
      if (*p != '+') break;
      p++;
    }
    st.duration = kDefaultDuration;
    if (*p == ':') {
      const char* d = p + 1;
      uint32_t v;
      if (number(d, &v)) st.duration = v;
      p = d;
    }
    s_script[s_script_len++] = st;
  }
}

void load_locked() {
  s_script_len = 0;
  const char* v = getenv("RECOMP_PAD_SCRIPT");
  if (!v || !*v) return;
  if (v[0] == '@') {
    FILE* f = fopen(v + 1, "rb");
    if (!f) {
      fprintf(stderr, "  PAD: cannot open script %s\n", v + 1);
      return;
    }
    std::string text(16383, '\0');
    size_t n = fread(text.data(), 1, text.size(), f);
    fclose(f);
    text.resize(n);
    parse_locked(text.c_str());
  } else {
    parse_locked(v);
  }
  fprintf(stderr, "  PAD: script of %d step(s)\n", s_script_len);
}

uint32_t script_time() {
  uint32_t now = host().Tick();
  if (!s_started) {
    s_started = true;
    s_t0 = now;
    return 0;
  }
  return now - s_t0;
}

void live_line(const std::string& line, uint32_t t) {
  const char* p = line.c_str();
  uint8_t pad = pad_prefix(p);
  uint32_t start = t > s_live.next_free[pad] ? t : s_live.next_free[pad];
  char entry[560];
  snprintf(entry, sizeof entry, "%lu:%s", static_cast<unsigned long>(start), line.c_str());
  if (s_script_len > kMaxSteps - 2) {
    int kept = 0;
    for (int i = 0; i < s_script_len; i++)
      if (t < uint64_t(s_script[i].start) + s_script[i].duration) s_script[kept++] = s_script[i];
    s_script_len = kept;
  }
  int before = s_script_len;
  parse_locked(entry);
  if (s_script_len > before) s_live.next_free[pad] = start + s_script[s_script_len - 1].duration + kLiveGap;
  fprintf(stderr, "  PAD: live \"%s\" at t=%lu ms\n", line.c_str(), static_cast<unsigned long>(start));
}

void live_poll_locked(uint32_t t) {
  if (!s_live.read) {
    s_live.read = true;
    const char* v = getenv("RECOMP_PAD_LIVE");
    if (v && *v) {
      s_live.path = v;
      fprintf(stderr, "  PAD: live input from %s\n", v);
    }
  }
  if (s_live.path.empty()) return;
  if (s_live.last_poll != 0 && t - s_live.last_poll < 50) return;
  s_live.last_poll = t;
  FILE* f = fopen(s_live.path.c_str(), "rb");
  if (!f) return;
  if (fseek(f, s_live.consumed, SEEK_SET) != 0) {
    fclose(f);
    return;
  }
  char buf[1024];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    s_live.consumed += long(n);
    for (size_t i = 0; i < n; i++) {
      char c = buf[i];
      if (c == '\r' || c == '\n') {
        if (!s_live.pending.empty()) {
          std::string line;
          line.swap(s_live.pending);
          live_line(line, t);
        }
      } else if (s_live.pending.size() < 511) {
        s_live.pending.push_back(c);
      }
    }
  }
  fclose(f);
}

void apply_locked(int pad, PadReport* r) {
  if (s_script_len < 0) load_locked();
  uint32_t t = script_time();
  live_poll_locked(t);
  for (int i = 0; i < s_script_len; i++) {
    PadScriptStep& st = s_script[i];
    if (st.pad != pad || st.start > t || t >= uint64_t(st.start) + st.duration) continue;
    if (!st.fired) {
      st.fired = 1;
      fprintf(stderr, "  PAD: t=%lu ms step %d (digital 0x%02X analog 0x%02X)\n", static_cast<unsigned long>(t), i,
              st.digital, st.analog);
    }
    r->buttons |= st.digital;
    for (int a = 0; a < 8; a++)
      if (st.analog & (1u << a)) r->analog[a] = 255;
    if (st.stick & 0x01) r->lx = -32767;
    if (st.stick & 0x02) r->lx = 32767;
    if (st.stick & 0x04) r->ly = 32767;
    if (st.stick & 0x08) r->ly = -32767;
    if (st.stick & 0x10) r->rx = -32767;
    if (st.stick & 0x20) r->rx = 32767;
    if (st.stick & 0x40) r->ry = 32767;
    if (st.stick & 0x80) r->ry = -32767;
  }
}

}  // namespace

void pad_script_parse(const char* text) {
  std::lock_guard<std::mutex> lk(s_lock);
  parse_locked(text ? text : "");
}

void pad_script_apply(int pad, PadReport* r) {
  std::lock_guard<std::mutex> lk(s_lock);
  apply_locked(pad, r);
}

void pad_live_poll(uint32_t t) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (s_script_len < 0) s_script_len = 0;
  live_poll_locked(t);
}

namespace detail {
void reset_scripts() {
  std::lock_guard<std::mutex> lk(s_lock);
  s_script_len = -1;
  s_started = false;
  s_t0 = 0;
  s_live = Live{};
}
}  // namespace detail

}  // namespace input

extern "C" int xbox_PadScriptGamepad(uint32_t pad, GuestGamepad* gp) {
  PadReport r{};
  r.length = 20;
  r.buttons = gp->buttons;
  memcpy(r.analog, gp->analog, 8);
  r.lx = gp->lx;
  r.ly = gp->ly;
  r.rx = gp->rx;
  r.ry = gp->ry;
  std::lock_guard<std::mutex> lk(input::s_lock);
  input::apply_locked(int(pad), &r);
  gp->buttons = r.buttons;
  memcpy(gp->analog, r.analog, 8);
  gp->lx = r.lx;
  gp->ly = r.ly;
  gp->rx = r.rx;
  gp->ry = r.ry;
  return input::s_script_len > 0 ? 1 : 0;
}
