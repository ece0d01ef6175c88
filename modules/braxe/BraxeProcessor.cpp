/*
 * Publishes the drive's parameters and factory presets and feeds audio through one DriveEngine.
 * The constructor builds the parameter tree and looks up the raw value pointers, and readSettings
 * turns those values into the engine's units. That snapshot is stored in the engine before it is
 * prepared and again at the start of each non-empty block. processBlock then fills channels that
 * have no input, hands the buffer to the engine in pieces it can take, and publishes the meters at
 * the end. Latency is reported to the host after each prepare.
 */
#include "modules/braxe/BraxeProcessor.h"

#include "kit/ModuleFactories.h"
#include "kit/ValueText.h"
#include "modules/braxe/BraxeEditor.h"

#include <cmath>

namespace mod_braxe
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using TextFunction = std::function<juce::String (float, int)>;

// The position in this list is the value of the "a_type" and "b_type" parameters, so the order
// must agree with the engine's type constants (tube, tape and so on), which the defaults and
// presets store as numbers.
const juce::StringArray typeNames { "TUBE", "TAPE", "TRANSISTOR", "FUZZ", "RECTIFY", "FOLD", "CRUSH", "RADIO" };

juce::String percentText (float value, int)
{
    return vyr::formatPercent (value);
}

// Shows whole numbers with an explicit sign: 12.6 reads "+13", and anything from -0.5 to 0.5 reads
// "0" with no sign. The negative branch rounds the magnitude, so the kit's minus sign is not
// doubled by a hyphen.
juce::String signedText (float value, int)
{
    if (value > 0.5f)
        return "+" + juce::String (juce::roundToInt (value));
    if (value < -0.5f)
        return vyr::minusSign() + juce::String (juce::roundToInt (-value));
    return "0";
}

juce::String dbText (float value, int)
{
    return vyr::formatDb (value, 1);
}

juce::String hzText (float value, int)
{
    return vyr::formatFrequency (value);
}

// Registers one float parameter with its own display text. The text function's second argument is
// the maximum length a host asks for, which the formatters above ignore.
void addFloat (Layout& layout, const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
               float initial, TextFunction text)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, initial,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (text))));
}

// Ranges and defaults are in plain units (percent, dB, Hz). The ids must match the constructor's
// lookups: getRawParameterValue returns null for an unknown id, and valueOf dereferences the
// pointer unchecked.
Layout createLayout()
{
    Layout layout;
    struct StageDefaults
    {
        const char* letter;
        bool on;
        int type;
        float drive, shape;
    };
    // Both stages get the same six parameters from one body, with ids prefixed "a" or "b". They
    // differ in defaults: A starts on as tube, B starts off as tape.
    for (const auto& stage : { StageDefaults { "a", true, tube, 35.0f, 30.0f }, StageDefaults { "b", false, tape, 30.0f, 40.0f } })
    {
        const juce::String id (stage.letter), upper = id.toUpperCase();
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id + "_on", 1 }, "Stage " + upper, stage.on));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id + "_type", 1 }, "Type " + upper, typeNames,
                                                                  stage.type));
        addFloat (layout, id + "_drive", "Drive " + upper, { 0.0f, 100.0f, 0.1f }, stage.drive, percentText);
        addFloat (layout, id + "_shape", "Shape " + upper, { 0.0f, 100.0f, 0.1f }, stage.shape, percentText);
        // Tone is bipolar, unlike the other percentages, so it becomes -1..1 in readSettings.
        addFloat (layout, id + "_tone", "Tone " + upper, { -100.0f, 100.0f, 0.1f }, 0.0f, signedText);
        addFloat (layout, id + "_mix", "Mix " + upper, { 0.0f, 100.0f, 0.1f }, 100.0f, percentText);
    }
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "routing", 1 }, "Routing",
                                                              juce::StringArray { "SERIAL", "PARALLEL" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "vocalsafe", 1 }, "Vocal Safe", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "autogain", 1 }, "Auto Gain", true));
    addFloat (layout, "input", "Input", { -24.0f, 24.0f, 0.1f }, 0.0f, dbText);
    addFloat (layout, "dynamic", "Dynamic", { 0.0f, 100.0f, 0.1f }, 30.0f, percentText);
    // The skew log(0.5) / log((centre - start) / (end - start)) puts a chosen value at mid-travel.
    // Here 180 / 1980 gives about 0.289, so the knob's middle is 20 + 180 = 200 Hz.
    addFloat (layout, "lowcut", "Low Cut",
              { 20.0f, 2000.0f, 1.0f, (float) (std::log (0.5) / std::log (180.0 / 1980.0)) }, 80.0f, hzText);
    // By the same formula, 5000 / 19000 places 1000 + 5000 = 6000 Hz at mid-travel.
    addFloat (layout, "highcut", "High Cut",
              { 1000.0f, 20000.0f, 10.0f, (float) (std::log (0.5) / std::log (5000.0 / 19000.0)) }, 20000.0f, hzText);
    addFloat (layout, "mix", "Mix", { 0.0f, 100.0f, 0.1f }, 100.0f, percentText);
    addFloat (layout, "output", "Output", { -24.0f, 24.0f, 0.1f }, 0.0f, dbText);
    return layout;
}

