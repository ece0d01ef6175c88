/*
 * Connects the host, the parameters, the presets and the audio engine. For each block,
 * processBlock reads the raw parameter values into a BandState, hands that to the engine and runs
 * one of its two processing paths. Edits arrive as parameter listener callbacks, which group
 * gestures into undo steps made of full snapshots; undo, redo and A/B switching write back through
 * applySnapshot. The applyingSnapshot flag keeps those writes, and state loading, from being
 * recorded as new edits. Latency changes found while processing, and history clearing requested
 * off the message thread, are left to the timer and the async update.
 */
#include "modules/carvo/CarvoProcessor.h"

#include "kit/BusLayout.h"
#include "kit/ParameterState.h"

#include "kit/StateText.h"
#include "modules/carvo/CarvoPresets.h"
#include "modules/carvo/CarvoState.h"
#include "modules/carvo/InstanceRegistry.h"
#include "modules/carvo_editor/CarvoEditor.h"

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
    presets.factory = createFactoryPresets();
    presets.currentName = "Default";
    presets.state = &parameters;

    for (int b = 0; b < numBands; ++b)
    {
        auto& v = bandValues[(size_t) b];
        // Looked up once here because getRawParameterValue searches by ID; the atomics live as
        // long as parameters does. An unknown ID gives null and the readers below rely on a valid
        // pointer, so every suffix must exist in the layout.
        const auto bind = [this, b] (const char* suffix) { return parameters.getRawParameterValue (bandParamId (b, suffix)); };
        v.on = bind ("on");
        v.type = bind ("type");
        v.freq = bind ("freq");
        v.gain = bind ("gain");
        v.q = bind ("q");
        v.slope = bind ("slope");
        v.dynamic = bind ("dyn");
        v.solo = bind ("solo");
        v.bypass = bind ("byp");
        v.stereo = bind ("st");
        v.threshold = bind ("dthr");
        v.range = bind ("drng");
        v.attack = bind ("datk");
        v.release = bind ("drel");
        v.autoThreshold = bind ("dauto");
        v.sidechain = bind ("dsc");
    }
    globalValues.autoGain = parameters.getRawParameterValue ("autogain");
    globalValues.ms = parameters.getRawParameterValue ("ms");
    globalValues.output = parameters.getRawParameterValue ("output");
    globalValues.phase = parameters.getRawParameterValue ("phase");
    globalValues.lpResolution = parameters.getRawParameterValue ("lpres");
    globalValues.scale = parameters.getRawParameterValue ("scale");

    presets.excludedIds = { "output", "ms", "phase", "lpres" };
    for (int b = 0; b < numBands; ++b)
        presets.excludedIds.add (bandParamId (b, "solo"));
    presets.onSaveExtra = [] (juce::XmlElement& root) { root.setAttribute ("carvo", "2"); };
    presets.onLoadExtra = [this] (juce::XmlElement& root)
    {
        if (isEarlierPresetFile (root))
            migratePresetParameters (*this);
    };

    for (auto* p : getParameters())
        p->addListener (this);

    // Valid before the host prepares it.
    engine.prepare (48000.0, 2, 1024);

    // The number is kept here, so naming this instance never takes the registry's lock (the
    // registry calls name getters under that lock).
    const auto registration = InstanceRegistry::instance().registerInstance (&engine, [this] { return getInstanceName(); });
    registryId = registration.id;
    registryNumber = registration.number;

    startTimer (latencyPollMs);
}

CarvoProcessor::~CarvoProcessor()
{
    // Goes first: the registry was given the engine's address and a name getter that captures
    // this, so the entry must go before any member is destroyed. The timer and the async update
    // also call into this object and are stopped next.
    InstanceRegistry::instance().unregisterInstance (registryId);
    stopTimer();
    cancelPendingUpdate();
    for (auto* p : getParameters())
        p->removeListener (this);
}

juce::AudioProcessor* createProcessor()
{
    return new CarvoProcessor();
}

juce::AudioProcessorEditor* CarvoProcessor::createEditor()
{
    return new CarvoEditor (*this);
}

const juce::String CarvoProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, (int) presets.factory.size()) ? presets.factory[(size_t) index].name : juce::String();
}

int CarvoProcessor::findFreeBand() const noexcept
{
    // A band counts as taken while its on value is set, even if it is bypassed. The lowest free
    // index wins, and -1 means that all bands are on.
    for (int b = 0; b < numBands; ++b)
        if (bandValues[(size_t) b].on->load (std::memory_order_relaxed) < 0.5f)
            return b;
    return -1;
}

juce::String bandTypeLabel (int index)
{
    static const char* labels[] = { "BELL", "LOW SHELF", "HIGH SHELF", "LOW CUT", "HIGH CUT", "NOTCH", "BAND PASS", "TILT SHELF" };
    return labels[juce::jlimit (0, 7, index)];
}

