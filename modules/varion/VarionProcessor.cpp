/*
 * Connects the plug-in's host parameters to the engine. The layout fixes each parameter's ID,
 * range and text; presets and characters are sets of plain values for those same IDs. The
 * constructor binds pointers to the live values, and processBlock copies them into the engine's
 * Params once per block before running the audio through it in pieces. An ID must therefore read
 * the same in the layout, the preset helper, the character writes and the constructor. The latency
 * reported to the host is read from the engine after it has been prepared.
 */
#include "modules/varion/VarionProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"
#include "modules/varion/VarionEditor.h"

#include <cmath>

namespace mod_varion
{
namespace
{

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                           juce::NormalisableRange<float> range, float defaultValue,
                                                           std::function<juce::String (float)> text)
{
    auto attributes = juce::AudioParameterFloatAttributes();
    // An empty function, as Formant passes, keeps JUCE's own number text; wrapping it would throw
    // on the first call.
    if (text)
        attributes = attributes.withStringFromValueFunction ([text] (float v, int) { return text (v); });
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterChoice> choiceParameter (const char* id, const char* name,
                                                             const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
}

vyr::FactoryPreset preset (const char* name, int mode, float pitch, float fine, float formant, float glide, float width,
                           float dry, float wet, int link, int character)
{
    return { name,
             { { "mode", (float) mode }, { "pitch", pitch }, { "fine", fine }, { "formant", formant },
               { "glide", glide }, { "width", width }, { "dry", dry }, { "wet", wet }, { "link", (float) link },
               { "character", (float) character } } };
}
} // namespace

juce::String pitchHostText (float value)
{
    // Rounding comes before the sign test, so 0.4 gives "0 st" rather than "+0 st". Negative
    // numbers bring their own minus.
    const int n = juce::roundToInt (value);
    return (n > 0 ? "+" : "") + juce::String (n) + " st";
}

juce::String centText (float value) { return vyr::formatWhole (value, " ct"); }

juce::String lowCutText (float value)
{
    // The range starts at 20 in steps of 1, so 20 and 21 both read OFF and 22 is the first value
    // shown in Hz.
    if (value <= 21.0f)
        return "OFF";
    return vyr::formatWhole (value, " Hz");
}

juce::String outputText (float value) { return vyr::formatDb (value, 1); }

// The row order is a contract: a row's index is the value of the "character" parameter, so it must
// match that parameter's choice list and the numbers in the presets. Pitch and formant are
// semitones, width is percent. Robot's row is all zeros because its effect comes from the flag
// snapshotParams derives from index 5.
const std::array<VarionProcessor::Character, 9>& VarionProcessor::characters()
{
    static const std::array<Character, 9> table { { { "None", 0, 0, 0, false },
                                                    { "Kid", 5, 4, 0, false },
                                                    { "Giant", -7, -4, 0, false },
                                                    { "Demon", -12, -5, 0, false },
                                                    { "Chipmunk", 12, 0, 0, true },
                                                    { "Robot", 0, 0, 0, false },
                                                    { "Female", 4, 3, 0, false },
                                                    { "Male", -4, -3, 0, false },
                                                    { "Alien", 7, -6, 0, false } } };
    return table;
}

juce::AudioProcessorValueTreeState::ParameterLayout VarionProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (choiceParameter ("mode", "Mode", { "SHIFT", "HARMONY", "OCTAVER" }, 0));
    layout.add (floatParameter ("pitch", "Pitch", { -24.0f, 24.0f, 1.0f }, 0.0f, pitchHostText));
    layout.add (floatParameter ("fine", "Fine", { -100.0f, 100.0f, 1.0f }, 0.0f, centText));
    layout.add (floatParameter ("formant", "Formant", { -12.0f, 12.0f, 0.1f }, 0.0f, {}));
    // The skew puts 0.12 of the range at the middle of the control: 0.12 * 500 = 60 ms at half
    // travel, leaving finer steps for short glides.
    layout.add (floatParameter ("glide", "Glide",
                                { 0.0f, 500.0f, 1.0f, (float) (std::log (0.5) / std::log (0.12)) }, 40.0f, vyr::formatMilliseconds));
    layout.add (floatParameter ("width", "Width", { 0.0f, 100.0f, 0.1f }, 0.0f, vyr::formatPercent));
    layout.add (floatParameter ("dry", "Dry", { 0.0f, 100.0f, 0.1f }, 0.0f, vyr::formatPercent));
    layout.add (floatParameter ("wet", "Wet", { 0.0f, 100.0f, 0.1f }, 100.0f, vyr::formatPercent));
    layout.add (floatParameter ("output", "Output", { -24.0f, 12.0f, 0.1f }, 0.0f, outputText));
    // Here the middle of the control is 100/580 of the way up a range 580 wide, so half travel is
    // 20 + 100 = 120 Hz.
    layout.add (floatParameter ("lowcut", "Low Cut",
                                { 20.0f, 600.0f, 1.0f, (float) (std::log (0.5) / std::log (100.0 / 580.0)) }, 100.0f,
                                lowCutText));
    // The default is index 1, SMOOTH, although Params starts at 0; the snapshot taken for each
    // block overrides that initial value.
    layout.add (choiceParameter ("engine", "Engine", { "NATURAL", "SMOOTH" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "link", 1 }, "Link Formant", false));
    layout.add (choiceParameter ("character", "Character",
                                 { "None", "Kid", "Giant", "Demon", "Chipmunk", "Robot", "Female", "Male", "Alien" }, 0));
    return layout;
}

