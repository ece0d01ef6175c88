/*
 * Runs audio through up to 24 bands, either as recursive stages without latency or through a
 * linear-phase FIR that a background thread builds, with the dynamic bands run as stages behind
 * it. applyBandState takes the settings and offers the builder a copy. On a grid of 32 samples
 * gridStep moves the designs; runBandList filters in place, and applyOutputAndFeed applies the
 * gains and feeds the analysers. prepare comes first, applyBandState before the block it is meant
 * for, and publishBlockValues after it, to hand out the peaks and clear them.
 */
#include "modules/carvo/CarvoEngine.h"
#include "dsp/NonFinite.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define CARVO_SSE 1
#endif
#if CARVO_SSE && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define CARVO_AVX 1
#endif

namespace mod_carvo::carvo
{
namespace
{
constexpr double pi = 3.14159265358979323846;

float clampF (float v, float lo, float hi) noexcept { return std::min (hi, std::max (lo, v)); }

// The relative part scales with the target, so a target of 1 counts as reached within 0.00004. The
// small absolute part is what lets a target of 0 be reached.
bool closeTo (float current, float target) noexcept
{
    // Wide enough for a glide that float rounding stalls a few dozen ulps short of its target.
    return std::abs (target - current) <= 4.0e-5f * std::abs (target) + 1.0e-9f;
}

// The filter order a band's design depends on; 0 for the types that do not read the slope.
int kindOrder (int type, int slopeIndex) noexcept
{
    // A constant here means that moving the slope of a bell or notch does not look like a new kind
    // of filter to gridStep, which would otherwise start a cross-fade for no audible change.
    if (type == bell || type == notch)
        return 0;
    BandState::Band b;
    b.type = type;
    b.slopeIndex = slopeIndex;
    return filterOrder (b);
}

// A design input that glides in octaves between the limits the design clamps it to; it takes
// its exact value once it is there.
void glideInOctaves (float& value, float target, float lo, float hi, float amount) noexcept
{
    if (value == target)
        return;
    // Both ends are clamped because value may hold a raw setting from outside the limits. A target
    // of 5 Hz with lo = 10 gives from = to = 10 once the glide is down there, the ratio is 1, and
    // value takes the raw 5, so later comparisons with the setting find them equal.
    const float from = clampF (value, lo, hi), to = clampF (target, lo, hi);
    const float ratio = to / from;
    // Without this snap the power law would creep towards the target and the band would not come
    // to rest.
    if (std::abs (ratio - 1.0f) <= 1.0e-4f)
        value = target;
    else
        value = from * std::pow (ratio, amount);
}

// The per-sample steps of one 32-sample glide: g as a ratio, so the corner moves evenly in
// octaves (a resonance swept down in even steps of g rushes through its last octaves and
// rings), the rest by equal differences.
void stepTowards (const FilterStage& from, const FilterStage& to, FilterStage& step) noexcept
{
    constexpr float perSample = 1.0f / 32.0f;
    // A g that doubles over the step is multiplied by 2^(1/32), about 1.0219, per sample. A g of
    // zero has no ratio, so it is left unmoved by a factor of 1.
    step.g = from.g > 0.0f && to.g > 0.0f ? std::pow (to.g / from.g, perSample) : 1.0f;
    step.k = (to.k - from.k) * perSample;
    step.m0 = (to.m0 - from.m0) * perSample;
    step.m1 = (to.m1 - from.m1) * perSample;
    step.m2 = (to.m2 - from.m2) * perSample;
}

bool sameStage (const FilterStage& a, const FilterStage& b) noexcept
{
    // Exact equality is enough: a stage that has arrived is a copy of its target, and the same
    // inputs give the same design.
    return a.g == b.g && a.k == b.k && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2 && a.firstOrder == b.firstOrder;
}

// A fade ends when the filter that played weighs this little.
constexpr float fadeEnd = 1.0e-4f;

// The larger of peak and the largest |x[i]| (none for a null x).
float peakOf (const float* x, int n, float peak) noexcept
{
    if (x == nullptr)
        return peak;
    // The vector loop takes whole groups of four and the plain loop the rest: 10 samples are 8 and
    // 2. Unaligned loads are used because x may start at an arbitrary sample of a block.
    int i = 0;
#if CARVO_SSE
    // Clearing the sign bit gives the absolute value of the four floats at once.
    const __m128 noSign = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 p = _mm_set1_ps (peak);
    for (; i + 4 <= n; i += 4)
        p = _mm_max_ps (p, _mm_and_ps (_mm_loadu_ps (x + i), noSign));
    float lanes[4];
    _mm_storeu_ps (lanes, p);
    peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// x[i] *= gain over n samples; returns the larger of peak and the largest |x[i]| after it
// (a maximum is exact, so any order of taking it gives the same float).
float scaleAndPeak (float* x, int n, float gain, float peak) noexcept
{
    int i = 0;
#if CARVO_SSE
    const __m128 g = _mm_set1_ps (gain), noSign = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 p = _mm_set1_ps (peak);
    for (; i + 4 <= n; i += 4)
    {
        // The scaled values are both stored and measured, so the peak is taken after the gain
        // without a second pass over the buffer.
        const __m128 v = _mm_mul_ps (_mm_loadu_ps (x + i), g);
        _mm_storeu_ps (x + i, v);
        p = _mm_max_ps (p, _mm_and_ps (v, noSign));
    }
    float lanes[4];
    _mm_storeu_ps (lanes, p);
    peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
    for (; i < n; ++i)
    {
        x[i] *= gain;
        peak = std::max (peak, std::abs (x[i]));
    }
    return peak;
}
} // namespace

//==============================================================================
// Builds the linear-phase filters from the bands' magnitude responses and hands them to the
// convolver. Owns everything it uses; meets the audio thread only at the pending state's lock,
// the convolver's slot word and the build counter.
class Engine::Builder : public juce::Thread
{
public:
    // No placement equals -1, so the first build sees a change in each band and assembles a
    // complete filter.
    explicit Builder (Engine& e) : juce::Thread ("VYR-CARVO linear phase"), engine (e) { lastPlacement.fill (-1); }
    // stopThread wakes the 25 ms wait and gives a running build up to two seconds to finish,
    // before the vectors it works on go away.
    ~Builder() override { stopThread (2000); }

    // Counts the filters published to the convolver; a pass that found no change or no free slot
    // is not counted.
    std::atomic<int> buildCount { 0 };
    // A request for a full assembly even if no band changed. It is set on start, on the switch to
    // linear phase and after a failed hand-over, and buildFilter clears it.
    std::atomic<bool> rebuild { true };

    void run() override
    {
        while (! threadShouldExit())
        {
            wait (25);
            if (threadShouldExit())
                break;
            if (! engine.linearPhaseRequested.load())
            {
                // The first pass after a switch to linear phase rebuilds everything.
                rebuild.store (true);
                continue;
            }

            // The builder may wait here because it is a background thread. applyBandState tries
            // the same lock once and moves on, so the audio side does not wait for the builder.
            while (engine.pendingLock.exchange (true, std::memory_order_acquire))
                juce::Thread::yield();
            // The copy keeps the lock held for a moment only; the long build then works on the
            // private state.
            state = engine.pendingState;
            const int channels = engine.pendingChannels;
            engine.pendingLock.store (false, std::memory_order_release);

            buildFilter (state, channels);
        }
    }

    void forgetBands() noexcept
    {
        // Marks the cached magnitudes as out of date, so the next build designs each band again
        // whatever its settings are.
        for (auto& k : known)
            k = false;
    }

