#include "modules/murle/MurleProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"
#include "modules/murle/MurleEditor.h"

#include <cmath>
#include <cstring>

namespace mod_murle
{
juce::String reductionText (float value)
{
    return vyr::formatDb (-value);
}

juce::String thresholdText (float value)
{
    return value <= -79.5f ? juce::String ("OFF") : vyr::formatDb (value);
}

juce::String breathText (float value)
{
    return "KEEP " + vyr::formatPercent (value);
}

namespace
{
constexpr int printBytes = MurleEngine::printPoints * 4;
// The framework's base64 form: the byte count, a dot, one digit per 6 bits.
const juce::String printPrefix = juce::String (printBytes) + ".";
constexpr int printDigits = (printBytes * 8 + 5) / 6;
} // namespace

juce::String encodeNoisePrint (const MurleEngine::Print& print)
{
    juce::MemoryBlock block ((size_t) printBytes, true);
    auto* bytes = static_cast<char*> (block.getData());
    for (int i = 0; i < MurleEngine::printPoints; ++i)
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, &print[(size_t) i], 4);
        const auto little = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (bytes + 4 * i, &little, 4);
    }
    return block.toBase64Encoding();
}

bool decodeNoisePrint (const juce::String& text, MurleEngine::Print& out)
{
    // The count before the dot sizes the framework's buffer: check it before it is trusted.
    if (! text.startsWith (printPrefix) || text.length() != printPrefix.length() + printDigits)
        return false;

    // The framework's decoder reads any other character as a digit too.
    static const juce::String digits (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    if (! text.substring (printPrefix.length()).containsOnly (digits))
        return false;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text) || block.getSize() != (size_t) printBytes)
        return false;

    MurleEngine::Print values {};
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    for (int i = 0; i < MurleEngine::printPoints; ++i)
    {
        const auto bits = juce::ByteOrder::littleEndianInt (bytes + 4 * i);
        float v = 0.0f;
        std::memcpy (&v, &bits, 4);
        if (! std::isfinite (v) || v < 0.0f)
            return false;
        values[(size_t) i] = v;
    }
    out = values;
    return true;
}

namespace
{
std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name, float lo, float hi,
                                                           float defaultValue, juce::String (*text) (float),
                                                           const char* label = "")
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (lo, hi, 0.1f), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (
            [text] (float v, int) { return text (v); }));
}

std::unique_ptr<juce::AudioParameterBool> switchParameter (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout MurleProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (floatParameter ("reduction", "Reduction", 0.0f, 40.0f, 18.0f, reductionText, "dB"));
    layout.add (floatParameter ("threshold", "Threshold", -80.0f, -20.0f, -52.0f, thresholdText));
    layout.add (floatParameter ("sensitivity", "Sensitivity", 0.0f, 100.0f, 60.0f, vyr::formatPercent));
    layout.add (floatParameter ("smooth", "Smooth", 0.0f, 100.0f, 35.0f, vyr::formatPercent));
    layout.add (floatParameter ("breath", "Breath", 0.0f, 100.0f, 80.0f, breathText));
    layout.add (switchParameter ("keepBreaths", "Keep Breaths", true));
    layout.add (switchParameter ("listen", "Listen Noise", false));
    layout.add (switchParameter ("humCut", "Low Hum Cut", true));
    layout.add (switchParameter ("auto", "Auto", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "quality", 1 }, "Latency",
                                                              juce::StringArray { "LIVE", "STUDIO" }, 0));
    return layout;
}

vyr::FactoryPreset MurleProcessor::makeFactoryPreset (const juce::String& name, float reduction, float threshold,
                                                      float sensitivity, float smooth, float breath, bool keepBreaths,
                                                      bool studio)
{
    return { name,
             { { "reduction", reduction },
               { "threshold", threshold },
               { "sensitivity", sensitivity },
               { "smooth", smooth },
               { "breath", breath },
               { "keepBreaths", keepBreaths ? 1.0f : 0.0f },
               { "quality", studio ? 1.0f : 0.0f } } };
}

