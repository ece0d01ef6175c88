/*
 * Corrects the pitch of a voice in the audio callback and mixes the result with the untouched
 * input. prepareToPlay sizes the buffers; processBlock then copies the parameters into the chosen
 * engine and hands the block on in pieces, which processChunk turns into a mono sum, a formant
 * pass, an engine pass and a dry/wet mix. The dry channels and the mono sum run through delay
 * lines read back at the engine's latency, so that both halves of the mix line up. These lines
 * share one write position and one length, which must change together.
 */
#include "modules/intonacadra/CadraProcessor.h"

#include <algorithm>
#include <cmath>

namespace mod_intonacadra
{
void VyrIntonaAudioProcessor::prepareToPlay (double fs, int maximumBlockSize)
{
    sampleRate = fs;
    int largestStudio = 0;
    for (int i = 0; i < 3; ++i)
    {
        auto& engine = engines[(size_t) i];
        engine.prepare (fs, i);
        if (engine.studioMode != 0)
        {
            engine.studioMode = 0;
            engine.reset();
        }
        largestStudio = std::max (largestStudio, engine.studioLatency);
    }

    activeVoice = voiceValue != nullptr ? juce::jlimit (0, 2, (int) voiceValue->load()) : 1;
    engineLatency = engines[(size_t) activeVoice.load()].liveLatency;
    reportLatency();

    const int b = std::max (1, maximumBlockSize);
    // The size of this buffer is also the piece length in processBlock. A host block of 512 gives
    // 8192 samples, one of 6000 gives 12000.
    monoIn.assign ((size_t) std::max (8192, 2 * b), 0.0f);
    wetOut.assign (monoIn.size(), 0.0f);

    const int channels = std::max (2, getTotalNumInputChannels());
    // With b = 512 this is (8192 + 4) * 2 = 16392 plus the largest studio latency. monoDelay gets
    // the same length because both lines are indexed by dryWritePos.
    const int length = (std::max (8192, b) + 4) * 2 + largestStudio;
    if (dryDelay.getNumChannels() != channels || dryDelay.getNumSamples() != length)
        dryDelay.setSize (channels, length);
    dryDelay.clear();
    monoDelay.assign ((size_t) length, 0.0f);
    dryWritePos = 0;

    // The mix ramps over 30 ms, 1440 steps at 48 kHz. Setting current and target together makes
    // playback start at the chosen mix instead of gliding to it.
    mixSmoothed.reset ((int) std::floor (0.03 * fs));
    mixSmoothed.setCurrentAndTargetValue (mixValue != nullptr ? mixValue->load() / 100.0f : 1.0f);
}

void VyrIntonaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int numInputs = std::min (getTotalNumInputChannels(), numChannels);
    for (int ch = std::max (0, numInputs); ch < numChannels; ++ch)
        buffer.clear (ch, 0, numSamples);
    // An empty monoIn would make the piece length 0, and the loop at the end would never advance.
    if (numSamples == 0 || numInputs <= 0 || monoIn.empty())
        return;

    const int voice = voiceValue != nullptr ? juce::jlimit (0, 2, (int) voiceValue->load()) : 1;
    if (voice != activeVoice.load())
    {
        activeVoice = voice;
        auto& fresh = engines[(size_t) voice];
        fresh.studioMode = 0;
        // The incoming engine is reset before its first sample so that it doesn't carry on from
        // whatever it held when it was last active.
        fresh.reset();
        engineLatency = fresh.liveLatency;
        latencyDirty = true; // the timer reports it: posting a message here could take a lock
    }

    auto& engine = engines[(size_t) voice];
    const bool hard = styleValue != nullptr && styleValue->load() > 0.5f;
    engine.retuneMs = hard || retuneValue == nullptr ? 0.0 : (double) retuneValue->load();
    engine.humanize = hard || humanizeValue == nullptr ? 0.0 : humanizeValue->load() / 100.0;
    const double formant = formantValue != nullptr ? (double) formantValue->load() : 0.0;
    // A formant value of 100 gives a throat of 0.5, and -100 gives 2.0; 0 leaves it at 1.
    engine.throat = std::pow (2.0, -formant / 100.0);
    uint16_t mask = 0;
    for (int i = 0; i < 12; ++i)
        if (noteParams[(size_t) i] != nullptr && noteParams[(size_t) i]->load() > 0.5f)
            mask = (uint16_t) (mask | (1u << (unsigned) i));
    engine.noteMask = mask;
    engine.transpose = 0.0;
    engine.tracking = 0.5;
    engine.wetAmount = 1.0;
    engine.midiMode = 0;
    engine.referenceHz = 440.0;
    engine.heldMask = 0;
    engine.lastMidiNote = -1;