    bool buildFilter (const BandState& st, int channels) noexcept
    {
        // Rebuilds what changed since the last call and publishes a new filter. True means that
        // one was published; false means that nothing changed, or that the convolver had no room
        // and another pass is needed. The work goes from band magnitudes to channel magnitudes,
        // then to the 2 x 2 spectra, then to windowed kernels.
        const double fs = engine.sampleRate;
        const int N = firLength (st.lpResolution, fs);
        const int bins = N / 2 + 1;

        // The flag is taken on a line of its own, so it is cleared even when another condition
        // already asks for a full build.
        bool full = rebuild.exchange (false);
        full = full || N != lastN || fs != lastRate || channels != lastChannels || st.msMode != lastMsMode;

        if (N != lastN)
        {
            // The transform wants the order, not the length: N = 8192 gives 13.
            fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) N)));
            for (auto& v : bandVectors)
                v.assign ((size_t) bins, 1.0f);
            for (auto& v : channelVectors)
                v.assign ((size_t) bins, 1.0f);
            window.resize ((size_t) N);
            // A periodic Hann window: 0 at n = 0 and 1 at n = N / 2, which is where makeKernel
            // puts the centre of the response.
            for (int n = 0; n < N; ++n)
                window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * n / N));
            // The real-only inverse transform works in place on 2N floats: complex bins go in and
            // N real samples come out.
            buffer.assign (2 * (size_t) N, 0.0f);
            // A flat spectrum is a unit impulse at sample 0, so the height found there is whatever
            // scale the transform applies. Its inverse makes the kernels independent of that
            // scale.
            for (int i = 0; i < bins; ++i)
                buffer[(size_t) (2 * i)] = 1.0f;
            fft->performRealOnlyInverseTransform (buffer.data());
            normalisation = 1.0f / std::max (buffer[0], 1.0e-9f);
            for (auto& k : kernels)
                k.assign ((size_t) N, 0.0f);
            for (auto& k : kernelSpectrum)
                k.assign ((size_t) bins, 0.0f);
        }
        if (N != lastN || fs != lastRate)
        {
            // The cached magnitudes belong to bins of a certain frequency, so they are void once
            // the length or the rate changes.
            forgetBands();
            warp.resize ((size_t) bins);
            // Worked out once for all bands, since the tangent depends on the bin alone. Bin 0 is
            // read at 1 Hz and the last bin at 0.4999 fs through the clamp in magnitudeWarp.
            for (int i = 0; i < bins; ++i)
                warp[(size_t) i] = magnitudeWarp (fs, (double) i * fs / N);
        }
        lastN = N;
        lastRate = fs;
        lastChannels = channels;
        lastMsMode = st.msMode;

        // The lowest active band with solo set wins, as in applyBandState, so both paths solo the
        // same band. -1 stands for none.
        int solo = -1;
        for (int b = 0; b < numBands; ++b)
            if (st.bands[(size_t) b].active && st.bands[(size_t) b].solo)
            {
                solo = b;
                break;
            }
        full = full || solo != lastSolo;
        lastSolo = solo;

        for (int b = 0; b < numBands; ++b)
        {
            const auto& bs = st.bands[(size_t) b];
            // Dynamic gain bands move too fast for a rebuilt FIR. They are left out here and run
            // as recursive stages after the convolver, so including them would apply them twice.
            const bool participates = bs.active && ! isDynamicGainBand (bs);
            const int placement = effectivePlacement (bs, st.msMode);
            // A new placement needs no new magnitudes, only a new assembly into the channels, so
            // it sets full without touching the cached vector.
            if (placement != lastPlacement[(size_t) b])
                full = true;
            lastPlacement[(size_t) b] = placement;

            const float G = bs.gainDb * st.gainScale;
            auto& last = lastBand[(size_t) b];
            // The gain is compared with the one last built, not the one last seen, so a slow ramp
            // still causes a build once it is 0.02 dB away. Changes to a band that stays out of
            // the filter are ignored.
            const bool changed = ! known[(size_t) b] || participates != lastParticipates[(size_t) b]
                                 || (participates
                                     && (bs.type != last.type || bs.slopeIndex != last.slopeIndex || bs.freqHz != last.freqHz
                                         || bs.q != last.q || std::abs (G - lastGain[(size_t) b]) >= 0.02f));
            if (! changed)
                continue;

            // The cache records are updated together with the vector; leaving one behind would
            // hide a later change or cause endless rebuilds.
            known[(size_t) b] = true;
            lastParticipates[(size_t) b] = participates;
            last = bs;
            lastGain[(size_t) b] = G;
            full = true;

            auto& v = bandVectors[(size_t) b];
            if (! participates)
            {
                // Unity is neutral in the products below, so a band that leaves the filter leaves
                // no trace in its cache.
                std::fill (v.begin(), v.end(), 1.0f);
                continue;
            }
            // The stages are designed once and evaluated at each bin, which keeps the costly
            // tangents and powers out of the inner loop.
            FilterStage stages[maxStages];
            const int count = stageCount (bs);
            for (int s = 0; s < count; ++s)
                stages[s] = designStage (bs, fs, s, G);
            for (int i = 0; i < bins; ++i)
            {
                double m = 1.0;
                for (int s = 0; s < count; ++s)
                    m *= stageMagnitude (stages[s], warp[(size_t) i]);
                v[(size_t) i] = (float) m;
            }
        }

        // Nothing that shapes the filter moved, so the convolver keeps the one it has.
        if (! full)
            return false;

        auto& left = channelVectors[0];
        auto& right = channelVectors[1];
        auto& mid = channelVectors[2];
        auto& side = channelVectors[3];
        // The products start from unity. Without bands the result is a flat response, which is a
        // pure delay.
        for (auto& v : channelVectors)
            std::fill (v.begin(), v.end(), 1.0f);
        bool cross = false;

        if (solo < 0)
        {
            for (int b = 0; b < numBands; ++b)
            {
                const auto& bs = st.bands[(size_t) b];
                if (! (bs.active && ! isDynamicGainBand (bs)))
                    continue;
                const int placement = effectivePlacement (bs, st.msMode);
                const auto& v = bandVectors[(size_t) b];
                auto multiply = [&v, bins] (std::vector<float>& into)
                {
                    for (int i = 0; i < bins; ++i)
                        into[(size_t) i] *= v[(size_t) i];
                };
                if (channels < 2)
                {
                    // In mono there is no difference signal, so a Side band does nothing and the
                    // remaining placements act on the one channel, as they do in runBandList.
                    if (placement != placeSide)
                        multiply (left);
                    continue;
                }
                // Left and right gather the plain channel filters, mid and side those that need
                // the channels mixed. cross records whether the two off-diagonal kernels are
                // needed at all.
                switch (placement)
                {
                    case placeStereo: multiply (left); multiply (right); break;
                    case placeLeft: multiply (left); break;
                    case placeRight: multiply (right); break;
                    case placeMid: multiply (mid); cross = true; break;
                    default: multiply (side); cross = true; break;
                }
            }
        }
        else
        {
            // Solo replaces the whole equaliser by a band-pass at the band's frequency. The limits
            // for F and Q equal those of the solo filter in processZeroLatency, so both modes
            // sound alike. Mid and side stay at unity, hence no cross kernels.
            const auto& sb = st.bands[(size_t) solo];
            const double F = std::clamp ((double) sb.freqHz, 20.0, 0.45 * fs);
            const double Q = std::clamp ((double) sb.q, 0.3, 12.0);
            const double tF = std::tan (pi * F / fs);
            for (int i = 0; i < bins; ++i)
            {
                // P is 1 at the centre, where num equals den and the gain is exactly 1 for each Q.
                const double P = warp[(size_t) i] / tF;
                const std::complex<double> num (0.0, P / Q), den (1.0 - P * P, P / Q);
                left[(size_t) i] = right[(size_t) i] = (float) std::abs (num / den);
            }
        }
        // The right spectrum must not stay at unity in mono, since kernel 3 is made from it
        // whatever the channel count.
        if (channels < 2)
            right = left;

        for (int i = 0; i < bins; ++i)
        {
            // Mid and Side filters written as a matrix on left and right. Equal ones give
            // difference = 0 and no crosstalk; mid = 2 and side = 1 give 1.5 of the own channel
            // and 0.5 of the other.
            const float sum = (mid[(size_t) i] + side[(size_t) i]) * 0.5f;
            const float difference = (mid[(size_t) i] - side[(size_t) i]) * 0.5f;
            // The left or right factor belongs to the input channel and the mix is applied after
            // it. That is the order in which runBandList filters: channel bands first, then the
            // Mid and Side pass.
            kernelSpectrum[0][(size_t) i] = left[(size_t) i] * sum;
            kernelSpectrum[1][(size_t) i] = right[(size_t) i] * difference;
            kernelSpectrum[2][(size_t) i] = left[(size_t) i] * difference;
            kernelSpectrum[3][(size_t) i] = right[(size_t) i] * sum;
        }

        // Kernel order of the convolver: left from left, left from right, right from left,
        // right from right; the cross ones only when a Mid or Side band mixes the channels.
        makeKernel (kernelSpectrum[0], kernels[0], N);
        makeKernel (kernelSpectrum[3], kernels[3], N);
        if (cross)
        {
            makeKernel (kernelSpectrum[1], kernels[1], N);
            makeKernel (kernelSpectrum[2], kernels[2], N);
        }

        auto& convolver = *engine.convolver;
        const int slot = convolver.findFreeSlot();
        // The last-seen values are already updated, so the next pass would find no change. Setting
        // rebuild makes it try again and keeps the new settings from being lost.
        if (slot < 0)
        {
            rebuild.store (true);
            return false;
        }
        const float* k[4] { kernels[0].data(), kernels[1].data(), kernels[2].data(), kernels[3].data() };
        if (! convolver.loadSlot (slot, k, N, cross))
        {
            rebuild.store (true);
            return false;
        }
        // Published once its kernels are loaded, so a half-filled slot is not offered for playing.
        // The counter follows, so a reader that sees it move knows the filter has been handed
        // over.
        convolver.publishPending (slot);
        buildCount.fetch_add (1);
        return true;
    }

private:
    void makeKernel (std::vector<float>& spectrum, std::vector<float>& kernel, int N) noexcept
    {
        const int bins = N / 2 + 1;
        // The previous transform left time samples in the buffer, and they would be read as
        // imaginary parts or upper bins.
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        // The imaginary parts stay zero, so the response has no phase of its own and comes out
        // symmetric around sample 0.
        for (int i = 0; i < bins; ++i)
            buffer[(size_t) (2 * i)] = spectrum[(size_t) i];
        fft->performRealOnlyInverseTransform (buffer.data());
        // Rotates the symmetric response to the middle of the kernel: with N = 2048, kernel[1024]
        // takes buffer[0]. This costs a delay of N / 2 samples, which the reported latency
        // includes. The window then brings the ends to zero.
        for (int n = 0; n < N; ++n)
            kernel[(size_t) n] = buffer[(size_t) ((n + N / 2) % N)] * normalisation * window[(size_t) n];
    }

    Engine& engine;
    // A member rather than a local, so the thread's copy of all bands does not sit on its stack.
    BandState state;

    // Starting values that no real setting can equal: they make the first build allocate its
    // vectors and assemble everything.
    int lastN = 0, lastChannels = 0, lastMsMode = -1, lastSolo = -2;
    double lastRate = 0.0;
    float normalisation = 1.0f;
    std::unique_ptr<juce::dsp::FFT> fft;

    std::array<bool, numBands> known {}, lastParticipates {};
    std::array<BandState::Band, numBands> lastBand {};
    std::array<float, numBands> lastGain {};
    std::array<int, numBands> lastPlacement {};

    // One magnitude per bin for each band, kept between builds, so moving one band costs one new
    // vector and a fresh product instead of 24 evaluations.
    std::array<std::vector<float>, numBands> bandVectors;
    std::array<std::vector<float>, 4> channelVectors, kernelSpectrum, kernels;
    std::vector<double> warp;
    std::vector<float> buffer, window;
};

//==============================================================================
Engine::Engine()
    : convolver (std::make_unique<PartitionedConvolver>()),
      builder (std::make_unique<Builder> (*this))
{
    // Gives the engine valid buffers and coefficients before the first real prepare, which may
    // come later with other values.
    prepare (48000.0, 2, 2048);
}

Engine::~Engine()
{
    // The thread uses the convolver and other members through its reference, so it has to end
    // before they are destroyed.
    stopBuilder();
}

void Engine::stopBuilder() noexcept
{
    builder->stopThread (2000);
}

void Engine::startBuilder() noexcept
{
    // Set before the thread starts, so that its first linear-phase pass already sees the request.
    builder->rebuild.store (true);
    if (! builder->isThreadRunning())
        builder->startThread();
}

int Engine::getBuildCount() const noexcept
{
    return builder->buildCount.load();
}

bool Engine::buildNow (const BandState& state) noexcept
{
    // Builds on the calling thread. buildFilter has no lock around its caches, so the background
    // thread must not be building at the same time.
    builder->forgetBands();
    return builder->buildFilter (state, numChannels);
}

int Engine::firLength (int lpResolution, double fs) noexcept
{
    static constexpr int lengths[] { 2048, 4096, 8192, 16384 };
    // Higher rates get longer filters so the spacing of the bins in hertz stays about the same:
    // 8192 points at 48 kHz and 16384 at 96 kHz both give 5.86 Hz. The result is capped at what
    // the convolver can hold.
    const int k = fs > 100000.0 ? 4 : (fs > 50000.0 ? 2 : 1);
    return std::min (PartitionedConvolver::maxKernelLength, k * lengths[std::clamp (lpResolution, 0, 3)]);
}

void Engine::clearDelayLines() noexcept
{
    for (auto& d : delayLines)
        std::fill (d.begin(), d.end(), 0.0f);
    delayWrite = 0;
    // Lines full of zeros count as current, so the next chunk with a sidechain need not clear them
    // a second time.
    sidechainLinesCurrent = true;
}

//==============================================================================
void Engine::prepare (double newSampleRate, int channels, int maxBlock) noexcept
{
    // The builder reads the rate and fills the convolver: it stops before either changes.
    stopBuilder();
    // A rate of zero or below becomes 48 kHz, since the coefficients that follow divide by it.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    numChannels = std::min (2, std::max (1, channels));
    maxBlockSize = std::max (16, maxBlock);
    // One-pole coefficients of the form 1 - exp(-1 / (fs * seconds)). At 48 kHz a time of 1.5 ms
    // is 72 samples, so glide is about 0.0138.
    glide = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.0015)));
    // The same 1.5 ms seen from the grid, where 32 samples pass per step. At 48 kHz this is about
    // 0.359, equal to 32 steps of glide in one go.
    gridGlide = (float) (1.0 - std::exp (-32.0 / (sampleRate * 0.0015)));
    // The long-term level for the automatic threshold rises over 0.35 s and falls over 1.5 s, so
    // it follows the programme and not single hits.
    slowRise = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.35)));
    slowFall = (float) (1.0 - std::exp (-1.0 / (sampleRate * 1.5)));
    gainSmooth = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.15)));
    // These pointers belong to a caller's earlier block and may be gone by now, so they are
    // dropped until setSidechain supplies new ones.
    sidechain[0] = sidechain[1] = nullptr;
    sidechainChannels = 0;
    screenFifo.clearPending();
    remoteFifo.clearPending();

    convolver->prepare (numChannels);
    for (auto& d : delayLines)
        d.assign ((size_t) delaySize, 0.0f);
    // Sized for one chunk. processLinearPhase cuts longer blocks to maxBlockSize, so nothing has
    // to grow while audio runs.
    for (auto& d : delayedDry)
        d.assign ((size_t) maxBlockSize, 0.0f);
    for (auto& c : convolved)
        c.assign ((size_t) maxBlockSize, 0.0f);
    dryWeight.assign ((size_t) maxBlockSize, 0.0f);
    clearDelayLines();

    resetFilters();
    // Last, because the thread reads the rate and the convolver as soon as linear phase is
    // requested.
    startBuilder();
}

void Engine::clearBandStates (Band& band) noexcept
{
    for (auto& stage : band.state)
        for (auto& channel : stage)
            channel[0] = channel[1] = 0.0f;
    for (auto& stage : band.fadeState)
        for (auto& channel : stage)
            channel[0] = channel[1] = 0.0f;
}

