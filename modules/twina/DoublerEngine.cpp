#include "modules/twina/DoublerEngine.h"

#include <algorithm>
#include <cmath>

namespace mod_twina
{
namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float ln10Over20 = 0.11512925464970229f;

float onePole (double seconds, double rate)
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

float fractionOf (float x) noexcept
{
    return x - std::floor (x);
}

void raiseAtomic (std::atomic<float>& hold, float value) noexcept
{
    auto current = hold.load (std::memory_order_relaxed);
    while (value > current && ! hold.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// xorshift32, then uniform in -1..1.
float draw (std::uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (float) (s & 0xFFFFFFu) / 8388607.5f - 1.0f;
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
    return (float) sampleRate * std::clamp (settings.timing * 0.001f * delayFactor[i], 0.001f, 0.12f);
}

bool DoublerEngine::cloneTarget (int i) const noexcept
{
    return i < settings.voices && ! settings.mute[(size_t) i];
}

void DoublerEngine::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (newNumChannels, 1, 2);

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
    svfG = (float) std::tan (3.14159265358979323846 * 5500.0 / sampleRate);

    for (size_t i = 0; i < window.size(); ++i)
    {
        const auto s = std::sin (pi * (float) i / 1024.0f);
        window[i] = s * s;
    }

    for (int i = 0; i < numClones; ++i)
    {
        auto& c = clones[(size_t) i];
        c.phase = 0.5f;
        c.rngState = (std::uint32_t) (i + 1) * 0x9E3779B9u;
        std::fill (std::begin (c.drift), std::end (c.drift), 0.0f);
        std::fill (std::begin (c.driftTarget), std::end (c.driftTarget), 0.0f);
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
    keepCenterSmooth = settings.keepCenter ? 1.0f : 0.0f;
    highEnvelope = fullEnvelope = svfState1 = svfState2 = 0.0f;
    sGain = 1.0f;
}

float DoublerEngine::windowAt (float p) const noexcept
{
    const float x = p * 1024.0f;
    const int i = std::clamp ((int) x, 0, 1023);
    const float t = x - (float) i;
    return window[(size_t) i] + (window[(size_t) i + 1] - window[(size_t) i]) * t;
}

void DoublerEngine::process (float* const* channels, int givenChannels, int numSamples) noexcept
{
    if (delayLine.empty() || channels == nullptr)
        return;

    const int ch = std::min (numChannels, givenChannels);
    const auto fs = (float) sampleRate;
    const int voices = settings.voices;

    const float v = std::clamp (settings.variation, 0.0f, 1.0f);
    const float t = std::clamp (settings.tone, -1.0f, 1.0f);
    const float highGain = std::clamp (1.0f + 0.9f * t, 0.15f, 2.0f);
    const float lowGain = 1.0f - 0.45f * std::max (t, 0.0f);
    const float norm = 1.65f / std::sqrt ((float) std::max (voices, 1));

    float baseDelay[numClones], target[numClones], gainL[numClones], gainR[numClones];
    for (int i = 0; i < numClones; ++i)
    {
        baseDelay[i] = baseDelayOf (i);
        target[i] = cloneTarget (i) ? 1.0f : 0.0f;
        const float p = settings.mode == 0 ? 0.0f : basePan[i] * std::clamp (settings.spread, 0.0f, 1.0f);
        const float angle = (p + 1.0f) * pi / 4.0f;
        gainL[i] = 1.4142f * std::cos (angle);
        gainR[i] = 1.4142f * std::sin (angle);
    }

    const float octaveTarget = settings.octave ? 1.0f : 0.0f;
    const float keepCenterTarget = settings.keepCenter && settings.mode != 0 ? 1.0f : 0.0f;
    const float dryTarget = settings.muteOriginal ? 0.0f : settings.dry;
    const float wetTarget = settings.wet;
    const float pitchDepth = 6.0f * v, delayDepth = 0.25f * v, levelDepth = 1.5f * v;

    const float k = 1.41f;
    const float a1 = 1.0f / (1.0f + svfG * (svfG + k));
    const float a2 = svfG * a1;
    const float a3 = svfG * a2;

    float* left = channels[0];
    float* right = ch == 2 ? channels[1] : nullptr;

    for (int n = 0; n < numSamples; ++n)
    {
        wetSmooth += (wetTarget - wetSmooth) * smooth20;
        drySmooth += (dryTarget - drySmooth) * smooth20;
        octaveGain += (octaveTarget - octaveGain) * smooth20;
        keepCenterSmooth += (keepCenterTarget - keepCenterSmooth) * smooth20;

        const float L = left[n];
        const float R = right != nullptr ? right[n] : L;
        inputPeak = std::max (inputPeak, std::max (std::abs (L), std::abs (R)));
        const float x = 0.5f * (L + R);

        const float m3 = x - svfState2;
        const float m1 = a1 * svfState1 + a2 * m3;
        const float m2 = svfState2 + a2 * svfState1 + a3 * m3;
        svfState1 = 2.0f * m1 - svfState1;
        svfState2 = 2.0f * m2 - svfState2;
        const float hp = x - k * m1 - m2;

        if (settings.softS)
        {
            const float hp2 = hp * hp;
            highEnvelope += (hp2 - highEnvelope) * (hp2 > highEnvelope ? sAttack : sRelease);
            fullEnvelope += (x * x - fullEnvelope) * levelSmooth;
            const float r = std::sqrt (highEnvelope / (fullEnvelope + 1.0e-9f));
            const float wanted = r > 0.42f ? std::max (0.42f / r, 0.2f) : 1.0f;
            sGain += (wanted - sGain) * (sGain > wanted ? 0.2f : 0.002f);
        }
        else
        {
            sGain += (1.0f - sGain) * 0.002f;
        }

        delayLine[(size_t) writeIndex] = x - (1.0f - sGain) * hp;

        float sumL = 0.0f, sumR = 0.0f;
        for (int i = 0; i < numClones; ++i)
        {
            auto& c = clones[(size_t) i];
            c.gain += (target[i] - c.gain) * smooth20;
            if (c.gain < 0.0005f && target[i] < 0.5f)
                continue;

            if (--c.countdown <= 0)
            {
                for (auto& d : c.driftTarget)
                    d = draw (c.rngState);
                const float u = draw (c.rngState);
                c.countdown = (int) (((u * 0.5f + 0.5f) * 0.5f + 0.6f) * fs);
            }

            for (int j = 0; j < 3; ++j)
                c.drift[j] += (c.driftTarget[j] - c.drift[j]) * drift450;

            if (((writeIndex + i) & 15) == 0)
            {
                c.cents = detuneFactor[i] * settings.detune + c.drift[0] * pitchDepth;
                c.ratio = std::exp2 (c.cents / 1200.0f);
            }

            c.delay += std::clamp (((c.drift[1] * delayDepth + 1.0f) * baseDelay[i] - c.delay) * 0.0005f, -0.02f, 0.02f);
            c.phase = fractionOf (c.phase + (1.0f - c.ratio) / grainLength);

            float acc = 0.0f;
            for (int h = 0; h < 2; ++h)
            {
                const float p = fractionOf (c.phase + 0.5f * (float) h);
                const float d = std::max ((p - 0.5f) * grainLength + c.delay, 2.0f);
                const auto whole = (int) d;
                const float fraction = d - (float) whole;
                const int newer = writeIndex - whole;
                const float sa = delayLine[(size_t) (newer & mask)];
                const float sb = delayLine[(size_t) ((newer - 1) & mask)];
                acc += windowAt (p) * (sa + (sb - sa) * fraction);
            }

            c.toneState += (acc - c.toneState) * lowPass1500;
            const float y = (acc - c.toneState) * highGain + c.toneState * lowGain;
            const float level = std::exp (levelDepth * c.drift[2] * ln10Over20);
            const float u = norm * c.gain * level * y;
            sumL += u * gainL[i];
            sumR += u * gainR[i];
            c.delayMs = c.delay / fs * 1000.0f;
        }

        if (octaveGain > 0.0005f)
        {
            octavePhase = fractionOf (octavePhase + 0.5f / octaveGrainLength);
            float acc = 0.0f;
            for (int h = 0; h < 2; ++h)
            {
                const float p = fractionOf (octavePhase + 0.5f * (float) h);
                const float d = std::max (p * octaveGrainLength + 0.006f * fs, 2.0f);
                const auto whole = (int) d;
                const float fraction = d - (float) whole;
                const int newer = writeIndex - whole;
                const float sa = delayLine[(size_t) (newer & mask)];
                const float sb = delayLine[(size_t) ((newer - 1) & mask)];
                acc += windowAt (p) * (sa + (sb - sa) * fraction);
            }
            octaveToneState += (acc - octaveToneState) * lowPass1500;
            const float o = octaveToneState * 0.55f * octaveGain;
            sumL += o;
            sumR += o;
        }

        writeIndex = (writeIndex + 1) & mask;

        const float kc = keepCenterSmooth;
        const float M = (1.0f - 0.45f * kc) * 0.5f * (sumL + sumR);
        const float S = 0.5f * (sumL - sumR) * (1.0f + 0.15f * kc);
        wetPeak = std::max (wetPeak, wetSmooth * std::max (std::abs (M + S), std::abs (M - S)));

        const float outL = drySmooth * L + wetSmooth * (M + S);
        const float outR = drySmooth * R + wetSmooth * (M - S);
        if (ch == 2)
        {
            left[n] = outL;
            right[n] = outR;
        }
        else
        {
            left[n] = 0.5f * (outL + outR);
        }
    }

    raiseAtomic (inputPeakHold, inputPeak);
    raiseAtomic (wetPeakHold, wetPeak);
    inputPeak = wetPeak = 0.0f;
    for (int i = 0; i < numClones; ++i)
    {
        voiceCents[(size_t) i].store (clones[(size_t) i].cents, std::memory_order_relaxed);
        voiceDelayMs[(size_t) i].store (clones[(size_t) i].delayMs, std::memory_order_relaxed);
    }
}
} // namespace mod_twina
