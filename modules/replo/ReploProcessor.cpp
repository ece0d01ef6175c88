/*
 * Feeds a delay engine from a set of automatable parameters and the host's tempo. The layout
 * defines each parameter under a string ID, the constructor looks up the raw atomic behind each ID
 * once, and makeSettings reads through those pointers to build the plain snapshot the engine works
 * from. That order matters, because a snapshot taken before the lookups would go through null
 * pointers. Each audio block first puts its channels in order, then takes the tempo, then hands a
 * fresh snapshot to the engine and renders in place. The preset table refers to the same IDs, so
 * layout, lookups and table have to change together.
 */
#include "modules/replo/ReploProcessor.h"

#include "kit/PresetTable.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/replo/ReploEditor.h"

namespace mod_replo
{
// Rounds to the nearest index and clamps it to 0..13, so an out-of-range value gives the first or
// last name instead of reading past the table. For example 7.2 rounds to 7 and gives "1/8 D".
juce::String divisionName (float value)
{
    // Sorted by rising length, from an eighth of a beat to four beats. The sync parameters and the
    // preset rows hold the index, so reordering the names would change what they mean.
    static const char* const names[] = { "1/32", "1/16 T", "1/16", "1/8 T", "1/16 D", "1/8", "1/4 T",
                                         "1/8 D", "1/4", "1/2 T", "1/4 D", "1/2", "1/2 D", "1/1" };
    return names[juce::jlimit (0, 13, juce::roundToInt (value))];
}

namespace
{
    // name, then mode, sync, divl, divr, msl, msr, link, feedback, lowcut, highcut, tape, diffuse,
    // width, wet, duck, reverse, mod. Unlisted IDs return to their defaults.
    const char* const presetIds[17] = { "mode",    "sync",  "divl",    "divr",  "msl", "msr",  "link",    "feedback", "lowcut",
                                        "highcut", "tape",  "diffuse", "width", "wet", "duck", "reverse", "mod" };

    // Values stand in the order of presetIds, with switches as 0 or 1 and the mode as its choice
    // index. In the synced rows the millisecond columns hold the length of the division at 120
    // BPM. "Pop Eighths", for example, has divisions 5 and 7, which are 1/8 and 1/8 D, next to 250
    // and 375 ms.
    const vyr::PresetRow<17> presetRows[ReploProcessor::numFactoryPresets] = {
        { "Default", { 2, 1, 7, 7, 375, 375, 1, 46, 250, 6000, 35, 20, 90, 56, 1, 0, 0 } },
        { "Trap Throw", { 2, 1, 8, 8, 500, 500, 1, 55, 300, 5000, 25, 15, 100, 70, 1, 0, 0 } },
        { "Rap Slap", { 0, 0, 5, 5, 95, 95, 1, 8, 200, 4500, 50, 0, 0, 44, 0, 0, 0 } },
        { "Pop Eighths", { 1, 1, 5, 7, 250, 375, 0, 35, 200, 7000, 20, 15, 100, 44, 1, 0, 0 } },
        { "R&B Dreamy", { 3, 1, 10, 10, 750, 750, 1, 60, 300, 5500, 40, 60, 100, 60, 1, 0, 1 } },
        { "Reverse Swell", { 2, 1, 8, 8, 500, 500, 1, 35, 250, 6000, 20, 40, 90, 60, 1, 1, 0 } },
        { "Lo-Fi Tape", { 0, 1, 5, 5, 250, 250, 1, 50, 450, 3200, 85, 25, 0, 56, 1, 0, 0 } },
        { "Doubler Slap", { 3, 0, 2, 2, 30, 30, 1, 0, 150, 9000, 10, 10, 100, 60, 0, 0, 1 } },
        { "Ambient Wash", { 2, 1, 11, 11, 1000, 1000, 1, 70, 400, 4500, 30, 80, 100, 60, 1, 0, 1 } },
        { "Radio Echo", { 2, 1, 7, 7, 375, 375, 1, 40, 900, 2500, 60, 10, 70, 60, 1, 0, 0 } },
    };
} // namespace

// Static because its result is an argument of the base class constructor, which runs before any
// member of this class exists.
juce::AudioProcessor::BusesProperties ReploProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

// Also static, since the base constructor takes the layout. An ID changed here has to change in
// the constructor's lookups and in presetIds too: getRawParameterValue returns null for an unknown
// ID, and makeSettings dereferences the pointers without a check.
juce::AudioProcessorValueTreeState::ParameterLayout ReploProcessor::createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    using Attributes = juce::AudioParameterFloatAttributes;
    using Range = juce::NormalisableRange<float>;