void Engine::resetFilters() noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const auto& bs = current.bands[(size_t) b];
        // The bands start at their settings, without a glide or a fade, because there is no
        // earlier sound to join on to.
        jumpToTargets (band, bs, bs.gainDb * current.gainScale);
        clearBandStates (band);
        band.detector[0] = band.detector[1] = 0.0f;
        band.envelope = band.slow = 0.0;
        band.amount = 0.0f;
        // A parked band costs nothing per sample and has cleared states. It stays so until
        // applyBandState finds it active.
        band.parked = ! bs.active;
        band.placement = effectivePlacement (bs, current.msMode);
        band.detecting = false;
        bandAmount[(size_t) b].store (0.0f);
        // -120 is the level that the detector formula gives for an empty envelope, 10 *
        // log10(1e-12).
        bandDetectorDb[(size_t) b].store (-120.0f);
        bandDisplayGain[(size_t) b].store (bs.gainDb * current.gainScale);
    }
    soloState[0][0] = soloState[0][1] = soloState[1][0] = soloState[1][1] = 0.0f;
    autoGainSmoothed = autoGainTarget;
    outputGainSmoothed = outputGainTarget;
    // The values already match, but the next gridStep is the one that confirms it and switches to
    // the fast output loop.
    gainsSettled = false;
    inputPeakAccumulator = outputPeakAccumulator = 0.0f;
    linearPhaseActive = current.linearPhase;
    // At 0 the next sample opens a grid step, so the new state takes effect at once.
    sampleCounter = 0;
    agRunning = false;
    // The estimate itself is left to the grid steps; until it is done the old target stays in
    // force.
    agPending = current.autoGain;
    gridSettled = false;
}

//==============================================================================
bool Engine::sameDesignInputs (const BandState::Band& a, const BandState::Band& b) noexcept
{
    // The gain is left out on purpose: callers compare it separately, after dynamics and gain
    // scale have been added.
    return a.active == b.active && a.type == b.type && a.slopeIndex == b.slopeIndex && a.freqHz == b.freqHz && a.q == b.q;
}

bool Engine::sameState (const BandState& a, const BandState& b) noexcept
{
    // Each setting has to be compared here. A field left out would let applyBandState keep
    // gridSettled, and a change to that field alone would not reach the filters.
    for (int i = 0; i < numBands; ++i)
    {
        const auto& x = a.bands[(size_t) i];
        const auto& y = b.bands[(size_t) i];
        if (! sameDesignInputs (x, y) || x.gainDb != y.gainDb || x.stereo != y.stereo || x.dynamic != y.dynamic || x.solo != y.solo
            || x.thresholdDb != y.thresholdDb || x.rangeDb != y.rangeDb || x.attackMs != y.attackMs || x.releaseMs != y.releaseMs
            || x.autoThreshold != y.autoThreshold || x.externalSidechain != y.externalSidechain)
            return false;
    }
    return a.autoGain == b.autoGain && a.msMode == b.msMode && a.outputDb == b.outputDb && a.gainScale == b.gainScale
           && a.linearPhase == b.linearPhase && a.lpResolution == b.lpResolution;
}

void Engine::applyBandState (const BandState& state) noexcept
{
    // Looks just at what the auto-gain estimate reads. Solo, threshold, times and output level do
    // not enter it, so moving them does not start a new estimate.
    bool unchanged = state.autoGain == current.autoGain && state.msMode == current.msMode && state.gainScale == current.gainScale;
    for (int b = 0; unchanged && b < numBands; ++b)
    {
        const auto& n = state.bands[(size_t) b];
        const auto& o = current.bands[(size_t) b];
        unchanged = n.active == o.active && n.type == o.type && n.slopeIndex == o.slopeIndex && n.stereo == o.stereo
                    && n.dynamic == o.dynamic && n.freqHz == o.freqHz && n.gainDb == o.gainDb && n.q == o.q
                    && n.rangeDb == o.rangeDb;
    }

    // Must run before current is overwritten, as it needs the old state. An identical state leaves
    // the grid asleep, which is the common case without automation.
    if (! sameState (state, current))
        gridSettled = false;
    current = state;
    outputGainTarget = std::pow (10.0f, current.outputDb / 20.0f);

    // With auto gain off, the gain glides back to 1 and a half-done estimate is dropped, as its
    // result would overwrite that target.
    if (! current.autoGain)
    {
        autoGainTarget = 1.0f;
        agPending = agRunning = false;
    }
    else if (! unchanged)
    {
        // Estimated over the coming 32-sample steps (autoGainStep), never all at once here:
        // under automation the state changes every block.
        agPending = true;
    }

    // Wakes the per-sample gain glide; gridStep puts gainsSettled back once both values have
    // arrived.
    if (autoGainTarget != autoGainSmoothed || outputGainTarget != outputGainSmoothed)
        gainsSettled = false;

    // The first active band with solo set takes it; solo flags on later bands or on inactive ones
    // have no effect.
    soloBand = -1;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& bs = current.bands[(size_t) b];
        if (bs.active && bs.solo)
        {
            soloBand = b;
            break;
        }
    }

    for (int b = 0; b < numBands; ++b)
    {
        const auto& bs = current.bands[(size_t) b];
        if (bs.active)
            bands[(size_t) b].parked = false; // a band that was off fades in from its next step
    }

    // The builder gets the newest state when the lock is free; otherwise the next block's.
    if (! pendingLock.exchange (true, std::memory_order_acquire))
    {
        // The channel count travels under the same lock, so the builder gets a matching pair.
        pendingState = current;
        pendingChannels = numChannels;
        pendingLock.store (false, std::memory_order_release);
    }
    linearPhaseRequested.store (current.linearPhase);
    // Half the kernel plus one convolver block. The dry delay in processLinearPhaseChunk uses the
    // same sum, and the two must change together or the delayed signal and the reported latency
    // drift apart.
    latency.store (current.linearPhase ? firLength (current.lpResolution, sampleRate) / 2 + PartitionedConvolver::blockSize : 0,
                   std::memory_order_relaxed);
}

void Engine::setSidechain (const float* const* channels, int count) noexcept
{
    // The pointers are borrowed, not copied, so the buffers must outlive the processing of the
    // block. A null list or a count of 0 means that there is no sidechain; channels beyond the
    // second are ignored.
    sidechainChannels = channels != nullptr ? std::min (2, std::max (0, count)) : 0;
    sidechain[0] = sidechainChannels > 0 ? channels[0] : nullptr;
    sidechain[1] = sidechainChannels > 1 ? channels[1] : nullptr;
}

//==============================================================================
void Engine::designAutoGainBands (const BandState& state, double fs, AutoGainBands& out) noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& bs = state.bands[(size_t) b];
        // A count of 0 marks a band to be skipped in autoGainPointDb; its weight and stages are
        // then not read.
        out.counts[(size_t) b] = 0;
        if (! bs.active)
            continue;

        const int placement = effectivePlacement (bs, state.msMode);
        // A band that reaches part of the signal counts for less: 0.3 for Side, 0.5 for one
        // channel, 1 for Mid and Stereo.
        out.weights[(size_t) b] = placement == placeSide ? 0.3 : (placement == placeLeft || placement == placeRight) ? 0.5 : 1.0;
        // A dynamic band is taken halfway into its range, as its true gain depends on the music: 2
        // dB with a range of -6 dB counts as -1 dB.
        const float gain = ((bs.dynamic && isGainType (bs.type) ? bs.rangeDb * 0.5f : 0.0f) + bs.gainDb) * state.gainScale;
        const int count = stageCount (bs);
        out.counts[(size_t) b] = count;
        for (int s = 0; s < count; ++s)
            out.stages[(size_t) b][(size_t) s] = designStage (bs, fs, s, gain);
    }
}

double Engine::autoGainPointDb (const AutoGainBands& ag, double fs, int point, double& pointWeight) noexcept
{
    // The points lie at equal ratios: 80 Hz at point 0, and 80 * 125 = 10 kHz at point 47.
    const double f = 80.0 * std::pow (125.0, point / 47.0);
    const double w = magnitudeWarp (fs, f);
    double sum = 0.0;
    for (int b = 0; b < numBands; ++b)
    {
        const int count = ag.counts[(size_t) b];
        if (count == 0)
            continue;
        double magnitude = 1.0;
        for (int s = 0; s < count; ++s)
            magnitude *= stageMagnitude (ag.stages[(size_t) b][(size_t) s], w);
        // The floor of -120 dB keeps the logarithm finite where a notch or a cut reaches zero.
        sum += ag.weights[(size_t) b] * 20.0 * std::log10 (std::max (magnitude, 1.0e-6));
    }
    pointWeight = f < 200.0 ? 0.6 : (f > 6000.0 ? 0.7 : 1.0);
    return sum;
}

float Engine::autoGainResultDb (double weightedSum, double weights) noexcept
{
    // Without weights the mean is taken as 1, which gives a correction of 0 dB.
    const double mean = weights > 0.0 ? weightedSum / weights : 1.0;
    // The mean is a power, hence the factor 10, and the sign is turned to compensate: a mean of 2
    // gives -3 dB. The result stays within 18 dB either way.
    return clampF ((float) (-10.0 * std::log10 (std::max (mean, 1.0e-30))), -18.0f, 18.0f);
}

float Engine::computeAutoGainDb (const BandState& state) const noexcept
{
    // The complete estimate in one call, with the same sums that autoGainStep spreads over many
    // steps. A change to one has to be made in the other, or the two would settle on different
    // gains.
    AutoGainBands ag;
    designAutoGainBands (state, sampleRate, ag);
    double weightedSum = 0.0, weights = 0.0;
    for (int i = 0; i < autoGainPoints; ++i)
    {
        double pointWeight = 1.0;
        const double db = autoGainPointDb (ag, sampleRate, i, pointWeight);
        weightedSum += pointWeight * std::pow (10.0, db / 10.0);
        weights += pointWeight;
    }
    return autoGainResultDb (weightedSum, weights);
}

void Engine::settleAutoGain() noexcept
{
    agPending = agRunning = false;
    // Finishes auto gain on the spot: target and smoothed value are set together, so there is no
    // glide afterwards.
    autoGainTarget = current.autoGain ? std::pow (10.0f, computeAutoGainDb (current) / 20.0f) : 1.0f;
    autoGainSmoothed = autoGainTarget;
    // Lets the next gridStep run and judge the gains again.
    gridSettled = false;
}

void Engine::autoGainStep() noexcept
{
    // Moves from pending to running to done. At most one estimate runs at a time; a request made
    // meanwhile stays in agPending and starts the next one after this one has finished.
    if (! agRunning)
    {
        if (! agPending)
            return;
        // A copy of the state as it is now; changes during the estimate start the next one.
        agPending = false;
        agRunning = true;
        agPoint = 0;
        agWeightedSum = agWeights = 0.0;
        // The designs are frozen in agBands, so the points of one estimate belong to one state
        // even if the settings move between steps.
        designAutoGainBands (current, sampleRate, agBands);
        ++agEstimatesStarted;
    }

    // A fixed number of points per step keeps the cost of a grid step even, whatever the
    // automation does.
    for (int i = 0; i < autoGainPointsPerStep && agPoint < autoGainPoints; ++i, ++agPoint)
    {
        double pointWeight = 1.0;
        const double db = autoGainPointDb (agBands, sampleRate, agPoint, pointWeight);
        agWeightedSum += pointWeight * std::pow (10.0, db / 10.0);
        agWeights += pointWeight;
        ++agPointsEvaluated;
    }

    if (agPoint >= autoGainPoints)
    {
        agRunning = false;
        // The target changes once, when the last point is in; partial sums do not reach the gain.
        // applyOutputAndFeed then glides towards it.
        autoGainTarget = std::pow (10.0f, autoGainResultDb (agWeightedSum, agWeights) / 20.0f);
    }
}

