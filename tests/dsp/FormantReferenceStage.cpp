/*
 * Moves the formants of a signal by whitening it with one lattice filter and colouring it again
 * with a second one whose envelope is warped in frequency. Once per hop, analyse models the newest
 * window and sets a step for each coefficient; runLattices adds those steps sample by sample.
 * processSample wraps this in pre-emphasis, level matching, a peak guard and a crossfade with the
 * input. prepare must run first, since it sizes the buffers and ends in reset. While all
 * coefficients and steps are zero the lattices are idle and their states live in rings.
 */
#include "tests/dsp/FormantReferenceStage.h"

#include "dsp/Fft.h"
#include "dsp/VectorSums.h"

#include <algorithm>
#include <cmath>

namespace vyr_dsp_reference
{
using vyr_dsp::Fft;
using vyr_dsp::lagProducts;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int gridSize = 1024;
constexpr int gridHalf = gridSize / 2;

int roundHalfAway (double v) { return (int) std::lround (v); }

void zero (std::vector<double>& v) { std::fill (v.begin(), v.end(), 0.0); }

// One transform for every instance, planned by the first prepare (never on the audio thread);
// its transforms may run on many threads at once.
const Fft<double>& gridFft()
{
    static const Fft<double> fft (10);
    static_assert (gridSize == 1 << 10);
    return fft;
}
} // namespace

void FormantStage::prepare (double fs, bool lowOrder)
{
    sampleRate = fs;
    gridFft();
    // At 48 kHz this gives 44, or 32 with lowOrder. At 384 kHz the quotient of 349 is held to 56.
    order = std::clamp (roundHalfAway (lowOrder ? fs / 1500.0 : fs / 1100.0), 12, 56);
    hop = std::max (32, roundHalfAway (0.005 * fs));
    window = std::max (256, roundHalfAway (0.032 * fs));

    // The ring must hold a whole analysis window plus the hop that fills it, at any rate.
    int64_t ringSize = 8192;
    // The size stays a power of two so that inputMask can wrap indices. At 384 kHz, 12288 + 1920
    // samples need 16384 slots.
    while (ringSize < (int64_t) window + hop)
        ringSize <<= 1;
    inputRing.assign ((size_t) ringSize, 0.0f);
    inputMask = ringSize - 1;

    hann.resize ((size_t) window);
    for (int i = 0; i < window; ++i)
        hann[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / window);

    // A Gaussian over the lags smooths the spectrum, so narrow peaks do not dominate the model.
    // Lag 0 keeps weight 1, leaving the power unchanged.
    lagWindow.resize ((size_t) order + 1);
    for (int i = 0; i <= order; ++i)
    {
        const double a = twoPi * lagBandwidth * i / fs;
        lagWindow[(size_t) i] = std::exp (-0.5 * a * a);
    }

    const auto o = (size_t) order;
    for (auto* v : { &analysisK, &synthesisK, &analysisTarget, &synthesisTarget, &analysisStep, &synthesisStep })
        v->assign (o, 0.0);
    // States need one place more than the coefficients, because the lattice loops write index j +
    // 1 up to order.
    for (auto* v : { &analysisState, &synthesisState, &autocorr, &predictor, &predictorCopy })
        v->assign (o + 1, 0.0);
    analysisHistory.assign ((size_t) order + 1, 0.0);
    synthesisHistory.assign ((size_t) order + 1, 0.0);
    frame.assign ((size_t) window, 0.0);
    envelope.assign (gridHalf + 1, 0.0);
    spectrum.assign (gridSize, {});
    transformed.assign (gridSize, {});
    preEmphasis.resize (gridHalf + 1);
    // Squared magnitude of 1 - 0.97 z^-1 at each grid bin. It runs from 0.0009 at DC to 3.8809 at
    // the top, never zero, so analyse can divide by it.
    for (int i = 0; i <= gridHalf; ++i)
        preEmphasis[(size_t) i] = 1.0 - 1.94 * std::cos (twoPi * i / gridSize) + 0.9409;

    // One-pole smoothers with time constants of 80, 30, 40 and 4 ms, independent of the sample
    // rate.
    powerCoeff = 1.0 - std::exp (-1.0 / (0.08 * fs));
    peakDecay = std::exp (-1.0 / (0.03 * fs));
    guardCoeff = 1.0 - std::exp (-1.0 / (0.04 * fs));
    gainCoeff = 1.0 - std::exp (-1.0 / (0.004 * fs));

    reset();
}

// Forgets the stream as well: recorded input, hop phase and fade. restart alone keeps those, so a
// recovery in mid-stream goes on with its audio context and crossfade position.
void FormantStage::reset() noexcept
{
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    inputCount = 0;
    hopCounter = 0;
    amount = 0.0;
    peakEnv = 0.0;
    restart();
}

