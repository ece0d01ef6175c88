/*
 * Reduces steady noise in one or two channels by short-time spectral filtering. Samples pass
 * through ring buffers, and each completed hop triggers a frame that estimates the noise, derives
 * one gain per bin, applies it and overlap-adds the result. The noise comes from a running tracker
 * or from a learned print, which is kept per bin for the audio path and as 128 points for saving
 * and for changes of frame length. prepare must run first: it allocates for the longer frame, so
 * later quality switches only choose among existing buffers. Other threads ask for work through
 * flags and a locked copy of the print.
 */
#include "tests/modules/murle/MurleReferenceEngine.h"
#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace mod_murle_reference
{
namespace
{
constexpr float twoPi = 6.283185307179586f;

// The display's frequency axis for the 128-point print: 20 Hz to 20 kHz, logarithmic.
float printPointHz (int i) noexcept
{
    // The half step puts each point in the middle of its band: point 0 lies near 20.5 Hz and point
    // 127 near 19.5 kHz. importPrint holds the inverse of this formula, so the two must change
    // together.
    return 20.0f * std::pow (1000.0f, ((float) i + 0.5f) / (float) MurleEngine::printPoints);
}

void fill (std::vector<float>& v, float value) noexcept
{
    std::fill (v.begin(), v.end(), value);
}
} // namespace

MurleEngine::MurleEngine() = default;
MurleEngine::~MurleEngine() = default;

// Gives the exponent of the shorter frame; the studio frame uses one more. Doubling the length
// with the rate keeps the duration similar: 512 samples at 48 kHz and 1024 at 96 kHz both last
// 10.7 ms.
int MurleEngine::fftOrderFor (double rate) noexcept
{
    return rate <= 50000.0 ? 9 : (rate <= 100000.0 ? 10 : 11);
}

// Counts the frames in one of six sub-windows that together span about 1.2 seconds. The lower
// limit of 2 keeps a sub-window from shrinking to a single frame.
int MurleEngine::subWindowLengthFor (int hopSize, double rate) noexcept
{
    // Single precision on purpose: it decides 76 rather than 75 frames at 48 kHz.
    const float framePeriod = (float) hopSize / (float) rate;
    const float frames = 1.2f / (framePeriod * 6.0f);
    return std::max (2, (int) std::ceil (frames));
}

// Allocates and replaces buffers without a lock against process, so the two must not overlap.
void MurleEngine::prepare (double newRate, int channels, bool useStudio)
{
    // A zero, negative or non-finite rate falls back to 48 kHz, which keeps the divisions by the
    // rate below well defined. It has to be stored first because the bias measurement and the
    // filter design read it back.
    const double rate = newRate > 0.0 && std::isfinite (newRate) ? newRate : 48000.0;
    sampleRate.store (rate, std::memory_order_relaxed);
    numChannels = std::clamp (channels, 1, 2);
    order = fftOrderFor (rate);
    // The size of the studio frame: order 9 gives 1024 samples and 513 bins. The live frame uses
    // the first half of the same buffers.
    const int n = 1 << (order + 1);
    maxLength = n;
    maxBins = n / 2 + 1;

    fftLive = std::make_unique<vyr_dsp::Fft<float>> (order);
    fftStudio = std::make_unique<vyr_dsp::Fft<float>> (order + 1);

    // Each frame length needs its own correction, measured at its own quarter-frame hop. The
    // factor 1.12 lifts the noise estimate a further 12 percent.
    biasLive = measureFloorBias (*fftLive, n / 2, n / 8) * 1.12f;
    biasStudio = measureFloorBias (*fftStudio, n, n / 4) * 1.12f;

    // Both channels are allocated even for mono. The work buffers hold twice the frame length
    // because the stereo path stores a full complex spectrum, two floats per bin, in them.
    for (int c = 0; c < 2; ++c)
    {
        inputFifo[c].assign ((size_t) n, 0.0f);
        outputFifo[c].assign ((size_t) n, 0.0f);
        work[c].assign ((size_t) (2 * n), 0.0f);
    }
    spare.assign ((size_t) (2 * n), 0.0f);
    window.assign ((size_t) n, 0.0f);
    for (auto* v : { &power, &smoothedPower, &runningMin, &trackedNoise, &learnedPrint, &learnSum, &wienerGain,
                     &smoothedGain, &prevGamma, &prevGain, &mask, &source })
        v->assign ((size_t) maxBins, 0.0f);
    for (auto& v : subMin)
        v.assign ((size_t) maxBins, 0.0f);

    {
        const juce::SpinLock::ScopedLockType lock (noiseDisplayLock);
        noiseDisplay.assign ((size_t) maxBins, 0.0f);
        noiseDisplayBins = 0;
        noiseDisplayFresh = false;
    }

    learnFrames = 0;
    displayCounter = 0;
    analyzerFifo.clearPending();
    designHumCut();

    // The per-bin print was zero-filled above; setQuality rebuilds it from its 128 points.
    setQuality (useStudio, true);
}

// Switches frame length without allocating. force is needed by prepare, where the flag may already
// match although the buffers are new.
void MurleEngine::setQuality (bool useStudio, bool force) noexcept
{
    if (! force && useStudio == studio)
        return;
    // The request isn't remembered here: prepare takes the quality as its own argument.
    if (fftLive == nullptr)
        return; // not prepared yet

    studio = useStudio;
    const int length = studio ? maxLength : maxLength / 2;
    frameLength.store (length, std::memory_order_relaxed);
    // Frames overlap by three quarters. The 0.5 in the resynthesis relies on exactly this overlap.
    hop = length / 4;
    numBins = length / 2 + 1;
    fft = studio ? fftStudio.get() : fftLive.get();
    bias = studio ? biasStudio : biasLive;
    fillWindow();
    subWindowLength = subWindowLengthFor (hop, getSampleRate());

    // A learn pass in progress was measured at the old bin spacing: start it again.
    if (learning.load (std::memory_order_relaxed))
    {
        learnFrames = 0;
        std::fill (learnSum.begin(), learnSum.end(), 0.0f);
        learnProgress.store (0.0f);
    }

    // Bin count and bias must already belong to the new length, and reset must come after, since
    // it seeds the tracker from the per-bin print rebuilt here.
    if (printInUse)
        importPrint();
    reset();
}

// The root of a Hann window is applied once before the transform and once after it, so the two
// multiply to a full Hann. Dividing by the length instead of length - 1 makes overlapping copies
// add up to a constant. The clamp stops a rounding error from putting a negative number under the
// root.
void MurleEngine::fillWindow() noexcept
{
    const int length = getFrameLength();
    for (int i = 0; i < length; ++i)
        window[(size_t) i] = std::sqrt (std::max (0.0f, 0.5f - 0.5f * std::cos (twoPi * (float) i / (float) length)));
}

// Clears the signal path but keeps the print and the learning sum. Gains start at 1 with the gate
// open, so audio isn't faded in from a closed state.
void MurleEngine::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        fill (inputFifo[c], 0.0f);
        fill (outputFifo[c], 0.0f);
    }
    fifoPos = 0;
    hopCounter = 0;
    fill (smoothedPower, 0.0f);
    // A huge starting value stands for no minimum yet, so the first real power replaces it.
    fill (runningMin, 1.0e9f);
    for (auto& v : subMin)
        fill (v, 1.0e9f);
    fill (trackedNoise, 1.0e-9f);
    for (auto* v : { &wienerGain, &smoothedGain, &prevGain, &prevGamma, &mask })
        fill (*v, 1.0f);
    subIndex = 0;
    subCounter = 0;
    frameCounter = 0;
    gateGain = 1.0f;
    gateOpen = true;
    holdFrames = 0;
    level = 0.0f;
    energyAccumulator = 0.0f;
    for (auto& s : hum)
        s.z1 = s.z2 = 0.0f;

    // Must stay last: it replaces the empty minima and the zero frame counter set above.
    if (printInUse)
        seedTrackerFromPrint();
}