std::vector<vyr::FactoryPreset> VarionProcessor::makeFactoryPresets()
{
    // After the name come mode, pitch, fine, formant, glide, width, dry, wet, link and character.
    // "Kid Voice" is thus pitch 5, formant 4, glide 40 ms, wet 100 and character 1. The last
    // number is 0 where no character belongs to the preset; Robot needs its 5, since the other
    // values alone leave the voice unshifted.
    return { preset ("Default", 0, 0, 0, 0, 40, 0, 0, 100, 0, 0),
             preset ("Kid Voice", 0, 5, 0, 4, 40, 0, 0, 100, 0, 1),
             preset ("Giant", 0, -7, 0, -4, 40, 0, 0, 100, 0, 2),
             preset ("Demon", 0, -12, 0, -5, 60, 0, 0, 100, 0, 3),
             preset ("Chipmunk", 0, 12, 0, 0, 30, 0, 0, 100, 1, 4),
             preset ("Robot", 0, 0, 0, 0, 0, 0, 0, 100, 0, 5),
             preset ("Female Voice", 0, 4, 0, 3, 40, 0, 0, 100, 0, 6),
             preset ("Male Voice", 0, -4, 0, -3, 40, 0, 0, 100, 0, 7),
             preset ("Alien", 0, 7, 0, -6, 40, 0, 0, 100, 0, 8),
             preset ("Anime", 0, 7, 0, 5, 30, 0, 0, 100, 0, 0),
             preset ("Deep Trap Voice", 0, -3, 0, -2, 40, 20, 0, 100, 0, 0),
             preset ("Pitch Up Hook", 0, 12, 0, 0, 20, 20, 0, 100, 0, 0),
             preset ("Harmony 3rd Up", 1, 4, 0, 0, 40, 40, 100, 70, 0, 0),
             preset ("Harmony 5th", 1, 7, 0, 0, 40, 40, 100, 70, 0, 0),
             preset ("Harmony Octave Down", 1, -12, 0, 0, 40, 30, 100, 80, 0, 0),
             preset ("Octaver Wide", 2, 0, 0, 0, 40, 70, 100, 70, 0, 0),
             preset ("Subtle Doubler", 1, 0, 8, 0, 40, 80, 100, 50, 0, 0) };
}

VarionProcessor::VarionProcessor()
    : vyr::ModuleProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                            "VYR-VARION", "VYRVARION", "1.0.0", createParameterLayout())
{
    presets.factory = makeFactoryPresets();
    // The lookup by string happens once here, so the audio thread only loads atomics. An ID
    // missing from the layout would give a null pointer, which snapshotParams dereferences without
    // a test.
    values.mode = parameters.getRawParameterValue ("mode");
    values.pitch = parameters.getRawParameterValue ("pitch");
    values.fine = parameters.getRawParameterValue ("fine");
    values.formant = parameters.getRawParameterValue ("formant");
    values.glide = parameters.getRawParameterValue ("glide");
    values.width = parameters.getRawParameterValue ("width");
    values.dry = parameters.getRawParameterValue ("dry");
    values.wet = parameters.getRawParameterValue ("wet");
    values.output = parameters.getRawParameterValue ("output");
    values.lowcut = parameters.getRawParameterValue ("lowcut");
    values.engine = parameters.getRawParameterValue ("engine");
    values.link = parameters.getRawParameterValue ("link");
    values.character = parameters.getRawParameterValue ("character");

    // A first preparation at a provisional rate gives the engine a latency to report before the
    // host calls prepareToPlay, which repeats both steps with the real stream.
    engine.prepare (48000.0, 2, 512);
    setLatencySamples (engine.getLatency());
}