//==============================================================================
void Engine::makeCoeffs (const FilterStage& st, Coeffs& c) noexcept
{
    c.g = st.g;
    c.k = st.k;
    c.m0 = st.m0;
    c.m1 = st.m1;
    c.m2 = st.m2;
    if (st.firstOrder)
    {
        // For a first-order stage a1 holds the one-pole gain G instead; StageRunner and this
        // function have to agree on that double use.
        c.a1 = st.g / (1.0f + st.g);
        c.a2 = c.a3 = 0.0f;
    }
    else
    {
        c.a1 = 1.0f / (1.0f + st.g * (st.g + st.k));
        c.a2 = st.g * c.a1;
        c.a3 = st.g * c.a2;
    }
}

float Engine::detectorTarget (const BandState::Band& bs, double envelope, double slow) noexcept
{
    // The envelope holds power, so 10 * log10 gives dB. The tiny offset stops silence from
    // producing minus infinity.
    const float level = (float) (10.0 * std::log10 (envelope + 1.0e-12));
    // The share of the range to apply, from 0 to 1: nothing at the threshold and everything 8 dB
    // above it. With a threshold of -30 dB, a level of -26 dB gives 0.5.
    if (! bs.autoThreshold)
        return clampF ((level - bs.thresholdDb) / 8.0f, 0.0f, 1.0f);
    // With the automatic threshold, very quiet signals are left alone; otherwise noise rising from
    // near silence would look like a strong peak against its average.
    if (level < -62.0f)
        return 0.0f;
    // Here the slow average acts as the threshold. The band starts to work 3 dB above it and is
    // fully in at 9 dB, so a level 6 dB above gives 0.5.
    return clampF ((level - (float) (10.0 * std::log10 (slow + 1.0e-12)) - 3.0f) / 6.0f, 0.0f, 1.0f);
}

void Engine::makeSpace (const FilterStage& st, SpaceCoeffs& c) noexcept
{
    // The reset leaves the terms that involve s1 at their defaults, which the first-order branch
    // depends on.
    c = SpaceCoeffs();
    if (st.firstOrder)
    {
        // s1 stays 0, so u = x: s0 += 2G·(x - s0), y = m0·x + m2·(s0 + G·(x - s0)).
        const float G = st.g / (1.0f + st.g);
        c.dA00 = -2.0f * G;
        c.B0 = 2.0f * G;
        c.C0 = st.m2 * (1.0f - G);
        c.D = st.m0 + st.m2 * G;
        return;
    }
    // bp = a1·s0 + a2·u and lp = s1 + a2·s0 + a3·u; the states become 2·bp - s0 and 2·lp - s1,
    // written as increments so the small terms of low frequencies keep their precision.
    const float gk = st.g * (st.g + st.k);
    const float a1 = 1.0f / (1.0f + gk);
    const float a2 = st.g * a1;
    const float a3 = st.g * a2;
    c.dA00 = -2.0f * gk * a1;
    c.B0 = 2.0f * a2;
    c.A10 = 2.0f * a2;
    c.B1 = 2.0f * a3;
    c.C0 = st.m1 * a1 + st.m2 * a2;
    // D multiplies the input x and not u = x - s1, so the shares of s1 that come through a2 and a3
    // are taken off here.
    c.C1 = st.m2 * (1.0f - a3) - st.m1 * a2;
    c.D = st.m0 + st.m1 * a2 + st.m2 * a3;
}

void Engine::settle (Band& band, int upTo) noexcept
{
    // The one place that fills the space coefficients. They are therefore valid while still is
    // set, and addToRun checks that flag before it uses them.
    for (int s = 0; s < upTo; ++s)
    {
        band.currentStage[(size_t) s] = band.targetStage[(size_t) s];
        makeCoeffs (band.currentStage[(size_t) s], band.coeffs[(size_t) s]);
        makeSpace (band.currentStage[(size_t) s], band.space[(size_t) s]);
    }
    band.still = true;
    band.gliding = false;
}

void Engine::jumpToTargets (Band& band, const BandState::Band& bs, float gainDb) noexcept
{
    // Takes on the settings at once. The filter states are left untouched, so the callers clear
    // them themselves, since old states do not fit a filter that changed in one jump.
    band.runActive = bs.active;
    band.runType = bs.type;
    band.runSlope = bs.slopeIndex;
    band.glideFreq = bs.freqHz;
    band.glideQ = bs.q;
    band.glideGain = gainDb;
    band.count = bs.active ? stageCount (bs) : 0;
    // All slots are filled, not just those in use; the ones past the count become stages that pass
    // the signal.
    for (int s = 0; s < maxStages; ++s)
        band.targetStage[(size_t) s] = designStage (bs, sampleRate, s, gainDb);
    band.designed = true;
    band.designedBand = bs;
    band.designedGain = gainDb;
    band.fading = false;
    band.fade = 1.0f;
    band.fadeCount = 0;
    settle (band, maxStages);
}

void Engine::startFade (Band& band, const BandState::Band& bs, float gainDb) noexcept
{
    // The filter that played keeps its coefficients and states and fades out...
    for (int s = 0; s < band.count; ++s)
    {
        band.fadeCoeffs[(size_t) s] = band.coeffs[(size_t) s];
        band.fadeFirstOrder[(size_t) s] = band.currentStage[(size_t) s].firstOrder;
        for (int ch = 0; ch < 2; ++ch)
            for (int v = 0; v < 2; ++v)
                band.fadeState[s][ch][v] = band.state[s][ch][v];
    }
    // A band that was off has a count of 0, so the old side of the fade is the unfiltered input.
    // That is how a band fades in when it is switched on.
    band.fadeCount = band.count;

    // ...while the new one, designed at once at the new settings, fades in from silence.
    band.runActive = bs.active;
    band.runType = bs.type;
    band.runSlope = bs.slopeIndex;
    band.glideFreq = bs.freqHz;
    band.glideQ = bs.q;
    band.glideGain = gainDb;
    // The same the other way round: for a band being switched off the new side has no stages, and
    // the fade leads to the unfiltered input.
    band.count = bs.active ? stageCount (bs) : 0;
    for (int s = 0; s < band.count; ++s)
    {
        band.currentStage[(size_t) s] = band.targetStage[(size_t) s] = designStage (bs, sampleRate, s, gainDb);
        makeCoeffs (band.currentStage[(size_t) s], band.coeffs[(size_t) s]);
        // The old states belong to another filter and would ring in the new one.
        for (int ch = 0; ch < 2; ++ch)
            band.state[s][ch][0] = band.state[s][ch][1] = 0.0f;
    }
    band.designed = true;
    band.designedBand = bs;
    band.designedGain = gainDb;
    band.fading = true;
    // fade is the weight of the new filter. It starts at 0 and approaches 1, and gridStep ends the
    // fade once the rest is small enough.
    band.fade = 0.0f;
    band.gliding = false;
    // Sends the band through the per-sample branch of runBand, the one that can mix two filters.
    band.still = false;
}

void Engine::glideDesignInputs (Band& band, const BandState::Band& bs, float gainDb) const noexcept
{
    const float fs = (float) sampleRate;
    // The limits must be the ones designStage clamps to. With wider ones the glide would spend
    // time in a region where the filter does not move.
    glideInOctaves (band.glideFreq, bs.freqHz, 10.0f, 0.49f * fs, gridGlide);
    glideInOctaves (band.glideQ, bs.q, 0.1f, 30.0f, gridGlide);
    if (band.glideGain != gainDb)
    {
        // Within 0.001 dB the gain takes its exact value, which the equality tests of the settled
        // state need. Otherwise it moves by a share: from 0 to 6 dB at 48 kHz the first step
        // covers 2.15 dB.
        if (std::abs (gainDb - band.glideGain) <= 1.0e-3f)
            band.glideGain = gainDb;
        else
            band.glideGain += (gainDb - band.glideGain) * gridGlide;
    }
}