// The minimum of a fluctuating power lies below its mean, so the tracker needs a correction
// factor. This finds it by running the same smoothing and minimum search over six seconds of
// synthetic white noise of known power. Smoothing time, sub-windows and slot count must match
// processFrame, or the factor won't fit.
float MurleEngine::measureFloorBias (const vyr_dsp::Fft<float>& transform, int length, int hopSize) const
{
    const double rate = getSampleRate();
    const float framePeriod = (float) hopSize / (float) rate;
    const float a = std::exp (-framePeriod / 0.04f);
    const int subLength = subWindowLengthFor (hopSize, rate);
    const int totalFrames = (int) (6.0f / framePeriod);
    // The first third, about two seconds, isn't counted. By then the six slots are filled: at 48
    // kHz with a 128-sample hop that takes 456 frames, against 750 skipped.
    const int firstCounted = totalFrames / 3;
    // Bins from an eighth to a quarter of the frame length stay clear of both ends of the
    // spectrum, and averaging many of them steadies the result.
    const int lo = length / 8, hi = length / 4;

    std::vector<float> ring ((size_t) length, 0.0f), buffer ((size_t) length, 0.0f), bins ((size_t) (length + 2), 0.0f), w ((size_t) length);
    for (int i = 0; i < length; ++i)
        w[(size_t) i] = std::sqrt (std::max (0.0f, 0.5f - 0.5f * std::cos (twoPi * (float) i / (float) length)));
    const int tracked = hi - lo;
    std::vector<float> s ((size_t) tracked, 0.0f), runMin ((size_t) tracked, 1.0e9f);
    std::vector<std::array<float, 6>> slots ((size_t) tracked);
    for (auto& slot : slots)
        slot.fill (1.0e9f);

    // A fixed seed makes the noise, and with it the bias, the same on each prepare at a given
    // rate.
    std::uint64_t x = 1234;
    int ringPos = 0, subCount = 0, slotIndex = 0;
    double sum = 0.0;
    long long count = 0;
    for (int frame = 0; frame < totalFrames; ++frame)
    {
        for (int j = 0; j < hopSize; ++j)
        {
            x = (x * 25214903917ull + 11ull) & ((1ull << 48) - 1ull);
            // The upper 32 of the 48 state bits become a fraction from 0 to just under 1, which
            // the next line stretches to -1 to 1.
            const double u = std::min ((double) (x >> 16) / 4294967296.0, 0.9999999);
            ring[(size_t) ringPos] = (float) (2.0 * u - 1.0);
            ringPos = (ringPos + 1) % length;
        }
        // After the writes ringPos points at the oldest sample, so reading from there puts the
        // frame in time order.
        for (int j = 0; j < length; ++j)
            buffer[(size_t) j] = ring[(size_t) ((ringPos + j) % length)] * w[(size_t) j];
        transform.forwardReal (buffer.data(), reinterpret_cast<std::complex<float>*> (bins.data()));

        for (int k = lo; k < hi; ++k)
        {
            const auto t = (size_t) (k - lo);
            const float re = bins[(size_t) (2 * k)], im = bins[(size_t) (2 * k + 1)];
            const float p = (re * re + im * im) / (float) length;
            s[t] = frame == 0 ? p : a * s[t] + (1.0f - a) * p;
            runMin[t] = std::min (runMin[t], s[t]);
        }
        if (++subCount >= subLength)
        {
            subCount = 0;
            for (int t = 0; t < tracked; ++t)
            {
                slots[(size_t) t][(size_t) slotIndex] = runMin[(size_t) t];
                runMin[(size_t) t] = s[(size_t) t];
            }
            slotIndex = (slotIndex + 1) % 6;
        }
        if (frame > firstCounted)
        {
            for (int t = 0; t < tracked; ++t)
            {
                // The unfinished sub-window counts too, so a falling level is seen at once instead
                // of at the next slot change.
                float m = runMin[(size_t) t];
                for (float v : slots[(size_t) t])
                    m = std::min (m, v);
                sum += m;
            }
            count += tracked;
        }
    }
    // Uniform noise from -1 to 1 has a power of 1/3, and the squared window averages 1/2, so the
    // true bin power is 1/6. If the mean minimum were 1/12, the ratio would be 0.5 and the bias 2.
    // The limits keep the factor from lowering the estimate or raising it more than sixfold.
    const double ratio = (sum / (double) std::max (1ll, count)) / (1.0 / 6.0);
    return (float) std::clamp (1.0 / std::max (ratio, 0.001), 1.0, 6.0);
}

