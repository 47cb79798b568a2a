// POSIX extended regular expressions for GoogleTest on Windows, on the C++ library's own engine,
// so that the Windows test programs match death-test and ContainsRegex patterns as the Linux ones
// do. The pattern is run as an ECMAScript one (which takes escapes such as "\]" that the
// library's strict POSIX grammar refuses), with "." outside brackets matching line ends too, as
// it does in glibc's extended expressions.
#pragma once
#include <cstddef>
#include <cstring>
#include <regex>
#include <string>

inline std::string posix_to_ecmascript(const char* p) {
  std::string out;
  for (size_t i = 0; p[i]; i++) {
    char c = p[i];
    if (c == '\\' && p[i + 1]) {
      out += c;
      out += p[++i];
    } else if (c == '[') {
      // A bracket expression, copied whole; a "]" first in it is a member, and "\" is literal.
      out += c;
      if (p[i + 1] == '^') out += p[++i];
      if (p[i + 1] == ']') {
        out += "\\]";
        i++;
      }
      while (p[i + 1] && p[i + 1] != ']') {
        if (p[i + 1] == '\\') out += '\\';
        out += p[++i];
      }
      if (p[i + 1]) out += p[++i];
    } else if (c == '.') {
      out += "[\\s\\S]";
    } else {
      out += c;
    }
  }
  return out;
}

struct regex_t {
  std::regex* re = nullptr;
  size_t re_nsub = 0;
};
typedef std::ptrdiff_t regoff_t;
struct regmatch_t {
  regoff_t rm_so, rm_eo;
};

#define REG_EXTENDED 1
#define REG_ICASE 2
#define REG_NOSUB 4
#define REG_NEWLINE 8
#define REG_NOMATCH 1
#define REG_BADPAT 2

inline int regcomp(regex_t* r, const char* pattern, int flags) {
  auto f = std::regex::ECMAScript | std::regex::nosubs;
  if (flags & REG_ICASE) f |= std::regex::icase;
  try {
    r->re = new std::regex(posix_to_ecmascript(pattern), f);
  } catch (const std::regex_error&) {
    r->re = nullptr;
    return REG_BADPAT;
  }
  return 0;
}
inline int regexec(const regex_t* r, const char* text, size_t, regmatch_t*, int) {
  return r->re && std::regex_search(text, *r->re) ? 0 : REG_NOMATCH;
}
inline void regfree(regex_t* r) {
  delete r->re;
  r->re = nullptr;
}
inline size_t regerror(int code, const regex_t*, char* buf, size_t size) {
  const char* msg = code == REG_NOMATCH ? "no match" : "invalid regular expression";
  if (buf && size) {
    strncpy(buf, msg, size - 1);
    buf[size - 1] = 0;
  }
  return strlen(msg) + 1;
}
