// The reference point for the equaliser's linear phase: a plain uniformly partitioned overlap-save
// convolution on the shared FFT, stereo, an 8192-tap kernel (High at 48 kHz), per block size. At
// the convolver's 256-sample blocks this is the floor its partitioning sets; longer blocks show
// what fewer, longer partitions would save (at the cost of latency). "ms/s" is milliseconds of
// processing per second of audio at 48 kHz.

#include "dsp/Fft.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <complex>
#include <vector>

namespace
{
void UniformPartitionedConvolution (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int taps = 8192, partitions = taps / block, n = 2 * block, bins = block + 1;
    int order = 0;
    while ((1 << order) < n)
        ++order;
    const vyr_dsp::Fft<float> fft (order);
    using C = std::complex<float>;

    std::vector<std::vector<C>> kernel ((size_t) partitions, std::vector<C> ((size_t) bins));
    vyr_dsp::AlignedBuffer<float> frame ((size_t) n), out ((size_t) n);
    vyr_dsp::AlignedBuffer<C> spectrum ((size_t) bins), sum ((size_t) bins);
    for (int p = 0; p < partitions; ++p)
    {
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = i < block ? (float) ((p * 31 + i * 7) % 97) / 97.0f - 0.5f : 0.0f;
        fft.forwardReal (frame.data(), spectrum.data());
        std::copy (spectrum.begin(), spectrum.end(), kernel[(size_t) p].begin());
    }
    // Per channel: the input spectra of the last `partitions` blocks, as a ring.
    std::vector<std::vector<C>> history[2];
    for (auto& h : history)
        h.assign ((size_t) partitions, std::vector<C> ((size_t) bins));
    std::vector<float> input[2] { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };

    int head = 0;
    double seconds = 0.0;
    long long samples = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        head = (head + partitions - 1) % partitions;
        for (int c = 0; c < 2; ++c)
        {
            auto& x = input[c];
            std::copy (x.begin() + block, x.end(), x.begin());
            for (int i = 0; i < block; ++i)
                x[(size_t) (block + i)] = (float) (((samples + i) * (c + 3)) % 101) / 101.0f - 0.5f;
            std::copy (x.begin(), x.end(), frame.begin());
            fft.forwardReal (frame.data(), history[c][(size_t) head].data());
            std::fill (sum.begin(), sum.end(), C {});
            for (int p = 0; p < partitions; ++p)
            {
                const C* a = history[c][(size_t) ((head + p) % partitions)].data();
                const C* k = kernel[(size_t) p].data();
                C* s = sum.data();
                for (int b = 0; b < bins; ++b) // written out: operator* takes a slow NaN-checking path
                    s[b] += C (a[b].real() * k[b].real() - a[b].imag() * k[b].imag(),
                               a[b].real() * k[b].imag() + a[b].imag() * k[b].real());
            }
            fft.inverseReal (sum.data(), out.data());
            benchmark::DoNotOptimize (out.data() + block);
        }
        samples += block;
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms/s"] = 1000.0 * seconds / ((double) samples / 48000.0);
    state.SetLabel (std::to_string (partitions) + " partitions of " + std::to_string (block));
}
} // namespace

BENCHMARK (UniformPartitionedConvolution)->Arg (256)->Arg (512)->Arg (1024)->MinTime (0.5);