void MurleEngine::designHumCut() noexcept
{
    // Two second-order stages in series form a fourth-order Butterworth high-pass at 75 Hz. The
    // tangent compensates for the frequency warping of the bilinear transform, so the corner stays
    // at 75 Hz for each rate.
    const double k = std::tan (juce::MathConstants<double>::pi * 75.0 / getSampleRate());
    const double inverseQ[2] = { 1.8477590655217213, 0.7653668441552379 };
    for (int s = 0; s < 2; ++s)
    {
        const double norm = 1.0 / (1.0 + k * inverseQ[s] + k * k);
        HumCutStage stage;
        // The numerator 1, -2, 1 sums to zero, so a constant offset is removed completely.
        stage.b0 = (float) norm;
        stage.b1 = (float) (-2.0 * norm);
        stage.b2 = (float) norm;
        stage.a1 = (float) (2.0 * (k * k - 1.0) * norm);
        stage.a2 = (float) ((1.0 - k * inverseQ[s] + k * k) * norm);
        hum[s] = stage;     // channel 0
        hum[2 + s] = stage; // channel 1
    }
}

//==============================================================================
bool MurleEngine::copyExportedPrint (Print& out) const
{
    // Waits for the lock, unlike the audio side, which only tries it. Without a print the result
    // is false and the caller's value stays untouched.
    const juce::SpinLock::ScopedLockType lock (printLock);
    if (! hasExportedPrint)
        return false;
    out = exportedPrint;
    return true;
}

void MurleEngine::storeImportedPrint (const Print& values)
{
    // Values and flag change under one lock, so the audio side can't see the flag with
    // half-written values. Since the exported copy is replaced at once, a save before the next
    // block already returns the new print.
    const juce::SpinLock::ScopedLockType lock (printLock);
    exportedPrint = values;
    hasExportedPrint = true;
    importPending.store (true);
}

