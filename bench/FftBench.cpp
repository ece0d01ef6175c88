// The FFT at every size the modules use, side by side: ours on FFTW (aligned buffers), the
// framework's juce::dsp::FFT (now on FFTW too, through its unaligned plans) and the framework's
// portable fallback, compiled here on its own from the framework's source so it stays reachable.
// One iteration is a real forward and inverse transform, or a complex forward and inverse.

#include "dsp/Fft.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

// The framework's FFT source once more, in a namespace of its own and without the FFTW engine:
// its engine list then holds only the portable fallback.
namespace portable
{
namespace juce
{
    using namespace ::juce;
    namespace dsp
    {
        using namespace ::juce::dsp;
    }
} // namespace juce
#undef JUCE_DSP_USE_STATIC_FFTW
#define JUCE_DSP_USE_STATIC_FFTW 0
#include <juce_dsp/frequency/juce_FFT.h>
#include <juce_dsp/frequency/juce_FFT.cpp>
} // namespace portable

namespace
{
template <typename Transform>
void realRoundTrip (benchmark::State& state, const Transform& fft, float* data, int n)
{
    for (int i = 0; i < n; ++i)
        data[i] = (float) ((i * 7919) % 1000) / 1000.0f - 0.5f;
    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (data, true);
        fft.performRealOnlyInverseTransform (data);
        benchmark::DoNotOptimize (data);
    }
    state.SetItemsProcessed (state.iterations() * n);
}

void label (benchmark::State& state, const char* engine) { state.SetLabel (std::string (engine) + ", N = " + std::to_string (1 << state.range (0))); }
} // namespace

static void FftRealOurs (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    const vyr_dsp::Fft<float> fft (order);
    vyr_dsp::AlignedBuffer<float> samples ((size_t) n);
    vyr_dsp::AlignedBuffer<std::complex<float>> bins ((size_t) n / 2 + 1);
    for (int i = 0; i < n; ++i)
        samples[(size_t) i] = (float) ((i * 7919) % 1000) / 1000.0f - 0.5f;
    for (auto _ : state)
    {
        fft.forwardReal (samples.data(), bins.data());
        fft.inverseReal (bins.data(), samples.data());
        benchmark::DoNotOptimize (samples.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
    label (state, vyr_dsp::getFftLibraryVersion());
}

static void FftRealFramework (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    const juce::dsp::FFT fft (order);
    std::vector<float> data (2 * (size_t) n);
    realRoundTrip (state, fft, data.data(), n);
    label (state, "juce::dsp::FFT");
}

static void FftRealPortableFallback (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    const portable::juce::dsp::FFT fft (order);
    std::vector<float> data (2 * (size_t) n);
    realRoundTrip (state, fft, data.data(), n);
    label (state, "portable fallback");
}

static void FftComplexOurs (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    const vyr_dsp::Fft<float> fft (order);
    vyr_dsp::AlignedBuffer<std::complex<float>> a ((size_t) n), b ((size_t) n);
    a[1] = 1.0f;
    for (auto _ : state)
    {
        fft.forward (a.data(), b.data());
        fft.inverse (b.data(), a.data());
        benchmark::DoNotOptimize (a.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
    label (state, vyr_dsp::getFftLibraryVersion());
}

template <typename Transform>
void complexRoundTrip (benchmark::State& state, const Transform& fft, int n)
{
    std::vector<std::complex<float>> a ((size_t) n), b ((size_t) n);
    a[1] = 1.0f;
    for (auto _ : state)
    {
        fft.perform (a.data(), b.data(), false);
        fft.perform (b.data(), a.data(), true);
        benchmark::DoNotOptimize (a.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
}

static void FftComplexFramework (benchmark::State& state)
{
    const juce::dsp::FFT fft ((int) state.range (0));
    complexRoundTrip (state, fft, 1 << state.range (0));
    label (state, "juce::dsp::FFT");
}

static void FftComplexPortableFallback (benchmark::State& state)
{
    const portable::juce::dsp::FFT fft ((int) state.range (0));
    complexRoundTrip (state, fft, 1 << state.range (0));
    label (state, "portable fallback");
}

static void FftDoubleComplexOurs (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    const vyr_dsp::Fft<double> fft (order);
    vyr_dsp::AlignedBuffer<std::complex<double>> a ((size_t) n), b ((size_t) n);
    a[1] = 1.0;
    for (auto _ : state)
    {
        fft.forward (a.data(), b.data());
        fft.inverse (b.data(), a.data());
        benchmark::DoNotOptimize (a.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
    label (state, vyr_dsp::getFftLibraryVersion());
}

// Single: the suppressor's frames (512 to 2048), the analysers and MAGIC (2048 to 8192), the
// linear-phase kernels (2048 to 16384) and the convolver's 512-point blocks.
BENCHMARK (FftRealOurs)->DenseRange (9, 14);
BENCHMARK (FftRealFramework)->DenseRange (9, 14);
BENCHMARK (FftRealPortableFallback)->DenseRange (9, 14);
BENCHMARK (FftComplexOurs)->DenseRange (9, 11);
BENCHMARK (FftComplexFramework)->DenseRange (9, 11);
BENCHMARK (FftComplexPortableFallback)->DenseRange (9, 11);
// Double: the formant stage's 1024-point grid and the key finder's 8192-sample frame.
BENCHMARK (FftDoubleComplexOurs)->Arg (10)->Arg (12)->Arg (13);
