// The one convention for vector kernels.
//
// A kernel family keeps a portable row and, beside it in a *_avx2.cpp file,
// an AVX2 row with the same results. The build defines QUEXAL_SIMD_AVX2
// where it compiles the AVX2 rows (x86 with the QUEXAL_SIMD option on);
// elsewhere those files are empty and only the portable rows exist. At run
// time useAvx2() picks the path, and forcePortable() sends every family down
// its portable path at once, so tests and benchmarks can set the two side by
// side.
#pragma once

#include <utility>

#if defined(QUEXAL_SIMD_AVX2)
// The target of every AVX2 function (with FMA: the processor check asks for
// both, and the build's ISO mode keeps the compiler from fusing on its own).
#define QX_TARGET_AVX2 __attribute__((target("avx2,fma")))
#endif

namespace quexal::core::simd {

#if defined(QUEXAL_SIMD_AVX2)
inline constexpr bool kAvx2Built = true;
#else
inline constexpr bool kAvx2Built = false;
#endif

// True when the AVX2 rows are built, the processor has AVX2 and FMA, and
// the portable rows are not forced.
bool useAvx2();

// Process-wide: every kernel family takes its portable rows while on.
void forcePortable(bool on);

}  // namespace quexal::core::simd

// Loops the compiler vectorises by itself: QX_VECTORISED(name, body) makes
// `name(args...)` run the inline function `body` compiled for AVX2 when
// useAvx2() says so, and for the baseline otherwise.
#if defined(QUEXAL_SIMD_AVX2)
#define QX_VECTORISED(name, body)                                                       \
    template <class... A>                                                               \
    QX_TARGET_AVX2 __attribute__((flatten)) auto name##Avx2(A&&... a) {                 \
        return body(std::forward<A>(a)...);                                             \
    }                                                                                   \
    template <class... A>                                                               \
    __attribute__((flatten)) auto name##Portable(A&&... a) {                            \
        return body(std::forward<A>(a)...);                                             \
    }                                                                                   \
    template <class... A>                                                               \
    auto name(A&&... a) {                                                               \
        return ::quexal::core::simd::useAvx2() ? name##Avx2(std::forward<A>(a)...)      \
                                               : name##Portable(std::forward<A>(a)...); \
    }
#else
#define QX_VECTORISED(name, body)           \
    template <class... A>                   \
    auto name(A&&... a) {                   \
        return body(std::forward<A>(a)...); \
    }
#endif