// Runs at the start of each block. Exchanging a flag consumes the request, so it is carried out
// once; a second learn request during a pass starts the pass over.
void MurleEngine::handleRequests() noexcept
{
    if (learnRequested.exchange (false))
    {
        learning.store (true);
        learnFrames = 0;
        learnProgress.store (0.0f);
        std::fill (learnSum.begin(), learnSum.begin() + numBins, 0.0f);
    }

    // The print stops affecting the sound immediately, even if the lock is busy. A learning pass
    // in progress isn't stopped, and its result becomes the new print when it completes.
    if (clearRequested.exchange (false))
    {
        printInUse = false;
        pointsValid = false;
        printLearned.store (false);
        exportPending = false;
        clearPending = true; // until the exported print is gone too, or a reload brings it back
    }

    if (clearPending || importPending.load() || exportPending)
    {
        // If another thread holds the lock, the pending flags stay set and the work is tried again
        // in the next block, so audio never waits here.
        const juce::SpinLock::ScopedTryLockType lock (printLock);
        if (lock.isLocked())
        {
            // A state loaded after the clear was asked for replaces the cleared print.
            if (clearPending && ! importPending.load())
                hasExportedPrint = false;
            clearPending = false;

            if (importPending.load())
            {
                if (hasExportedPrint)
                {
                    // importPrint needs the points and their valid flag, and the seeding needs the
                    // per-bin print it produces, so this order matters.
                    points = exportedPrint;
                    pointsValid = true;
                    importPrint();
                    printInUse = true;
                    printLearned.store (true);
                    seedTrackerFromPrint();
                }
                // Cleared while the lock is still held; otherwise a print stored in between could
                // lose its flag. An import also cancels a waiting export, because the learned
                // points have just been overwritten.
                importPending.store (false);
            }
            else if (exportPending)
            {
                exportedPrint = points;
                hasExportedPrint = true;
            }
            exportPending = false;
        }
    }
}

// Works in place on blocks of whatever size, since the hop counter carries over between calls:
// with a hop of 128, blocks of 64 samples trigger a frame in every second call. A channel count of
// 0 is raised to 1, so at least one valid channel pointer is required; channels beyond the
// prepared number are left alone.
void MurleEngine::process (float* const* channels, int channelsToProcess, int numSamples) noexcept
{
    if (fft == nullptr || channels == nullptr || numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    handleRequests();

    const int nc = std::clamp (channelsToProcess, 1, numChannels);
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channels, nc, numSamples);
    const int length = getFrameLength();
    const bool humCut = settings.humCut;
    float inPeak = 0.0f, outPeak = 0.0f;

    for (int j = 0; j < numSamples; ++j)
    {
        float sum = 0.0f;
        for (int c = 0; c < nc; ++c)
        {
            float x = channels[c][j];
            inPeak = std::max (inPeak, std::abs (x));
            if (humCut)
                x = hum[2 * c + 1].process (hum[2 * c].process (x));
            inputFifo[c][(size_t) fifoPos] = x;
            // The slot read here was filled by frames during the last turn of the ring, so output
            // lags input by one frame length, 512 samples for the live frame at 48 kHz. It is
            // emptied right away because the coming frames add into it.
            const float y = outputFifo[c][(size_t) fifoPos];
            outputFifo[c][(size_t) fifoPos] = 0.0f;
            channels[c][j] = y;
            outPeak = std::max (outPeak, std::abs (y));
            sum += x * x;
        }
        energyAccumulator += sum / (float) nc;
        analyzerFifo.push (inputFifo[0][(size_t) fifoPos], channels[0][j]);

        // Masking replaces a modulo and works because frame lengths are powers of two. After the
        // step fifoPos points at the oldest sample, which is where processFrame starts reading.
        fifoPos = (fifoPos + 1) & (length - 1);
        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            processFrame (nc);
        }
    }
    // A sample near the top of the float range can overflow the state even so: start it afresh.
    if (! vyr_dsp::allFinite (channels, nc, numSamples))
    {
        reset();
        vyr_dsp::replaceNonFinite (channels, nc, numSamples);
    }

    inputPeak.store (inPeak);
    outputPeak.store (outPeak);
}

