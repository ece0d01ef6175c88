#pragma once

/** Marks a hot function to be built twice, for AVX2 and for the baseline, the loader picking one by
    the processor it runs on. The AVX2 build leaves FMA off, so no product is fused into a sum: both
    builds do the same operations lane by lane and give the same output. Elsewhere it is empty, and
    so under ThreadSanitizer, whose runtime is not up yet when the loader runs the picking code.

    The helpers such a function calls (lambdas too) are built once, for the baseline, and the
    optimiser inlines them or not as it sees fit (at -O0 and -Os it often does not). Out of line, the
    baseline passes a 32-byte vector on the stack where the AVX2 clone passes it in a register, so a
    helper that a clone calls takes and gives 32-byte vectors by reference or pointer; GCC's -Wpsabi
    note ("AVX vector return without AVX enabled") marks one that does not. */
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && ! defined(__SANITIZE_THREAD__)
#define VYR_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define VYR_AVX2_CLONES
#endif