struct Stage
{
    float on, type, drive, shape, tone, mix;
};

// Expands a compact row into id and value pairs in plain units, not normalised ones. Input is
// fixed at 0 dB; "vocalsafe" and "autogain" are not listed, so a preset carries no value for them.
vyr::FactoryPreset preset (const char* name, Stage a, Stage b, float routing, float dynamic, float lowCut, float highCut,
                           float mix, float output)
{
    return { name,
             { { "a_on", a.on }, { "a_type", a.type }, { "a_drive", a.drive }, { "a_shape", a.shape }, { "a_tone", a.tone },
               { "a_mix", a.mix }, { "b_on", b.on }, { "b_type", b.type }, { "b_drive", b.drive }, { "b_shape", b.shape },
               { "b_tone", b.tone }, { "b_mix", b.mix }, { "routing", routing }, { "dynamic", dynamic }, { "lowcut", lowCut },
               { "highcut", highCut }, { "mix", mix }, { "input", 0.0f }, { "output", output } } };
}

} // namespace

juce::String typeName (int type)
{
    // Without the clamp, an index outside the list would give an empty string.
    return typeNames[juce::jlimit (0, 7, type)];
}

juce::AudioProcessor::BusesProperties BraxeProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

namespace
{

// Relaxed order is enough because each parameter is read on its own. Two parameters changed
// together may therefore be seen one block apart.
float valueOf (const std::atomic<float>* p) noexcept
{
    return p->load (std::memory_order_relaxed);
}
} // namespace