void Engine::gridStep() noexcept
{
    // Runs at the start of a 32-sample step. For each band it turns the detector reading into a
    // gain, glides the design inputs, and sets up the per-sample steps for the stages. After the
    // bands come the auto gain, the settled gains, and the question whether later steps can be
    // skipped.
    const float fs = (float) sampleRate;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const auto& bs = current.bands[(size_t) b];
        float effectiveGain = bs.gainDb;
        const bool dynamicBand = isDynamicGainBand (bs);

        if (dynamicBand)
        {
            // The envelope has seen every input sample up to this one (runDetectors).
            const float level = (float) (10.0 * std::log10 (band.envelope + 1.0e-12));
            const float target = detectorTarget (bs, band.envelope, band.slow);
            // Halves the distance per step, so a sudden full target gives 0.5, 0.75, 0.875. This
            // takes the edge off the envelope before it becomes a gain.
            band.amount += (target - band.amount) * 0.5f;
            effectiveGain = bs.gainDb + band.amount * bs.rangeDb;
            bandDetectorDb[(size_t) b].store (level, std::memory_order_relaxed);

            // Detector settings for the step that starts here.
            const float f = clampF (bs.freqHz, 20.0f, 0.45f * fs);
            // The detector listens through a filter of its own at the band's frequency, tuned by
            // the setting and not by the gliding value.
            band.dg = std::tan ((float) pi * f / fs);
            if (bs.type == bell)
            {
                band.detectorMode = 0;
                band.dk = 1.0f / clampF (bs.q, 0.3f, 12.0f);
            }
            else
            {
                // A low shelf listens to what lies below its corner. High shelves and tilts listen
                // to what lies above.
                band.detectorMode = bs.type == lowShelf ? 1 : 2;
                band.dk = 1.4084507f;
            }
            band.dg1 = 1.0f / (1.0f + band.dg * (band.dg + band.dk));
            band.dg2 = band.dg * band.dg1;
            band.dg3 = band.dg * band.dg2;
            // Per-sample decay factors: 5 ms at 48 kHz is 240 samples, which gives exp(-1/240) =
            // 0.9958. The floor of 10 microseconds avoids a division by zero.
            band.attack = (float) std::exp (-1.0 / (sampleRate * std::max (bs.attackMs * 0.001, 1.0e-5)));
            band.release = (float) std::exp (-1.0 / (sampleRate * std::max (bs.releaseMs * 0.001, 1.0e-5)));

            const int placement = effectivePlacement (bs, current.msMode);
            // The numbers are those of the switch in runDetectors: 0 left, 1 right, 2 the sum, 3
            // the difference, 4 the sidechain. A band set to the sidechain falls back to its own
            // signal when there is none.
            if (bs.externalSidechain && sidechainChannels > 0)
                band.detectorSource = 4;
            else if (numChannels == 1 || placement == placeLeft)
                band.detectorSource = 0;
            else if (placement == placeRight)
                band.detectorSource = 1;
            else if (placement == placeSide)
                band.detectorSource = 3;
            else
                band.detectorSource = 2;
            band.detecting = true;
        }
        else
        {
            // The amount drops to 0 at once, but in the zero-latency path the audible gain does
            // not jump, because glideGain still glides to the static value.
            band.amount = 0.0f;
            band.detecting = false;
        }

        // In linear phase the static bands are part of the FIR, so just the dynamic ones have
        // stages to move.
        const bool handled = ! band.parked && (! linearPhaseActive || dynamicBand);
        if (handled)
        {
            const float designGain = effectiveGain * current.gainScale;
            // At this point the old filter weighs 0.0001 or less, about -80 dB, so dropping it is
            // not heard as a step.
            if (band.fading && 1.0f - band.fade <= fadeEnd)
                band.fading = false;

            // Two settings are of one kind if the same stages can glide from one to the other. A
            // new type or order needs a cross-fade. A band-pass moved from slope 5 to 6 stays the
            // same kind, as both are capped at order 8.
            const bool sameKind = bs.active == band.runActive
                                  && (! bs.active
                                      || (bs.type == band.runType && kindOrder (bs.type, bs.slopeIndex) == kindOrder (band.runType, band.runSlope)));
            // A leap of the frequency cross-fades too: a resonance swept over octaves in a few
            // milliseconds gathers more than either setting ever plays.
            bool leap = false;
            if (sameKind && bs.active && band.glideFreq != bs.freqHz)
            {
                const float lo = 10.0f, hi = 0.49f * fs;
                // More than one octave counts as a leap, measured from where the glide is now:
                // 1000 to 2500 Hz is 1.32 octaves and fades, 1000 to 1800 Hz glides.
                leap = std::abs (std::log2 (clampF (bs.freqHz, lo, hi) / clampF (band.glideFreq, lo, hi))) > 1.0f;
            }
            // A fade is not interrupted by another one, since there is room for just one outgoing
            // filter. A change of kind during a fade waits, and the running filter follows the
            // frequency, Q and gain until then.
            if (! band.fading && (! sameKind || leap))
                startFade (band, bs, designGain);
            else
            {
                if (sameKind)
                {
                    // Keeps the record equal to the setting where the order did not change, as
                    // with the capped band-pass slopes; gridWouldChangeNothing compares the two.
                    band.runType = bs.type;
                    band.runSlope = bs.slopeIndex;
                }
                glideDesignInputs (band, bs, designGain);
            }

            // The stages arrive where the last step aimed, and aim at the design of the inputs
            // as they stand now; in between they move in equal steps.
            const int count = band.count;
            // The 32 additions and multiplications leave a rounding error, and taking the target
            // itself stops it from adding up from step to step.
            if (band.gliding)
                for (int s = 0; s < count; ++s)
                {
                    band.currentStage[(size_t) s] = band.targetStage[(size_t) s];
                    makeCoeffs (band.currentStage[(size_t) s], band.coeffs[(size_t) s]);
                }
            // The design uses the kind that is running, not the one requested, because a requested
            // new kind may still be waiting for a fade to end.
            auto design = bs;
            design.active = band.runActive;
            design.type = band.runType;
            design.slopeIndex = band.runSlope;
            design.freqHz = band.glideFreq;
            design.q = band.glideQ;
            // Designing needs tangents and powers, so it is skipped while the inputs stay as they
            // were.
            if (! band.designed || ! sameDesignInputs (band.designedBand, design) || band.designedGain != band.glideGain)
            {
                for (int s = 0; s < count; ++s)
                    band.targetStage[(size_t) s] = designStage (design, sampleRate, s, band.glideGain);
                band.designed = true;
                band.designedBand = design;
                band.designedGain = band.glideGain;
            }
            band.gliding = false;
            for (int s = 0; s < count; ++s)
                if (! sameStage (band.currentStage[(size_t) s], band.targetStage[(size_t) s]))
                {
                    band.gliding = true;
                    break;
                }
            // The steps are computed for all stages of the band once one of them moves; for a
            // stage that has arrived they come out neutral.
            if (band.gliding)
                for (int s = 0; s < count; ++s)
                    stepTowards (band.currentStage[(size_t) s], band.targetStage[(size_t) s], band.step[(size_t) s]);

            // settle runs once, on arrival, and makes the coefficients for the fast path. The
            // still flag then keeps it from running again at each step.
            if (! band.gliding && ! band.fading && ! band.still)
                settle (band, count);
            else if (band.gliding || band.fading)
                band.still = false;

            // A band that was switched off ends here once its fade is over. Its states are
            // cleared, so it starts from silence when it comes back.
            if (! band.fading && ! band.runActive)
            {
                band.parked = true;
                clearBandStates (band);
            }
        }
        else if (! bs.active && ! band.parked)
        {
            // Reached in linear phase, where an inactive band has no stages to fade out, so it is
            // parked at once.
            band.parked = true;
            band.runActive = false;
            band.count = 0;
            clearBandStates (band);
        }
    }

    autoGainStep();

    // The gains stop gliding once they have arrived, up to float rounding.
    gainsSettled = closeTo (autoGainSmoothed, autoGainTarget) && closeTo (outputGainSmoothed, outputGainTarget);
    // Setting the exact targets matters because the settled branch of applyOutputAndFeed uses
    // these values without moving them further.
    if (gainsSettled)
    {
        autoGainSmoothed = autoGainTarget;
        outputGainSmoothed = outputGainTarget;
    }
    // Once true, processZeroLatency leaves out the grid steps until a new state or a mode change
    // clears the flag.
    gridSettled = gridWouldChangeNothing();
}

bool Engine::gridWouldChangeNothing() const noexcept
{
    // Has to cover everything gridStep can move. A condition left out here would freeze that
    // movement halfway, because no later step would come to finish it.
    if (! gainsSettled || agPending || agRunning)
        return false;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        const auto& bs = current.bands[(size_t) b];
        if (band.parked)
        {
            // A parked band that is active again still needs the step that starts its fade.
            if (bs.active)
                return false;
            continue;
        }
        // Dynamic bands follow the music and need each step. An inactive band that is not parked
        // yet still has its fade-out to finish.
        if (isDynamicGainBand (bs) || band.detecting || ! bs.active)
            return false;
        if (linearPhaseActive)
            continue; // a static band is in the FIR filter, and its stages are not stepped
        // The band is at rest only if its running kind, its glide values and its last design all
        // agree with the settings, and the still coefficients have been made.
        if (band.fading || band.gliding || ! band.still || ! band.runActive || band.runType != bs.type || band.runSlope != bs.slopeIndex
            || band.glideFreq != bs.freqHz || band.glideQ != bs.q || band.glideGain != bs.gainDb * current.gainScale || ! band.designed
            || ! sameDesignInputs (band.designedBand, bs) || band.designedGain != band.glideGain)
            return false;
    }
    return true;
}

void Engine::collectActiveBands (int channelCount) noexcept
{
    // Lists the bands that are not parked, in rising order, which is also the order of filtering.
    // Called at the start of a block and again after a grid step, as that may park bands.
    numActive = 0;
    msPassNeeded = false;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        if (band.parked)
            continue;
        const int placement = effectivePlacement (current.bands[(size_t) b], current.msMode);
        // The states belong to the signal the band heard so far. After a move from, say, left to
        // Mid they would add a remnant of the wrong signal, so they start from zero.
        if (placement != band.placement)
        {
            band.placement = placement;
            clearBandStates (band);
        }
        // Encoding and decoding cost time per sample, so they are done just for stereo with at
        // least one such band.
        if (channelCount == 2 && (placement == placeMid || placement == placeSide))
            msPassNeeded = true;
        activeList[numActive++] = b;
    }
}

//==============================================================================
void Engine::runDetectors (float* const* channels, int channelCount, int offset, int n) noexcept
{
    const float* L = channels[0] + offset;
    // In mono both pointers name the same channel, so each source below has something valid to
    // read.
    const float* R = channelCount > 1 ? channels[1] + offset : L;
    const float* sc0 = sidechainChannels > 0 ? sidechain[0] + offset : nullptr;
    const float* sc1 = sidechainChannels > 1 ? sidechain[1] + offset : nullptr;

    for (auto& band : bands)
    {
        if (! band.detecting)
            continue;

        float s0 = band.detector[0], s1 = band.detector[1];
        double envelope = band.envelope, slow = band.slow;
        // The envelopes are kept in double precision: with long times the step per sample is so
        // small that float would lose it.
        const double attackStep = 1.0 - band.attack, releaseStep = 1.0 - band.release;
        for (int i = 0; i < n; ++i)
        {
            float x;
            switch (band.detectorSource)
            {
                case 0: x = L[i]; break;
                case 1: x = R[i]; break;
                case 3: x = (L[i] - R[i]) * 0.5f; break;
                case 4: x = sc1 != nullptr ? (sc0[i] + sc1[i]) * 0.5f : sc0[i]; break;
                default: x = (L[i] + R[i]) * 0.5f; break;
            }
            // The same state-variable step as runSecondOrder, using the coefficients gridStep set
            // for this stretch of 32 samples.
            const float t = x - s1;
            const float bp = band.dg1 * s0 + band.dg2 * t;
            const float lp = s1 + band.dg2 * s0 + band.dg3 * t;
            s0 = 2.0f * bp - s0;
            s1 = 2.0f * lp - s1;
            // Mode 0 is a band-pass with unit gain at the centre, mode 1 the low-pass. The rest is
            // the high-pass, obtained as what the other two outputs leave of the input.
            const float y = band.detectorMode == 0 ? band.dk * bp : (band.detectorMode == 1 ? lp : x - band.dk * bp - lp);
            const double p = (double) y * y;
            // Power above the envelope uses the attack step and power below it the release step,
            // so the envelope rises and falls at different speeds.
            envelope += (p - envelope) * (p > envelope ? attackStep : releaseStep);
            slow += (p - slow) * (p > slow ? (double) slowRise : (double) slowFall);
        }
        band.detector[0] = s0;
        band.detector[1] = s1;
        band.envelope = envelope;
        band.slow = slow;
    }
}

void Engine::glideBand (Band& band, int n) noexcept
{
    // Moves the coefficients of a band by n samples without filtering. Bands that are not heard,
    // such as those muted by a solo, use it to stay in step with the grid, which expects them at
    // their targets after 32 samples.
    if (band.still)
        return;
    for (int i = 0; i < n; ++i)
    {
        if (band.gliding)
            for (int s = 0; s < band.count; ++s)
            {
                auto& c = band.currentStage[(size_t) s];
                const auto& d = band.step[(size_t) s];
                c.g *= d.g;
                c.k += d.k;
                c.m0 += d.m0;
                c.m1 += d.m1;
                c.m2 += d.m2;
                makeCoeffs (c, band.coeffs[(size_t) s]);
            }
        // An exponential approach to 1, so the fade slows down at its end and does not reach 1
        // itself; gridStep decides when it is over.
        if (band.fading)
            band.fade += (1.0f - band.fade) * glide;
    }
}

namespace
{
// Runs one sample through one stage with coefficients that are already worked out, in contrast to
// runStage of the band model, which derives them at each call. Coeffs is a template parameter so
// that the type need not be named here.
struct StageRunner
{
    template <typename Coeffs>
    static inline float run (const Coeffs& c, bool firstOrder, float* s, float x) noexcept
    {
        if (firstOrder)
        {
            const float v = c.a1 * (x - s[0]);
            const float lp = s[0] + v;
            s[0] = lp + v;
            return c.m0 * x + c.m2 * lp;
        }
        const float t = x - s[1];
        const float bp = c.a1 * s[0] + c.a2 * t;
        const float lp = s[1] + c.a2 * s[0] + c.a3 * t;
        s[0] = 2.0f * bp - s[0];
        s[1] = 2.0f * lp - s[1];
        return c.m0 * x + c.m1 * bp + c.m2 * lp;
    }
};
} // namespace

void Engine::runBand (Band& band, float* x0, float* x1, int n) noexcept
{
    const int count = band.count;
    if (band.still)
    {
        if (x0 != nullptr && x1 != nullptr)
        {
            for (int s = 0; s < count; ++s)
            {
                const auto& c = band.coeffs[(size_t) s];
                const bool fo = band.currentStage[(size_t) s].firstOrder;
                float* s0 = band.state[s][0];
                float* s1 = band.state[s][1];
                for (int i = 0; i < n; ++i)
                {
                    x0[i] = StageRunner::run (c, fo, s0, x0[i]);
                    x1[i] = StageRunner::run (c, fo, s1, x1[i]);
                }
            }
        }
        else if (x0 != nullptr || x1 != nullptr)
        {
            float* x = x0 != nullptr ? x0 : x1;
            const int ch = x0 != nullptr ? 0 : 1;
            for (int s = 0; s < count; ++s)
            {
                const auto& c = band.coeffs[(size_t) s];
                const bool fo = band.currentStage[(size_t) s].firstOrder;
                float* st = band.state[s][ch];
                for (int i = 0; i < n; ++i)
                    x[i] = StageRunner::run (c, fo, st, x[i]);
            }
        }
        return;
    }

    // Gliding: the coefficients and the fade move every sample, before that sample is filtered.
    for (int i = 0; i < n; ++i)
    {
        glideBand (band, 1);
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = ch == 0 ? x0 : x1;
            if (x == nullptr)
                continue;
            // Both filters of a fade start from the same input, so it is kept before the first
            // stage replaces it.
            const float in = x[i];
            float y = in;
            for (int s = 0; s < count; ++s)
                y = StageRunner::run (band.coeffs[(size_t) s], band.currentStage[(size_t) s].firstOrder, band.state[s][ch], y);
            if (band.fading)
            {
                float old = in;
                for (int s = 0; s < band.fadeCount; ++s)
                    old = StageRunner::run (band.fadeCoeffs[(size_t) s], band.fadeFirstOrder[(size_t) s], band.fadeState[s][ch], old);
                // A weighted mean: with fade = 0.25 the output is three quarters old and one
                // quarter new. If both filters agree, the result is exactly their output.
                y = old + band.fade * (y - old);
            }
            x[i] = y;
        }
    }
}

