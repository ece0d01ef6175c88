/*
 * These tests drive a ReploProcessor the way a host would: they set parameters, load programs,
 * save and restore state, choose bus layouts and push blocks through processBlock. No processor is
 * shared between tests, but inside a test the steps build on each other, so their order matters.
 * plainOf and setPlain read and write parameters in plain units such as ms, % or dB, while
 * TempoHead plays the part of the host's transport. Tests that process audio call prepareToPlay
 * first.
 */
#include "kit/ValueText.h"
#include "modules/replo/ReploProcessor.h"
#include "rack/ModuleCatalog.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <limits>

using mod_replo::ReploProcessor;

namespace
{
// Can leave out the tempo in two ways, with no position at all or with a position that carries no
// BPM, because a host may do either.
struct TempoHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        // Without setBpm the tempo stays an empty Optional, so the value of bpm never reaches the
        // processor in that case.
        if (hasTempo)
            info.setBpm (bpm);
        return info;
    }

    // Left untouched, the head reports a steady 120 BPM, which is how the allocation test uses it.
    bool hasPosition = true, hasTempo = true;
    double bpm = 120.0;
};

float plainOf (ReploProcessor& p, const juce::String& id)
{
    // The id must name an existing parameter, because the pointer is dereferenced unchecked.
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

void setPlain (ReploProcessor& p, const juce::String& id, float value)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), value);
}

// getText expects a normalised value, hence the conversion first. The parameter itself is not
// moved, so a test can ask for the text of any value without changing the processor.
juce::String textOf (ReploProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    return parameter->getText (parameter->convertTo0to1 (value), 64);
}
} // namespace

TEST (ReploProcessor, ParametersInTheirOrderWithRangesDefaultsAndCentres)
{
    ReploProcessor p;
    // The position in this list is the parameter index, so inserting or moving a parameter has to
    // be matched here.
    const char* order[] = { "mode", "sync", "divl", "divr", "msl", "msr", "link", "feedback", "lowcut", "highcut", "tape",
                            "diffuse", "width", "wet", "dry", "duck", "duckamt", "duckthr", "duckrel", "freeze", "reverse", "mod" };
    const auto& all = p.getParameters();
    // This has to stop the test on a mismatch, because the loop below dereferences entries 0 to
    // 21.
    ASSERT_EQ (all.size(), 22);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[i])->paramID, order[i]);

    // centre is the plain value at the normalised position 0.5 and so pins the skew. A linear
    // range has its midpoint there, as divl does with (0 + 13) / 2 = 6.5. msl has 300 instead of
    // 1010, which gives short times more of the knob's travel.
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, interval, defaultValue, centre;
    };
    const Row rows[] = {
        { "divl", "Time L (sync)", 0, 13, 1, 7, 6.5f },
        { "divr", "Time R (sync)", 0, 13, 1, 7, 6.5f },
        { "msl", "Time L (ms)", 20, 2000, 1, 375, 300 },
        { "msr", "Time R (ms)", 20, 2000, 1, 375, 300 },
        { "feedback", "Feedback", 0, 100, 0.1f, 46, 50 },
        { "lowcut", "Low Cut", 20, 1000, 1, 250, 200 },
        { "highcut", "High Cut", 1000, 20000, 10, 6000, 5000 },
        { "tape", "Tape", 0, 100, 0.1f, 35, 50 },
        { "diffuse", "Diffuse", 0, 100, 0.1f, 20, 50 },
        { "width", "Width", 0, 100, 0.1f, 90, 50 },
        { "wet", "Wet", 0, 100, 0.1f, 56, 50 },
        { "dry", "Dry", 0, 100, 0.1f, 100, 50 },
        { "duckamt", "Duck Amount", 0, 30, 0.1f, 11, 15 },
        { "duckthr", "Duck Threshold", -60, -10, 0.1f, -42, -35 },
        { "duckrel", "Duck Release", 30, 2000, 1, 200, 250 },
    };
    for (const auto& r : rows)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (p.parameters.getParameter (r.id));
        ASSERT_NE (parameter, nullptr) << r.id;
        EXPECT_EQ (parameter->getName (64), r.name);
        EXPECT_EQ (parameter->range.start, r.start) << r.id;
        EXPECT_EQ (parameter->range.end, r.end) << r.id;
        EXPECT_FLOAT_EQ (parameter->range.interval, r.interval) << r.id;
        EXPECT_FLOAT_EQ (plainOf (p, r.id), r.defaultValue) << r.id;
        // One interval of tolerance lets msl land between 299 and 301, and divl between 5.5 and
        // 7.5.
        EXPECT_NEAR (parameter->range.convertFrom0to1 (0.5f), r.centre, r.interval) << r.id;
        EXPECT_EQ (parameter->getVersionHint(), 1);
    }
    // These six switches, the fifteen float rows above and the mode choice below add up to the 22
    // parameters.
    for (auto [id, name, on] : { std::tuple { "sync", "Tempo Sync", true }, std::tuple { "link", "Link L/R", true },
                                 std::tuple { "duck", "Duck", true }, std::tuple { "freeze", "Freeze", false },
                                 std::tuple { "reverse", "Reverse", false }, std::tuple { "mod", "Mod (Chorus)", false } })
    {
        auto* parameter = dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter (id));
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (parameter->getName (64), name);
        EXPECT_EQ (parameter->get(), on) << id;
    }
    // The order of the choices matters as much as their names, since makeSettings passes the index
    // on: 3 is WIDE, and the default 2 is PING-PONG, which the bus test relies on.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("mode"));
    EXPECT_EQ (mode->choices.joinIntoString (","), "MONO,STEREO,PING-PONG,WIDE");
    EXPECT_EQ (mode->getIndex(), 2);
}

