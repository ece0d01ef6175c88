/*
 * Declares the host parameters, converts their raw values into engine settings and runs the
 * doubler in place on the host's buffer. The layout creates the parameters, the constructor caches
 * pointers to their atomic values, and readSettings() turns those into plain units. Settings are
 * written to the engine before each prepare and each processed block, so a parameter change takes
 * effect at the next block. The value texts are shared, with the host reaching them through small
 * adapters.
 */
#include "modules/twina/TwinaProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/twina/TwinaEditor.h"

namespace mod_twina
{
juce::String centsText (float value)
{
    // Rounds to whole cents although the parameter moves in steps of 0.1, so 8.4 reads as 8.
    return juce::String (juce::CharPointer_UTF8 ("\xc2\xb1 ")) + juce::String (juce::roundToInt (value)) + " c";
}

// The shortest and the longest clone base delay (delay factors 0.43 and 1.0).
juce::String delayRangeText (float value, const juce::String& joiner)
{
    // At 21 ms this gives 0.43 * 21 = 9.03, shown as 9, joined to 21. The 0.43 repeats the
    // smallest entry of DoublerEngine::delayFactor by hand, so the two must change together.
    return juce::String (juce::roundToInt (0.43f * value)) + joiner + juce::String (juce::roundToInt (value)) + " ms";
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using TextFunction = std::function<juce::String (float, int)>;

// The host's text callback also passes a maximum length, which these adapters ignore; they exist
// to fit that signature.
juce::String percentTextForHost (float value, int)
{
    return vyr::formatPercent (value);
}

juce::String centsTextForHost (float value, int)
{
    return mod_twina::centsText (value);
}

juce::String delayRangeTextForHost (float value, int)
{
    return mod_twina::delayRangeText (value, "-");
}

juce::String signedTextForHost (float value, int)
{
    return mod_common::signedText (value);
}

void addFloat (Layout& layout, const char* id, const char* name, float start, float end, float initial, TextFunction text)
{
    // The 1 beside the id is JUCE's parameter version hint, and 0.1 is the step of the range.
    // Saved state finds parameters by id, so renaming one loses its stored value.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (start, end, 0.1f), initial,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (text))));
}

void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool initial)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, initial));
}

// Percent parameters run to 100 here, and readSettings() scales them to fractions. Choice defaults
// are indices: 1 selects STEREO and "4". The order of the calls is the order in which the host
// lists the parameters.
Layout createLayout()
{
    Layout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                              juce::StringArray { "MONO", "STEREO" }, 1));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "voices", 1 }, "Voices",
                                                              juce::StringArray { "2", "4", "6" }, 1));
    addFloat (layout, "spread", "Spread", 0.0f, 100.0f, 85.0f, percentTextForHost);
    addFloat (layout, "detune", "Detune", 0.0f, 30.0f, 8.0f, centsTextForHost);
    addFloat (layout, "timing", "Timing", 5.0f, 60.0f, 21.0f, delayRangeTextForHost);
    addFloat (layout, "variation", "Variation", 0.0f, 100.0f, 55.0f, percentTextForHost);
    addFloat (layout, "tone", "Tone", -100.0f, 100.0f, 0.0f, signedTextForHost);
    addFloat (layout, "wet", "Wet", 0.0f, 100.0f, 45.0f, percentTextForHost);
    addFloat (layout, "dry", "Dry", 0.0f, 100.0f, 100.0f, percentTextForHost);
    addBool (layout, "keepcenter", "Keep Center", true);
    addBool (layout, "octave", "Octave Clone -12", false);
    addBool (layout, "softs", "Soft S", true);
    for (int i = 1; i <= DoublerEngine::numClones; ++i)
        addBool (layout, "mute" + juce::String (i), "Mute Clone " + juce::String (i), false);
    addBool (layout, "muteorig", "Mute Original", false);
    return layout;
}

// Takes values in parameter units, with voicesIndex an index rather than a count. The ids it
// leaves out are the ones the constructor puts in presets.excludedIds.
vyr::FactoryPreset preset (const char* name, float mode, float voicesIndex, float spread, float detune, float timing,
                           float variation, float tone, float wet, float keepCenter, float octave, float softS)
{
    return { name,
             { { "mode", mode }, { "voices", voicesIndex }, { "spread", spread }, { "detune", detune }, { "timing", timing },
               { "variation", variation }, { "tone", tone }, { "wet", wet }, { "keepcenter", keepCenter },
               { "octave", octave }, { "softs", softS } } };
}

} // namespace

juce::AudioProcessor::BusesProperties TwinaProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

namespace
{

// Switches are stored as 0 or 1 in a float, so the midpoint separates them. Relaxed loads are
// enough because no other data is published through these values.
bool isOn (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}
} // namespace

// "Default" repeats the initial values from createLayout() by hand; change both together.
std::vector<vyr::FactoryPreset> TwinaProcessor::makeFactoryPresets()
{
    // mode: 0 MONO, 1 STEREO; voices as the index of "2", "4", "6".
    return {
        preset ("Default", 1, 1, 85, 8, 21, 55, 0, 45, 1, 0, 1),
        preset ("Tight Double", 1, 0, 60, 5, 12, 30, 0, 50, 1, 0, 1),
        preset ("Wide Chorus", 1, 2, 100, 12, 25, 50, 10, 45, 1, 0, 1),
        preset ("Rap Doubles", 1, 0, 90, 4, 15, 40, 0, 55, 1, 0, 1),
        preset ("Pop Stack", 1, 2, 90, 9, 22, 60, 15, 50, 1, 0, 1),
        preset ("Choir", 1, 2, 100, 15, 35, 80, -10, 55, 1, 0, 1),
        preset ("Mono Thicken", 0, 1, 0, 6, 18, 40, 0, 40, 0, 0, 1),
        preset ("Octave Rap", 1, 1, 80, 6, 16, 40, -20, 45, 1, 1, 1),
        preset ("Ad-lib Spread", 1, 1, 100, 10, 28, 70, 20, 60, 1, 0, 1),
        preset ("Subtle Air", 1, 0, 70, 3, 10, 25, 25, 30, 1, 0, 1),
    };
}