namespace
{
#if CARVO_SSE
struct Lanes
{
    // Each register holds one coefficient of four consecutive stages, with lane j belonging to
    // stage j.
    __m128 dA00, B0, A10, B1, C0, C1, D;
};

// One step of four cascaded stages for one channel: lane j takes lane j - 1's last output
// (lane 0 the new sample). Masked steps leave the states of lanes outside the segment alone.
template <bool masked>
inline void laneStep (const Lanes& c, __m128& s0, __m128& s1, __m128& y, float in, __m128 mask) noexcept
{
    const __m128 x = _mm_move_ss (_mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 1, 0, 0)), _mm_set_ss (in));
    // u and the two increments follow the equations set out in makeSpace, for four stages at once.
    const __m128 u = _mm_sub_ps (x, s1);
    __m128 t0 = _mm_add_ps (_mm_mul_ps (c.B0, u), _mm_mul_ps (c.dA00, s0));
    __m128 t1 = _mm_add_ps (_mm_mul_ps (c.B1, u), _mm_mul_ps (c.A10, s0));
    y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c.C0, s0), _mm_mul_ps (c.C1, s1)), _mm_mul_ps (c.D, x)); // x last: it is the late operand
    // A zero increment leaves a state exactly as it was. This works because the states are stored
    // as sums of increments and not recomputed.
    if (masked)
    {
        t0 = _mm_and_ps (mask, t0);
        t1 = _mm_and_ps (mask, t1);
    }
    s0 = _mm_add_ps (s0, t0);
    s1 = _mm_add_ps (s1, t1);
}

inline float lane3 (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3))); }

inline __m128 segmentMask (int t, int n) noexcept
{
    // At step t lane j handles sample t - j. With t = 1 lanes 0 and 1 work on samples 1 and 0,
    // while lanes 2 and 3 would be at -1 and -2 and are masked.
    const __m128 sampleOfLane = _mm_sub_ps (_mm_set1_ps ((float) t), _mm_set_ps (3.0f, 2.0f, 1.0f, 0.0f));
    return _mm_and_ps (_mm_cmpge_ps (sampleOfLane, _mm_setzero_ps()), _mm_cmplt_ps (sampleOfLane, _mm_set1_ps ((float) n)));
}

// Four stages over n samples of one or two channels (xb null for one), in place. A sample
// leaves lane 3 three steps after it entered lane 0.
template <bool two>
void runLanes (const Lanes& c, __m128* sa, __m128* sb, float* xa, float* xb, int n) noexcept
{
    __m128 a0 = sa[0], a1 = sa[1], b0, b1, ya = _mm_setzero_ps(), yb = _mm_setzero_ps();
    if (two)
        b0 = sb[0], b1 = sb[1];
    else
        b0 = b1 = _mm_setzero_ps();

    // The last sample enters lane 0 at step n - 1 and needs three more steps to pass through the
    // other lanes.
    const int total = n + 3;
    int t = 0;
    // Also right for segments shorter than three samples: the input becomes 0 after the last one,
    // and the mask keeps the lanes that have finished from changing their states.
    for (; t < std::min (3, total); ++t) // entering
    {
        const __m128 mask = segmentMask (t, n);
        laneStep<true> (c, a0, a1, ya, t < n ? xa[t] : 0.0f, mask);
        if (two)
            laneStep<true> (c, b0, b1, yb, t < n ? xb[t] : 0.0f, mask);
    }
    for (; t < n; ++t) // every lane busy
    {
        laneStep<false> (c, a0, a1, ya, xa[t], _mm_setzero_ps());
        if (two)
            laneStep<false> (c, b0, b1, yb, xb[t], _mm_setzero_ps());
        // Writing in place is possible because the output goes to a position that was read three
        // steps earlier.
        xa[t - 3] = lane3 (ya);
        if (two)
            xb[t - 3] = lane3 (yb);
    }
    for (; t < total; ++t) // leaving
    {
        const __m128 mask = segmentMask (t, n);
        laneStep<true> (c, a0, a1, ya, 0.0f, mask);
        if (two)
            laneStep<true> (c, b0, b1, yb, 0.0f, mask);
        // The outputs of the last samples still come out of lane 3 here, while the front lanes
        // have run dry.
        if (t >= 3)
        {
            xa[t - 3] = lane3 (ya);
            if (two)
                xb[t - 3] = lane3 (yb);
        }
    }
    // The states now stand exactly after sample n - 1 for the four stages, so the next segment can
    // go on with other grouping or other lengths.
    sa[0] = a0, sa[1] = a1;
    if (two)
        sb[0] = b0, sb[1] = b1;
}
#endif

#if CARVO_AVX
// Eight stages side by side on processors with AVX2 and FMA: the same wavefront, three lanes of
// ramp more per segment but half the steps for a long cascade.
struct Lanes8
{
    __m256 dA00, B0, A10, B1, C0, C1, D;
};

// `last` gets the lanes of y rotated up by one, so its lane 0 holds lane 7 of the step before.
template <bool masked>
__attribute__ ((target ("avx2,fma"))) inline void laneStep8 (const Lanes8& c, __m256& s0, __m256& s1, __m256& y, float in, __m256 mask,
                                                             __m256& last) noexcept
{
    last = _mm256_permutevar8x32_ps (y, _mm256_setr_epi32 (7, 0, 1, 2, 3, 4, 5, 6));
    // Replaces lane 0, the wrapped-around output, by the new sample. The remaining lanes take
    // their neighbour's output of the step before.
    const __m256 x = _mm256_blend_ps (last, _mm256_set1_ps (in), 1);
    const __m256 u = _mm256_sub_ps (x, s1);
    __m256 t0 = _mm256_fmadd_ps (c.B0, u, _mm256_mul_ps (c.dA00, s0));
    __m256 t1 = _mm256_fmadd_ps (c.B1, u, _mm256_mul_ps (c.A10, s0));
    y = _mm256_fmadd_ps (c.D, x, _mm256_fmadd_ps (c.C0, s0, _mm256_mul_ps (c.C1, s1))); // x last: it is the late operand
    if (masked)
    {
        t0 = _mm256_and_ps (mask, t0);
        t1 = _mm256_and_ps (mask, t1);
    }
    s0 = _mm256_add_ps (s0, t0);
    s1 = _mm256_add_ps (s1, t1);
}

__attribute__ ((target ("avx2,fma"))) inline float lane7 (__m256 v) noexcept
{
    const __m128 hi = _mm256_extractf128_ps (v, 1);
    return _mm_cvtss_f32 (_mm_shuffle_ps (hi, hi, _MM_SHUFFLE (3, 3, 3, 3)));
}

