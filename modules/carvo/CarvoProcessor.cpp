#include "modules/carvo/CarvoProcessor.h"

#include "rack/StateText.h"

#include <cmath>

namespace mod_carvo
{
CarvoProcessor::CarvoProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, nullptr, "VYRCARVO", createParameterLayout())
{
    const auto& suffixes = bandParamSuffixes();
    for (int b = 0; b < numBands; ++b)
        for (int p = 0; p < 16; ++p)
            bandValues[(size_t) b][(size_t) p] = parameters.getRawParameterValue (bandParamId (b, suffixes[p]));
    for (int g = 0; g < 6; ++g)
        globalValues[(size_t) g] = parameters.getRawParameterValue (globalParamIds()[g]);

    // Valid before the host prepares it.
    engine.prepare (48000.0, 2, 1024);
}

CarvoProcessor::~CarvoProcessor()
{
    cancelPendingUpdate();
}

BandState CarvoProcessor::readBandState() const noexcept
{
    BandState state;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& v = bandValues[(size_t) b];
        auto& band = state.bands[(size_t) b];
        const auto get = [&v] (int i) { return v[(size_t) i]->load (std::memory_order_relaxed); };
        band.active = get (0) > 0.5f && get (8) < 0.5f;
        band.type = (int) std::lround (get (1));
        band.freqHz = get (2);
        band.gainDb = get (3);
        band.q = get (4);
        band.slopeIndex = (int) std::lround (get (5));
        band.dynamic = get (6) > 0.5f;
        band.solo = get (7) > 0.5f;
        band.stereo = (int) std::lround (get (9));
        band.thresholdDb = get (10);
        band.rangeDb = get (11);
        band.attackMs = get (12);
        band.releaseMs = get (13);
        band.autoThreshold = get (14) > 0.5f;
        band.externalSidechain = get (15) > 0.5f;
    }
    const auto global = [this] (int i) { return globalValues[(size_t) i]->load (std::memory_order_relaxed); };
    state.autoGain = global (0) > 0.5f;
    state.msMode = (int) std::lround (global (1));
    state.outputDb = global (2);
    state.linearPhase = global (3) > 0.5f;
    state.lpResolution = (int) std::lround (global (4));
    state.gainScale = global (5) / 100.0f;
    return state;
}

int CarvoProcessor::countUsedBands() const noexcept
{
    int used = 0;
    for (const auto& band : bandValues)
        if (band[0]->load (std::memory_order_relaxed) > 0.5f)
            ++used;
    return used;
}

void CarvoProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = juce::jmax (1, getMainBusNumOutputChannels());
    engine.prepare (newSampleRate, channels, juce::jmax (16, maximumExpectedSamplesPerBlock));
    engine.applyBandState (readBandState());
    engine.settleAutoGain();
    if (engine.getLatencySamples() != getLatencySamples())
        setLatencySamples (engine.getLatencySamples());
}

void CarvoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = getMainBusNumOutputChannels();
    const int inputs = getMainBusNumInputChannels();
    const int numSamples = buffer.getNumSamples();
    for (int ch = inputs; ch < juce::jmin (n, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (n <= 0 || numSamples <= 0)
        return;

    engine.applyBandState (readBandState());

    const float* sidechain[2] { nullptr, nullptr };
    int sidechainChannels = 0;
    if (getBusCount (true) > 1)
        if (auto* bus = getBus (true, 1); bus != nullptr && bus->isEnabled())
        {
            const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
            sidechainChannels = juce::jmin (2, bus->getNumberOfChannels(), juce::jmax (0, buffer.getNumChannels() - first));
            for (int c = 0; c < sidechainChannels; ++c)
                sidechain[c] = buffer.getReadPointer (first + c);
        }
    engine.setSidechain (sidechain, sidechainChannels);

    const int c = juce::jmin (engine.getNumChannels(), n, 2, buffer.getNumChannels());
    if (c > 0)
    {
        engine.processZeroLatency (buffer.getArrayOfWritePointers(), c, numSamples);
        engine.publishBlockValues();
    }
    engine.setSidechain (nullptr, 0);

    if (engine.getLatencySamples() != getLatencySamples())
        triggerAsyncUpdate();
}

void CarvoProcessor::handleAsyncUpdate()
{
    if (engine.getLatencySamples() != getLatencySamples())
        setLatencySamples (engine.getLatencySamples());
}

bool CarvoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (layouts.getMainInputChannelSet() != out)
        return false;
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);
        if (! side.isDisabled() && side != juce::AudioChannelSet::mono() && side != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

// The plain tree as binary XML until the module's own state format lands.
void CarvoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void CarvoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = statetext::xmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
} // namespace mod_carvo