std::vector<vyr::FactoryPreset> BraxeProcessor::makeFactoryPresets()
{
    // The type constants are copied into floats because the preset rows hold floats. Each row's
    // braces list on, type, drive, shape, tone and mix for a stage; after them come routing,
    // dynamic, low cut, high cut, mix and output.
    constexpr float TUBE = tube, TAPE = tape, TRANSISTOR = transistor, FUZZ = fuzz, FOLD = fold, CRUSH = crush, RADIO = radio;
    constexpr float SERIAL = 0.0f, PARALLEL = 1.0f;
    return {
        preset ("Default", { 1, TUBE, 35, 30, 0, 100 }, { 0, TAPE, 30, 40, 0, 100 }, SERIAL, 30, 80, 20000, 100, 0),
        preset ("MORVATH - ORVEN", { 1, TUBE, 77, 30, 0, 100 }, { 1, TAPE, 51.1f, 40, 0, 100 }, SERIAL, 30, 80, 20000, 100, 5.1f),
        preset ("Warm Tape", { 1, TAPE, 40, 50, -10, 100 }, { 0, TUBE, 20, 30, 0, 100 }, SERIAL, 25, 80, 20000, 100, 0),
        preset ("Tube Glow", { 1, TUBE, 50, 60, 10, 100 }, { 1, TAPE, 25, 30, 0, 100 }, SERIAL, 30, 90, 20000, 70, 0),
        preset ("Gritty Rap", { 1, TRANSISTOR, 45, 40, 15, 100 }, { 1, TUBE, 30, 50, 0, 100 }, SERIAL, 40, 100, 18000, 60, 0),
        preset ("Trap Distort", { 1, FUZZ, 55, 20, 10, 100 }, { 1, TAPE, 30, 40, 0, 100 }, SERIAL, 30, 150, 16000, 45, 0),
        preset ("Rock Scream", { 1, TRANSISTOR, 70, 60, 20, 100 }, { 1, FUZZ, 40, 30, 0, 80 }, SERIAL, 35, 120, 15000, 80, 0),
        preset ("Phone", { 1, RADIO, 50, 70, 0, 100 }, { 0, TAPE, 20, 30, 0, 100 }, SERIAL, 20, 400, 3400, 100, 0),
        preset ("Megaphone", { 1, RADIO, 75, 50, 20, 100 }, { 1, TRANSISTOR, 50, 70, 0, 100 }, SERIAL, 20, 600, 4500, 100, 0),
        preset ("Old Radio", { 1, TAPE, 50, 80, -30, 100 }, { 1, RADIO, 40, 40, 0, 100 }, SERIAL, 20, 300, 5000, 100, 0),
        preset ("Lo-Fi Crush", { 1, CRUSH, 55, 45, -10, 100 }, { 1, TAPE, 30, 60, 0, 100 }, SERIAL, 20, 80, 9000, 80, 0),
        preset ("Fuzz Monster", { 1, FUZZ, 85, 30, 0, 100 }, { 1, FOLD, 30, 20, 0, 50 }, SERIAL, 30, 100, 16000, 70, 0),
        preset ("Folded Robot", { 1, FOLD, 60, 40, 10, 100 }, { 1, CRUSH, 30, 20, 0, 60 }, PARALLEL, 20, 120, 18000, 70, 0),
        preset ("Parallel Grit", { 1, TRANSISTOR, 60, 50, 20, 100 }, { 1, TUBE, 50, 50, 0, 100 }, PARALLEL, 30, 100, 20000, 35, 0),
        preset ("Subtle Saturation", { 1, TUBE, 20, 30, 0, 100 }, { 1, TAPE, 15, 40, 0, 100 }, SERIAL, 20, 80, 20000, 100, 0),
    };
}

BraxeProcessor::BraxeProcessor()
    : vyr::ModuleProcessor (makeBuses(), "VYR-BRAXE", "VYRBRAXE", "1.0.0", createLayout())
{
    presets.factory = makeFactoryPresets();
    busRule = vyr::BusRule::withMonoIntoStereo();
    presets.excludedIds = { "input", "output" };

    // The string lookups happen once here, so the audio thread later needs just atomic loads. This
    // must come before the first readSettings call, since the pointers are null until then.
    for (auto [stage, letter] : { std::pair<StageParameters*, const char*> { &stageA, "a" }, { &stageB, "b" } })
    {
        const juce::String id (letter);
        stage->on = parameters.getRawParameterValue (id + "_on");
        stage->type = parameters.getRawParameterValue (id + "_type");
        stage->drive = parameters.getRawParameterValue (id + "_drive");
        stage->shape = parameters.getRawParameterValue (id + "_shape");
        stage->tone = parameters.getRawParameterValue (id + "_tone");
        stage->mix = parameters.getRawParameterValue (id + "_mix");
    }
    routing = parameters.getRawParameterValue ("routing");
    vocalSafe = parameters.getRawParameterValue ("vocalsafe");
    autoGain = parameters.getRawParameterValue ("autogain");
    input = parameters.getRawParameterValue ("input");
    dynamic = parameters.getRawParameterValue ("dynamic");
    lowCut = parameters.getRawParameterValue ("lowcut");
    highCut = parameters.getRawParameterValue ("highcut");
    mix = parameters.getRawParameterValue ("mix");
    output = parameters.getRawParameterValue ("output");

    // A host asking before it prepares sees the latency of 48 kHz / 512.
    engine.settings = readSettings();
    engine.prepare (48000.0, 2, 512);
    if (getLatencySamples() != engine.latencySamples)
        setLatencySamples (engine.latencySamples);
}