// Turns the latest frame of input into gains and adds the filtered frame to the output ring. The
// steps depend on their order: the noise estimate feeds the gain, and the voice-to-noise ratio of
// step 6 is used by the gate now and by the tracker in the next frame.
void MurleEngine::processFrame (int nc) noexcept
{
    const int length = getFrameLength();
    const int bins = numBins;
    const double rate = getSampleRate();
    const float framePeriod = (float) hop / (float) rate;
    const float binHz = (float) (rate / length);

    // 1. One power spectrum for both channels, so both get the same gains. Two channels share
    //    one complex transform (left real, right imaginary) and are separated by symmetry.
    if (nc == 2)
    {
        auto* z = reinterpret_cast<std::complex<float>*> (spare.data());
        for (int j = 0; j < length; ++j)
        {
            const auto i = (size_t) ((fifoPos + j) & (length - 1));
            z[j] = { inputFifo[0][i] * window[(size_t) j], inputFifo[1][i] * window[(size_t) j] };
        }
        auto* spectrum = reinterpret_cast<std::complex<float>*> (work[1].data());
        fft->forward (z, spectrum);
        auto* left = reinterpret_cast<std::complex<float>*> (work[0].data());
        for (int k = 0; k < bins; ++k)
        {
            // With a and b as bin k and its mirrored conjugate, half the sum is the left channel
            // and -i/2 times the difference the right. The mask wraps k = 0 onto itself. Bins 0
            // and length / 2 are their own mirrors and are read just before being overwritten.
            const auto a = spectrum[k], b = std::conj (spectrum[(length - k) & (length - 1)]);
            left[k] = 0.5f * (a + b);
            spectrum[k] = std::complex<float> (0.0f, -0.5f) * (a - b); // only reads bins above the half
        }
    }
    else
    {
        for (int j = 0; j < length; ++j)
            spare[(size_t) j] = inputFifo[0][(size_t) ((fifoPos + j) & (length - 1))] * window[(size_t) j];
        auto& buffer = work[0];
        std::fill (buffer.begin() + length, buffer.begin() + 2 * length, 0.0f);
        fft->forwardReal (spare.data(), reinterpret_cast<std::complex<float>*> (buffer.data()));
    }
    // Averages over the channels and divides by the frame length, the same scale as in
    // measureFloorBias.
    const float powerScale = 1.0f / (float) length / (float) nc;
    for (int k = 0; k < bins; ++k)
    {
        float p = 0.0f;
        for (int c = 0; c < nc; ++c)
        {
            const float re = work[c][(size_t) (2 * k)], im = work[c][(size_t) (2 * k + 1)];
            p += re * re + im * im;
        }
        power[(size_t) k] = p * powerScale;
    }

    // 2. Minimum statistics over six sub-windows of about 0.2 s.
    const float a = std::exp (-framePeriod / 0.04f);
    const bool firstFrame = frameCounter == 0;
    for (int k = 0; k < bins; ++k)
    {
        auto& s = smoothedPower[(size_t) k];
        s = firstFrame ? power[(size_t) k] : a * s + (1.0f - a) * power[(size_t) k];
        runningMin[(size_t) k] = std::min (runningMin[(size_t) k], s);
    }
    if (++subCounter >= subWindowLength)
    {
        subCounter = 0;
        auto& slot = subMin[(size_t) subIndex];
        for (int k = 0; k < bins; ++k)
        {
            slot[(size_t) k] = runningMin[(size_t) k];
            // The new sub-window starts from the current smoothed value, so it never holds an
            // empty minimum.
            runningMin[(size_t) k] = smoothedPower[(size_t) k];
        }
        subIndex = (subIndex + 1) % 6;
    }
    ++frameCounter;

    // With a fixed print and tracking off, the estimate is frozen, but the minima above keep
    // updating, so tracking can resume with current data.
    if (settings.autoTrack || ! printInUse)
    {
        // Once the six sub-windows have passed and the previous frame was clearly above the noise,
        // the estimate may climb only slowly, so sustained voice isn't learned as noise. It still
        // falls at once.
        const bool limitRise = frameCounter > 6 * subWindowLength && snrDb > 8.0f;
        // As a power factor this amounts to 1 dB per second, whatever the hop.
        const float rise = std::pow (10.0f, framePeriod / 10.0f);
        for (int k = 0; k < bins; ++k)
        {
            float m = runningMin[(size_t) k];
            for (const auto& slot : subMin)
                m = std::min (m, slot[(size_t) k]);
            m *= bias;
            auto& estimate = trackedNoise[(size_t) k];
            if (limitRise)
                estimate = estimate > m ? m : std::min (estimate * rise, m);
            else
                estimate = m;
        }
    }

    // 3. Learning: two seconds of average power.
    if (learning.load (std::memory_order_relaxed))
    {
        for (int k = 0; k < bins; ++k)
            learnSum[(size_t) k] += power[(size_t) k];
        ++learnFrames;
        // At 48 kHz this is 750 frames with a hop of 128 and 375 with 256. Dividing by the frame
        // count below gives mean power, which needs no bias correction, unlike a minimum.
        const int target = std::max (8, (int) (2.0 * rate / hop));
        learnProgress.store ((float) learnFrames / (float) target);
        if (learnFrames >= target)
        {
            for (int k = 0; k < bins; ++k)
                learnedPrint[(size_t) k] = std::max (learnSum[(size_t) k] / (float) learnFrames, 1.0e-12f);
            printInUse = true;
            printLearned.store (true);
            // Drops a clear that is still waiting for the lock; otherwise it would delete the
            // export of the print just learned.
            clearPending = false;
            seedTrackerFromPrint();
            exportPrint();
            learning.store (false);
            learnProgress.store (1.0f);
        }
    }

    // Tracking wins over the print when it is switched on; without a print the tracker is used in
    // either case.
    const bool useTracked = settings.autoTrack || ! printInUse;
    const float* noiseSource = useTracked ? trackedNoise.data() : learnedPrint.data();
    for (int k = 0; k < bins; ++k)
        source[(size_t) k] = noiseSource[(size_t) k];

    // 4. Decision-directed Wiener gain.
    const float reduction = std::clamp (settings.reductionDb, 0.0f, 60.0f);
    const float floorGain = std::pow (10.0f, -reduction / 20.0f);
    // Scales the noise by -3 dB at sensitivity 0 up to +6 dB at 1. At 0.6 that is 2.4 dB, so the
    // noise counts about 1.74 times its estimate.
    const float over = std::pow (10.0f, (9.0f * settings.sensitivity - 3.0f) / 10.0f);
    const float smooth = settings.smooth;
    const float beta = 0.9f + 0.08f * smooth;
    for (int k = 0; k < bins; ++k)
    {
        const float noise = std::max (over * source[(size_t) k], 1.0e-14f);
        const float gamma = power[(size_t) k] / noise;
        const float g0 = prevGain[(size_t) k];
        // Blends what the last frame kept with what this one shows, which calms gains that would
        // otherwise flicker. After a reset, with smooth at 0.35 (beta 0.928) and power equal to
        // the noise, xi is 0.928 and the gain 0.48; the next frame gives 0.215 and 0.18.
        float xi = beta * g0 * g0 * prevGamma[(size_t) k] + (1.0f - beta) * std::max (gamma - 1.0f, 0.0f);
        // Keeps the gain at or above about 0.003, near -50 dB, so a bin never drops to exactly
        // zero.
        xi = std::max (xi, 0.003f);
        const float g = xi / (1.0f + xi);
        wienerGain[(size_t) k] = g;
        prevGain[(size_t) k] = g;
        prevGamma[(size_t) k] = std::min (gamma, 1.0e6f);
    }

    // 5. Smoothing across frequency (wider at the top) and a release in time.
    const float blend = 0.35f + 0.5f * smooth;
    const float release = std::exp (-framePeriod / (0.008f + 0.045f * smooth));
    const float* wg = wienerGain.data();
    for (int k = 0; k < bins; ++k)
    {
        const float f = (float) k * binHz;
        // The radius grows with frequency, and the three weight sets sum to 4, 9 and 16, matching
        // the divisors below. A larger radius would also need wider edge limits in the next test.
        const int r = f < 1500.0f ? 1 : (f < 5000.0f ? 2 : 3);
        float average = 0.0f;
        if (k >= 3 && k + 3 < bins)
        {
            // Triangular weights r - |d| + 1, written out away from the edges.
            const float* c = wg + k;
            if (r == 1)
                average = (c[-1] + 2.0f * c[0] + c[1]) * 0.25f;
            else if (r == 2)
                average = (c[-2] + 2.0f * c[-1] + 3.0f * c[0] + 2.0f * c[1] + c[2]) * (1.0f / 9.0f);
            else
                average = (c[-3] + 2.0f * c[-2] + 3.0f * c[-1] + 4.0f * c[0] + 3.0f * c[1] + 2.0f * c[2] + c[3]) * 0.0625f;
        }
        else
        {
            float weighted = 0.0f, weights = 0.0f;
            for (int d = -r; d <= r; ++d)
            {
                const float wgt = (float) (r - std::abs (d) + 1);
                // Near the edges the outermost bin is repeated, so the weights still cover the
                // full width.
                weighted += wgt * wg[std::clamp (k + d, 0, bins - 1)];
                weights += wgt;
            }
            average = weighted / weights;
        }
        const float g = wg[k];
        const float e = g + (average - g) * blend;
        // A rising gain is taken at once and a falling one decays, over 8 to 53 ms depending on
        // smooth, so word beginnings aren't softened.
        smoothedGain[(size_t) k] = std::max (release * smoothedGain[(size_t) k], e);
    }

    // 6. Level and the voice-to-noise ratio of the frame.
    const float d = std::exp (-framePeriod / 0.012f);
    level = (energyAccumulator / (float) hop) * (1.0f - d) + d * level;
    energyAccumulator = 0.0f;
    const float levelDb = 10.0f * std::log10 (std::max (level, 1.0e-12f));
    {
        // Compares signal and noise power from 100 Hz to 8 kHz, without the sensitivity factor.
        // The lower limits keep the logarithm defined in silence.
        double sumP = 0.0, sumN = 0.0;
        const int lo = std::min (bins, (int) std::ceil (100.0f / binHz));
        const int hi = std::min (bins - 1, (int) std::floor (8000.0f / binHz));
        for (int k = lo; k <= hi; ++k)
        {
            sumP += power[(size_t) k];
            sumN += source[(size_t) k];
        }
        snrDb = (float) (10.0 * std::log10 (std::max (sumP, 1.0e-12) / std::max (sumN, 1.0e-12)));
    }

    // 7. Gate with hold, sparing breaths.
    float target = 1.0f;
    if (settings.thresholdDb > -79.5f)
    {
        // Gives 23 frames, about 61 ms, at 48 kHz with a hop of 128.
        const int hold = 1 + (int) std::floor (0.06 * rate / hop);
        if (gateOpen)
        {
            // With a threshold of -52 the gate opens above -52 dB but starts counting down only
            // below -55 dB. The 3 dB gap and the hold keep it from chattering; a frame above the
            // lower limit restarts the hold.
            if (levelDb < settings.thresholdDb - 3.0f)
            {
                if (--holdFrames < 1)
                    gateOpen = false;
            }
            else
            {
                holdFrames = hold;
            }
        }
        else if (levelDb > settings.thresholdDb)
        {
            gateOpen = true;
            holdFrames = hold;
        }

        // A closed gate with a ratio above 6 dB is treated as a breath and lowered less: breath
        // 0.8 with 18 dB of reduction leaves 3.6 dB, a gain of 0.66, instead of the full 18 dB.
        if (! gateOpen)
            target = settings.keepBreaths && snrDb > 6.0f
                         ? std::pow (10.0f, -(1.0f - settings.breath) * settings.reductionDb / 20.0f)
                         : floorGain;
    }
    // Opens in a single frame but closes gradually, with a time constant of 50 to 250 ms.
    if (target >= gateGain)
        gateGain = target;
    else
    {
        const float c = std::exp (-framePeriod / (0.05f + 0.2f * smooth));
        gateGain = c * (gateGain - target) + target;
    }

    // 8. Mask and meters over 60 Hz .. 16 kHz.
    const bool active = settings.reductionDb > 0.05f;
    // Takes the smaller of gate and bin gain instead of their product, so the two don't add up
    // beyond the chosen reduction. With 18 dB the floor is 0.126; a smoothed gain of 0.5 gives
    // 0.563 with the gate open. At zero reduction the mask is 1, yet the frame still runs, so the
    // delay doesn't change.
    for (int k = 0; k < bins; ++k)
        mask[(size_t) k] = active ? std::min (gateGain, floorGain + (1.0f - floorGain) * std::min (smoothedGain[(size_t) k], 1.0f))
                                  : 1.0f;
    {
        // The same mask is weighted twice: by the signal for how much is being removed right now,
        // and by the noise estimate for how far the noise itself is lowered.
        double sa = 0.0, sb = 0.0, sc = 0.0, sd = 0.0;
        const int lo = std::min (bins, (int) std::ceil (60.0f / binHz));
        const int hi = std::min (bins - 1, (int) std::floor (16000.0f / binHz));
        for (int k = lo; k <= hi; ++k)
        {
            const double m2 = (double) mask[(size_t) k] * mask[(size_t) k];
            sa += power[(size_t) k];
            sb += m2 * power[(size_t) k];
            sc += source[(size_t) k];
            sd += m2 * source[(size_t) k];
        }
        const auto removed = (float) std::clamp (10.0 * std::log10 (std::max (sa, 1.0e-12) / std::max (sb, 1.0e-12)), 0.0, 60.0);
        const auto attenuation = (float) std::clamp (10.0 * std::log10 (std::max (sd, 1.0e-14) / std::max (sc, 1.0e-14)), -60.0, 0.0);
        reductionDb.store (0.7f * reductionDb.load (std::memory_order_relaxed) + 0.3f * removed);
        noiseAttenuationDb.store (0.85f * noiseAttenuationDb.load (std::memory_order_relaxed) + 0.15f * attenuation);
    }

    // 9. Resynthesis: the kept part, or with LISTEN what is taken away.
    const bool complement = settings.listen && active;
    for (int c = 0; c < nc; ++c)
    {
        auto& buffer = work[c];
        for (int k = 0; k < bins; ++k)
        {
            const float m = complement ? 1.0f - mask[(size_t) k] : mask[(size_t) k];
            buffer[(size_t) (2 * k)] *= m;
            buffer[(size_t) (2 * k + 1)] *= m;
        }
    }
    if (nc == 2)
    {
        // Both halves back through one inverse: z = left + i right over the whole circle.
        const auto* left = reinterpret_cast<const std::complex<float>*> (work[0].data());
        const auto* right = reinterpret_cast<const std::complex<float>*> (work[1].data());
        auto* z = reinterpret_cast<std::complex<float>*> (spare.data());
        const std::complex<float> i (0.0f, 1.0f);
        for (int k = 0; k < bins; ++k)
            z[k] = left[k] + i * right[k];
        // Bins above the half are rebuilt by mirroring, because the spectrum of a real signal is
        // conjugate symmetric. Left then comes out as the real part and right as the imaginary
        // part.
        for (int k = bins; k < length; ++k)
            z[k] = std::conj (left[length - k]) + i * std::conj (right[length - k]);
        auto* y = reinterpret_cast<std::complex<float>*> (work[0].data());
        fft->inverse (z, y);
        // The inverse transform is unscaled, hence the division by the frame length; two floats
        // per complex value make the count 2 * length.
        juce::FloatVectorOperations::multiply (reinterpret_cast<float*> (y), 1.0f / (float) length, 2 * length);
        auto& out0 = outputFifo[0];
        auto& out1 = outputFifo[1];
        for (int j = 0; j < length; ++j)
        {
            const auto at = (size_t) ((fifoPos + j) & (length - 1));
            // Hann windows overlapping by three quarters add up to 2, so the half restores unit
            // gain.
            const float g = window[(size_t) j] * 0.5f;
            out0[at] += y[j].real() * g;
            out1[at] += y[j].imag() * g;
        }
    }
    else
    {
        fft->inverseReal (reinterpret_cast<std::complex<float>*> (work[0].data()), spare.data());
        juce::FloatVectorOperations::multiply (spare.data(), 1.0f / (float) length, length);
        const auto& buffer = spare;
        auto& out = outputFifo[0];
        for (int j = 0; j < length; ++j)
            out[(size_t) ((fifoPos + j) & (length - 1))] += buffer[(size_t) j] * window[(size_t) j] * 0.5f;
    }

    // 10. The noise estimate for the editor, every second frame.
    if ((++displayCounter & 1) == 0)
    {
        // If the editor is reading, this update is skipped; the next one follows two frames later.
        const juce::SpinLock::ScopedTryLockType lock (noiseDisplayLock);
        if (lock.isLocked())
        {
            noiseDisplayBinHz = binHz;
            if (noiseDisplayBins != bins)
                std::fill (noiseDisplay.begin(), noiseDisplay.end(), 0.0f); // another bin spacing
            noiseDisplayBins = bins;
            for (int k = 0; k < bins; ++k)
                noiseDisplay[(size_t) k] = 0.8f * noiseDisplay[(size_t) k] + 0.2f * source[(size_t) k];
            noiseDisplayFresh = true;
        }
    }
}