    // Wraps a plain formatting function as the parameter's text function. The function pointer is
    // captured by value, so it outlives this method, and the maximum length that JUCE passes as
    // the second argument is ignored.
    const auto text = [] (juce::String (*format) (float)) {
        return Attributes().withStringFromValueFunction ([format] (float v, int) { return format (v); });
    };
    const auto frequencyText = Attributes().withStringFromValueFunction ([] (float v, int) { return vyr::formatFrequency (v); });

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The last argument is the default index, 2, which is PING-PONG. Presets store this index, so
    // new modes belong at the end of the list.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                              juce::StringArray { "MONO", "STEREO", "PING-PONG", "WIDE" }, 2));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "sync", 1 }, "Tempo Sync", true));
    // A stepped float rather than a choice, holding an index into the names of divisionName. The
    // upper limit of 13 has to follow the size of that table.
    layout.add (std::make_unique<Float> (juce::ParameterID { "divl", 1 }, "Time L (sync)", Range (0.0f, 13.0f, 1.0f), 7.0f,
                                         text (divisionName)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "divr", 1 }, "Time R (sync)", Range (0.0f, 13.0f, 1.0f), 7.0f,
                                         text (divisionName)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "msl", 1 }, "Time L (ms)", vyr::rangeWithCentre (20.0f, 2000.0f, 1.0f, 300.0f),
                                         375.0f, text (vyr::formatMilliseconds)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "msr", 1 }, "Time R (ms)", vyr::rangeWithCentre (20.0f, 2000.0f, 1.0f, 300.0f),
                                         375.0f, text (vyr::formatMilliseconds)));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "link", 1 }, "Link L/R", true));
    // Percentages are kept as 0..100 for display and automation, and makeSettings scales them to
    // 0..1 for the engine.
    layout.add (std::make_unique<Float> (juce::ParameterID { "feedback", 1 }, "Feedback", Range (0.0f, 100.0f, 0.1f), 46.0f,
                                         text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "lowcut", 1 }, "Low Cut", vyr::rangeWithCentre (20.0f, 1000.0f, 1.0f, 200.0f),
                                         250.0f, frequencyText));
    layout.add (std::make_unique<Float> (juce::ParameterID { "highcut", 1 }, "High Cut",
                                         vyr::rangeWithCentre (1000.0f, 20000.0f, 10.0f, 5000.0f), 6000.0f, frequencyText));
    layout.add (std::make_unique<Float> (juce::ParameterID { "tape", 1 }, "Tape", Range (0.0f, 100.0f, 0.1f), 35.0f, text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "diffuse", 1 }, "Diffuse", Range (0.0f, 100.0f, 0.1f), 20.0f,
                                         text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "width", 1 }, "Width", Range (0.0f, 100.0f, 0.1f), 90.0f, text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "wet", 1 }, "Wet", Range (0.0f, 100.0f, 0.1f), 56.0f, text (vyr::formatPercent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "dry", 1 }, "Dry", Range (0.0f, 100.0f, 0.1f), 100.0f, text (vyr::formatPercent)));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "duck", 1 }, "Duck", true));
    layout.add (std::make_unique<Float> (juce::ParameterID { "duckamt", 1 }, "Duck Amount", Range (0.0f, 30.0f, 0.1f), 11.0f,
                                         text (mod_common::duckAmountText)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "duckthr", 1 }, "Duck Threshold", Range (-60.0f, -10.0f, 0.1f), -42.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) { return vyr::formatDb (v, 0); })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "duckrel", 1 }, "Duck Release",
                                         vyr::rangeWithCentre (30.0f, 2000.0f, 1.0f, 250.0f), 200.0f, text (vyr::formatMilliseconds)));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "freeze", 1 }, "Freeze", false));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "reverse", 1 }, "Reverse", false));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "mod", 1 }, "Mod (Chorus)", false));
    return layout;
}

// The base class builds the parameter tree first, then the body fetches the raw pointers, and just
// then can makeSettings run for the engine.
ReploProcessor::ReploProcessor()
    : vyr::ModuleProcessor (makeBuses(), "VYR-REPLO", "VYRREPLO", "1.0.0", createParameterLayout())
{
    presets.factory = vyr::makeFactoryPresets (presetIds, presetRows);
    // Goes with the branch in processBlock that copies a mono input to the second channel.
    busRule = vyr::BusRule::withMonoIntoStereo();

    // Looked up once here so that the audio thread does no string search. The pointers belong to
    // the parameter tree and stay valid as long as it does.
    mode = parameters.getRawParameterValue ("mode");
    sync = parameters.getRawParameterValue ("sync");
    divl = parameters.getRawParameterValue ("divl");
    divr = parameters.getRawParameterValue ("divr");
    msl = parameters.getRawParameterValue ("msl");
    msr = parameters.getRawParameterValue ("msr");
    link = parameters.getRawParameterValue ("link");
    feedback = parameters.getRawParameterValue ("feedback");
    lowcut = parameters.getRawParameterValue ("lowcut");
    highcut = parameters.getRawParameterValue ("highcut");
    tape = parameters.getRawParameterValue ("tape");
    diffuse = parameters.getRawParameterValue ("diffuse");
    width = parameters.getRawParameterValue ("width");
    wet = parameters.getRawParameterValue ("wet");
    dry = parameters.getRawParameterValue ("dry");
    duck = parameters.getRawParameterValue ("duck");
    freeze = parameters.getRawParameterValue ("freeze");
    reverse = parameters.getRawParameterValue ("reverse");
    mod = parameters.getRawParameterValue ("mod");
    duckamt = parameters.getRawParameterValue ("duckamt");
    duckthr = parameters.getRawParameterValue ("duckthr");
    duckrel = parameters.getRawParameterValue ("duckrel");

    // Neither ID has a column in presetRows. This list sets them apart from the other unlisted
    // IDs, such as duckamt, which return to their defaults.
    presets.excludedIds = { "freeze", "dry" };

    // A processor that is never prepared still renders at 48 kHz stereo.
    engine.settings = makeSettings();
    // The settings go in before prepare, as in prepareToPlay, so that prepare already finds them
    // in place.
    engine.prepare (48000.0, 2);
}

