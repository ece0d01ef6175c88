#include "modules/intonapro/VyrIntonaAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace mod_intonapro
{
void VyrIntonaAudioProcessor::handleMidi (const juce::MidiBuffer& midi)
{
    // Raw bytes: building juce::MidiMessage objects could allocate for long events.
    for (const auto event : midi)
    {
        if (event.numBytes < 1)
            continue;
        const int status = event.data[0] & 0xf0;
        const int data1 = event.numBytes > 1 ? (event.data[1] & 0x7f) : 0;
        const int data2 = event.numBytes > 2 ? (event.data[2] & 0x7f) : 0;

        if (status == 0x90 && data2 > 0)
        {
            if (! noteHeld[(size_t) data1])
            {
                noteHeld[(size_t) data1] = true;
                heldNotes.push_back (data1); // at most 128 distinct notes: within the reserved capacity
            }
        }
        else if (status == 0x80 || status == 0x90)
        {
            noteHeld[(size_t) data1] = false;
            heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), data1), heldNotes.end());
        }
        else if (status == 0xb0 && (data1 == 123 || data1 == 120))
        {
            noteHeld.fill (false);
            heldNotes.clear();
        }
    }
}

void VyrIntonaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numInputs = std::min (getTotalNumInputChannels(), numChannels);
    for (int ch = numInputs; ch < numChannels; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0 || numInputs == 0 || monoBuffer.empty())
        return;

    handleMidi (midi);

    uint16_t mask = 0;
    for (const int note : heldNotes)
        mask = (uint16_t) (mask | (1u << (unsigned) (note % 12)));
    heldMask = mask;
    const int lastMidiNote = heldNotes.empty() ? -1 : heldNotes.back();

    const int voice = voiceValue != nullptr ? juce::jlimit (0, 2, (int) voiceValue->load()) : 1;
    const int studio = modeValue != nullptr && modeValue->load() > 0.5f ? 1 : 0;
    if (voice != currentVoice.load() || studio != lastStudio)
    {
        currentVoice = voice;
        lastStudio = studio;
        engines[(size_t) voice].studioMode = studio;
        engines[(size_t) voice].reset();
        engineLatency = latencyOf (engines[(size_t) voice]);
        latencyDirty = true; // the timer reports it: posting a message here could take a lock
    }

    auto& engine = engines[(size_t) voice];
    engine.retuneMs = retuneValue != nullptr ? retuneValue->load() : 20.0;
    engine.humanize = humanizeValue != nullptr ? humanizeValue->load() / 100.0 : 0.0;
    engine.throat = throatValue != nullptr ? throatValue->load() / 100.0 : 1.0;
    engine.transpose = transposeValue != nullptr ? (double) std::lround (transposeValue->load()) : 0.0;
    engine.tracking = trackingValue != nullptr ? trackingValue->load() / 100.0 : 0.5;
    engine.wetAmount = 1.0;
    uint16_t notes = 0;
    for (int i = 0; i < 12; ++i)
        if (noteValues[(size_t) i] != nullptr && noteValues[(size_t) i]->load() > 0.5f)
            notes = (uint16_t) (notes | (1u << (unsigned) i));
    engine.noteMask = notes;
    engine.midiMode = midiModeValue != nullptr ? juce::jlimit (0, 2, (int) midiModeValue->load()) : 0;
    engine.referenceHz = 440.0;
    engine.heldMask = mask;
    engine.lastMidiNote = lastMidiNote;

    if (engine.studioMode == 0)
    {
        const double k = 1.0 / std::clamp (engine.throat, 0.5, 2.0);
        engine.formant.warp = std::clamp (k / std::pow (2.0, std::clamp (engine.transpose, -24.0, 24.0) / 12.0), 0.5, 2.0);
    }

    outputGain.setTargetValue (outputGainTarget());
    mixAmount.setTargetValue (mixValue != nullptr ? mixValue->load() / 100.0f : 1.0f);

    // Host blocks longer than the prepared buffers are worked through in pieces: nothing grows here.
    const int chunk = (int) monoBuffer.size();
    float peak = 0.0f;
    for (int start = 0; start < numSamples; start += chunk)
        processChunk (buffer, start, std::min (chunk, numSamples - start), numInputs, peak);

    inputLevel = std::max (peak, 0.85f * inputLevel.load());
}

void VyrIntonaAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int length, int numInputs, float& peak)
{
    auto& engine = engines[(size_t) currentVoice.load()];
    float* mono = monoBuffer.data();
    float* wet = wetBuffer.data();

    const float inverseCount = 1.0f / (float) numInputs;
    // Channel by channel, in the order the per-sample sum took them (0 + first + second ...).
    {
        const float* first = buffer.getReadPointer (0, start);
        for (int i = 0; i < length; ++i)
            mono[i] = 0.0f + first[i];
        for (int ch = 1; ch < numInputs; ++ch)
        {
            const float* in = buffer.getReadPointer (ch, start);
            for (int i = 0; i < length; ++i)
                mono[i] += in[i];
        }
        for (int i = 0; i < length; ++i)
        {
            mono[i] *= inverseCount;
            peak = std::max (peak, std::abs (mono[i]));
        }
    }

    // The engine clears non-finite input and source samples itself.
    const bool studio = engine.studioMode == 1;
    if (studio)
        engine.processStudio (mono, mono, wet, length);
    else
    {
        // The formant stage hears only the input: it runs over the chunk first, into wet, which
        // then is the source the engine resynthesises (the input where the stage gave no number).
        for (int i = 0; i < length; ++i)
            wet[i] = std::isfinite (mono[i]) ? mono[i] : 0.0f;
        engine.formant.process (wet, wet, length);
        for (int i = 0; i < length; ++i)
            if (! std::isfinite (wet[i]))
                wet[i] = std::isfinite (mono[i]) ? mono[i] : 0.0f;
        engine.processLive (mono, wet, wet, length);
    }
    bool blownUp = false;
    for (int i = 0; i < length; ++i)
        blownUp = blownUp || ! (std::abs (wet[i]) < 64.0f);

    if (blownUp)
        for (auto& e : engines)
            e.reset();

    const int latency = studio ? engine.studioLatency : engine.liveLatency;
    const int delayLength = dryDelay.getNumSamples();
    const int delay = std::clamp (latency, 0, delayLength - 1);
    const int channels = std::min (dryDelay.getNumChannels(), numInputs);

    // The mono mix runs through its own line in step with the dry path: a runaway block is replaced
    // by it delayed like the dry signal, so the two stay aligned instead of doubling the voice.
    {
        float* monoLine = monoDelay.data();
        int write = dryWrite;
        int r = write - delay;
        if (r < 0)
            r += delayLength;
        for (int i = 0; i < length; ++i)
        {
            monoLine[write] = mono[i];
            if (blownUp)
                wet[i] = monoLine[r];
            if (++write >= delayLength)
                write = 0;
            if (++r >= delayLength)
                r = 0;
        }
    }

    if (! outputGain.isSmoothing() && ! mixAmount.isSmoothing())
    {
        // Settled gains: getNextValue would return the targets every sample, so each channel runs
        // through the chunk on its own with the same arithmetic.
        const float g = outputGain.getTargetValue();
        const float w = mixAmount.getTargetValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            float* line = dryDelay.getWritePointer (ch);
            float* io = buffer.getWritePointer (ch) + start;
            int write = dryWrite;
            int r = write - delay;
            if (r < 0)
                r += delayLength;
            for (int i = 0; i < length; ++i)
            {
                line[write] = io[i];
                float v = (w * wet[i] + (1.0f - w) * line[r]) * g;
                v = std::isfinite (v) ? std::clamp (v, -8.0f, 8.0f) : 0.0f;
                io[i] = v;
                if (++write >= delayLength)
                    write = 0;
                if (++r >= delayLength)
                    r = 0;
            }
        }
        dryWrite = (int) (((int64_t) dryWrite + length) % delayLength);
        return;
    }

    for (int i = 0; i < length; ++i)
    {
        const float g = outputGain.getNextValue();
        const float w = mixAmount.getNextValue();
        int r = dryWrite - delay;
        if (r < 0)
            r += delayLength;
        for (int ch = 0; ch < channels; ++ch)
        {
            float* line = dryDelay.getWritePointer (ch);
            float* io = buffer.getWritePointer (ch);
            line[dryWrite] = io[start + i];
            float v = (w * wet[i] + (1.0f - w) * line[r]) * g;
            v = std::isfinite (v) ? std::clamp (v, -8.0f, 8.0f) : 0.0f;
            io[start + i] = v;
        }
        if (++dryWrite >= delayLength)
            dryWrite = 0;
    }
}
} // namespace mod_intonapro