__attribute__ ((target ("avx2,fma"))) inline __m256 segmentMask8 (int t, int n) noexcept
{
    // As in segmentMask, lane j is at sample t - j, so at t = 3 the lanes 0 to 3 are in use.
    const __m256 sampleOfLane = _mm256_sub_ps (_mm256_set1_ps ((float) t), _mm256_setr_ps (0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_and_ps (_mm256_cmp_ps (sampleOfLane, _mm256_setzero_ps(), _CMP_GE_OQ),
                          _mm256_cmp_ps (sampleOfLane, _mm256_set1_ps ((float) n), _CMP_LT_OQ));
}

// A step's output leaves through the next step's rotation (lane 0 of `last`), which spares
// taking lane 7 out of the upper half every step; the last one is taken out at the end.
template <bool two>
__attribute__ ((target ("avx2,fma"))) void runLanes8 (const Lanes8& c, __m256* sa, __m256* sb, float* xa, float* xb, int n) noexcept
{
    __m256 a0 = sa[0], a1 = sa[1], b0 = sb[0], b1 = sb[1], ya = _mm256_setzero_ps(), yb = _mm256_setzero_ps();
    __m256 lastA, lastB;
    // Seven extra steps bring the last sample to lane 7. For n = 1 the total is 8, so the first
    // loop does all the work and the sample is taken out at the end.
    const int total = n + 7;
    int t = 0;
    for (; t < 8; ++t) // entering: the outputs of these steps are of samples before 0, or sample 0 (stored next)
    {
        const __m256 mask = segmentMask8 (t, n);
        laneStep8<true> (c, a0, a1, ya, t < n ? xa[t] : 0.0f, mask, lastA);
        if (two)
            laneStep8<true> (c, b0, b1, yb, t < n ? xb[t] : 0.0f, mask, lastB);
    }
    for (; t < n; ++t)
    {
        laneStep8<false> (c, a0, a1, ya, xa[t], _mm256_setzero_ps(), lastA);
        if (two)
            laneStep8<false> (c, b0, b1, yb, xb[t], _mm256_setzero_ps(), lastB);
        // At step t the rotated register holds lane 7 of step t - 1, which was sample t - 8.
        _mm_store_ss (xa + t - 8, _mm256_castps256_ps128 (lastA));
        if (two)
            _mm_store_ss (xb + t - 8, _mm256_castps256_ps128 (lastB));
    }
    for (; t < total; ++t)
    {
        const __m256 mask = segmentMask8 (t, n);
        laneStep8<true> (c, a0, a1, ya, 0.0f, mask, lastA);
        if (two)
            laneStep8<true> (c, b0, b1, yb, 0.0f, mask, lastB);
        _mm_store_ss (xa + t - 8, _mm256_castps256_ps128 (lastA));
        if (two)
            _mm_store_ss (xb + t - 8, _mm256_castps256_ps128 (lastB));
    }
    // No further step follows to rotate this output out, so it is read from lane 7 directly.
    xa[n - 1] = lane7 (ya);
    if (two)
        xb[n - 1] = lane7 (yb);
    sa[0] = a0, sa[1] = a1, sb[0] = b0, sb[1] = b1;
}

template <typename Stage, typename Coeffs>
__attribute__ ((target ("avx2,fma"))) void runGroupsOfEight (const Stage* stages, int count, float* x0, float* x1, int n) noexcept
{
    static const Coeffs identity;
    // Ten stages make two groups, one of eight and one of two with six identity lanes. The second
    // group reads what the first one wrote into the buffers.
    for (int first = 0; first < count; first += 8)
    {
        const Coeffs* c[8];
        // Filler lanes need states that can be loaded and written back; these stand in, so no real
        // stage is touched.
        float dummy[2][8][2] {};
        float* st0[8];
        float* st1[8];
        for (int j = 0; j < 8; ++j)
        {
            const bool real = first + j < count;
            c[j] = real ? stages[first + j].c : &identity;
            st0[j] = real ? stages[first + j].state0 : dummy[0][j];
            st1[j] = real ? stages[first + j].state1 : dummy[1][j];
        }
#define CARVO_LANES8(field) _mm256_setr_ps (c[0]->field, c[1]->field, c[2]->field, c[3]->field, c[4]->field, c[5]->field, c[6]->field, c[7]->field)
        const Lanes8 lanes { CARVO_LANES8 (dA00), CARVO_LANES8 (B0), CARVO_LANES8 (A10), CARVO_LANES8 (B1),
                             CARVO_LANES8 (C0), CARVO_LANES8 (C1), CARVO_LANES8 (D) };
#undef CARVO_LANES8
#define CARVO_STATES8(st, k) _mm256_setr_ps (st[0][k], st[1][k], st[2][k], st[3][k], st[4][k], st[5][k], st[6][k], st[7][k])
        // With one channel the first register set takes the states of whichever channel is
        // present, so a Side band, passed as x1, keeps its own states.
        float** stA = x0 != nullptr ? st0 : st1;
        __m256 sa[2] { CARVO_STATES8 (stA, 0), CARVO_STATES8 (stA, 1) };
        __m256 sb[2] { CARVO_STATES8 (st1, 0), CARVO_STATES8 (st1, 1) };
#undef CARVO_STATES8
        // Without a second channel sb is loaded from states that are not in use and is not written
        // back.
        const bool two = x0 != nullptr && x1 != nullptr;
        if (two)
            runLanes8<true> (lanes, sa, sb, x0, x1, n);
        else
            runLanes8<false> (lanes, sa, sb, x0 != nullptr ? x0 : x1, nullptr, n);

        float v[8];
        _mm256_storeu_ps (v, sa[0]);
        for (int j = 0; j < 8; ++j) stA[j][0] = v[j];
        _mm256_storeu_ps (v, sa[1]);
        for (int j = 0; j < 8; ++j) stA[j][1] = v[j];
        if (two)
        {
            _mm256_storeu_ps (v, sb[0]);
            for (int j = 0; j < 8; ++j) st1[j][0] = v[j];
            _mm256_storeu_ps (v, sb[1]);
            for (int j = 0; j < 8; ++j) st1[j][1] = v[j];
        }
    }
}

bool processorHasAvx2Fma() noexcept
{
    // The functions above are compiled for AVX2 and FMA whatever the build's own target is, so
    // they may be called only after the processor has confirmed both.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
#endif

std::atomic<bool>& wideLanesAllowed() noexcept
{
    // One switch for the whole process, shared by its engines.
    static std::atomic<bool> allowed { true };
    return allowed;
}
} // namespace

bool Engine::allowWideLanes (bool allow) noexcept
{
    // Returns the previous setting, so a caller can put it back.
    return wideLanesAllowed().exchange (allow);
}

void Engine::runSettledStages (const StageRef* stages, int count, float* x0, float* x1, int n) noexcept
{
#if CARVO_AVX
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool avx = processorHasAvx2Fma();
    if (avx && wideLanesAllowed().load (std::memory_order_relaxed))
    {
        runGroupsOfEight<StageRef, SpaceCoeffs> (stages, count, x0, x1, n);
        return;
    }
#endif
#if CARVO_SSE
    static const SpaceCoeffs identity;
    // The same grouping as with eight lanes: six stages become a group of four and a group of two
    // with two identity lanes.
    for (int first = 0; first < count; first += 4)
    {
        const SpaceCoeffs* c[4];
        float dummy[2][4][2] {};
        float* st0[4];
        float* st1[4];
        for (int j = 0; j < 4; ++j)
        {
            const bool real = first + j < count;
            c[j] = real ? stages[first + j].c : &identity;
            st0[j] = real ? stages[first + j].state0 : dummy[0][j];
            st1[j] = real ? stages[first + j].state1 : dummy[1][j];
        }
#define CARVO_LANES(field) _mm_set_ps (c[3]->field, c[2]->field, c[1]->field, c[0]->field)
        const Lanes lanes { CARVO_LANES (dA00), CARVO_LANES (B0), CARVO_LANES (A10), CARVO_LANES (B1),
                            CARVO_LANES (C0), CARVO_LANES (C1), CARVO_LANES (D) };
#undef CARVO_LANES
        __m128 sa[2], sb[2] { _mm_setzero_ps(), _mm_setzero_ps() };
        float** stA = x0 != nullptr ? st0 : st1;
        // _mm_set_ps takes the highest lane first, so the stages are listed backwards to put stage
        // 0 into lane 0.
        sa[0] = _mm_set_ps (stA[3][0], stA[2][0], stA[1][0], stA[0][0]);
        sa[1] = _mm_set_ps (stA[3][1], stA[2][1], stA[1][1], stA[0][1]);
        const bool two = x0 != nullptr && x1 != nullptr;
        if (two)
        {
            sb[0] = _mm_set_ps (st1[3][0], st1[2][0], st1[1][0], st1[0][0]);
            sb[1] = _mm_set_ps (st1[3][1], st1[2][1], st1[1][1], st1[0][1]);
            runLanes<true> (lanes, sa, sb, x0, x1, n);
        }
        else
        {
            runLanes<false> (lanes, sa, sb, x0 != nullptr ? x0 : x1, nullptr, n);
        }

        float v[4];
        _mm_storeu_ps (v, sa[0]);
        for (int j = 0; j < 4; ++j) stA[j][0] = v[j];
        _mm_storeu_ps (v, sa[1]);
        for (int j = 0; j < 4; ++j) stA[j][1] = v[j];
        if (two)
        {
            _mm_storeu_ps (v, sb[0]);
            for (int j = 0; j < 4; ++j) st1[j][0] = v[j];
            _mm_storeu_ps (v, sb[1]);
            for (int j = 0; j < 4; ++j) st1[j][1] = v[j];
        }
    }
#else
    // The same arithmetic one stage at a time.
    for (int k = 0; k < count; ++k)
    {
        const auto& c = *stages[k].c;
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = ch == 0 ? x0 : x1;
            if (x == nullptr)
                continue;
            float* st = ch == 0 ? stages[k].state0 : stages[k].state1;
            float s0 = st[0], s1 = st[1];
            for (int i = 0; i < n; ++i)
            {
                const float u = x[i] - s1;
                const float t0 = c.B0 * u + c.dA00 * s0;
                const float t1 = c.B1 * u + c.A10 * s0;
                const float y = (c.C0 * s0 + c.C1 * s1) + c.D * x[i];
                s0 += t0;
                s1 += t1;
                x[i] = y;
            }
            st[0] = s0;
            st[1] = s1;
        }
    }
#endif
}

void Engine::addToRun (Band& band, float* x0, float* x1, int n) noexcept
{
    if (! band.still)
    {
        // The bands gathered so far come first in the chain, so they are run before this band
        // changes the same buffers.
        flushRun (n);
        runBand (band, x0, x1, n);
        return;
    }
    // A run is a single cascade on one pair of buffers. A band on other channels has to start a
    // new one.
    if (runCount > 0 && (x0 != runX0 || x1 != runX1))
        flushRun (n);
    runX0 = x0;
    runX1 = x1;
    // Stores pointers to the band's coefficients and states, not copies, so the run must be
    // flushed before a grid step or a change of placement alters them. Joining the stages of
    // several bands fills the vector lanes better than one band alone.
    for (int s = 0; s < band.count; ++s)
        run[runCount++] = { &band.space[(size_t) s], band.state[s][0], band.state[s][1] };
}

void Engine::flushRun (int n) noexcept
{
    // n has to be the length the run was gathered for, as the run itself does not store it.
    if (runCount > 0)
        runSettledStages (run, runCount, runX0, runX1, n);
    runCount = 0;
}

// Output and auto gain, the output peak and the analyser feeds: the last step of both paths.
void Engine::applyOutputAndFeed (float* L, float* R, bool stereo, int n) noexcept
{
    // Works on a local copy and writes it back on both ways out, so the peak goes on over the
    // segments of a block.
    float outPeak = outputPeakAccumulator;
    if (gainsSettled)
    {
        // One gain for the whole segment: the same products, in loops the compiler can widen.
        const float gain = (soloBand >= 0 ? 1.0f : autoGainSmoothed) * outputGainSmoothed;
        outPeak = scaleAndPeak (L, n, gain, outPeak);
        const float* out = L;
        if (stereo)
        {
            outPeak = scaleAndPeak (R, n, gain, outPeak);
            // The analysers get one signal, the mean of both channels, to match how scratchIn was
            // formed from the input.
            for (int i = 0; i < n; ++i)
                scratchOut[i] = (L[i] + R[i]) * 0.5f;
            out = scratchOut;
        }
        screenFifo.push (scratchIn, out, n);
        remoteFifo.push (scratchIn, out, n);
        outputPeakAccumulator = outPeak;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        if (! gainsSettled)
        {
            // Moves before use, so the first sample already takes part in the glide. Both gains
            // share the 150 ms time.
            autoGainSmoothed += (autoGainTarget - autoGainSmoothed) * gainSmooth;
            outputGainSmoothed += (outputGainTarget - outputGainSmoothed) * gainSmooth;
        }
        // A soloed band is heard without the auto gain, which was worked out for the complete
        // equaliser; the output gain still applies.
        const float gain = (soloBand >= 0 ? 1.0f : autoGainSmoothed) * outputGainSmoothed;
        L[i] *= gain;
        outPeak = std::max (outPeak, std::abs (L[i]));
        float out = L[i];
        if (stereo)
        {
            R[i] *= gain;
            outPeak = std::max (outPeak, std::abs (R[i]));
            out = (L[i] + R[i]) * 0.5f;
        }
        screenFifo.push (scratchIn[i], out);
        remoteFifo.push (scratchIn[i], out);
    }
    outputPeakAccumulator = outPeak;
}

void Engine::runBandList (float* L, float* R, bool stereo, int n) noexcept
{
    // Channel bands run first in index order, and Mid and Side bands follow in a pass of their
    // own. The builder's matrix assumes the same order.
    for (int li = 0; li < numActive; ++li)
    {
        auto& band = bands[(size_t) activeList[li]];
        switch (band.placement)
        {
            case placeStereo: addToRun (band, L, R, n); break;
            case placeLeft: addToRun (band, L, nullptr, n); break;
            case placeRight: addToRun (band, stereo ? R : L, nullptr, n); break;
            // In mono the one channel is the Mid signal, so the band runs on it directly. In
            // stereo it is left for the second pass.
            case placeMid: if (! stereo) addToRun (band, L, nullptr, n); break;
            default: if (! stereo) glideBand (band, n); break; // Side in mono: silent, still gliding
        }
    }
    // The encoding below reads L and R, so the waiting channel bands must have been applied by
    // then.
    flushRun (n);

    if (msPassNeeded)
    {
        for (int i = 0; i < n; ++i)
        {
            // Halving here makes the decoding a plain sum and difference: L = 1 and R = 0 give M =
            // S = 0.5, and back 1 and 0.
            scratchS[i] = (L[i] - R[i]) * 0.5f;
            scratchM[i] = (L[i] + R[i]) * 0.5f;
        }
        for (int li = 0; li < numActive; ++li)
        {
            auto& band = bands[(size_t) activeList[li]];
            if (band.placement == placeMid)
                addToRun (band, scratchM, nullptr, n);
            else if (band.placement == placeSide)
                addToRun (band, nullptr, scratchS, n);
        }
        // Both scratch signals have to be finished before they are decoded.
        flushRun (n);
        for (int i = 0; i < n; ++i)
        {
            L[i] = scratchM[i] + scratchS[i];
            R[i] = scratchM[i] - scratchS[i];
        }
    }
}

void Engine::processZeroLatency (float* const* channels, int channelCount, int numSamples) noexcept
{
    // Extra channels are left untouched. With fewer than prepared, the missing ones simply do not
    // take part.
    channelCount = std::min (channelCount, numChannels);
    if (channels == nullptr || channelCount <= 0 || numSamples <= 0)
        return;
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channels, channelCount, numSamples);
    const bool stereo = channelCount == 2;

    // A block may begin in the middle of a 32-sample step, in which case no grid step comes first
    // and the list has to be ready.
    collectActiveBands (channelCount);

    const float fs = (float) sampleRate;
    for (int pos = 0; pos < numSamples;)
    {
        // While the grid is settled a step would change nothing, so it is left out. After a new
        // state the step waits for the next boundary and not for the next block.
        if (sampleCounter == 0 && ! gridSettled)
        {
            gridStep();
            // The step may have parked bands whose fade has ended, so the list is made again.
            collectActiveBands (channelCount);
        }
        // Without grid work a segment may reach settledSegment samples. Otherwise it ends at the
        // next boundary: with sampleCounter = 20 it takes 12 samples.
        const int n = gridSettled ? std::min (settledSegment, numSamples - pos) : std::min (32 - sampleCounter, numSamples - pos);

        // Every input sample reaches the detectors, whatever the block boundaries.
        runDetectors (channels, channelCount, pos, n);

        // The detectors had to go first, as from here on the input is overwritten in place.
        float* L = channels[0] + pos;
        float* R = stereo ? channels[1] + pos : nullptr;
        if (stereo)
            for (int i = 0; i < n; ++i)
                scratchIn[i] = (L[i] + R[i]) * 0.5f;
        else
            std::copy (L, L + n, scratchIn);
        // R is null in mono, and peakOf then passes the peak of L through.
        inputPeakAccumulator = peakOf (R, n, peakOf (L, n, inputPeakAccumulator));

        if (soloBand < 0)
            runBandList (L, R, stereo, n);
        else
        {
            // The bands are silent during solo but go on gliding, so they are at the right place
            // when solo ends.
            for (int li = 0; li < numActive; ++li)
                glideBand (bands[(size_t) activeList[li]], n);

            // Takes the settings directly, without a glide, and keeps states of its own, so the
            // band's stages are not disturbed.
            const auto& sb = current.bands[(size_t) soloBand];
            const float f = clampF (sb.freqHz, 20.0f, 0.45f * fs);
            const float g = std::tan ((float) pi * f / fs);
            const float k = 1.0f / clampF (sb.q, 0.3f, 12.0f);
            const float a1 = 1.0f / (1.0f + g * (g + k)), a2 = g * a1;
            for (int ch = 0; ch < channelCount; ++ch)
            {
                float* x = ch == 0 ? L : R;
                float* s = soloState[ch];
                for (int i = 0; i < n; ++i)
                {
                    const float t = x[i] - s[1];
                    const float bp = a1 * s[0] + a2 * t;
                    const float lp = s[1] + a2 * s[0] + g * a2 * t;
                    s[0] = 2.0f * bp - s[0];
                    s[1] = 2.0f * lp - s[1];
                    // The factor k gives the band-pass unit gain at its centre whatever the Q.
                    x[i] = k * bp;
                }
            }
        }

        applyOutputAndFeed (L, R, stereo, n);

        // Counts modulo 32 even through long settled segments, so the grid keeps its phase: 50
        // samples from 0 lead to 18.
        sampleCounter = (sampleCounter + n) & 31;
        pos += n;
    }
}

