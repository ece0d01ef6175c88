/*
 * Connects the host to three pitch engines, one for each voice choice: it declares the parameters,
 * sizes the buffers, saves and restores state and reports latency. A change of key or scale raises
 * a flag in parameterChanged, and handleAsyncUpdate later turns the pair into a mask and writes it
 * to the twelve note switches. A timer polls a key file whose detected key enters through the same
 * two parameters, so it takes the same path. The atomic flags scaleDirty, latencyDirty and
 * restoring carry requests between threads, and lastKey and lastScale decide whether the note
 * switches are rewritten at all.
 */
#include "modules/intonapro/VyrIntonaAudioProcessor.h"

#include "kit/BusLayout.h"
#include "kit/ParameterState.h"
#include "kit/ParameterValue.h"
#include "kit/StateText.h"
#include "kit/ValueText.h"
#include "modules/common/KeyFile.h"
#include "modules/common/TunerTables.h"
#include "modules/intonapro/VyrIntonaEditor.h"

#include <cmath>

namespace mod_intonapro
{
namespace
{
// A preset in plain parameter units: milliseconds, percent, semitones. Key, scale, voice, mode,
// output and the note switches have no field here, so loading a program leaves them as they are.
struct Program
{
    const char* name;
    float retune, humanize, throat, transpose, tracking, mix;
};

// Rows follow the field order of Program, so "Monster (Octave Down)" means retune 0, humanize 0,
// throat 118, transpose -12, tracking 55, mix 100. Saved states hold the row index, so reordering
// rows makes older states name a different program.
const Program programs[VyrIntonaAudioProcessor::numPrograms] = {
    { "Init", 20, 0, 100, 0, 50, 100 },
    { "Hard Tune", 0, 0, 100, 0, 50, 100 },
    { "Trap Melodic", 4, 10, 100, 0, 50, 100 },
    { "Reggaeton Glide", 12, 18, 100, 0, 50, 100 },
    { "Afro / Dancehall", 25, 25, 100, 0, 50, 100 },
    { "Natural Pop", 60, 40, 100, 0, 50, 100 },
    { "Soft Ballad", 120, 60, 100, 0, 45, 100 },
    { "Transparent Fix", 220, 80, 100, 0, 45, 100 },
    { "Deep Voice", 10, 15, 124, 0, 50, 100 },
    { "Bright Voice", 10, 15, 84, 0, 50, 100 },
    { "Monster (Octave Down)", 0, 0, 118, -12, 55, 100 },
    { "Chipmunk (Octave Up)", 0, 0, 76, 12, 55, 100 },
    { "Robot Layer 50%", 0, 0, 100, 0, 50, 50 },
};

const char* const stateVersion = "1.0.3";

// Reads exactly count pointers with no end marker, so names must hold at least that many entries.
juce::StringArray toArray (const char* const* names, int count)
{
    juce::StringArray result;
    for (int i = 0; i < count; ++i)
        result.add (names[i]);
    return result;
}
} // namespace

// Runs while the parameters member is being constructed, before any raw value pointer is set. The
// IDs are looked up again by string in the constructor, the program loader and the note switches,
// and they key the saved state, so renaming one breaks all of these.
juce::AudioProcessorValueTreeState::ParameterLayout VyrIntonaAudioProcessor::createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Choice = juce::AudioParameterChoice;
    using Attributes = juce::AudioParameterFloatAttributes;

