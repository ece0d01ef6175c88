/*
 * Doubles a voice: the input is mixed to one channel, optionally softened in its sibilance and
 * written to a circular line, from which detuned clones and an octave-down voice read it back.
 * prepare sizes the line and takes the starting state from the settings; until then process
 * returns at once. process works in chunks of four passes: write the line, add the clones, add the
 * octave, mix with the dry input. The passes share one write position and the buffers sumL and
 * sumR. The null tests measure mod_twina::DoublerEngine against this output, so changing the
 * arithmetic here moves the yardstick.
 */
#include "tests/modules/twina/DoublerReferenceEngine.h"
#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>

namespace mod_twina_reference
{
namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float ln10Over20 = 0.11512925464970229f;

// The share of the remaining gap a smoother closes per sample, so that about 63% is closed after
// the given time. For 20 ms at 48 kHz it is 1 - exp (-1 / 960), about 0.00104.
float onePole (double seconds, double rate)
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

// x - floor (x) without the library call (phases stay within a few units of 0).
float fractionOf (float x) noexcept
{
    // The cast cuts towards zero, so negatives need the extra 1: -0.3 has whole 0 and gives 0.7. A
    // tiny negative x can round to exactly 1.0, which windowAt copes with.
    const auto whole = (float) (int) x;
    return x < whole ? x - whole + 1.0f : x - whole;
}

// e^x for the level drift's |x| <= 0.18 (at most 1.5 dB): a series good to 1e-6 relative.
float expSmall (float x) noexcept
{
    return 1.0f + x * (1.0f + x * (0.5f + x * (1.0f / 6.0f + x * (1.0f / 24.0f))));
}

void raiseAtomic (std::atomic<float>& hold, float value) noexcept
{
    // A failed exchange reloads current, so the loop tests value against the newest hold and never
    // lowers it. Relaxed order is enough, as no other data is published through it.
    auto current = hold.load (std::memory_order_relaxed);
    while (value > current && ! hold.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// xorshift32, then uniform in -1..1.
float draw (std::uint32_t& s) noexcept
{
    // A state of 0 would stay 0 for good, so seeds must be nonzero. The low 24 bits fit a float
    // exactly and span both ends: 0 gives -1 and 0xFFFFFF gives 1.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (float) (s & 0xFFFFFFu) / 8388607.5f - 1.0f;
}
// The sin² grain window at p in 0..1, linear between table entries.
inline float windowAt (const float* table, float p) noexcept
{
    const float x = p * 1024.0f;
    // At p = 1 the index stops at 1023 and t becomes 1, which reads entry 1024. The table
    // therefore needs that one entry past the last step.
    const int i = std::clamp ((int) x, 0, 1023);
    const float t = x - (float) i;
    return table[i] + (table[i + 1] - table[i]) * t;
}
// The line at d samples before write position w (d at least 2), linear between samples.
inline float readLine (const float* line, int mask, int w, float d) noexcept
{
    // With a short delay a head can come out nearer than the write position or even ahead of it,
    // since it swings half a grain to either side. The floor keeps it on samples already written.
    d = std::max (d, 2.0f);
    const auto whole = (int) d;
    const float fraction = d - (float) whole;
    const int newer = w - whole;
    // newer may be negative; with a power-of-two size the mask still wraps it, so -5 in a line of
    // 16384 becomes 16379.
    const float a = line[newer & mask];
    return a + (line[(newer - 1) & mask] - a) * fraction;
}
} // namespace

DoublerEngine::DoublerEngine()
{
    for (auto& c : voiceCents)
        c.store (0.0f);
    for (auto& d : voiceDelayMs)
        d.store (0.0f);
}

float DoublerEngine::baseDelayOf (int i) const noexcept
{
    // The result is in samples. A timing of 21 ms and a factor of 0.43 give 9.03 ms, or 433.4
    // samples at 48 kHz. The upper limit of 0.12 s also keeps the longest read inside the line.
    return (float) sampleRate * std::clamp (settings.timing * 0.001f * delayFactor[i], 0.001f, 0.12f);
}

bool DoublerEngine::cloneTarget (int i) const noexcept
{
    // The voice count comes first: with two voices the later clones are off whatever their mute
    // says.
    return i < settings.voices && ! settings.mute[(size_t) i];
}

void DoublerEngine::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (newNumChannels, 1, 2);

    // A quarter of a second rounded up to a power of two, which the index mask requires: 12064
    // becomes 16384 at 48 kHz. The longest clone read is 0.12 s plus a quarter for drift plus half
    // a grain, about 0.158 s, so it fits.
    int size = 1;
    while (size < 64 + (int) (0.25 * sampleRate))
        size <<= 1;
    delayLine.assign ((size_t) size, 0.0f);
    mask = size - 1;
    writeIndex = 0;

    grainLength = (float) (0.016 * sampleRate);
    octaveGrainLength = (float) (0.05 * sampleRate);
    smooth20 = onePole (0.02, sampleRate);
    drift450 = onePole (0.45, sampleRate);
    sAttack = onePole (0.0008, sampleRate);
    sRelease = onePole (0.03, sampleRate);
    levelSmooth = onePole (0.03, sampleRate);
    lowPass1500 = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * 1500.0 / sampleRate));
    // The cutoff of the high pass, prewarped by tan. It only makes sense while 5500 Hz is below
    // half the sample rate.
    svfG = (float) std::tan (3.14159265358979323846 * 5500.0 / sampleRate);

    for (size_t i = 0; i < window.size(); ++i)
    {
        // Rises from 0 at entry 0 to 1 at 512 and back to 0 at 1024. Two reads half a table apart
        // add up to 1.
        const auto s = std::sin (pi * (float) i / 1024.0f);
        window[i] = s * s;
    }

    for (int i = 0; i < numClones; ++i)
    {
        auto& c = clones[(size_t) i];
        // At 0.5 the first head has full weight and no offset, so an undetuned clone, whose phase
        // stands still, is a plain delay.
        c.phase = 0.5f;
        // A different nonzero seed for each clone, and the same ones at each prepare, so the drift
        // is repeatable.
        c.rngState = (std::uint32_t) (i + 1) * 0x9E3779B9u;
        std::fill (std::begin (c.drift), std::end (c.drift), 0.0f);
        std::fill (std::begin (c.driftTarget), std::end (c.driftTarget), 0.0f);
        // The first drift targets are drawn at staggered times, 0.2 s for the first clone and 0.35
        // s for the second, so the clones do not change course together.
        c.countdown = (int) ((0.2 + 0.15 * i) * sampleRate);
        c.delay = baseDelayOf (i);
        c.gain = cloneTarget (i) ? 1.0f : 0.0f;
        c.toneState = 0.0f;
        c.cents = 0.0f;
        c.ratio = 1.0f;
    }

    octavePhase = 0.0f;
    octaveToneState = 0.0f;
    octaveGain = settings.octave ? 1.0f : 0.0f;
    wetSmooth = settings.wet;
    drySmooth = settings.muteOriginal ? 0.0f : settings.dry;
    // Only the switch counts here, while process also requires a mode other than 0. In mono with
    // the switch on, the middle therefore starts at 0.55 and rises to 1.
    keepCenterSmooth = settings.keepCenter ? 1.0f : 0.0f;
    highEnvelope = fullEnvelope = svfState1 = svfState2 = 0.0f;
    sGain = 1.0f;
}