//==============================================================================
void Engine::collectDynamicBands (int channelCount) noexcept
{
    collectActiveBands (channelCount);
    // Compacts the list in place. kept does not overtake li, so no entry is lost before it has
    // been read.
    int kept = 0;
    msPassNeeded = false;
    for (int li = 0; li < numActive; ++li)
    {
        const int b = activeList[li];
        if (! isDynamicGainBand (current.bands[(size_t) b]))
            continue;
        activeList[kept++] = b;
        // The need for the Mid and Side pass is judged again for the bands that stay, since a
        // static Mid band is already inside the FIR.
        const int placement = bands[(size_t) b].placement;
        if (channelCount == 2 && (placement == placeMid || placement == placeSide))
            msPassNeeded = true;
    }
    numActive = kept;
}

void Engine::setLinearPhaseActive (bool linear) noexcept
{
    // Calling this with the mode already in force costs nothing, so it can be called for each
    // block without resetting the filters.
    if (linear == linearPhaseActive)
        return;
    linearPhaseActive = linear;
    gridSettled = false;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const auto& bs = current.bands[(size_t) b];
        // Dynamic bands start at the gain they have just now and not at rest, which keeps their
        // level from jumping at the switch.
        const float gain = isDynamicGainBand (bs) ? bs.gainDb + band.amount * bs.rangeDb : bs.gainDb;
        jumpToTargets (band, bs, gain * current.gainScale);
        clearBandStates (band);
    }
    soloState[0][0] = soloState[0][1] = soloState[1][0] = soloState[1][1] = 0.0f;
    if (linear)
    {
        // Audio from the last time in this mode would otherwise come out again, so the convolver
        // and the lines start empty.
        convolver->reset();
        clearDelayLines();
        // The kernels in use were dropped or may be old, so the builder has to supply a complete
        // one.
        builder->rebuild.store (true);
    }
}

void Engine::processLinearPhase (float* const* channels, int channelCount, int numSamples) noexcept
{
    channelCount = std::min (channelCount, numChannels);
    if (channels == nullptr || channelCount <= 0 || numSamples <= 0)
        return;
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channels, channelCount, numSamples);
    // The scratch buffers hold maxBlockSize samples, so a longer block goes through in pieces:
    // 5000 samples with 2048 make 2048, 2048 and 904.
    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
        processLinearPhaseChunk (channels, channelCount, offset, std::min (maxBlockSize, numSamples - offset));
}

void Engine::processLinearPhaseChunk (float* const* channels, int channelCount, int offset, int numSamples) noexcept
{
    const bool stereo = channelCount == 2;
    float* L = channels[0] + offset;
    float* R = stereo ? channels[1] + offset : nullptr;

    // The dry signal and the sidechain, delayed by the FIR's latency: what the dynamics and
    // the analyser see, and what plays while no filter is loaded yet.
    const int delay = firLength (current.lpResolution, sampleRate) / 2 + PartitionedConvolver::blockSize;
    // The sidechain pointers cover the whole block, hence the offset. A mono sidechain is used for
    // both lines, which leaves its mean unchanged.
    const float* sc0 = sidechainChannels > 0 ? sidechain[0] + offset : nullptr;
    const float* sc1 = sidechainChannels > 1 ? sidechain[1] + offset : sc0;
    float* d[4] { delayedDry[0].data(), delayedDry[1].data(), delayedDry[2].data(), delayedDry[3].data() };
    float inPeak = inputPeakAccumulator;
    // The peak is taken here because the convolver later writes over L and R.
    for (int i = 0; i < numSamples; ++i)
        inPeak = std::max (inPeak, std::abs (L[i]));
    if (stereo)
        for (int i = 0; i < numSamples; ++i)
            inPeak = std::max (inPeak, std::abs (R[i]));
    inputPeakAccumulator = inPeak;

    // Without a sidechain its lines are left alone (the detectors do not read them) and cleared
    // when one appears, so it starts from silence, as a line fed with zeros would.
    const bool sidechainLines = sc0 != nullptr;
    if (sidechainLines && ! sidechainLinesCurrent)
    {
        std::fill (delayLines[2].begin(), delayLines[2].end(), 0.0f);
        std::fill (delayLines[3].begin(), delayLines[3].end(), 0.0f);
    }
    // Remembers whether the lines were fed in this chunk, so the next chunk with a sidechain knows
    // if they hold old audio.
    sidechainLinesCurrent = sidechainLines;

    // Pieces short enough that a piece's writes never reach what it reads (delay + piece within
    // the ring): each is written at the write position, then read back `delay` samples behind,
    // in at most two straight runs around the end of the ring.
    static_assert (delaySize - PartitionedConvolver::maxKernelLength / 2 - PartitionedConvolver::blockSize >= 4096,
                   "a piece and the longest delay fit in the ring");
    const float* sources[4] { L, stereo ? R : L, sc0, sc1 };
    for (int start = 0; start < numSamples; start += 4096)
    {
        const int count = std::min (4096, numSamples - start);
        for (int k = 0; k < (sidechainLines ? 4 : 2); ++k)
        {
            float* line = delayLines[k].data();
            // The piece ends at the end of the ring and the mask wraps the position back to 0,
            // which needs delaySize to be a power of two.
            for (int done = 0, w = delayWrite; done < count;)
            {
                const int piece = std::min (count - done, delaySize - w);
                std::copy (sources[k] + start + done, sources[k] + start + done + piece, line + w);
                done += piece;
                w = (w + piece) & (delaySize - 1);
            }
            // Reading follows writing, so a delay shorter than the piece also finds its samples,
            // the newest of them written just now.
            for (int done = 0, r = (delayWrite - delay) & (delaySize - 1); done < count;)
            {
                const int piece = std::min (count - done, delaySize - r);
                std::copy (line + r, line + r + piece, d[k] + start + done);
                done += piece;
                r = (r + piece) & (delaySize - 1);
            }
        }
        // Moved once after the last line, because all lines write at the same position.
        delayWrite = (delayWrite + count) & (delaySize - 1);
    }

    // Filters in place; the dry input it replaces is already safe in the delay lines. dryWeight
    // tells how much of that delayed signal each sample still needs.
    convolver->process (L, R, L, R, dryWeight.data(), numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const float dw = dryWeight[(size_t) i];
        // The delayed dry signal is aligned with the FIR's output, so mixing the two does not
        // comb. A weight of zero is skipped, as the filter then plays alone.
        if (dw != 0.0f)
        {
            L[i] += dw * d[0][i];
            if (stereo)
                R[i] += dw * d[1][i];
        }
    }

    // The detectors are pointed at the delayed sidechain, so that it lines up with the delayed
    // audio. The live pointers are kept, because the next chunk needs them for its own offset.
    const float* liveSidechain[2] { sidechain[0], sidechain[1] };
    sidechain[0] = d[2];
    sidechain[1] = d[3];
    float* dry[2] { d[0], d[1] };

    collectDynamicBands (channelCount);
    for (int pos = 0; pos < numSamples;)
    {
        if (sampleCounter == 0)
        {
            gridStep();
            collectDynamicBands (channelCount);
        }
        const int n = std::min (32 - sampleCounter, numSamples - pos);

        // The detectors hear the delayed input and not the convolver's output, so the dynamics
        // react to the same signal as in the zero-latency path.
        runDetectors (dry, channelCount, pos, n);

        float* l = L + pos;
        float* r = stereo ? R + pos : nullptr;
        // The analyser's input side is delayed too, so input and output spectra show the same
        // moment.
        for (int i = 0; i < n; ++i)
            scratchIn[i] = stereo ? (dry[0][pos + i] + dry[1][pos + i]) * 0.5f : dry[0][pos + i];

        // During solo the FIR itself is the solo filter; the dynamic bands are silent and just
        // glide.
        if (soloBand < 0)
            runBandList (l, r, stereo, n);
        else
            for (int li = 0; li < numActive; ++li)
                glideBand (bands[(size_t) activeList[li]], n);

        applyOutputAndFeed (l, r, stereo, n);

        sampleCounter = (sampleCounter + n) & 31;
        pos += n;
    }

    // Put back before returning, or the next chunk would delay an already delayed sidechain.
    sidechain[0] = liveSidechain[0];
    sidechain[1] = liveSidechain[1];
}

void Engine::publishBlockValues() noexcept
{
    // Hands out the largest values since the last call and starts again from zero, so it belongs
    // after the block's processing. The values are independent readings, which is why relaxed
    // stores are enough.
    inputPeak.store (inputPeakAccumulator, std::memory_order_relaxed);
    outputPeak.store (outputPeakAccumulator, std::memory_order_relaxed);
    inputPeakAccumulator = outputPeakAccumulator = 0.0f;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& bs = current.bands[(size_t) b];
        // Bands without moving gain show an amount of 0, so the gain published below is their
        // static setting times the scale. With 2 dB, a range of -6 dB and an amount of 0.5 it is
        // -1 dB.
        const float amount = bs.dynamic && isGainType (bs.type) ? bands[(size_t) b].amount : 0.0f;
        bandAmount[(size_t) b].store (amount, std::memory_order_relaxed);
        bandDisplayGain[(size_t) b].store ((amount * bs.rangeDb + bs.gainDb) * current.gainScale, std::memory_order_relaxed);
    }
}
} // namespace mod_carvo::carvo