TEST (ReploProcessor, ValueTexts)
{
    ReploProcessor p;
    // The sign comes from the kit and not from a typed hyphen, so the expected texts follow
    // whatever minusSign returns.
    const juce::String minus = vyr::minusSign();
    // The amount is stored as a positive number but shown as a reduction, so 11 reads as minus
    // 11.0 dB. Zero loses both the sign and the decimal.
    EXPECT_EQ (textOf (p, "duckamt", 11.0f), minus + "11.0 dB");
    EXPECT_EQ (textOf (p, "duckamt", 0.0f), "0 dB");
    EXPECT_EQ (textOf (p, "msl", 375.0f), "375 ms");
    EXPECT_EQ (textOf (p, "divl", 7.0f), "1/8 D");
    EXPECT_EQ (textOf (p, "divr", 13.0f), "1/1");
    EXPECT_EQ (textOf (p, "divr", 4.0f), "1/16 D");
    EXPECT_EQ (textOf (p, "feedback", 46.0f), "46 %");
    EXPECT_EQ (textOf (p, "highcut", 6000.0f), "6.00 kHz");
    EXPECT_EQ (textOf (p, "lowcut", 250.0f), "250 Hz");
    EXPECT_EQ (textOf (p, "duckthr", -42.0f), minus + "42 dB");
    EXPECT_EQ (textOf (p, "duckrel", 200.0f), "200 ms");
    // Indices beyond 0 to 13 take the name at the nearer end: 20 reads like 13, "1/1", and -2
    // gives "1/32".
    EXPECT_EQ (mod_replo::divisionName (-2.0f), "1/32");
    EXPECT_EQ (mod_replo::divisionName (20.0f), "1/1");
}

TEST (ReploProcessor, MakeSettingsScalesEveryParameter)
{
    ReploProcessor p;
    // Every value here differs from its default, and the left and right times differ from each
    // other, so a field that is skipped or swapped shows up in the checks below.
    setPlain (p, "mode", 3);
    setPlain (p, "sync", 0);
    setPlain (p, "divl", 4);
    setPlain (p, "divr", 9);
    setPlain (p, "msl", 120);
    setPlain (p, "msr", 480);
    setPlain (p, "link", 0);
    setPlain (p, "feedback", 70);
    setPlain (p, "lowcut", 90);
    setPlain (p, "highcut", 4000);
    setPlain (p, "tape", 60);
    setPlain (p, "diffuse", 30);
    setPlain (p, "width", 40);
    setPlain (p, "wet", 25);
    setPlain (p, "dry", 80);
    setPlain (p, "duck", 0);
    setPlain (p, "freeze", 1);
    setPlain (p, "reverse", 1);
    setPlain (p, "mod", 1);
    setPlain (p, "duckamt", 20);
    setPlain (p, "duckthr", -30);
    setPlain (p, "duckrel", 500);
    // The tempo is not a parameter. It is written straight into the member that processBlock
    // otherwise fills from the play head.
    p.hostBpm = 88.0;
    const auto s = p.makeSettings();
    EXPECT_EQ (s.mode, 3);
    EXPECT_FALSE (s.sync);
    EXPECT_EQ (s.divL, 4);
    EXPECT_EQ (s.divR, 9);
    EXPECT_FLOAT_EQ (s.msL, 120.0f);
    EXPECT_FLOAT_EQ (s.msR, 480.0f);
    EXPECT_FALSE (s.link);
    // Percentages become fractions, 70 to 0.7, while frequencies, decibels and the delay times
    // keep their units.
    EXPECT_FLOAT_EQ (s.feedback, 0.7f);
    EXPECT_FLOAT_EQ (s.lowCut, 90.0f);
    EXPECT_FLOAT_EQ (s.highCut, 4000.0f);
    EXPECT_FLOAT_EQ (s.tape, 0.6f);
    EXPECT_FLOAT_EQ (s.diffuse, 0.3f);
    EXPECT_FLOAT_EQ (s.width, 0.4f);
    EXPECT_FLOAT_EQ (s.wet, 0.25f);
    EXPECT_FLOAT_EQ (s.dry, 0.8f);
    EXPECT_FALSE (s.duck);
    EXPECT_TRUE (s.freeze);
    EXPECT_TRUE (s.reverse);
    EXPECT_TRUE (s.mod);
    EXPECT_FLOAT_EQ (s.duckAmount, 20.0f);
    EXPECT_FLOAT_EQ (s.duckThreshold, -30.0f);
    // The release changes from milliseconds to seconds, 500 to 0.5, unlike msL and msR, which stay
    // in milliseconds.
    EXPECT_FLOAT_EQ (s.duckRelease, 0.5f);
    EXPECT_EQ (s.bpm, 88.0);
}