VarionProcessor::~VarionProcessor() = default;

void VarionProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The lower limits keep a host that reports zero channels or samples from asking for empty
    // buffers. The latency is read after this call because the rebuild can change it.
    engine.prepare (sampleRate, std::max (1, getTotalNumOutputChannels()), std::max (1, samplesPerBlock));
    // The framework tells the host only when the value changes.
    setLatencySamples (engine.getLatency());
}

VarionEngine::Params VarionProcessor::snapshotParams() const noexcept
{
    VarionEngine::Params p;
    // Choice parameters hold their index as a float, so it is rounded rather than truncated.
    p.mode = (int) std::lround (values.mode->load());
    p.pitch = std::round (values.pitch->load());
    p.fine = values.fine->load();
    p.formant = values.formant->load();
    p.glide = values.glide->load();
    // Percent becomes the engine's 0..1 scale: a wet of 70 arrives as 0.7.
    p.width = values.width->load() * 0.01f;
    p.dry = values.dry->load() * 0.01f;
    p.wet = values.wet->load() * 0.01f;
    p.output = values.output->load();
    p.lowcut = values.lowcut->load();
    p.engine = (int) std::lround (values.engine->load());
    p.link = values.link->load() > 0.5f;
    // Index 5 is Robot, the one character the engine hears of directly; the others act through the
    // values applyCharacter writes.
    p.robot = std::lround (values.character->load()) == 5;
    return p;
}

void VarionProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Output channels without a matching input can hold leftover data on entry, so they are
    // silenced before anything reads them.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const int channels = std::min (buffer.getNumChannels(), getTotalNumOutputChannels());
    const int total = buffer.getNumSamples();
    if (channels < 1 || total <= 0)
        return;

    // One snapshot serves the whole host block, so all its pieces run with the same settings.
    engine.params = snapshotParams();
    float* left = buffer.getWritePointer (0);
    float* right = channels >= 2 ? buffer.getWritePointer (1) : nullptr;
    // The engine takes at most 512 samples per call: a block of 1200 runs as 512, 512 and 176.
    for (int start = 0; start < total; start += VarionEngine::maxBlock)
    {
        const int n = std::min (VarionEngine::maxBlock, total - start);
        // The null test comes before the offset is added, since null plus an offset would no
        // longer look like a missing channel.
        engine.process (left + start, right != nullptr ? right + start : nullptr, std::min (channels, 2), n, displayTaps);
    }
}

void VarionProcessor::applyCharacter (int index)
{
    index = juce::jlimit (0, 8, index);
    const auto& row = characters()[(size_t) index];
    // These are plain values. Index 3 writes pitch -12 and formant -5, while None returns pitch,
    // formant, width, fine and dry to 0, link to off and wet to 100. Glide, output, low cut and
    // engine are not in the list and keep the user's settings.
    const std::pair<const char*, float> writes[] = { { "character", (float) index }, { "mode", 0.0f },
                                                     { "pitch", row.pitch },          { "formant", row.formant },
                                                     { "width", row.width },          { "link", row.link ? 1.0f : 0.0f },
                                                     { "fine", 0.0f },                { "dry", 0.0f },
                                                     { "wet", 100.0f } };
    for (const auto& [id, value] : writes)
        if (auto* param = parameters.getParameter (id))
            vyr::setParameterPlainValue (*param, value);
}

float VarionProcessor::plainValue (const juce::String& id) const
{
    // An unknown ID reads as 0, which a caller can't tell from a parameter that stands at 0.
    if (auto* param = parameters.getParameter (id))
        return vyr::getParameterPlainValue (*param);
    return 0.0f;
}

juce::AudioProcessorEditor* VarionProcessor::createEditor()
{
    // Ownership of the new editor passes to the caller.
    return new VarionEditor (*this);
}

juce::AudioProcessor* createProcessor()
{
    return new VarionProcessor();
}
} // namespace mod_varion