    auto percent = [] (float v, int) { return vyr::formatPercent (v); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Choice> (juce::ParameterID { "key", 1 }, "Key", toArray (keyNames, 12), 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { "scale", 1 }, "Scale", toArray (scaleNames, 12), 0));
    // The index of the choice is also the index into engines, so adding a voice needs another
    // engine and a wider clamp wherever the value is read.
    layout.add (std::make_unique<Choice> (juce::ParameterID { "voice", 1 }, "Voice",
                                          juce::StringArray { "Soprano", "Alto / Tenor", "Low Male" }, 1));
    layout.add (std::make_unique<Choice> (juce::ParameterID { "midiMode", 1 }, "MIDI",
                                          juce::StringArray { "MIDI Off", "MIDI Scale", "MIDI Exact" }, 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "Live", "Studio" }, 0));

    // The skew of 0.35 gives short times most of the travel: the middle of the control is 400 *
    // 0.5^(1/0.35), about 55 ms.
    layout.add (std::make_unique<Float> (juce::ParameterID { "retune", 1 }, "Retune Speed",
                                         juce::NormalisableRange<float> (0.0f, 400.0f, 0.1f, 0.35f), 20.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) {
                                             if (v < 0.5f)
                                                 return juce::String ("0 ms");
                                             return vyr::formatMillisecondsFine (v);
                                         })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "humanize", 1 }, "Humanize",
                                         juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 0.0f,
                                         Attributes().withStringFromValueFunction (percent)));
    // The skew puts 100 % at the centre of the control: 100 lies (100 - 70) / 70 = 3/7 up the
    // range, and 3/7 raised to log(0.5) / log(3/7) is 0.5.
    layout.add (std::make_unique<Float> (juce::ParameterID { "throat", 1 }, "Throat",
                                         juce::NormalisableRange<float> (70.0f, 140.0f, 0.1f,
                                                                         (float) (std::log (0.5) / std::log (3.0 / 7.0))),
                                         100.0f, Attributes().withStringFromValueFunction (percent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "transpose", 1 }, "Transpose",
                                         juce::NormalisableRange<float> (-12.0f, 12.0f, 1.0f), 0.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) {
                                             // Rounded before the sign is chosen, so 3 reads "+3
                                             // st", -5 reads "-5 st" and zero has no sign.
                                             const int r = (int) std::nearbyint (v);
                                             return (r >= 1 ? "+" : "") + juce::String (r) + " st";
                                         })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "tracking", 1 }, "Tracking",
                                         juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 50.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) { return vyr::formatWhole (v, {}); })));
    layout.add (std::make_unique<Float> (juce::ParameterID { "mix", 1 }, "Mix",
                                         juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 100.0f,
                                         Attributes().withStringFromValueFunction (percent)));
    layout.add (std::make_unique<Float> (juce::ParameterID { "output", 1 }, "Output",
                                         juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f,
                                         Attributes().withStringFromValueFunction ([] (float v, int) {
                                             // The threshold matches the single decimal shown:
                                             // 0.04 prints as 0.0 and must not get a plus.
                                             return (v > 0.05f ? "+" : "") + juce::String (v, 1) + " dB";
                                         })));
    // Switch "n" + i stands for bit i of the note mask and for keyNames[i]; applyNoteMask relies
    // on this numbering.
    for (int i = 0; i < 12; ++i)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "n" + juce::String (i), 1 },
                                                                "Note " + juce::String (keyNames[i]), true));
    return layout;
}

VyrIntonaAudioProcessor::VyrIntonaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "VYRINTONA", createLayout())
{
    // Looked up once and kept, which saves a string search at each read. An unknown ID yields
    // null, which is why the readers test the pointer first.
    keyValue = parameters.getRawParameterValue ("key");
    scaleValue = parameters.getRawParameterValue ("scale");
    voiceValue = parameters.getRawParameterValue ("voice");
    midiModeValue = parameters.getRawParameterValue ("midiMode");
    retuneValue = parameters.getRawParameterValue ("retune");
    humanizeValue = parameters.getRawParameterValue ("humanize");
    throatValue = parameters.getRawParameterValue ("throat");
    transposeValue = parameters.getRawParameterValue ("transpose");
    trackingValue = parameters.getRawParameterValue ("tracking");
    mixValue = parameters.getRawParameterValue ("mix");
    outputValue = parameters.getRawParameterValue ("output");
    modeValue = parameters.getRawParameterValue ("mode");
    for (int i = 0; i < 12; ++i)
        noteValues[(size_t) i] = parameters.getRawParameterValue ("n" + juce::String (i));

    // Only key and scale are listened to. The note switches are written in response to them, so
    // listening to those as well would feed the update back into itself.
    parameters.addParameterListener ("key", this);
    parameters.addParameterListener ("scale", this);
    heldNotes.reserve (128);

    const bool studio = modeValue != nullptr && modeValue->load() > 0.5f;
    for (int i = 0; i < 3; ++i)
    {
        auto& engine = engines[(size_t) i];
        // A provisional rate, so that a latency can be reported before the host calls
        // prepareToPlay, which prepares the engines again at the real rate.
        engine.prepare (48000.0, i);
        if (studio)
        {
            engine.studioMode = 1;
            engine.reset();
        }
    }
    lastStudio = studio ? 1 : 0;

    currentVoice = voiceValue != nullptr ? juce::jlimit (0, 2, (int) voiceValue->load()) : 1;
    engineLatency = latencyOf (engines[(size_t) currentVoice.load()]);
    reportLatency();

    // Comes after the listeners are registered, so a key taken from the file here also schedules
    // the note switch update.
    pollKeyFile (true);
    startTimer (timerIntervalMs);
}

// The timer goes first because its callback can set key and scale and so trigger a new async
// update; cancelling the update before that could leave one pending.
VyrIntonaAudioProcessor::~VyrIntonaAudioProcessor()
{
    stopTimer();
    cancelPendingUpdate();
    parameters.removeParameterListener ("key", this);
    parameters.removeParameterListener ("scale", this);
}

bool VyrIntonaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return vyr::isLayoutSupported (layouts, vyr::BusRule::sameInAndOut());
}