TEST (ReploProcessor, HostTempoIsTakenOnlyStrictlyBetween20And400)
{
    ReploProcessor p;
    p.prepareToPlay (48000.0, 512);
    TempoHead head;
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    struct Step
    {
        bool position, tempo;
        double bpm, expected;
    };
    // One processor runs through all the steps, so a refused tempo shows as the last accepted one.
    // With no position the initial 120 stays, then 90 is taken. A missing tempo, exactly 20,
    // exactly 400 and infinity all leave 90 in place, and 20.5 and 399 pass.
    const Step steps[] = {
        { false, false, 0.0, 120.0 }, { true, true, 90.0, 90.0 },  { true, false, 0.0, 90.0 },
        { true, true, 20.0, 90.0 },   { true, true, 400.0, 90.0 }, { true, true, std::numeric_limits<double>::infinity(), 90.0 },
        { true, true, 20.5, 20.5 },   { true, true, 399.0, 399.0 },
    };
    for (const auto& s : steps)
    {
        head.hasPosition = s.position;
        head.hasTempo = s.tempo;
        head.bpm = s.bpm;
        buffer.clear();
        // The play head is read inside processBlock, so each step needs a block of its own before
        // the result is checked.
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.hostBpm.load(), s.expected) << s.bpm;
    }
    // head was declared after p and is destroyed before it, so the pointer is taken back while
    // both still exist.
    p.setPlayHead (nullptr);
}

TEST (ReploProcessor, FactoryPresetsAndPrograms)
{
    ReploProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 10);
    const char* names[] = { "Default", "Trap Throw", "Rap Slap", "Pop Eighths", "R&B Dreamy", "Reverse Swell", "Lo-Fi Tape",
                            "Doubler Slap", "Ambient Wash", "Radio Echo" };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);
    EXPECT_EQ (p.getProgramName (10), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    // These three values show what a program overwrites: duckamt goes from 25 to 11, while freeze
    // and dry belong to the user and survive the load.
    setPlain (p, "duckamt", 25);
    setPlain (p, "freeze", 1);
    setPlain (p, "dry", 60);
    p.setCurrentProgram (2); // "Rap Slap"
    EXPECT_EQ (p.presets.currentName, "Rap Slap");
    EXPECT_FLOAT_EQ (plainOf (p, "duckamt"), 11.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "freeze"), 1.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "dry"), 60.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "mode"), 0.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "sync"), 0.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "msl"), 95.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "feedback"), 8.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "tape"), 50.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "wet"), 44.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "duck"), 0.0f);

    p.setCurrentProgram (12); // outside the table: nothing changes
    EXPECT_EQ (p.presets.currentName, "Rap Slap");
    EXPECT_FLOAT_EQ (plainOf (p, "msl"), 95.0f);

    // "Default" is exactly the defaults.
    p.setCurrentProgram (0);
    // A new processor supplies the reference values. p arrives here from "Rap Slap", so msl, for
    // example, has to travel from 95 back to 375.
    ReploProcessor fresh;
    for (auto* parameter : fresh.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
        // Both still hold the values set at the start, 1 and 60, because loading a program leaves
        // them alone.
        if (id != "freeze" && id != "dry")
        {
            EXPECT_FLOAT_EQ (plainOf (p, id), plainOf (fresh, id)) << id;
        }
    }
}

