/*
 * Holds the tuner's parameters, programs and saved state, and keeps its twelve note switches in
 * step with key and scale. A key or scale change only raises a flag and posts an update; the
 * message thread then rewrites the switches, and only if the pair really differs from the last one
 * handled. Published key records enter by the same path, polled from a file by the timer. Latency
 * travels through an atomic value and a flag, so the host is told from outside the audio thread.
 * Restoring a state holds the note rewrite back until all values are in place.
 */
#include "modules/intonacadra/CadraProcessor.h"

#include "kit/BusLayout.h"
#include "kit/ParameterState.h"
#include "kit/ParameterValue.h"
#include "kit/StateText.h"
#include "kit/ValueText.h"
#include "modules/common/KeyFile.h"
#include "modules/common/TunerTables.h"
#include "modules/intonacadra/CadraEditor.h"

#include <cmath>

namespace mod_intonacadra
{
namespace
{
struct Program
{
    const char* name;
    // These are plain parameter values, not 0..1 positions, because setCurrentProgram hands them
    // over as such. Deep Voice's -28.8 corresponds to a throat of 124.
    float retune, humanize, mix, formant;
};

// The formant column is (100 - throat) * 1.2 of the pro tuner's matching program.
const Program programs[VyrIntonaAudioProcessor::numPrograms] = {
    { "Init", 20.0f, 0.0f, 100.0f, 0.0f },
    { "Hard Tune", 0.0f, 0.0f, 100.0f, 0.0f },
    { "Trap Melodic", 4.0f, 10.0f, 100.0f, 0.0f },
    { "Reggaeton Glide", 12.0f, 18.0f, 100.0f, 0.0f },
    { "Afro / Dancehall", 25.0f, 25.0f, 100.0f, 0.0f },
    { "Natural Pop", 60.0f, 40.0f, 100.0f, 0.0f },
    { "Soft Ballad", 120.0f, 60.0f, 100.0f, 0.0f },
    { "Transparent Fix", 220.0f, 80.0f, 100.0f, 0.0f },
    { "Deep Voice", 10.0f, 15.0f, 100.0f, -28.8f },
    { "Bright Voice", 10.0f, 15.0f, 100.0f, 19.2f },
    { "Monster (Octave Down)", 0.0f, 0.0f, 100.0f, -21.6f },
    { "Chipmunk (Octave Up)", 0.0f, 0.0f, 100.0f, 28.8f },
    { "Robot Layer 50%", 0.0f, 0.0f, 50.0f, 0.0f },
};

const char* const stateVersion = "1.0.3";

const juce::StringArray& keyNameList()
{
    // Built on the first call and then shared by the key choices, the note switch names and the
    // key toast.
    static const juce::StringArray names (mod_common::tuner::keyNames, 12);
    return names;
}

const juce::StringArray& scaleNameList()
{
    static const juce::StringArray names (mod_common::tuner::scaleNames, 12);
    return names;
}
} // namespace

uint16_t scaleMask (int key, int scale)
{
    return mod_common::tuner::scaleMask (key, scale);
}

juce::AudioProcessorValueTreeState::ParameterLayout VyrIntonaAudioProcessor::createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Choice = juce::AudioParameterChoice;
    using Attributes = juce::AudioParameterFloatAttributes;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Choice> (juce::ParameterID { "key", 1 }, "Key", keyNameList(), 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { "scale", 1 }, "Scale", scaleNameList(), 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { "voice", 1 }, "Voice",
                                          juce::StringArray { "Soprano", "Alto / Tenor", "Low Male" }, 1));
    layout.add (std::make_unique<Choice> (juce::ParameterID { "style", 1 }, "Style", juce::StringArray { "Natural", "Hard" }, 0));
    // The 0.35 skew gives short times most of the travel: the halfway position is 400 * 0.5^(1 /
    // 0.35), about 55 ms.
    layout.add (std::make_unique<Float> (juce::ParameterID { "retune", 1 }, "Retune Speed",
                                         juce::NormalisableRange<float> (0.0f, 400.0f, 0.1f, 0.35f), 20.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) {
                                             if (v < 0.5f)
                                                 return juce::String ("0 ms");
                                             return vyr::formatMillisecondsFine (v);
                                         })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "humanize", 1 }, "Humanize",
                                         juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 0.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) { return vyr::formatPercent (v); })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "formant", 1 }, "Formant",
                                         juce::NormalisableRange<float> (-50.0f, 50.0f, 0.1f), 0.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) {
                                             // Rounding comes before the sign is chosen, so 0.4
                                             // and -0.4 both read "0", while 28.8 reads "+29".
                                             const int r = (int) std::nearbyint (v);
                                             return (r >= 1 ? "+" : "") + juce::String (r);
                                         })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "mix", 1 }, "Mix",
                                         juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 100.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) { return vyr::formatWhole (v, {}); })));
    for (int i = 0; i < 12; ++i)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "n" + juce::String (i), 1 },
                                                                "Note " + keyNameList()[i], true));
    return layout;
}

