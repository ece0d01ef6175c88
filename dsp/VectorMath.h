#pragma once

namespace vyr_dsp
{
/** Elementary functions over whole buffers, in place, eight (or four) at a time through glibc's
    vector math library (libmvec). Each result is within 4 ulp of the exact value, as glibc states
    for these functions; the scalar library's float functions are within 1 ulp, so the two differ
    by a few parts in ten million at most. Non-x86 builds call the scalar functions. */
namespace vector_math
{
void exp (float* x, int n) noexcept;
void exp10 (float* x, int n) noexcept;
void log10 (float* x, int n) noexcept;
void tanh (float* x, int n) noexcept;
void atan (float* x, int n) noexcept;
void sin (float* x, int n) noexcept;

/** Double precision, within 4 ulp of the exact value. */
void sin (double* x, int n) noexcept;
void cos (double* x, int n) noexcept;

/** tanh of four values in one step (where a recursion leaves no block to run over, but channels). */
void tanh4 (float* x) noexcept;
} // namespace vector_math
} // namespace vyr_dsp
