/*
 * Connects the host to the air engine: it defines the parameters and factory presets, and passes
 * audio with the current parameter values to NimbraEngine. The constructor builds the layout
 * first, then looks up one atomic per parameter, so processBlock() can read values without
 * searching by ID. The ID strings tie everything together: layout, presets, lookups and the
 * editor's controls must spell them alike. The editor reads plain values through plainValue() and
 * the meters straight from the public engine.
 */
#include "modules/nimbra/NimbraProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"
#include "modules/nimbra/NimbraEditor.h"

namespace mod_nimbra
{
// Serves both the parameter's host text and the editor's trim knob, so the two show the same
// wording.
juce::String trimText (float value)
{
    return vyr::formatDb (value, 1);
}

// The entry carries no value for clean, trim or bypass. Stereo is a switch passed as a float, 0
// for off and 1 for on.
vyr::FactoryPreset makePreset (const juce::String& name, float presence, float air, float silk,
                               float stereo, float mix)
{
    return { name, { { "presence", presence }, { "air", air }, { "silk", silk }, { "stereo", stereo }, { "mix", mix } } };
}

namespace
{
// Range 0 to 100 in steps of 0.1, the same scale the presets use. Hosts and saved sessions find a
// parameter by its ID, so changing an ID cuts old automation and state loose from it.
std::unique_ptr<juce::AudioParameterFloat> percentParameter (const char* id, const char* name, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return vyr::formatPercent (v); }));
}

std::unique_ptr<juce::AudioParameterBool> switchParameter (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}
} // namespace

// Static because the result is an argument to the base class constructor, which runs before this
// object's own members exist.
juce::AudioProcessorValueTreeState::ParameterLayout NimbraProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (percentParameter ("presence", "Presence", 40.0f));
    layout.add (percentParameter ("air", "Air", 50.0f));
    layout.add (percentParameter ("silk", "Silk", 40.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "trim", 1 }, "Trim", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return trimText (v); })));
    layout.add (percentParameter ("mix", "Mix", 100.0f));
    layout.add (switchParameter ("clean", "Clean Guard", true));
    layout.add (switchParameter ("stereo", "Stereo Air", false));
    layout.add (switchParameter ("bypass", "Bypass", false));
    return layout;
}

// The numbers are presence, air, silk, stereo and mix, in that order.
std::vector<vyr::FactoryPreset> NimbraProcessor::makeFactoryPresets()
{
    return { makePreset ("Default", 40, 50, 40, 0, 100),
             makePreset ("Pop Shine", 55, 75, 45, 0, 100),
             makePreset ("Rap Crisp", 65, 55, 55, 0, 100),
             makePreset ("R&B Silk", 35, 60, 70, 0, 100),
             makePreset ("Podcast Clarity", 60, 30, 50, 0, 100),
             makePreset ("Breathy Air", 25, 85, 60, 0, 100),
             makePreset ("Gentle Lift", 20, 35, 30, 0, 100),
             makePreset ("Wide Air", 40, 70, 45, 1, 100),
             makePreset ("Dark Mic Fix", 70, 80, 50, 0, 100),
             makePreset ("Parallel Sparkle", 50, 100, 60, 0, 50) };
}

NimbraProcessor::NimbraProcessor()
    : vyr::ModuleProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                            "VYR-NIMBRA", "VYRNIMBRA", "1.0.0", createParameterLayout())
{
    // These two IDs are also absent from the entries makePreset() builds.
    presets.excludedIds = { "bypass", "trim" };
    presets.factory = makeFactoryPresets();

    // The pointers stay valid as long as the parameter tree lives. An unknown ID would give null
    // here, and processBlock() dereferences without a test, so each name must exist in
    // createParameterLayout().
    values.presence = parameters.getRawParameterValue ("presence");
    values.air = parameters.getRawParameterValue ("air");
    values.silk = parameters.getRawParameterValue ("silk");
    values.clean = parameters.getRawParameterValue ("clean");
    values.stereo = parameters.getRawParameterValue ("stereo");
    values.bypass = parameters.getRawParameterValue ("bypass");
    values.trim = parameters.getRawParameterValue ("trim");
    values.mix = parameters.getRawParameterValue ("mix");

    // Prepares the engine with a provisional rate and two channels; prepareToPlay() replaces both
    // with the host's values.
    engine.prepare (48000.0, 2);
}

NimbraProcessor::~NimbraProcessor() = default;

void NimbraProcessor::prepareToPlay (double sampleRate, int)
{
    // The engine is prepared for at least one channel: 0 or 1 outputs give 1, while 2 or more pass
    // through as they are.
    const auto outputs = getTotalNumOutputChannels();
    engine.prepare (sampleRate, outputs < 2 ? 1 : outputs);
}

void NimbraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Each atomic is loaded once per block, so the engine works with one fixed set of values even
    // if a control moves meanwhile.
    NimbraParameters p;
    p.presence = values.presence->load();
    p.air = values.air->load();
    p.silk = values.silk->load();
    p.clean = values.clean->load();
    p.stereo = values.stereo->load();
    p.bypass = values.bypass->load();
    p.trim = values.trim->load();
    p.mix = values.mix->load();

    engine.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(),
                    getTotalNumInputChannels(), getTotalNumOutputChannels(), p);
}

float NimbraProcessor::plainValue (const juce::String& id) const
{
    // An ID the tree does not know yields 0 and not an error, so a misspelt name looks like a
    // control at zero.
    if (auto* param = parameters.getParameter (id))
        return vyr::getParameterPlainValue (*param);
    return 0.0f;
}

juce::AudioProcessorEditor* NimbraProcessor::createEditor()
{
    // The caller takes ownership of the editor, as JUCE expects.
    return new NimbraEditor (*this);
}

juce::AudioProcessor* createProcessor()
{
    return new NimbraProcessor();
}
} // namespace mod_nimbra
