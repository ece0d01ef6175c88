// The shared FFT against a direct DFT at every size the modules use, in both precisions and
// every transform (complex, real, split), on aligned and unaligned buffers; the framework's FFT
// running on the same library; plan creation from many threads at once; no heap use while
// transforming.

#include "dsp/Fft.h"

#include "tests/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <random>
#include <thread>
#include <vector>

using vyr_dsp::AlignedBuffer;
using vyr_dsp::Fft;

namespace
{
using Cd = std::complex<double>;

/** X[k] = sum x[n] e^(sign 2 pi i k n / N), the twiddles taken from one exact table. */
std::vector<Cd> directDft (const std::vector<Cd>& x, int sign)
{
    const size_t n = x.size();
    std::vector<Cd> table (n);
    for (size_t k = 0; k < n; ++k)
    {
        const long double angle = 2.0L * 3.141592653589793238462643383279L * (long double) k / (long double) n;
        table[k] = { (double) std::cos (angle), (double) (sign * std::sin (angle)) };
    }
    std::vector<Cd> out (n);
    for (size_t k = 0; k < n; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t j = 0, at = 0; j < n; ++j, at = (at + k) & (n - 1))
        {
            re += x[j].real() * table[at].real() - x[j].imag() * table[at].imag();
            im += x[j].real() * table[at].imag() + x[j].imag() * table[at].real();
        }
        out[k] = { re, im };
    }
    return out;
}

template <typename T>
double relativeError (const T* got, const std::vector<Cd>& expected, size_t count)
{
    double error = 0.0, norm = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        error += std::norm (Cd (got[i]) - expected[i]);
        norm += std::norm (expected[i]);
    }
    return std::sqrt (error / norm);
}

/** Random values that float holds exactly, so both precisions see the same input. */
std::vector<Cd> randomComplex (size_t n, unsigned seed, bool realOnly)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<Cd> x (n);
    for (auto& v : x)
        v = { (double) value (random), realOnly ? 0.0 : (double) value (random) };
    return x;
}

/** The references for one size, made once: they are the slow part. */
struct Reference
{
    std::vector<Cd> complexIn, complexForward, complexInverse, realIn, realForward;
    std::vector<Cd> halfSpectrum, realInverse; // a spectrum from DC to Nyquist and its real inverse
};

const Reference& referenceFor (int order)
{
    static std::map<int, Reference> made;
    auto& r = made[order];
    if (! r.complexIn.empty())
        return r;
    const size_t n = (size_t) 1 << order;
    r.complexIn = randomComplex (n, 11u + (unsigned) order, false);
    r.complexForward = directDft (r.complexIn, -1);
    r.complexInverse = directDft (r.complexIn, +1);
    r.realIn = randomComplex (n, 31u + (unsigned) order, true);
    r.realForward = directDft (r.realIn, -1);
    r.realForward.resize (n / 2 + 1);

    // The real inverse of a spectrum whose DC and Nyquist are real: that of its Hermitian whole.
    auto half = randomComplex (n / 2 + 1, 51u + (unsigned) order, false);
    half.front().imag (0.0);
    half.back().imag (0.0);
    std::vector<Cd> whole (n);
    for (size_t k = 0; k < n; ++k)
        whole[k] = k <= n / 2 ? half[k] : std::conj (half[n - k]);
    r.halfSpectrum = half;
    r.realInverse = directDft (whole, +1);
    return r;
}