void FormantStage::restart() noexcept
{
    for (auto* v : { &analysisK, &synthesisK, &analysisTarget, &synthesisTarget, &analysisStep, &synthesisStep,
                     &analysisState, &synthesisState })
        zero (*v);
    inputPower = outputPower = 0.0;
    levelComp = guardGain = smoothedGain = synthGain = 1.0;
    prevInput = prevOutput = 0.0;
    std::fill (analysisHistory.begin(), analysisHistory.end(), 0.0);
    std::fill (synthesisHistory.begin(), synthesisHistory.end(), 0.0);
    idlePosition = 0;
    latticeIdle = true;
    statesInHistory = false;
}

// Keeps the filter states and gains, unlike restart. updateIdleFlag then moves the states into the
// rings, so they still follow the signal.
void FormantStage::clearModel() noexcept
{
    for (auto* v : { &analysisK, &synthesisK, &analysisTarget, &synthesisTarget, &analysisStep, &synthesisStep })
        zero (*v);
    updateIdleFlag();
}

void FormantStage::updateIdleFlag() noexcept
{
    // Steps count as well as coefficients: a zero coefficient with a pending step leaves identity
    // on the next sample.
    bool zero = true;
    for (int j = 0; j < order && zero; ++j)
        zero = analysisK[(size_t) j] == 0.0 && synthesisK[(size_t) j] == 0.0 && analysisStep[(size_t) j] == 0.0
               && synthesisStep[(size_t) j] == 0.0;
    if (! zero && latticeIdle)
        restoreStatesFromHistory();
    else if (zero && ! latticeIdle)
        moveStatesToHistory();
    latticeIdle = zero;
}

// With zero coefficients both lattices only shift their states by one place per sample, so a
// state vector is a window on a ring: state j = ring[newest - j].
void FormantStage::moveStatesToHistory() noexcept
{
    const int size = order + 1;
    idlePosition = 0;
    for (int j = 0; j <= order; ++j)
    {
        // The newest state goes to the last slot and the oldest to slot 0, which is overwritten
        // next. With order 2, states 0, 1, 2 land in slots 2, 1, 0.
        const auto slot = (size_t) ((size - 1 - j + size) % size);
        analysisHistory[slot] = analysisState[(size_t) j];
        synthesisHistory[slot] = synthesisState[(size_t) j];
    }
    statesInHistory = true;
}

void FormantStage::restoreStatesFromHistory() noexcept
{
    // After a restart the state vectors themselves are current, and copying the rings would
    // overwrite them.
    if (! statesInHistory)
        return;
    const int size = order + 1;
    for (int j = 0; j <= order; ++j)
    {
        // idlePosition is the next slot to write, so the newest entry sits just before it. Adding
        // twice the size keeps the index positive before the modulo.
        const auto slot = (size_t) ((idlePosition - 1 - j + 2 * size) % size);
        analysisState[(size_t) j] = analysisHistory[slot];
        synthesisState[(size_t) j] = synthesisHistory[slot];
    }
    statesInHistory = false;
}

// Fills out with reflection coefficients and leaves the matching direct-form filter in predictor
// and the remaining error in predictionError. autocorr[0] must be positive, as it is the first
// divisor.
void FormantStage::solveLevinson (std::vector<double>& out, double bound) noexcept
{
    const auto& r = autocorr;
    zero (predictor);
    predictor[0] = 1.0;
    double e = r[0];
    if (order <= 0)
        return;

    for (int i = 1; i <= order; ++i)
    {
        double acc = r[(size_t) i];
        for (int j = 1; j < i; ++j)
            acc += r[(size_t) (i - j)] * predictor[(size_t) j];
        // The bound keeps the lattice stable and the error positive. At 0.995 a step retains at
        // least 0.009975 of e.
        const double k = std::clamp (-acc / e, -bound, bound);
        out[(size_t) i - 1] = k;
        std::copy (predictor.begin(), predictor.begin() + i, predictorCopy.begin());
        for (int j = 1; j < i; ++j)
            predictor[(size_t) j] = predictorCopy[(size_t) j] + k * predictorCopy[(size_t) (i - j)];
        predictor[(size_t) i] = k;
        e *= (1.0 - k * k);
        predictionError = e;
        // Nothing is left to predict, and dividing by such an error would only amplify rounding.
        // The remaining coefficients become zero.
        if (e <= 1e-12)
        {
            std::fill (out.begin() + i, out.end(), 0.0);
            break;
        }
    }
}