juce::AudioProcessorEditor* VyrIntonaAudioProcessor::createEditor()
{
    return new VyrIntonaAudioProcessorEditor (*this);
}

int VyrIntonaAudioProcessor::latencyOf (const vyr_dsp::PitchEngine& engine) noexcept
{
    return engine.studioMode == 1 ? engine.studioLatency : engine.liveLatency;
}

// Called from prepareToPlay, the async update and the timer. engineLatency is read inside the
// lock, so a caller that had to wait reports the current value rather than one read earlier.
void VyrIntonaAudioProcessor::reportLatency()
{
    const juce::ScopedLock report (latencyLock);
    const int latency = engineLatency.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

// For example, 960 samples at 48000 Hz give 20 ms. The lower bound of 1.0 avoids a division by
// zero while no rate is set.
int VyrIntonaAudioProcessor::getLatencyMs() const
{
    const juce::ScopedLock report (latencyLock);
    return juce::roundToInt (getLatencySamples() * 1000.0 / std::max (sampleRate.load(), 1.0));
}

// Converts decibels to linear gain: 0 dB gives 1.0, -6 dB about 0.5. Values at or below -100 dB
// count as silence, and a missing parameter gives unity gain.
float VyrIntonaAudioProcessor::outputGainTarget() const
{
    if (outputValue == nullptr)
        return 1.0f;
    const float db = outputValue->load();
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

void VyrIntonaAudioProcessor::prepareToPlay (double fs, int maximumBlockSize)
{
    const bool studio = modeValue != nullptr && modeValue->load() > 0.5f;
    sampleRate = fs;

    int maxStudio = 0;
    for (int i = 0; i < 3; ++i)
    {
        // All three engines are prepared, not just the selected one, so each voice index finds an
        // engine set up for this rate.
        auto& engine = engines[(size_t) i];
        engine.prepare (fs, i);
        if (engine.studioMode != (studio ? 1 : 0))
        {
            engine.studioMode = studio ? 1 : 0;
            engine.reset();
        }
        // Gathered even in live mode, so the delay length below already covers the longest studio
        // latency if the mode changes later.
        maxStudio = std::max (maxStudio, engine.studioLatency);
    }

    lastStudio = studio ? 1 : 0;
    currentVoice = voiceValue != nullptr ? juce::jlimit (0, 2, (int) voiceValue->load()) : 1;
    engineLatency = latencyOf (engines[(size_t) currentVoice.load()]);
    reportLatency();

    const int n = std::max (1, maximumBlockSize);
    // At least 8192 samples however small the announced block: 512 gives 8192, while 8192 gives
    // 16384.
    monoBuffer.assign ((size_t) std::max (2 * n, 8192), 0.0f);
    wetBuffer.assign (monoBuffer.size(), 0.0f);

    const int channels = std::max (2, getTotalNumInputChannels());
    const int length = (std::max (n, 8192) + 4) * 2 + maxStudio;
    if (dryDelay.getNumChannels() != channels || dryDelay.getNumSamples() != length)
    {
        dryDelay.setSize (channels, length);
        dryDelay.clear();
    }
    monoDelay.assign ((size_t) dryDelay.getNumSamples(), 0.0f);
    dryWrite = 0;

    // A 30 ms ramp counted in samples, 1440 at 48000 Hz.
    const int ramp = (int) std::floor (0.03 * fs);
    outputGain.reset (ramp);
    mixAmount.reset (ramp);
    // Sets current and target together, so playback starts at the chosen level and mix instead of
    // gliding there.
    outputGain.setCurrentAndTargetValue (outputGainTarget());
    mixAmount.setCurrentAndTargetValue (mixValue != nullptr ? mixValue->load() / 100.0f : 1.0f);

    // Held notes are forgotten because their note-offs may never arrive across a restart.
    noteHeld.fill (false);
    heldNotes.clear();
}

// Takes the value in the parameter's own units, not the normalised 0 to 1; an unknown ID is
// ignored.
void VyrIntonaAudioProcessor::setPlainValue (const juce::String& id, float plain)
{
    if (auto* parameter = parameters.getParameter (id))
        vyr::setParameterPlainValue (*parameter, plain);
}

// An index out of range changes nothing. Otherwise each value goes through its parameter, and the
// index is stored once all six are set.
void VyrIntonaAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= numPrograms)
        return;
    const auto& p = programs[index];
    setPlainValue ("retune", p.retune);
    setPlainValue ("humanize", p.humanize);
    setPlainValue ("throat", p.throat);
    setPlainValue ("transpose", p.transpose);
    setPlainValue ("tracking", p.tracking);
    setPlainValue ("mix", p.mix);
    currentProgram = index;
}

const juce::String VyrIntonaAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= numPrograms)
        return {};
    return programs[index].name;
}

