#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace vyr_dsp
{
/** Moves the spectral envelope of a mono voice by a ratio while keeping its excitation.
    Linear prediction every hop, envelope warped on a 1024-point grid, refitted, and the input
    run through the whitening lattice of the first model and the synthesis lattice of the second.
    Audio thread only; allocates only in prepare. */
class FormantAnalyzer
{
public:
    double sampleRate = 48000.0;
    /** Formant ratio: an envelope feature at f moves to warp * f. Written by the owner. */
    double warp = 1.0;
    /** Effect amount 0..1, glides to 1 while the warp differs from 1. */
    double amount = 0.0;
    double inputPower = 0.0;
    double outputPower = 0.0;
    double levelComp = 1.0;
    double powerCoeff = 0.0003;
    double peakEnv = 0.0;
    double peakDecay = 0.9993;
    double guardGain = 1.0;
    double guardCoeff = 0.0005;
    double lagBandwidth = 150.0;
    double predictionError = 1.0;
    double synthGain = 1.0;
    double smoothedGain = 1.0;
    double gainCoeff = 0.004;
    double prevInput = 0.0;
    double prevOutput = 0.0;
    int order = 28;
    int hop = 240;
    int window = 1536;
    int hopCounter = 0;
    int64_t inputCount = 0;
    /** Input history; its size is a power of two holding at least window + hop samples. */
    std::vector<float> inputRing;
    int64_t inputMask = 8191;
    std::vector<double> hann, lagWindow, frame, frameInput, autocorr, predictor, reversedAutocorr;
    std::vector<double> envelope, preEmphasis;
    std::vector<double> analysisK, synthesisK, analysisTarget, synthesisTarget;
    std::vector<double> analysisStep, synthesisStep, analysisState, synthesisState;
    /** The predictor on the envelope grid (zero past the order), its bins, and the refitted autocorrelation. */
    std::vector<double> gridSignal, gridAutocorr;
    std::vector<std::complex<double>> spectrum;
    /** True while every lattice coefficient and step is exactly zero: both lattices are then plain
        delay lines of the pre-emphasised input, kept in two small rings instead of being run. */
    bool latticeIdle = true;
    bool statesInHistory = false;
    std::vector<double> analysisHistory, synthesisHistory;
    int idlePosition = 0;

    /** Sizes the tables for a sample rate (lowOrder: the smaller prediction order) and resets. */
    void prepare (double sampleRate, bool lowOrder);
    /** Clears all history and the model; warp is kept. */
    void reset() noexcept;
    /** Clears the model and the lattices only, after the output went wrong. */
    void restart() noexcept;
    /** Levinson-Durbin on autocorr into predictor; reflection coefficients clamped to +-bound go to out. */
    void solveLevinson (std::vector<double>& out, double bound) noexcept;
    /** One analysis of the newest window. */
    void analyse() noexcept;
    /** Processes one finite input sample. */
    double processSample (double x) noexcept;
    /** Processes n finite input samples: out[i] is processSample (in[i]); in and out may be the same. */
    void process (const float* in, float* out, int n) noexcept;

private:
    /** Work buffers of one stretch between two analyses (at most hop samples). */
    std::vector<double> stretchInput, stretchOutput, lattice, backward, backwardNext, synthesisProducts, synthesisForward;

    void processStretch (const double* x, double* y, int n) noexcept;
    int processPiece (const double* x, double* y, int n, bool changed) noexcept;
    /** Level match, peak guard and the dry/wet blend of one sample (x in, y out of the lattices). */
    double finish (double x, double y) noexcept;
    /** Both lattices over n samples of the pre-emphasised input, in place. */
    void runLattices (double* f, int n) noexcept;
    void restoreStatesFromHistory() noexcept;
    void moveStatesToHistory() noexcept;
    void updateIdleFlag() noexcept;
    void clearModel() noexcept;
};
} // namespace vyr_dsp
