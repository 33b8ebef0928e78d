#pragma once
// The processor's vector state on entry to the library's loops.

namespace orvobox {

// Code that ran before (the caller's painting in particular) can leave the upper halves of
// the AVX registers in use; on some processors every SSE instruction then waits on them, and
// the library's loops (a recording's results, the pressure map) run up to three times slower.
// One vzeroupper, where the processor has AVX, clears that state (app_show: switching the
// shown measurement 8.2 ms without it, 2.8 ms with it).
inline void ClearUpperVectorState() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx") != 0);
    // The clobbers keep the compiler from holding a value in a vector register across it.
    if (avx)
        asm volatile("vzeroupper" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                     "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

} // namespace orvobox