juce::String placementLabel (int index)
{
    static const char* labels[] = { "STEREO", "LEFT", "RIGHT", "MID", "SIDE" };
    return labels[juce::jlimit (0, 4, index)];
}

//==============================================================================
juce::String CarvoProcessor::getInstanceName() const
{
    // The user's name wins over the host's track name, and the numbered fallback serves when both
    // are empty. The registry calls this under its own lock, so nameLock is taken second; calling
    // the registry while holding nameLock would reverse that order and could deadlock.
    const juce::ScopedLock sl (nameLock);
    if (instanceName.isNotEmpty())
        return instanceName;
    if (hostTrackName.isNotEmpty())
        return hostTrackName;
    return "VYR-CARVO " + juce::String (registryNumber);
}

void CarvoProcessor::setInstanceName (const juce::String& name)
{
    const juce::ScopedLock sl (nameLock);
    // An empty name is allowed and brings back the track name or the numbered fallback.
    instanceName = name;
}

juce::String CarvoProcessor::getUserInstanceName() const
{
    const juce::ScopedLock sl (nameLock);
    return instanceName;
}

void CarvoProcessor::updateTrackProperties (const TrackProperties& properties)
{
    const juce::ScopedLock sl (nameLock);
    hostTrackName = properties.name.trim(); // a name of spaces counts as none
}

//==============================================================================
CarvoProcessor::Snapshot CarvoProcessor::captureSnapshot() const
{
    // Holds normalised 0..1 values in getParameters() order, with no IDs.
    Snapshot snapshot;
    const auto& all = getParameters();
    snapshot.reserve ((size_t) all.size());
    for (auto* p : all)
        snapshot.push_back (p->getValue());
    return snapshot;
}

void CarvoProcessor::applySnapshot (const Snapshot& snapshot)
{
    const auto& all = getParameters();
    // Values are matched by position alone, so a snapshot of another length, including an empty
    // one, is ignored.
    if ((int) snapshot.size() != all.size())
        return;
    // A pending step describes the state before this jump and is dropped. The flag then makes this
    // object's own listener callbacks return early, as the gestures below would otherwise be
    // recorded as user edits.
    pendingUndo.clear();
    applyingSnapshot = true;
    for (int i = 0; i < all.size(); ++i)
    {
        auto* p = all[i];
        if (std::abs (p->getValue() - snapshot[(size_t) i]) >= 1.0e-7f)
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (snapshot[(size_t) i]);
            p->endChangeGesture();
        }
    }
    applyingSnapshot = false;
}

void CarvoProcessor::pushUndoStep()
{
    undoStack.push_back (captureSnapshot());
    // The 101st step pushes out the oldest. Redo is emptied because its snapshots belong to a line
    // of edits that has now been left.
    if (undoStack.size() > 100)
        undoStack.erase (undoStack.begin());
    redoStack.clear();
}

void CarvoProcessor::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (applyingSnapshot)
        return;
    const double now = clock();
    if (gestureIsStarting)
    {
        // A group opens only at the outermost gesture and more than 120 ms after the last one
        // ended. After an end at 1000 ms, a start at 1100 ms joins the earlier step, while one at
        // 1121 ms takes a new snapshot. The snapshot only waits here: parameterValueChanged makes
        // it a step once a value moves, so a click without movement leaves none.
        if (gestureDepth == 0 && now - lastGestureEndMs > 120.0)
        {
            pendingUndo = captureSnapshot();
            pendingThread = juce::Thread::getCurrentThreadId();
        }
        ++gestureDepth;
    }
    else
    {
        lastGestureEndMs = now;
        gestureDepth = juce::jmax (0, gestureDepth - 1);
    }
}

void CarvoProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Only the thread that opened the group touches the pending step (host automation may
    // arrive on the audio thread meanwhile).
    if (juce::Thread::getCurrentThreadId() != pendingThread.load() || applyingSnapshot || pendingUndo.empty())
        return;
    if (gestureDepth == 0)
    {
        pendingUndo.clear(); // the state moved outside any gesture: the snapshot is stale
        return;
    }
    // The first real change turns the waiting snapshot into an undo step. pendingUndo is empty
    // from then on, so the rest of the drag returns early above and the whole drag stays one step.
    if (juce::isPositiveAndBelow (parameterIndex, (int) pendingUndo.size())
        && std::abs (newValue - pendingUndo[(size_t) parameterIndex]) >= 1.0e-7f)
    {
        undoStack.push_back (std::move (pendingUndo));
        pendingUndo.clear();
        if (undoStack.size() > 100)
            undoStack.erase (undoStack.begin());
        redoStack.clear();
    }
}