template <typename S>
void checkAllTransforms (int order, double tolerance, bool aligned)
{
    using C = std::complex<S>;
    const Fft<S> fft (order);
    const auto& ref = referenceFor (order);
    const size_t n = (size_t) fft.getSize();
    // One spare element at the front so the unaligned case can start off the alignment.
    AlignedBuffer<C> a (n + 2), b (n + 2);
    const size_t offset = aligned ? 0 : 1;
    auto* in = reinterpret_cast<S*> (a.data()) + offset;
    auto* out = reinterpret_cast<S*> (b.data()) + offset;
    auto* cin = reinterpret_cast<C*> (in);
    auto* cout = reinterpret_cast<C*> (out);
    const auto label = ::testing::Message() << "order " << order << (aligned ? " aligned" : " unaligned");

    for (size_t i = 0; i < n; ++i)
        cin[i] = C ((S) ref.complexIn[i].real(), (S) ref.complexIn[i].imag());
    fft.forward (cin, cout);
    EXPECT_LT (relativeError (cout, ref.complexForward, n), tolerance) << label << " forward";

    for (size_t i = 0; i < n; ++i)
        cin[i] = C ((S) ref.complexIn[i].real(), (S) ref.complexIn[i].imag());
    fft.inverse (cin, cout);
    EXPECT_LT (relativeError (cout, ref.complexInverse, n), tolerance) << label << " inverse";

    for (size_t i = 0; i < n; ++i)
        in[i] = (S) ref.realIn[i].real();
    fft.forwardReal (in, cout);
    EXPECT_LT (relativeError (cout, ref.realForward, n / 2 + 1), tolerance) << label << " forward real";
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (in[i], (S) ref.realIn[i].real()) << label << " forward real keeps its input";

    for (size_t k = 0; k <= n / 2; ++k)
        cin[k] = C ((S) ref.halfSpectrum[k].real(), (S) ref.halfSpectrum[k].imag());
    fft.inverseReal (cin, out);
    std::vector<S> real (out, out + n);
    EXPECT_LT (relativeError (real.data(), ref.realInverse, n), tolerance) << label << " inverse real";

    for (const bool inverse : { false, true })
    {
        for (size_t i = 0; i < n; ++i)
        {
            in[i] = (S) ref.complexIn[i].real();
            in[n + i] = (S) ref.complexIn[i].imag();
        }
        if (inverse)
            fft.inverseSplit (in, out);
        else
            fft.forwardSplit (in, out);
        std::vector<C> joined (n);
        for (size_t i = 0; i < n; ++i)
            joined[i] = C (out[i], out[n + i]);
        EXPECT_LT (relativeError (joined.data(), inverse ? ref.complexInverse : ref.complexForward, n), tolerance)
            << label << (inverse ? " inverse split" : " forward split");
    }
}

// Every size a module or view transforms: the suppressor's frames at 48, 96 and 192 kHz, the
// linear-phase kernels (High and Max up to 192 kHz), the analysers and MAGIC, the reference
// file and the key finder's frame (single), the formant stage's grid and the key finder (double).
const int singleOrders[] = { 9, 10, 11, 12, 13, 14 };
const int doubleOrders[] = { 9, 10, 11, 12, 13 };

class FftSingle : public ::testing::TestWithParam<int>
{
};
class FftDouble : public ::testing::TestWithParam<int>
{
};

TEST_P (FftSingle, MatchesDirectDft)
{
    for (const bool aligned : { true, false })
        checkAllTransforms<float> (GetParam(), 1e-5, aligned);
}

TEST_P (FftDouble, MatchesDirectDft)
{
    for (const bool aligned : { true, false })
        checkAllTransforms<double> (GetParam(), 1e-12, aligned);
}

INSTANTIATE_TEST_SUITE_P (Sizes, FftSingle, ::testing::ValuesIn (singleOrders));
INSTANTIATE_TEST_SUITE_P (Sizes, FftDouble, ::testing::ValuesIn (doubleOrders));
} // namespace

// The framework's FFT is FFTW itself: its unaligned estimated plans give exactly the bits of ours
// made the same way (its portable fallback would differ in the last places).
TEST (FftFramework, RunsOnTheSameLibrary)
{
    EXPECT_NE (std::string (vyr_dsp::getFftLibraryVersion()).find ("fftw-3"), std::string::npos);
    constexpr int order = 10, n = 1 << order;
    const auto& ref = referenceFor (order);
    const Fft<float> ours (order);
    const juce::dsp::FFT theirs (order);

    AlignedBuffer<std::complex<float>> a (n + 1), b (n + 1), c (n + 1);
    auto* in = reinterpret_cast<std::complex<float>*> (reinterpret_cast<float*> (a.data()) + 1);
    auto* mine = reinterpret_cast<std::complex<float>*> (reinterpret_cast<float*> (b.data()) + 1);
    auto* framework = reinterpret_cast<std::complex<float>*> (reinterpret_cast<float*> (c.data()) + 1);
    for (int i = 0; i < n; ++i)
        in[i] = { (float) ref.complexIn[(size_t) i].real(), (float) ref.complexIn[(size_t) i].imag() };
    ours.forward (in, mine);
    theirs.perform (in, framework, false);
    for (int k = 0; k < n; ++k)
    {
        ASSERT_EQ (mine[k].real(), framework[k].real()) << k;
        ASSERT_EQ (mine[k].imag(), framework[k].imag()) << k;
    }
}

