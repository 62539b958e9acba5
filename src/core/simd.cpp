/*
 * Decides at run time whether vector kernels take their AVX2 rows: the processor check runs once
 * and is cached, and a process-wide flag can force the portable rows.
 */
#include "core/simd.h"

#include <atomic>

namespace quexal::core::simd {
namespace {

std::atomic<bool> portableForced{false};

bool processorHasAvx2() {
#if defined(QUEXAL_SIMD_AVX2)
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
#else
    return false;
#endif
}

}  // namespace

bool useAvx2() {
    return processorHasAvx2() && !portableForced.load(std::memory_order_relaxed);
}

void forcePortable(bool on) {
    portableForced.store(on, std::memory_order_relaxed);
}

}  // namespace quexal::core::simd