void CarvoProcessor::undo()
{
    if (undoStack.empty())
        return;
    // The current state is saved for redo before anything changes. Undo and redo each move one
    // entry from one stack to the other, so the two together do not grow.
    redoStack.push_back (captureSnapshot());
    const auto snapshot = std::move (undoStack.back());
    undoStack.pop_back();
    applySnapshot (snapshot);
}

void CarvoProcessor::redo()
{
    if (redoStack.empty())
        return;
    undoStack.push_back (captureSnapshot());
    const auto snapshot = std::move (redoStack.back());
    redoStack.pop_back();
    applySnapshot (snapshot);
}

void CarvoProcessor::switchAB()
{
    pushUndoStep();
    // Positions of the phase mode and its resolution, which a switch leaves as they are; -1 means
    // not found and is skipped below.
    int kept[2] { -1, -1 };
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]))
        {
            if (ranged->paramID == "phase")
                kept[0] = i;
            else if (ranged->paramID == "lpres")
                kept[1] = i;
        }

    abSlots[(size_t) activeSlot] = captureSnapshot();
    activeSlot = 1 - activeSlot;
    // On the first switch the other slot is empty and takes a copy of the one just stored, so the
    // settings stay the same until one side is edited.
    if (abSlots[(size_t) activeSlot].empty())
        abSlots[(size_t) activeSlot] = abSlots[(size_t) (1 - activeSlot)];

    // Works on a copy, so the stored slot keeps its own phase values while the live ones are
    // applied.
    auto target = abSlots[(size_t) activeSlot];
    const auto now = captureSnapshot();
    for (int index : kept)
        if (index >= 0 && index < (int) target.size() && index < (int) now.size())
            target[(size_t) index] = now[(size_t) index];
    applySnapshot (target);
    // The gestures inside applySnapshot do not update this time, so it is set here. A drag that
    // starts within 120 ms then counts as part of the switch and opens no step of its own.
    lastGestureEndMs = clock();
}

void CarvoProcessor::copyToOtherSlot()
{
    abSlots[(size_t) (1 - activeSlot)] = captureSnapshot();
}

void CarvoProcessor::clearHistory()
{
    pendingUndo.clear();
    undoStack.clear();
    redoStack.clear();
    abSlots[0].clear();
    abSlots[1].clear();
    activeSlot = 0;
}

BandState CarvoProcessor::readBandState() const noexcept
{
    BandState state;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& v = bandValues[(size_t) b];
        auto& band = state.bands[(size_t) b];
        // Each load is atomic but the set is not: one call may see some parameters before an edit
        // and others after it. Relaxed order is enough because no other data is published through
        // these values.
        const auto get = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); };
        // On and bypass fold into one flag: a band with both set is inactive here, yet
        // findFreeBand and countUsedBands still count it as used.
        band.active = get (v.on) > 0.5f && get (v.bypass) < 0.5f;
        // Choice indices arrive as floats; rounding keeps 2.9999 at 3, where a plain cast would
        // give 2.
        band.type = (int) std::lround (get (v.type));
        band.freqHz = get (v.freq);
        band.gainDb = get (v.gain);
        band.q = get (v.q);
        band.slopeIndex = (int) std::lround (get (v.slope));
        band.dynamic = get (v.dynamic) > 0.5f;
        band.solo = get (v.solo) > 0.5f;
        band.stereo = (int) std::lround (get (v.stereo));
        band.thresholdDb = get (v.threshold);
        band.rangeDb = get (v.range);
        band.attackMs = get (v.attack);
        band.releaseMs = get (v.release);
        band.autoThreshold = get (v.autoThreshold) > 0.5f;
        band.externalSidechain = get (v.sidechain) > 0.5f;
    }
    const auto& g = globalValues;
    const auto global = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); };
    state.autoGain = global (g.autoGain) > 0.5f;
    state.msMode = (int) std::lround (global (g.ms));
    state.outputDb = global (g.output);
    state.linearPhase = global (g.phase) > 0.5f;
    state.lpResolution = (int) std::lround (global (g.lpResolution));
    state.gainScale = global (g.scale) / 100.0f;
    return state;
}

bool CarvoProcessor::hasActiveSidechain() const
{
    const auto* bus = getBus (true, 1);
    return bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0;
}

int CarvoProcessor::countUsedBands() const noexcept
{
    int used = 0;
    for (const auto& band : bandValues)
        if (band.on->load (std::memory_order_relaxed) > 0.5f)
            ++used;
    return used;
}

void CarvoProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = juce::jmax (1, getMainBusNumOutputChannels());
    engine.prepare (newSampleRate, channels, juce::jmax (16, maximumExpectedSamplesPerBlock));
    // The current band values go in before auto gain settles, so that it has them to work from.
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
    // Output channels without a matching input may hold leftover data. With mono in and stereo
    // out, channel 1 is cleared.
    for (int ch = inputs; ch < juce::jmin (n, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (n <= 0 || numSamples <= 0)
        return;

    // One copy serves the whole block, so the engine's settings and the choice of path below agree
    // even if the phase parameter changes meanwhile.
    const auto state = readBandState();
    engine.applyBandState (state);

    const float* sidechain[2] { nullptr, nullptr };
    int sidechainChannels = 0;
    if (getBusCount (true) > 1)
        if (auto* bus = getBus (true, 1); bus != nullptr && bus->isEnabled())
        {
            const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
            // Limited three ways so that no pointer goes past the buffer: with a stereo sidechain
            // starting at channel 2 and a buffer of only 3 channels, jmin (2, 2, 1) gives 1.
            sidechainChannels = juce::jmin (2, bus->getNumberOfChannels(), juce::jmax (0, buffer.getNumChannels() - first));
            for (int c = 0; c < sidechainChannels; ++c)
                sidechain[c] = buffer.getReadPointer (first + c);
        }
    engine.setSidechain (sidechain, sidechainChannels);

    const int c = juce::jmin (engine.getNumChannels(), n, 2, buffer.getNumChannels());
    if (c > 0)
    {
        engine.setLinearPhaseActive (state.linearPhase);
        if (state.linearPhase)
            engine.processLinearPhase (buffer.getArrayOfWritePointers(), c, numSamples);
        else
            engine.processZeroLatency (buffer.getArrayOfWritePointers(), c, numSamples);
        engine.publishBlockValues();
    }
    // The sidechain pointers refer to this block's buffer, so they are withdrawn before the host
    // takes it back.
    engine.setSidechain (nullptr, 0);
    // A latency change is reported by the timer: posting a message here could take a lock.
}

void CarvoProcessor::reportLatency()
{
    if (engine.getLatencySamples() != getLatencySamples())
        setLatencySamples (engine.getLatencySamples());
}

void CarvoProcessor::timerCallback()
{
    reportLatency();
}

void CarvoProcessor::handleAsyncUpdate()
{
    // exchange reads and resets the flag in one step, so a request is carried out once and one
    // that arrives during the clearing is kept for the next run.
    if (historyClearPending.exchange (false))
        clearHistory();
}

void CarvoProcessor::handlePendingChanges()
{
    // Does at once what the async update and the timer would do later; the queued callback is then
    // no longer needed.
    cancelPendingUpdate();
    handleAsyncUpdate();
    reportLatency();
}

bool CarvoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return vyr::isLayoutSupported (layouts, vyr::BusRule::withSidechain());
}

void CarvoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("preset", presets.currentName, nullptr);
    state.setProperty ("version", "2.0.0", nullptr);
    state.setProperty ("format", 2, nullptr);
    {
        const juce::ScopedLock sl (nameLock);
        state.setProperty ("iname", instanceName, nullptr);
    }
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CarvoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Each damaged value falls back on its own; the rest of the block loads.
    auto tree = vyr::readModuleState (data, sizeInBytes, parameters);
    if (! tree.isValid())
        return;

    // Migration has to come before the defaults are filled in, because afterwards a filled-in
    // default cannot be told from a saved value.
    if (! isCurrentStateFormat (tree))
        migrateStateTree (tree);

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            bool present = false;
            for (const auto& child : tree)
                if (child.hasType ("PARAM") && child.getProperty ("id").toString() == ranged->paramID)
                {
                    present = true;
                    break;
                }
            // A parameter missing from the state gets its default. The tree holds plain units, so
            // the normalised default is converted first: a missing scale is written as 100.
            if (! present)
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", ranged->paramID, nullptr);
                const auto& range = ranged->getNormalisableRange();
                child.setProperty ("value", range.snapToLegalValue (range.convertFrom0to1 (ranged->getDefaultValue())), nullptr);
                tree.appendChild (child, nullptr);
            }
        }

    presets.currentName = tree.getProperty ("preset", "Default").toString();
    {
        const juce::ScopedLock sl (nameLock);
        instanceName = tree.getProperty ("iname", juce::String()).toString();
    }
    // Listener callbacks return early while this is set, so loading a state creates no undo steps.
    applyingSnapshot = true;
    // Values the block lacked come from the live parameters, so every save holds every value.
    vyr::applyParameterState (parameters, tree);
    applyingSnapshot = false;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        historyClearPending = false;
        clearHistory();
    }
    else
    {
        // The history has no lock of its own, so other threads hand the clearing to the message
        // thread. The flag is set before the trigger; the other way round, the callback could run
        // first, find false and do nothing.
        historyClearPending = true;
        triggerAsyncUpdate();
    }
}
} // namespace mod_carvo