ReploProcessor::~ReploProcessor() = default;

// Loads each atomic on its own, so it takes no lock and can run on the audio thread and in the
// screen's paint alike. The snapshot is not atomic as a whole: a preset change halfway through can
// mix old and new values until the next call.
DelaySettings ReploProcessor::makeSettings() const noexcept
{
    DelaySettings s;
    s.mode = juce::roundToInt (mode->load());
    // A switch arrives as a float of 0 or 1, so the middle decides.
    s.sync = sync->load() > 0.5f;
    s.divL = juce::roundToInt (divl->load());
    s.divR = juce::roundToInt (divr->load());
    s.msL = msl->load();
    s.msR = msr->load();
    s.link = link->load() > 0.5f;
    // Percent to a factor, so the default of 46 becomes 0.46.
    s.feedback = feedback->load() * 0.01f;
    s.lowCut = lowcut->load();
    s.highCut = highcut->load();
    s.tape = tape->load() * 0.01f;
    s.diffuse = diffuse->load() * 0.01f;
    s.width = width->load() * 0.01f;
    s.wet = wet->load() * 0.01f;
    s.dry = dry->load() * 0.01f;
    s.duck = duck->load() > 0.5f;
    s.freeze = freeze->load() > 0.5f;
    s.reverse = reverse->load() > 0.5f;
    s.mod = mod->load() > 0.5f;
    // Amount and threshold pass through unscaled, while the release below turns from milliseconds
    // into seconds, 200 becoming 0.2.
    s.duckAmount = duckamt->load();
    s.duckThreshold = duckthr->load();
    s.duckRelease = duckrel->load() * 0.001f;
    s.bpm = hostBpm.load();
    return s;
}

void ReploProcessor::prepareToPlay (double sampleRate, int)
{
    engine.settings = makeSettings();
    // At least one channel, also when the output bus is switched off. The block size is not needed
    // here.
    engine.prepare (sampleRate, std::max (1, getTotalNumOutputChannels()));
}

void ReploProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying echoes sink into denormal numbers, which many processors handle very slowly. This
    // flushes them to zero for the length of the block.
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    if (n <= 0 || outs <= 0)
        return;

    const int available = buffer.getNumChannels();
    // Mono input on a stereo output: the one input channel is copied to the right, so both sides
    // of the engine get the signal.
    if (ins == 1 && outs == 2 && available >= 2)
    {
        // A buffer flagged as cleared is silent in both channels already, and leaving it alone
        // keeps the flag.
        if (! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, n);
        // Counts the copy as an input. Otherwise the loop below would start at channel 1 and erase
        // it.
        ins = 2;
    }
    // Channels without an input may hold leftovers from the host, and the engine would take them
    // for signal.
    if (! buffer.hasBeenCleared())
        for (int ch = ins; ch < available; ++ch)
            buffer.clear (ch, 0, n);

    // Has to come before makeSettings, so that a tempo change counts for this very block.
    vyr::takeHostTempo (getPlayHead(), hostBpm);

    // Taken afresh for each block, so a parameter change reaches the engine at the next block
    // boundary.
    engine.settings = makeSettings();
    // Marks the buffer as holding audio: the echoes go on after a cleared input.
    auto* const* channels = buffer.getArrayOfWritePointers();
    // At most two channels, and no more than the buffer really has: a stereo output with a
    // one-channel buffer is rendered as one channel.
    engine.process (channels, std::min ({ outs, 2, available }), n);
}

juce::AudioProcessorEditor* ReploProcessor::createEditor()
{
    // The caller takes ownership, as JUCE expects of createEditor.
    return new ReploEditor (*this);
}

juce::AudioProcessor* createProcessor()
{
    return new ReploProcessor();
}
} // namespace mod_replo
