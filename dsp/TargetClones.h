#pragma once

/** Marks a hot function to be built twice, for AVX2 and for the baseline, the loader picking one by
    the processor it runs on. The AVX2 build leaves FMA off, so no product is fused into a sum: both
    builds do the same operations lane by lane and give the same output. Elsewhere it is empty, and
    so under ThreadSanitizer, whose runtime is not up yet when the loader runs the picking code. */
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && ! defined(__SANITIZE_THREAD__)
#define VYR_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define VYR_AVX2_CLONES
#endif