TwinaProcessor::TwinaProcessor()
    : vyr::ModuleProcessor (makeBuses(), "VYR-TWINA", "VYRTWINA", "1.0.0", createLayout())
{
    presets.factory = makeFactoryPresets();
    busRule = vyr::BusRule::withMonoIntoStereo();
    presets.excludedIds = { "dry", "mute1", "mute2", "mute3", "mute4", "mute5", "mute6", "muteorig" };

    // The lookup goes by string, so it is done once here and the audio thread only reads through
    // the pointers. They belong to parameters and stay valid as long as it does. An unknown id
    // gives null, which readSettings() would dereference, so each id must exist in createLayout().
    mode = parameters.getRawParameterValue ("mode");
    voices = parameters.getRawParameterValue ("voices");
    spread = parameters.getRawParameterValue ("spread");
    detune = parameters.getRawParameterValue ("detune");
    timing = parameters.getRawParameterValue ("timing");
    variation = parameters.getRawParameterValue ("variation");
    tone = parameters.getRawParameterValue ("tone");
    wet = parameters.getRawParameterValue ("wet");
    dry = parameters.getRawParameterValue ("dry");
    keepCenter = parameters.getRawParameterValue ("keepcenter");
    octave = parameters.getRawParameterValue ("octave");
    softS = parameters.getRawParameterValue ("softs");
    // Mute ids count from 1 while the array counts from 0: mutes[0] holds "mute1".
    for (int i = 0; i < DoublerEngine::numClones; ++i)
        mutes[(size_t) i] = parameters.getRawParameterValue ("mute" + juce::String (i + 1));
    muteOriginal = parameters.getRawParameterValue ("muteorig");

    // Usable before the host prepares it.
    engine.settings = readSettings();
    engine.prepare (48000.0, 2);
}

TwinaProcessor::~TwinaProcessor() = default;

// Each value is loaded separately, so a change of several parameters during the call can arrive
// split over two blocks. It allocates nothing, which lets processBlock() call it.
DoublerSettings TwinaProcessor::readSettings() const noexcept
{
    const auto value = [] (const std::atomic<float>* p) { return p->load (std::memory_order_relaxed); };

    DoublerSettings s;
    s.mode = juce::roundToInt (value (mode));
    const auto voicesIndex = juce::roundToInt (value (voices));
    // The parameter holds the index of the choice, so 0, 1 and 2 become 2, 4 and 6 clones.
    s.voices = voicesIndex == 0 ? 2 : (voicesIndex == 1 ? 4 : 6);
    // Percent to fraction: 85 becomes 0.85. Detune and timing stay in cents and milliseconds.
    s.spread = value (spread) / 100.0f;
    s.detune = value (detune);
    s.timing = value (timing);
    s.variation = value (variation) / 100.0f;
    s.tone = value (tone) / 100.0f;
    s.wet = value (wet) / 100.0f;
    s.dry = value (dry) / 100.0f;
    s.keepCenter = isOn (keepCenter);
    s.octave = isOn (octave);
    s.softS = isOn (softS);
    for (size_t i = 0; i < mutes.size(); ++i)
        s.mute[i] = isOn (mutes[i]);
    s.muteOriginal = isOn (muteOriginal);
    return s;
}

void TwinaProcessor::prepareToPlay (double sampleRate, int)
{
    engine.settings = readSettings();
    const auto* output = getBus (false, 0);
    // Without an output bus the count falls back to 0, which jmax raises to 1, so the engine is
    // prepared for at least one channel.
    engine.prepare (sampleRate, juce::jmax (1, output != nullptr ? output->getNumberOfChannels() : 0));
}

void TwinaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying filter and smoothing states can reach denormal numbers, which are slow to compute
    // on many processors; this flushes them to zero until the block ends.
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int out = buffer.getNumChannels();
    if (n <= 0 || out <= 0)
        return;

    const int ins = getTotalNumInputChannels();
    // With mono in and stereo out, channel 1 arrives without input and may hold stale data. The
    // voice is copied there before the engine runs, since it reads and writes the same buffer; the
    // test on out keeps the copy inside the buffer.
    if (ins == 1 && getTotalNumOutputChannels() == 2 && out >= 2)
    {
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
        for (int ch = 2; ch < out; ++ch)
            buffer.clear (ch, 0, n);
    }
    else
    {
        // Output channels without a matching input can hold leftovers, which would otherwise be
        // heard or fed to the engine.
        for (int ch = ins; ch < out; ++ch)
            buffer.clear (ch, 0, n);
    }

    auto settings = readSettings();
    // Holds the count to the three supported sizes: 3 would become 4, and 5 would become 6.
    settings.voices = settings.voices <= 2 ? 2 : (settings.voices < 5 ? 4 : 6);
    engine.settings = settings;
    // At most two channels reach the engine; further ones keep what the steps above left in them.
    engine.process (buffer.getArrayOfWritePointers(), juce::jmin (out, 2), n);
}

juce::AudioProcessorEditor* TwinaProcessor::createEditor()
{
    // The caller takes ownership of the new editor.
    return new TwinaEditor (*this);
}

juce::AudioProcessor* createProcessor()
{
    return new TwinaProcessor();
}
} // namespace mod_twina
