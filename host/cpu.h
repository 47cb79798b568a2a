// What the processor offers beyond the baseline x86-64 instructions, asked once per run. Loops that
// use more are compiled for it and chosen with these at run time.
#pragma once

namespace kx::cpu {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
inline bool HasAvx2() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}
// AVX-512 F, BW, VL and DQ.
inline bool HasAvx512() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  }();
  return have;
}
#else
inline bool HasAvx2() { return false; }
inline bool HasAvx512() { return false; }
#endif

}  // namespace kx::cpu