//==============================================================================
void MurleEngine::exportPrint() noexcept
{
    const float binHz = (float) (getSampleRate() / getFrameLength());
    for (int i = 0; i < printPoints; ++i)
    {
        // Converts the point's frequency into a fractional bin and blends its two neighbours. At
        // 48 kHz with a 512-sample frame, point 0 lands at 0.22, so 78 percent of bin 0 and 22
        // percent of bin 1. The clamp holds points above the top bin at that bin.
        const float p = std::clamp (printPointHz (i) / binHz, 0.0f, (float) (numBins - 1));
        const int lo = (int) p;
        const int hi = std::min (lo + 1, numBins - 1);
        const float t = p - (float) lo;
        points[(size_t) i] = (1.0f - t) * learnedPrint[(size_t) lo] + t * learnedPrint[(size_t) hi];
    }
    pointsValid = true;
    publishExport();
}

void MurleEngine::publishExport() noexcept
{
    // The state writer may hold the lock: hand the print over on a later block instead of waiting.
    const juce::SpinLock::ScopedTryLockType lock (printLock);
    if (lock.isLocked())
    {
        exportedPrint = points;
        hasExportedPrint = true;
        exportPending = false;
    }
    else
    {
        // handleRequests finishes the job from the saved points.
        exportPending = true;
    }
}