TEST (ReploProcessor, StateRoundTripsAndAForeignTagIsIgnored)
{
    ReploProcessor a;
    // The program and a later change to dry, which no program sets, make the state carry both a
    // preset name and a value that the preset could not restore by itself.
    a.setCurrentProgram (4);
    setPlain (a, "dry", 30);
    juce::MemoryBlock first;
    a.getStateInformation (first);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRREPLO");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "R&B Dreamy");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");

    ReploProcessor b;
    b.setStateInformation (first.getData(), (int) first.getSize());
    juce::MemoryBlock second;
    b.getStateInformation (second);
    // Comparing the bytes covers everything that is saved, not just the parameters. It also
    // requires that saving the same state twice gives identical output.
    EXPECT_EQ (first, second);
    EXPECT_EQ (b.presets.currentName, "R&B Dreamy");

    // Only the tag of the copy is changed, so the tag alone can be the reason for refusing it. Had
    // the state been read, dry would be 30 and not 100.
    auto foreign = *xml;
    foreign.setTagName ("VYRNEBRA");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (foreign, block);
    ReploProcessor c;
    c.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (c.presets.currentName, "Default");
    EXPECT_FLOAT_EQ (plainOf (c, "dry"), 100.0f);
}

TEST (ReploProcessor, BusesAndBlockEdges)
{
    ReploProcessor p;
    EXPECT_EQ (p.getName(), "VYR-REPLO");
    EXPECT_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());

    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    // Mono and stereo may pass straight through and mono may widen to stereo, but stereo is not
    // folded down and surround is refused.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    // This calls isBusesLayoutSupported directly, because checkBusesLayoutSupported already
    // returns false when the number of buses differs and would never ask the processor.
    EXPECT_FALSE (p.isBusesLayoutSupported (noInput));

    // Mono in, stereo out: both sides start from the one input; in PING-PONG the first echo is left.
    ASSERT_TRUE (p.setBusesLayout (layout (Set::mono(), Set::stereo())));
    // With sync off the delay follows msl: 100 ms at 48 kHz is 4800 samples. Dry at 0 removes the
    // impulse itself and duck off keeps the ducker from changing the level, so only echoes are
    // measured.
    setPlain (p, "sync", 0);
    setPlain (p, "msl", 100);
    setPlain (p, "dry", 0);
    setPlain (p, "duck", 0);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double left = 0.0, right = 0.0;
    for (int block = 0; block < 20; ++block)
    {
        // processBlock works in place, so without clearing, the output of one block would be the
        // input of the next.
        buffer.clear();
        if (block == 0)
            buffer.setSample (0, 0, 0.5f);
        for (int i = 0; i < 512; ++i)
            buffer.setSample (1, i, block == 0 ? 9.0f : 0.0f); // stale data on the second channel is not heard
        p.processBlock (buffer, midi);
        // Block 9 spans samples 4608 to 5119 and contains the echo at 4800. Block 10 catches what
        // spreads past its end.
        if (block >= 9 && block <= 10) // around 4800 samples: the first echo
        {
            left += vyr_test::rms (buffer.getReadPointer (0), 512);
            right += vyr_test::rms (buffer.getReadPointer (1), 512);
        }
    }
    EXPECT_GT (left, 1.0e-3);
    EXPECT_GT (left, 3.0 * right); // width 90 %: the first echo sits mostly left

    // An empty block is left alone.
    juce::AudioBuffer<float> empty (2, 0);
    // Nothing is compared here; the check is that a block of zero samples gets through the call.
    p.processBlock (empty, midi);
}

TEST (ReploProcessor, ProcessingAllocatesNothing)
{
    ReploProcessor p;
    p.prepareToPlay (48000.0, 512);
    TempoHead head;
    // A host tempo is supplied so that reading the play head is part of what gets counted.
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The noise is generated before any counter exists, so its own memory is not counted.
    const auto noise = vyr_test::whiteNoise (512, 0.5f, 9);
    for (int preset : { 0, 5, 4 }) // plain, reverse, chorus
    {
        p.setCurrentProgram (preset);
        // Counting starts after the program is loaded, which may therefore allocate. The first
        // block after the change is counted, so taking over new settings on the audio thread has
        // to work without allocating.
        const vyr_test::ScopedAllocationCounter counter;
        for (int block = 0; block < 30; ++block)
        {
            buffer.copyFrom (0, 0, noise.data(), 512);
            buffer.copyFrom (1, 0, noise.data(), 512);
            p.processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.getCount(), 0u) << preset;
    }
    p.setPlayHead (nullptr);
}

TEST (ReploProcessor, TheCatalogCreatesTheDelay)
{
    // The caller owns what createProcessor returns, hence the unique_ptr. The cast then proves
    // that the catalog type "REPLO" yields this very class.
    std::unique_ptr<juce::AudioProcessor> p (ModuleCatalog::findByType ("REPLO")->createProcessor());
    ASSERT_NE (dynamic_cast<ReploProcessor*> (p.get()), nullptr);
}