void FormantStage::analyse() noexcept
{
    double previous = 0.0;
    for (int j = 0; j < window; ++j)
    {
        // Before a full window has arrived the index is negative, and the mask wraps it to slots
        // that still hold zeros.
        const double s = inputRing[(size_t) ((inputCount - window + j) & inputMask)];
        frame[(size_t) j] = (s - 0.97 * previous) * hann[(size_t) j];
        previous = s;
    }

    lagProducts (frame.data(), window, 0, order + 1, autocorr.data());
    for (int k = 0; k <= order; ++k)
        autocorr[(size_t) k] *= lagWindow[(size_t) k];

    auto glideToIdentity = [this]
    {
        // Reaches zero after hop samples, just when the next analysis is due. An abrupt reset
        // would be audible as a jump.
        for (int j = 0; j < order; ++j)
        {
            analysisStep[(size_t) j] = -analysisK[(size_t) j] / hop;
            synthesisStep[(size_t) j] = -synthesisK[(size_t) j] / hop;
        }
    };

    // Near silence there is no envelope to model, and the recursion would divide by almost
    // nothing.
    if (autocorr[0] < 1e-9)
    {
        glideToIdentity();
        updateIdleFlag();
        return;
    }

    // Adds a noise floor 40 dB below the signal power, which keeps the recursion well conditioned.
    autocorr[0] *= 1.0001;
    solveLevinson (analysisTarget, 0.995);

    std::fill (spectrum.begin(), spectrum.end(), std::complex<double>());
    spectrum[0] = 1.0;
    for (int k = 1; k <= order; ++k)
        spectrum[(size_t) k] = predictor[(size_t) k];
    gridFft().forward (spectrum.data(), transformed.data());

    // The model envelope is the inverse squared magnitude of the predictor. Dividing by
    // preEmphasis removes the tilt added before analysis, so that the tilt is not warped along
    // with the formants.
    for (int k = 0; k <= gridHalf; ++k)
        envelope[(size_t) k] = (1.0 / std::max (std::norm (transformed[(size_t) k]), 1e-12)) / preEmphasis[(size_t) k];

    for (int k = 0; k <= gridHalf; ++k)
    {
        // Output bin k reads source bin k / warp: with 1.2, bin 120 takes bin 100, so peaks move
        // up. With 0.8 the bins above 409 would read beyond the grid and repeat its last value.
        // warp must be positive.
        const double p = std::min (k / warp, (double) gridHalf);
        const int i = (int) p;
        const double t = p - i;
        const int i1 = std::min (i + 1, gridHalf);
        // Interpolates between neighbouring bins and puts the tilt back at the new position,
        // because the signal being filtered is still pre-emphasised.
        const double w = ((1.0 - t) * envelope[(size_t) i] + t * envelope[(size_t) i1]) * preEmphasis[(size_t) k];
        spectrum[(size_t) k] = w;
        // Mirroring makes the spectrum even, so its inverse transform is a real autocorrelation.
        // Bins 0 and 512 have no partner.
        if (k >= 1 && k <= gridHalf - 1)
            spectrum[(size_t) (gridSize - k)] = w;
    }

    gridFft().inverse (spectrum.data(), transformed.data());
    for (int k = 0; k <= order; ++k)
        autocorr[(size_t) k] = lagWindow[(size_t) k] * (transformed[(size_t) k].real() / gridSize);
    autocorr[0] *= 1.0001;
    predictionError = 1.0;
    solveLevinson (synthesisTarget, 0.995);

    // The root of the remaining error is the gain that fits the new model. An error of 0.25 gives
    // 0.5, while 0.01 would give 0.1 and is raised to 0.2.
    synthGain = std::clamp (std::sqrt (std::max (predictionError, 1e-9)), 0.2, 5.0);

    bool finite = std::isfinite (synthGain);
    for (int j = 0; j < order && finite; ++j)
        finite = std::isfinite (analysisTarget[(size_t) j]) && std::isfinite (synthesisTarget[(size_t) j]);

    // Targets reach the running coefficients only through the steps computed below, so leaving
    // here keeps a bad model out of the filters.
    if (! finite)
    {
        synthGain = 1.0;
        glideToIdentity();
        updateIdleFlag();
        return;
    }

    // Straight lines between two sets inside +-0.995 stay inside it, so the lattice remains stable
    // during the glide. Going from 0 to 0.48 over 240 samples adds 0.002 each time.
    for (int j = 0; j < order; ++j)
    {
        analysisStep[(size_t) j] = (analysisTarget[(size_t) j] - analysisK[(size_t) j]) / hop;
        synthesisStep[(size_t) j] = (synthesisTarget[(size_t) j] - synthesisK[(size_t) j]) / hop;
    }
    // Must follow the new steps, since a nonzero one ends idling and brings the states back from
    // the rings.
    updateIdleFlag();
}

