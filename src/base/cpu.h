#pragma once
// What the processor offers beyond the build's portable flags, asked once. The few hot kernels
// that have a copy built for an instruction set pick it at run time by these.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORA_X86_KERNELS 1

namespace velmora {

inline bool HasPopcnt() {
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
}

inline bool HasAvx2() {
  static const bool has = HasPopcnt() && __builtin_cpu_supports("avx2");
  return has;
}

/// Popcount with the bit-manipulation instructions (bzhi, shlx and the like).
inline bool HasPopcntBmi2() {
  static const bool has = HasPopcnt() && __builtin_cpu_supports("bmi2");
  return has;
}

/// 512-bit vectors with a popcount of each 64-bit lane.
inline bool HasAvx512Popcnt() {
  static const bool has =
      HasPopcnt() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
  return has;
}

/// 512-bit vectors, with compares of their 64 bytes.
inline bool HasAvx512Bw() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}

/// 512-bit vectors with the instruction that intersects two of them.
inline bool HasAvx512Intersect() {
  static const bool has = HasPopcnt() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vp2intersect");
  return has;
}

}  // namespace velmora
#endif