void MurleEngine::importPrint() noexcept
{
    // Without valid points the print is dropped, and the tracker takes over in the next frame.
    if (! pointsValid)
    {
        printInUse = false;
        return;
    }
    const float binHz = (float) (getSampleRate() / getFrameLength());
    for (int k = 0; k < numBins; ++k)
    {
        const float f = (float) k * binHz;
        // The inverse of printPointHz: 1 kHz gives about 71.99, almost exactly point 72. Bin 0 has
        // no logarithm, so it is lifted to 1 Hz and then clamped to the first point.
        const float x = std::clamp (std::log10 (std::max (f, 1.0f) / 20.0f) / 3.0f * (float) printPoints - 0.5f, 0.0f,
                                    (float) (printPoints - 1));
        const int i = (int) x;
        const float t = x - (float) i;
        learnedPrint[(size_t) k] = (1.0f - t) * points[(size_t) i] + t * points[(size_t) std::min (i + 1, printPoints - 1)];
    }
}

void MurleEngine::seedTrackerFromPrint() noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        // The tracker multiplies its minimum by the bias, so dividing first makes it return the
        // print itself. With a bias of 2 and a print of 0.01, the minima hold 0.005. The bias must
        // therefore already match the current frame length.
        const float v = learnedPrint[(size_t) k] / bias;
        for (auto& slot : subMin)
            slot[(size_t) k] = v;
        runningMin[(size_t) k] = v;
        smoothedPower[(size_t) k] = v;
        trackedNoise[(size_t) k] = learnedPrint[(size_t) k];
    }
    // Marks the six sub-windows as passed: the next frame continues smoothing from the seeded
    // values instead of starting afresh, and the slow-rise limit can apply immediately.
    frameCounter = 6 * subWindowLength;
}
} // namespace mod_murle_reference