void FormantStage::runLattices (double& io) noexcept
{
    double f = io;
    if (latticeIdle)
    {
        // Zero coefficients: the whitening output is its input and both states just shift.
        if (! statesInHistory)
            moveStatesToHistory();
        // With zero coefficients both lattices see the same value, so both rings store it and io
        // stays as it is.
        analysisHistory[(size_t) idlePosition] = f;
        synthesisHistory[(size_t) idlePosition] = f;
        if (++idlePosition > order)
            idlePosition = 0;
        return;
    }

    // Locals and restrict: the coefficient and state arrays never alias, and saying so keeps the
    // serial f chain in registers.
    const double e = f;
    double* __restrict ak = analysisK.data();
    const double* __restrict as = analysisStep.data();
    double* __restrict ast = analysisState.data();
    double b = ast[0];
    ast[0] = e;
    for (int j = 0; j < order; ++j)
    {
        const double k = ak[j] + as[j];
        ak[j] = k;
        const double fNext = f + k * b;
        const double bNext = b + k * f;
        // The old state is read before its slot is overwritten, because the next stage needs the
        // value from the previous sample.
        b = ast[j + 1];
        ast[j + 1] = bNext;
        f = fNext;
    }

    double* __restrict sk = synthesisK.data();
    const double* __restrict ss = synthesisStep.data();
    double* __restrict sst = synthesisState.data();
    // Runs the stages backwards to undo the analysis. With k = 0.5, f = 1 and a state of 0.4,
    // whitening gives 1.2 and this gives 1 again; only the difference between the two coefficient
    // sets changes the sound.
    for (int j = order - 1; j >= 0; --j)
    {
        const double k = sk[j] + ss[j];
        sk[j] = k;
        const double state = sst[j];
        f -= k * state;
        sst[j + 1] = f * k + state;
    }
    sst[0] = f;
    io = f;
}

double FormantStage::processSample (double x) noexcept
{
    // Stored before any analysis, so the window includes the current sample.
    inputRing[(size_t) (inputCount & inputMask)] = (float) x;
    ++inputCount;

    // Warps within 0.004 of 1 count as unchanged, so 1.003 is bypassed.
    const bool changed = std::abs (warp - 1.0) > 0.004;

    if (++hopCounter >= hop)
    {
        hopCounter = 0;
        // Analyses continue during the fade-out, as the filtered signal is still audible then.
        if (changed || amount > 0.0)
            analyse();
    }

    // Pre-emphasis and its inverse below run during bypass too, so their memories are current when
    // the warp next changes.
    const double e = x - 0.97 * prevInput;
    prevInput = x;

    double f = e;
    runLattices (f);

    double y = f + 0.97 * prevOutput;
    prevOutput = y;

    amount += ((changed ? 1.0 : 0.0) - amount) * 0.002;
    if (amount < 0.0001 && ! changed)
    {
        amount = 0.0;
        // Analyses stop now, and the coefficients would keep adding their last step without end
        // (past +-1: an unstable lattice). Idle means identity: the next use starts from there.
        if (! latticeIdle)
            clearModel();
        return x;
    }

    // Written as a negated comparison so that NaN is caught along with values of 1000 or more.
    if (! (std::abs (y) < 1000.0))
    {
        restart();
        y = x;
    }

    inputPower += (x * x - inputPower) * powerCoeff;
    outputPower += (y * y - outputPower) * powerCoeff;
    smoothedGain += (synthGain - smoothedGain) * gainCoeff;

    // Ratio of input to output level, limited to half or double. The small constants make it 1 in
    // silence; input power 0.04 against 0.01 at unit gain gives 2.
    const double c = std::clamp (std::sqrt ((inputPower + 1e-10) / (smoothedGain * smoothedGain * outputPower + 1e-10)), 0.5, 2.0);
    levelComp += (c - levelComp) * powerCoeff;

    const double z = smoothedGain * y * levelComp;
    peakEnv = std::abs (x) > peakEnv ? std::abs (x) : peakEnv * peakDecay;

    const double ceiling = 2.2 * peakEnv + 1e-5;
    // The guard drops at once but recovers slowly. With a peak of 0.5 the ceiling is about 1.1, so
    // a sample of 2 sets the gain to about 0.55.
    if (std::abs (z) * guardGain > ceiling)
        guardGain = ceiling / (std::abs (z) + 1e-12);
    else
        guardGain += (1.0 - guardGain) * guardCoeff;

    const double out = (1.0 - amount) * x + z * guardGain * amount;
    // The smoothed values are checked too, because one non-finite value would persist in them. The
    // input is returned for this sample.
    if (! std::isfinite (out) || ! std::isfinite (levelComp) || ! std::isfinite (smoothedGain)
        || ! std::isfinite (guardGain) || ! std::isfinite (outputPower))
    {
        restart();
        return x;
    }
    return out;
}
} // namespace vyr_dsp_reference