    // The envelope moves by the inverse of the engine's formant ratio: 2^(formant / 100).
    engine.formant.warp = std::clamp (1.0 / std::clamp (engine.throat, 0.5, 2.0) / std::pow (2.0, engine.transpose / 12.0), 0.5, 2.0);

    mixSmoothed.setTargetValue (mixValue != nullptr ? mixValue->load() / 100.0f : 1.0f);

    // Blocks longer than the prepared buffers are worked through in pieces, so nothing grows here.
    const int chunk = (int) monoIn.size();
    // A block of 20000 samples with 8192 prepared runs as 8192, 8192 and 3616.
    for (int start = 0; start < numSamples; start += chunk)
        processChunk (buffer, start, std::min (chunk, numSamples - start), numInputs);
}

void VyrIntonaAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int length, int numInputs)
{
    auto& engine = engines[(size_t) activeVoice.load()];
    float* mono = monoIn.data();
    float* wet = wetOut.data();

    const float inverseCount = 1.0f / (float) numInputs;
    for (int i = 0; i < length; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < numInputs; ++ch)
            sum += buffer.getReadPointer (ch)[start + i];
        const float x = sum * inverseCount;
        // Non-finite sums become silence here, before they reach the formant stage, the engine or
        // the mono delay line.
        mono[i] = std::isfinite (x) ? x : 0.0f;
    }

    // The formant stage hears only the input: it runs over the chunk first, into wet.
    engine.formant.process (mono, wet, length);
    bool runaway = false;
    for (int i = 0; i < length; ++i)
    {
        const float x = mono[i];
        auto u = wet[i];
        if (! std::isfinite (u))
            u = x;
        engine.pushSample (x, u);
        const float y = engine.renderLive();
        wet[i] = y;
        // Written as a negated less-than so that NaN, which fails the comparison, counts as
        // runaway too.
        runaway = runaway || ! (std::abs (y) < 64.0f);
    }

    if (runaway)
        for (auto& e : engines)
            e.reset();

    const int length0 = dryDelay.getNumSamples();
    // A delay of 0 reads the sample just written, because both paths below write before they read;
    // length0 - 1 reaches the oldest one still held.
    const int delay = std::clamp (engine.liveLatency, 0, length0 - 1);
    const int channels = std::min (dryDelay.getNumChannels(), numInputs);
    float* monoLine = monoDelay.data();

    if (! runaway && ! mixSmoothed.isSmoothing())
    {
        // Settled mix: each channel runs through the chunk on its own, with the same arithmetic as
        // the per-sample path below.
        const float m = mixSmoothed.getTargetValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            float* line = dryDelay.getWritePointer (ch);
            float* io = buffer.getWritePointer (ch) + start;
            int write = dryWritePos;
            int rp = write - delay;
            if (rp < 0)
                rp += length0;
            for (int i = 0; i < length; ++i)
            {
                line[write] = io[i];
                const float out = (1.0f - m) * line[rp] + m * wet[i];
                io[i] = std::isfinite (out) ? std::clamp (out, -8.0f, 8.0f) : 0.0f;
                if (++write >= length0)
                    write = 0;
                if (++rp >= length0)
                    rp = 0;
            }
        }
        int write = dryWritePos;
        for (int i = 0; i < length; ++i)
        {
            monoLine[write] = mono[i];
            if (++write >= length0)
                write = 0;
        }
        // Each channel started from the same position, so it moves on only once they are all done.
        // The mono line was filled although nothing read it here, because a later runaway block
        // needs its past.
        dryWritePos = write;
        return;
    }

    for (int i = 0; i < length; ++i)
    {
        const float m = mixSmoothed.getNextValue();
        int rp = dryWritePos - delay;
        if (rp < 0)
            rp += length0;

        // A runaway block is replaced by the mono mix delayed like the dry path, so the two stay
        // aligned instead of doubling the voice.
        monoLine[dryWritePos] = mono[i];
        const float w = runaway ? monoLine[rp] : wet[i];

        for (int ch = 0; ch < channels; ++ch)
        {
            float* line = dryDelay.getWritePointer (ch);
            float* io = buffer.getWritePointer (ch);
            line[dryWritePos] = io[start + i];
            const float out = (1.0f - m) * line[rp] + m * w;
            io[start + i] = std::isfinite (out) ? std::clamp (out, -8.0f, 8.0f) : 0.0f;
        }
        if (++dryWritePos >= length0)
            dryWritePos = 0;
    }
}
} // namespace mod_intonacadra