// FFTW's planner keeps global tables: without the one planner lock, plans made at once from
// several threads (modules prepared on different threads, the linear-phase builder, the
// framework's FFT) corrupt them and give wrong transforms or crash.
TEST (FftPlanning, PlansFromManyThreadsAtOnceAreSound)
{
    constexpr int threads = 8, rounds = 40;
    std::atomic<int> wrong { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&, t] {
            while (! go.load())
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r)
            {
                const int order = 6 + (t + r) % 8;
                const int n = 1 << order;
                // A unit impulse at 1 transforms to e^(-2 pi i k / N): checks the plan works.
                auto check = [&] (const std::complex<float>* x) {
                    for (int k = 0; k < n; k += n / 16)
                    {
                        const double angle = -2.0 * 3.14159265358979323846 * k / n;
                        if (std::abs (Cd (x[k]) - Cd (std::cos (angle), std::sin (angle))) > 1e-5)
                            ++wrong;
                    }
                };
                std::vector<std::complex<float>> in ((size_t) n), out ((size_t) n);
                in[1] = 1.0f;
                if ((t + r) % 3 == 0)
                {
                    const juce::dsp::FFT fft (order);
                    fft.perform (in.data(), out.data(), false);
                    check (out.data());
                }
                else if ((t + r) % 3 == 1)
                {
                    const Fft<float> fft (order);
                    fft.forward (in.data(), out.data());
                    check (out.data());
                }
                else
                {
                    const Fft<double> fft (order);
                    std::vector<Cd> din ((size_t) n), dout ((size_t) n);
                    din[1] = 1.0;
                    fft.forward (din.data(), dout.data());
                    std::vector<std::complex<float>> asFloat (dout.begin(), dout.end());
                    check (asFloat.data());
                }
            }
        });
    go = true;
    for (auto& thread : pool)
        thread.join();
    EXPECT_EQ (wrong.load(), 0);
}

// The transforms run on the audio thread: no heap use in either precision, aligned or not.
TEST (FftPlanning, TransformsDoNotTouchTheHeap)
{
    for (const int order : { 9, 10, 13 })
    {
        const Fft<float> single (order);
        const Fft<double> twice (order);
        const size_t n = (size_t) 1 << order;
        AlignedBuffer<std::complex<float>> fa (n + 1), fb (n + 1);
        AlignedBuffer<std::complex<double>> da (n + 1), db (n + 1);
        auto* fOff = reinterpret_cast<std::complex<float>*> (reinterpret_cast<float*> (fa.data()) + 1);
        auto* fa0 = reinterpret_cast<float*> (fa.data());
        auto* fb0 = reinterpret_cast<float*> (fb.data());

        const vyr_test::ScopedAllocationCounter counter;
        single.forward (fa.data(), fb.data());
        single.inverse (fb.data(), fa.data());
        single.forward (fOff, fb.data());
        single.forwardReal (fa0, fb.data());
        single.inverseReal (fb.data(), fa0);
        single.forwardSplit (fa0, fb0);
        single.inverseSplit (fb0, fa0);
        twice.forward (da.data(), db.data());
        twice.inverse (db.data(), da.data());
        twice.forwardReal (reinterpret_cast<double*> (da.data()), db.data());
        twice.inverseReal (db.data(), reinterpret_cast<double*> (da.data()));
        twice.forwardSplit (reinterpret_cast<double*> (da.data()), reinterpret_cast<double*> (db.data()));
        twice.inverseSplit (reinterpret_cast<double*> (db.data()), reinterpret_cast<double*> (da.data()));
        EXPECT_EQ (counter.getCount(), 0u) << "order " << order;
    }
}