void DoublerEngine::process (float* const* channels, int givenChannels, int numSamples) noexcept
{
    if (delayLine.empty() || channels == nullptr)
        return;

    const int ch = std::min (numChannels, givenChannels);
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channels, ch, numSamples);
    const auto fs = (float) sampleRate;
    const int voices = settings.voices;

    const float v = std::clamp (settings.variation, 0.0f, 1.0f);
    const float t = std::clamp (settings.tone, -1.0f, 1.0f);
    // A tone of 0 leaves both bands at 1. At 1 the highs get 1.9 and the lows 0.55; at -1 the
    // highs drop to the floor of 0.15 and the lows stay at 1.
    const float highGain = std::clamp (1.0f + 0.9f * t, 0.15f, 2.0f);
    const float lowGain = 1.0f - 0.45f * std::max (t, 0.0f);
    // Follows the voice setting and ignores mutes, so muting a clone leaves the others at their
    // level. Six voices give 0.674, two give 1.167.
    const float norm = 1.65f / std::sqrt ((float) std::max (voices, 1));

    float baseDelay[numClones], target[numClones], gainL[numClones], gainR[numClones];
    for (int i = 0; i < numClones; ++i)
    {
        baseDelay[i] = baseDelayOf (i);
        target[i] = cloneTarget (i) ? 1.0f : 0.0f;
        const float p = settings.mode == 0 ? 0.0f : basePan[i] * std::clamp (settings.spread, 0.0f, 1.0f);
        // Maps pan -1..1 to 0..90 degrees for constant power. The factor 1.4142 makes a centred
        // clone 1.0 on each side and a hard-panned one 1.41 on one side and 0 on the other.
        const float angle = (p + 1.0f) * pi / 4.0f;
        gainL[i] = 1.4142f * std::cos (angle);
        gainR[i] = 1.4142f * std::sin (angle);
    }

    const float octaveTarget = settings.octave ? 1.0f : 0.0f;
    const float keepCenterTarget = settings.keepCenter && settings.mode != 0 ? 1.0f : 0.0f;
    const float dryTarget = settings.muteOriginal ? 0.0f : settings.dry;
    const float wetTarget = settings.wet;
    const float pitchDepth = 6.0f * v, delayDepth = 0.25f * v, levelDepth = 1.5f * v;

    const float inverseGrain = 1.0f / grainLength;
    const float k = 1.41f;
    // Coefficients of a state-variable filter solved without a delay in its feedback. svfG changes
    // only in prepare, so once per call will do.
    const float a1 = 1.0f / (1.0f + svfG * (svfG + k));
    const float a2 = svfG * a1;
    const float a3 = svfG * a2;

    float* left = channels[0];
    float* right = ch == 2 ? channels[1] : nullptr;

    // Each chunk is written into the line first, then every clone reads its whole stretch with its
    // state in registers: the heads stay at least 2 samples behind the write position, and a chunk
    // is far shorter than the line less the longest delay, so this reads exactly what the
    // sample-by-sample order would.
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int count = std::min (chunkLength, numSamples - start);
        // All passes derive their line position from this value; writeIndex itself moves only at
        // the end of the chunk.
        const int firstWrite = writeIndex;

        for (int n = 0; n < count; ++n)
        {
            const float L = left[start + n];
            const float R = right != nullptr ? right[start + n] : L;
            inputPeak = std::max (inputPeak, std::max (std::abs (L), std::abs (R)));
            const float x = 0.5f * (L + R);

            const float m3 = x - svfState2;
            const float m1 = a1 * svfState1 + a2 * m3;
            const float m2 = svfState2 + a2 * svfState1 + a3 * m3;
            svfState1 = 2.0f * m1 - svfState1;
            svfState2 = 2.0f * m2 - svfState2;
            // What remains of x after the band (m1) and low (m2) parts is the high part, used both
            // to detect sibilance and to remove it.
            const float hp = x - k * m1 - m2;

            if (settings.softS)
            {
                const float hp2 = hp * hp;
                highEnvelope += (hp2 - highEnvelope) * (hp2 > highEnvelope ? sAttack : sRelease);
                fullEnvelope += (x * x - fullEnvelope) * levelSmooth;
                const float r = std::sqrt (highEnvelope / (fullEnvelope + 1.0e-9f));
                // r compares the level of the highs with that of the whole signal. At r = 0.84 the
                // wanted gain is 0.42 / 0.84 = 0.5; from 2.1 upwards it rests at 0.2. The 1e-9
                // above avoids 0 / 0 in silence.
                const float wanted = r > 0.42f ? std::max (0.42f / r, 0.2f) : 1.0f;
                // Falls quickly, closing about 89% of the gap in ten samples, and recovers a
                // hundred times more slowly, so the gain does not flutter within a hiss.
                sGain += (wanted - sGain) * (sGain > wanted ? 0.2f : 0.002f);
            }
            else
            {
                // When switched off, the gain glides back to 1 instead of jumping, which would
                // click.
                sGain += (1.0f - sGain) * 0.002f;
            }

            // Takes away only the high part: a gain of 1 stores x unchanged, 0.2 removes 80% of
            // hp. The dry path reads the input buffer, so it is unaffected.
            delayLine[(size_t) ((firstWrite + n) & mask)] = x - (1.0f - sGain) * hp;
            sumL[(size_t) n] = 0.0f;
            sumR[(size_t) n] = 0.0f;
        }

        const float* line = delayLine.data();
        for (int i = 0; i < numClones; ++i)
        {
            auto& c = clones[(size_t) i];
            // A silent clone costs nothing until it is switched on again.
            if (c.gain < 0.0005f && target[i] < 0.5f)
                continue;

            float phase = c.phase, delay = c.delay, gain = c.gain, toneState = c.toneState;
            float drift0 = c.drift[0], drift1 = c.drift[1], drift2 = c.drift[2];
            float cents = c.cents, ratio = c.ratio;
            const float cloneTargetGain = target[i], base = baseDelay[i], panL = gainL[i], panR = gainR[i];

            for (int n = 0; n < count; ++n)
            {
                gain += (cloneTargetGain - gain) * smooth20;
                // Covers a fade that ends inside a chunk. Phase, delay and drift then stand still
                // and carry on from there when the clone returns.
                if (gain < 0.0005f && cloneTargetGain < 0.5f)
                    continue;

                if (--c.countdown <= 0)
                {
                    for (auto& d : c.driftTarget)
                        d = draw (c.rngState);
                    const float u = draw (c.rngState);
                    // Maps u from -1..1 to a wait of 0.6 to 1.1 s. The order of the four draws is
                    // part of the result, since they share one random sequence.
                    c.countdown = (int) (((u * 0.5f + 0.5f) * 0.5f + 0.6f) * fs);
                }

                drift0 += (c.driftTarget[0] - drift0) * drift450;
                drift1 += (c.driftTarget[1] - drift1) * drift450;
                drift2 += (c.driftTarget[2] - drift2) * drift450;

                const int w = (firstWrite + n) & mask;
                // exp2 is costly, so the pitch is refreshed every 16 samples. Adding i puts each
                // clone's refresh on a different sample, and the line size is a multiple of 16, so
                // the rhythm survives the wrap.
                if (((w + i) & 15) == 0)
                {
                    cents = detuneFactor[i] * settings.detune + drift0 * pitchDepth;
                    ratio = std::exp2 (cents / 1200.0f);
                }

                // A moving delay bends the pitch. The cap of 0.02 samples per sample limits that
                // to about 35 cents and takes hold once the gap exceeds 40 samples.
                delay += std::clamp (((drift1 * delayDepth + 1.0f) * base - delay) * 0.0005f, -0.02f, 0.02f);
                // The read delay changes by 1 - ratio per sample, so the head plays at speed
                // ratio. At 30 cents up and 48 kHz the phase falls by 0.0175 / 768 per sample and
                // wraps about every 0.9 s; the window is 0 at the wrap, which hides the jump.
                phase = fractionOf (phase + (1.0f - ratio) * inverseGrain);

                // The second head is half a grain on, where the sin² window is 1 less the first's.
                const float w0 = windowAt (window.data(), phase);
                const float p1 = phase < 0.5f ? phase + 0.5f : phase - 0.5f;
                const float acc = w0 * readLine (line, mask, w, (phase - 0.5f) * grainLength + delay)
                                  + (1.0f - w0) * readLine (line, mask, w, (p1 - 0.5f) * grainLength + delay);

                toneState += (acc - toneState) * lowPass1500;
                // Splits the sound at 1500 Hz and weights the two bands; with both gains at 1 the
                // sum is acc again.
                const float y = (acc - toneState) * highGain + toneState * lowGain;
                const float level = expSmall (levelDepth * drift2 * ln10Over20);
                const float u = norm * gain * level * y;
                sumL[(size_t) n] += u * panL;
                sumR[(size_t) n] += u * panR;
            }

            // The local copies must go back, or the next chunk would resume from old values. The
            // countdown and drift targets were changed in place.
            c.phase = phase;
            c.delay = delay;
            c.gain = gain;
            c.toneState = toneState;
            c.drift[0] = drift0;
            c.drift[1] = drift1;
            c.drift[2] = drift2;
            c.cents = cents;
            c.ratio = ratio;
        }

        for (int n = 0; n < count; ++n)
        {
            octaveGain += (octaveTarget - octaveGain) * smooth20;
            if (octaveGain <= 0.0005f)
                continue;
            const int w = (firstWrite + n) & mask;
            // The read delay grows by half a sample per sample, so the line plays at half speed,
            // an octave down. At 48 kHz a grain is 2400 samples and a head wraps every 4800.
            octavePhase = fractionOf (octavePhase + 0.5f / octaveGrainLength);
            float acc = 0.0f;
            for (int h = 0; h < 2; ++h)
            {
                const float p = fractionOf (octavePhase + 0.5f * (float) h);
                // The 6 ms offset keeps the heads well behind the write position, from 288 to 2688
                // samples at 48 kHz.
                const float d = std::max (p * octaveGrainLength + 0.006f * fs, 2.0f);
                const auto whole = (int) d;
                const float fraction = d - (float) whole;
                const int newer = w - whole;
                const float sa = line[newer & mask];
                const float sb = line[(newer - 1) & mask];
                acc += windowAt (window.data(), p) * (sa + (sb - sa) * fraction);
            }
            octaveToneState += (acc - octaveToneState) * lowPass1500;
            // Only the part below about 1500 Hz is used, equally on both sides. The level does not
            // depend on the number of voices.
            const float o = octaveToneState * 0.55f * octaveGain;
            sumL[(size_t) n] += o;
            sumR[(size_t) n] += o;
        }

        for (int n = 0; n < count; ++n)
        {
            // These glide on each sample, whether or not a clone sounds, so changes of level do
            // not click.
            wetSmooth += (wetTarget - wetSmooth) * smooth20;
            drySmooth += (dryTarget - drySmooth) * smooth20;
            keepCenterSmooth += (keepCenterTarget - keepCenterSmooth) * smooth20;

            // The earlier passes only read the input, so it is still intact here and is
            // overwritten just below.
            const float L = left[start + n];
            const float R = right != nullptr ? right[start + n] : L;
            const float kc = keepCenterSmooth;
            // Middle and side of the wet sum: fully on, keep-center scales the middle to 0.55 and
            // widens the side to 1.15. M + S and M - S turn them back into left and right.
            const float M = (1.0f - 0.45f * kc) * 0.5f * (sumL[(size_t) n] + sumR[(size_t) n]);
            const float S = 0.5f * (sumL[(size_t) n] - sumR[(size_t) n]) * (1.0f + 0.15f * kc);
            wetPeak = std::max (wetPeak, wetSmooth * std::max (std::abs (M + S), std::abs (M - S)));

            const float outL = drySmooth * L + wetSmooth * (M + S);
            const float outR = drySmooth * R + wetSmooth * (M - S);
            if (right != nullptr)
            {
                left[start + n] = outL;
                right[start + n] = outR;
            }
            else
            {
                left[start + n] = 0.5f * (outL + outR);
            }
        }

        writeIndex = (firstWrite + count) & mask;
    }

    // The working peaks start from 0 again in the next call; the holds keep the highest value
    // until something else lowers them.
    raiseAtomic (inputPeakHold, inputPeak);
    raiseAtomic (wetPeakHold, wetPeak);
    inputPeak = wetPeak = 0.0f;
    for (int i = 0; i < numClones; ++i)
    {
        // A skipped clone's delay stands still, so this is its value at its last computed sample.
        auto& c = clones[(size_t) i];
        c.delayMs = c.delay / fs * 1000.0f;
        voiceCents[(size_t) i].store (clones[(size_t) i].cents, std::memory_order_relaxed);
        voiceDelayMs[(size_t) i].store (clones[(size_t) i].delayMs, std::memory_order_relaxed);
    }
    // A sample near the top of the float range can overflow the state even so: start it afresh.
    if (! vyr_dsp::allFinite (channels, ch, numSamples))
    {
        // A bad value in the line would be read again until overwritten, and one in a filter would
        // never leave. Gains, phases, delays and drift do not depend on the audio, so they carry
        // on.
        std::fill (delayLine.begin(), delayLine.end(), 0.0f);
        for (auto& c : clones)
            c.toneState = 0.0f;
        octaveToneState = highEnvelope = fullEnvelope = svfState1 = svfState2 = 0.0f;
        sGain = 1.0f;
        vyr_dsp::replaceNonFinite (channels, ch, numSamples);
    }
}
} // namespace mod_twina_reference