VyrIntonaAudioProcessor::VyrIntonaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "VYRINTONA", createLayout())
{
    // These pointers belong to the parameter tree and stay valid as long as it does. They spare
    // later reads a lookup by name.
    keyValue = parameters.getRawParameterValue ("key");
    scaleValue = parameters.getRawParameterValue ("scale");
    voiceValue = parameters.getRawParameterValue ("voice");
    styleValue = parameters.getRawParameterValue ("style");
    retuneValue = parameters.getRawParameterValue ("retune");
    humanizeValue = parameters.getRawParameterValue ("humanize");
    formantValue = parameters.getRawParameterValue ("formant");
    mixValue = parameters.getRawParameterValue ("mix");
    for (int i = 0; i < 12; ++i)
        noteParams[(size_t) i] = parameters.getRawParameterValue ("n" + juce::String (i));

    parameters.addParameterListener ("key", this);
    parameters.addParameterListener ("scale", this);
    // Matches the defaults of both choices, so an update on a fresh instance finds no change and
    // leaves the note switches alone.
    lastKey = 0;
    lastScale = 0;

    // This module runs the shared engines in Live mode only.
    for (int i = 0; i < 3; ++i)
    {
        auto& engine = engines[(size_t) i];
        // Engine i serves voice type i. Preparing here means the latency read below comes from a
        // prepared engine, even before the host prepares the processor.
        engine.prepare (48000.0, i);
        if (engine.studioMode != 0)
        {
            engine.studioMode = 0;
            engine.reset();
        }
    }

    activeVoice = voiceValue != nullptr ? juce::jlimit (0, 2, (int) voiceValue->load()) : 1;
    engineLatency = engines[(size_t) activeVoice.load()].liveLatency;
    reportLatency();

    // Comes after the listeners are added, so a key applied here also rewrites the notes, and
    // before the timer starts, so the age limit for old records is applied before any ordinary
    // poll.
    followKeyRecord (true);
    startTimer (timerIntervalMs);
}

VyrIntonaAudioProcessor::~VyrIntonaAudioProcessor()
{
    stopTimer();
    // The listeners go before the pending update is cancelled; otherwise a late parameter change
    // could post a new one.
    parameters.removeParameterListener ("key", this);
    parameters.removeParameterListener ("scale", this);
    cancelPendingUpdate();
}

bool VyrIntonaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return vyr::isLayoutSupported (layouts, vyr::BusRule::sameInAndOut());
}

juce::AudioProcessorEditor* VyrIntonaAudioProcessor::createEditor()
{
    return new VyrIntonaCadraEditor (*this);
}

void VyrIntonaAudioProcessor::reportLatency()
{
    const juce::ScopedLock report (latencyLock);
    // Read inside the lock, so that when two threads report in turn, the later one sets the newer
    // figure. An unchanged figure is not passed to the host again.
    const int latency = engineLatency.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void VyrIntonaAudioProcessor::setPlainValue (const juce::String& id, float plain)
{
    if (auto* parameter = parameters.getParameter (id))
        vyr::setParameterPlainValue (*parameter, plain);
}

// Changes four parameters only: key, scale, voice, style and the note switches keep their values.
// An index outside 0..12 does nothing.
void VyrIntonaAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= numPrograms)
        return;
    const auto& p = programs[index];
    setPlainValue ("retune", p.retune);
    setPlainValue ("humanize", p.humanize);
    setPlainValue ("mix", p.mix);
    setPlainValue ("formant", p.formant);
    currentProgram = index;
}

const juce::String VyrIntonaAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= numPrograms)
        return {};
    return programs[index].name;
}

void VyrIntonaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    // Both properties go onto the copy, so saving leaves the live parameter tree untouched.
    state.setProperty ("preset", currentProgram.load(), nullptr);
    state.setProperty ("version", stateVersion, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VyrIntonaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data that cannot be read as this module's state leaves every parameter and the current
    // program as they were.
    auto tree = vyr::readModuleState (data, sizeInBytes, parameters);
    if (! tree.isValid())
        return;

    // Taken before the swap, so the update the swap triggers finds key and scale unchanged and
    // the stored note switches survive.
    auto storedChoice = [&tree] (const char* id)
    {
        // Clamped before rounding: the value is finite but may lie far outside the choice's range.
        return juce::roundToInt (juce::jlimit (0.0, 11.0, vyr::parameterValueIn (tree, id, 0.0)));
    };
    // A host may restore on its own thread: the scale update must not run on the message thread
    // halfway through the swap, with the new key and the old scale, and rewrite the stored notes.
    restoring = true;
    // With a stored key of 9 and scale of 2, these become 9 and 2 before the parameters change.
    // The update that follows compares equal and skips setCustomNotes, so notes switched by hand
    // are kept.
    lastKey = storedChoice ("key");
    lastScale = storedChoice ("scale");

    vyr::applyParameterState (parameters, tree);
    restoring = false;
    // An update posted during the swap may already have run and turned back because of restoring.
    // The flag is then still set, and this posts the update again.
    if (scaleDirty.load())
        triggerAsyncUpdate();
    // Only the index is restored; the program is not applied, since its values would overwrite the
    // ones just loaded. A state without the property gives 0.
    currentProgram = juce::jlimit (0, numPrograms - 1, (int) tree.getProperty ("preset"));
}

void VyrIntonaAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Runs on whichever thread changed the parameter, so it leaves the rewriting of the switches
    // to the message thread.
    if (parameterID == "key" || parameterID == "scale")
    {
        scaleDirty = true;
        triggerAsyncUpdate();
    }
}

void VyrIntonaAudioProcessor::handleAsyncUpdate()
{
    if (latencyDirty.exchange (false))
        reportLatency();

    // The order of the tests matters: while a restore is running, the exchange is not reached, so
    // the flag stays set for the update posted afterwards.
    if (! restoring.load() && scaleDirty.exchange (false))
    {
        const int key = keyValue != nullptr ? (int) keyValue->load() : 0;
        const int scale = scaleValue != nullptr ? (int) scaleValue->load() : 0;
        // A notification that ends on the same key and scale must not undo switches the user has
        // set by hand.
        if (key != lastKey.load() || scale != lastScale.load())
        {
            lastKey = key;
            lastScale = scale;
            setCustomNotes (scaleMask (key, scale));
        }
    }
}

void VyrIntonaAudioProcessor::setCustomNotes (uint16_t mask)
{
    for (int i = 0; i < 12; ++i)
    {
        auto* parameter = parameters.getParameter ("n" + juce::String (i));
        if (parameter == nullptr)
            continue;
        const float wanted = ((mask >> i) & 1) != 0 ? 1.0f : 0.0f;
        // The value is 0 or 1, so a gap above 0.5 means the switch is in the other state. With all
        // notes on, a mask of 0xAB5 turns off 1, 3, 6, 8 and 10 and sends the host nothing for the
        // other seven.
        if (std::abs (parameter->getValue() - wanted) > 0.5f)
            vyr::setParameterPlainValue (*parameter, wanted);
    }
}

void VyrIntonaAudioProcessor::setCustomNote (int index, bool on)
{
    if (auto* parameter = parameters.getParameter ("n" + juce::String (juce::jlimit (0, 11, index))))
        vyr::setParameterPlainValue (*parameter, on ? 1.0f : 0.0f);
}

void VyrIntonaAudioProcessor::timerCallback()
{
    // The exchange clears the request as it is read, so either the timer or the asynchronous
    // update handles it, not both.
    if (latencyDirty.exchange (false))
        reportLatency();

    // Four ticks of 100 ms make one look at the file about every 400 ms.
    if (++timerTicks % 4 == 0)
        followKeyRecord (false);
}

void VyrIntonaAudioProcessor::handlePendingChanges()
{
    // The work is recorded in flags, not in the posted message, so cancelling loses nothing and
    // avoids a second, empty run.
    cancelPendingUpdate();
    handleAsyncUpdate();
}

// Two checks keep a record from being applied twice: the file's modification time avoids needless
// reading, and the record's own time rejects a rewritten file that holds nothing newer. A missing
// file changes nothing.
void VyrIntonaAudioProcessor::followKeyRecord (bool atStart)
{
    const auto file = mod_common::tuner::keyFilePath();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    const juce::int64 modified = file.getLastModificationTime().toMilliseconds();
    if (modified == lastKeyFileTime)
        return;
    // Stored before the content is checked, so an invalid record is not read again until the file
    // changes.
    lastKeyFileTime = modified;

    const auto record = mod_common::tuner::readKeyFile();
    if (! record.valid || record.time <= lastKeyRecordTime)
        return;
    lastKeyRecordTime = record.time;

    // A stale record found at start stays seen, so it is never applied later either.
    if (atStart && juce::Time::currentTimeMillis() - record.time > 90000)
        return;

    // Each call marks the scale dirty, but on the message thread the posted update runs after
    // both, so the notes are rewritten once for the complete pair. A minor record with root 9 sets
    // key 9 and scale 2.
    setPlainValue ("key", (float) record.root);
    setPlainValue ("scale", record.minor ? 2.0f : 1.0f);
    keyToastText = keyNameList()[record.root] + (record.minor ? " Minor" : " Major");
    // Raised after the text is written, because the editor takes the text when it sees the count
    // move. It also rises when the record names the key already set.
    ++keyToastCount;
}

juce::AudioProcessor* createProcessor()
{
    // The caller owns the returned object.
    return new VyrIntonaAudioProcessor();
}
} // namespace mod_intonacadra