std::vector<vyr::FactoryPreset> MurleProcessor::createFactoryPresets()
{
    return { makeFactoryPreset ("Default", 18, -52, 60, 35, 80, true, false),
             makeFactoryPreset ("Home Studio Clean", 15, -55, 50, 40, 85, true, false),
             makeFactoryPreset ("Noisy Room", 26, -48, 75, 45, 70, true, false),
             makeFactoryPreset ("Fan / AC Hiss", 22, -60, 70, 50, 80, true, false),
             makeFactoryPreset ("Podcast Voice", 20, -50, 60, 30, 50, true, false),
             makeFactoryPreset ("Rap Tight", 24, -45, 65, 25, 40, true, false),
             makeFactoryPreset ("Gentle Touch", 9, -80, 40, 50, 90, true, false),
             makeFactoryPreset ("Live Stage", 14, -42, 55, 30, 60, true, false),
             makeFactoryPreset ("Studio Polish", 16, -56, 55, 45, 85, true, true) };
}

MurleProcessor::MurleProcessor()
    : vyr::ModuleProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                            "VYR-MURLE", "VYRMURLE", versionText, createParameterLayout())
{
    presets.factory = createFactoryPresets();
    presets.excludedIds = { "listen" };

    values.reduction = parameters.getRawParameterValue ("reduction");
    values.threshold = parameters.getRawParameterValue ("threshold");
    values.sensitivity = parameters.getRawParameterValue ("sensitivity");
    values.smooth = parameters.getRawParameterValue ("smooth");
    values.breath = parameters.getRawParameterValue ("breath");
    values.keepBreaths = parameters.getRawParameterValue ("keepBreaths");
    values.listen = parameters.getRawParameterValue ("listen");
    values.humCut = parameters.getRawParameterValue ("humCut");
    values.autoTrack = parameters.getRawParameterValue ("auto");
    values.quality = parameters.getRawParameterValue ("quality");

    engine.prepare (48000.0, 2, false);
    setLatencySamples (engine.getFrameLength());
    startTimer (100);
}

MurleProcessor::~MurleProcessor()
{
    stopTimer();
}

void MurleProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate, juce::jmax (1, getTotalNumOutputChannels()), values.quality->load() > 0.5f);
    if (engine.getFrameLength() != getLatencySamples())
        setLatencySamples (engine.getFrameLength());
}

void MurleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    int n = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    if (n < 1 || buffer.getNumSamples() == 0)
        return;

    const bool studio = values.quality->load() > 0.5f;
    if (studio != engine.isStudio())
    {
        engine.setQuality (studio, false);
        latencyChanged.store (true);
    }

    auto& s = engine.settings;
    s.reductionDb = values.reduction->load();
    s.thresholdDb = values.threshold->load();
    s.sensitivity = values.sensitivity->load() * 0.01f;
    s.smooth = values.smooth->load() * 0.01f;
    s.breath = values.breath->load() * 0.01f;
    s.keepBreaths = values.keepBreaths->load() > 0.5f;
    s.listen = values.listen->load() > 0.5f;
    s.humCut = values.humCut->load() > 0.5f;
    s.autoTrack = values.autoTrack->load() > 0.5f;

    n = juce::jmin (n, engine.getNumChannels());
    engine.process (buffer.getArrayOfWritePointers(), n, buffer.getNumSamples());
}

void MurleProcessor::updateLatency()
{
    if (latencyChanged.exchange (false) && engine.getFrameLength() != getLatencySamples())
        setLatencySamples (engine.getFrameLength());
}

void MurleProcessor::writeExtraState (juce::ValueTree& copy)
{
    MurleEngine::Print print {};
    const bool has = engine.copyExportedPrint (print);

    // "noiseprint" stands between "preset" and "version".
    copy.removeProperty ("version", nullptr);
    copy.setProperty ("noiseprint", has ? encodeNoisePrint (print) : juce::String(), nullptr);
    copy.setProperty ("version", versionText, nullptr);
}

void MurleProcessor::readExtraState (const juce::ValueTree& restored)
{
    // Anything but a well-formed print leaves the engine's print as it is.
    MurleEngine::Print print {};
    if (decodeNoisePrint (restored.getProperty ("noiseprint").toString(), print))
        engine.storeImportedPrint (print);
}

juce::AudioProcessorEditor* MurleProcessor::createEditor()
{
    return new MurleEditor (*this);
}

juce::AudioProcessor* createProcessor()
{
    return new MurleProcessor();
}
} // namespace mod_murle