BraxeProcessor::~BraxeProcessor() = default;

// Percentages become fractions (drive 35 becomes 0.35, tone -30 becomes -0.3), while dB and Hz
// pass through unchanged. Switches are stored as floats and count as on above 0.5; type and
// routing are rounded to the nearest index.
DriveSettings BraxeProcessor::readSettings() const noexcept
{
    const auto readStage = [] (const StageParameters& p)
    {
        StageSettings s;
        s.on = valueOf (p.on) > 0.5f;
        s.type = juce::roundToInt (valueOf (p.type));
        s.drive = valueOf (p.drive) / 100.0f;
        s.shape = valueOf (p.shape) / 100.0f;
        s.tone = valueOf (p.tone) / 100.0f;
        s.mix = valueOf (p.mix) / 100.0f;
        return s;
    };

    DriveSettings s;
    s.stageA = readStage (stageA);
    s.stageB = readStage (stageB);
    s.parallel = juce::roundToInt (valueOf (routing)) == 1;
    s.vocalSafe = valueOf (vocalSafe) > 0.5f;
    s.autoGain = valueOf (autoGain) > 0.5f;
    s.inputDb = valueOf (input);
    s.dynamic = valueOf (dynamic) / 100.0f;
    s.lowCutHz = valueOf (lowCut);
    s.highCutHz = valueOf (highCut);
    s.mix = valueOf (mix) / 100.0f;
    s.outputDb = valueOf (output);
    return s;
}

// Refreshes the settings before preparing, so the engine is prepared with the current parameter
// values.
void BraxeProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.settings = readSettings();
    const auto* out = getBus (false, 0);
    // A missing output bus still prepares one channel. The block size is held to 64..2048: a host
    // announcing 16 gets 64, and one announcing 4096 gets 2048, with longer blocks split in
    // processBlock.
    engine.prepare (sampleRate, juce::jmax (1, out != nullptr ? out->getNumberOfChannels() : 0),
                    juce::jlimit (64, 2048, maximumExpectedSamplesPerBlock));
    if (getLatencySamples() != engine.latencySamples)
        setLatencySamples (engine.latencySamples);
}

void BraxeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Flushes denormal floats to zero for this call, since decaying signals can otherwise become
    // very slow to compute.
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int out = buffer.getNumChannels();
    if (n <= 0 || out <= 0)
        return;

    const int ins = getTotalNumInputChannels();
    // Mono into stereo: the engine works in place, so the single input is copied to the right
    // channel first. Otherwise the right side would start from whatever the buffer held.
    if (ins == 1 && getTotalNumOutputChannels() == 2 && out >= 2)
    {
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
        for (int ch = 2; ch < out; ++ch)
            buffer.clear (ch, 0, n);
    }
    else
    {
        // Output channels without a matching input may hold leftover data, so they are silenced
        // before processing.
        for (int ch = ins; ch < out; ++ch)
            buffer.clear (ch, 0, n);
    }

    // One snapshot serves the whole block, so its pieces cannot differ in settings.
    engine.settings = readSettings();
    // The engine gets at most two channels, and no more than the buffer has or it was prepared
    // for.
    const int channels = juce::jmin (2, out, engine.getNumChannels());
    const int pieceSize = engine.getMaxBlockSize();
    // With a piece size of 2048, a block of 5000 samples runs as 2048, 2048 and 904. The piece
    // size must be above zero or the loop would not advance.
    for (int start = 0; start < n; start += pieceSize)
        engine.process (buffer.getArrayOfWritePointers(), channels, start, juce::jmin (pieceSize, n - start));
    // Published once after the last piece, so the meters cover the block rather than a single
    // piece of it.
    engine.publishMeters();
}

juce::AudioProcessorEditor* BraxeProcessor::createEditor()
{
    // The caller takes ownership of the editor, which keeps a reference to this processor and so
    // must be deleted before it.
    return new BraxeEditor (*this);
}

juce::AudioProcessor* createProcessor()
{
    return new BraxeProcessor();
}
} // namespace mod_braxe