// The program index is stored only as a label beside the parameter values, which carry the actual
// sound. If no XML can be made, destData is left untouched.
void VyrIntonaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("preset", currentProgram.load(), nullptr);
    state.setProperty ("version", stateVersion, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VyrIntonaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Unreadable data returns here, before any parameter or flag has been touched.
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
    lastKey = storedChoice ("key");
    lastScale = storedChoice ("scale");

    vyr::applyParameterState (parameters, tree);
    // Must drop before the flag is tested. An update that ran during the swap skipped the scale
    // step and left scaleDirty set, so it has to be triggered again here.
    restoring = false;
    if (scaleDirty.load())
        triggerAsyncUpdate();
    // Only the index is restored, without loading the program, so edits made after choosing it
    // survive. A state with no preset property gives 0.
    currentProgram = juce::jlimit (0, numPrograms - 1, (int) tree.getProperty ("preset"));
}

// JUCE calls this on whichever thread changed the parameter, so it only raises a flag and leaves
// the note switches to the message thread.
void VyrIntonaAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID == "key" || parameterID == "scale")
    {
        scaleDirty = true;
        triggerAsyncUpdate();
    }
}

void VyrIntonaAudioProcessor::handleAsyncUpdate()
{
    // The exchange clears the flag before the work starts, so a request raised meanwhile is kept
    // for the next pass.
    if (latencyDirty.exchange (false))
        reportLatency();

    // restoring is tested first: while it is set, the exchange is not reached and scaleDirty stays
    // raised for setStateInformation to find.
    if (! restoring.load() && scaleDirty.exchange (false))
    {
        const int key = keyValue != nullptr ? (int) keyValue->load() : 0;
        const int scale = scaleValue != nullptr ? (int) scaleValue->load() : 0;
        // If key and scale are back at their last values by the time this runs, notes the user
        // switched by hand are kept.
        if (key != lastKey || scale != lastScale)
        {
            lastKey = key;
            lastScale = scale;
            applyNoteMask (scaleMask (key, scale));
        }
    }
}

// Bit i drives switch "n" + i: mask 0x091 has bits 0, 4 and 7 set, so n0, n4 and n7 go on and the
// other nine go off. Switches already in the wanted state are not written.
void VyrIntonaAudioProcessor::applyNoteMask (uint16_t mask)
{
    for (int i = 0; i < 12; ++i)
    {
        auto* parameter = parameters.getParameter ("n" + juce::String (i));
        if (parameter == nullptr)
            continue;
        const float wanted = ((mask >> i) & 1) != 0 ? 1.0f : 0.0f;
        if (std::abs (parameter->getValue() - wanted) > 0.5f)
            vyr::setParameterPlainValue (*parameter, wanted);
    }
}

void VyrIntonaAudioProcessor::timerCallback()
{
    if (latencyDirty.exchange (false))
        reportLatency();

    // Latency is checked on each tick, the key file on every fourth, which keeps disk access
    // rarer.
    if (++timerTicks % 4 == 0)
        pollKeyFile (false);
}

// Does at once the work that would otherwise wait for the message loop. Cancelling first keeps the
// same update from being delivered a second time.
void VyrIntonaAudioProcessor::handlePendingChanges()
{
    cancelPendingUpdate();
    handleAsyncUpdate();
}

// Applies the newest record of the key file as key and scale. Two filters keep old news out: the
// file must have a new modification time, and its record must be later than the last one seen.
void VyrIntonaAudioProcessor::pollKeyFile (bool atStart)
{
    const auto file = keyFilePath();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    const juce::int64 modified = file.getLastModificationTime().toMilliseconds();
    if (modified == lastFileTime)
        return;
    // Stored before the file is read, so an invalid record is not read again until the file
    // changes.
    lastFileTime = modified;

    const auto record = readKeyFile();
    if (! record.valid || record.time <= lastKeyTime)
        return;
    // Stored before the age test, so a record rejected as stale at start also counts as seen in
    // later polls.
    lastKeyTime = record.time;

    // Only at start is age a criterion: a record more than 90 seconds old is taken as left over
    // from earlier work and does not override the current key.
    if (atStart && juce::Time::currentTimeMillis() - record.time > 90000)
        return;

    // Setting the parameters also notifies parameterChanged, which brings the note switches into
    // line. Scale index 1 is used for major and 2 for minor, so the order of scaleNames must keep
    // these places.
    setPlainValue ("key", (float) record.root);
    setPlainValue ("scale", record.minor ? 2.0f : 1.0f);
    toastText = juce::String (keyNames[record.root]) + (record.minor ? " Minor" : " Major");
    // Raised after the text is set, so a change of the counter marks a new message even when the
    // same key is found twice.
    ++toastCounter;
}

juce::AudioProcessor* createProcessor()
{
    return new VyrIntonaAudioProcessor();
}
} // namespace mod_intonapro
