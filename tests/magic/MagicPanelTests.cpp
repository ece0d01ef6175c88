/*
 * Drives MagicPanel through listening, analyzing and result on a real RackProcessor, with clicks
 * at button positions, audio pushed through processBlock and ticks called by hand. The rack
 * captures the audio, a tick drains it and counts the voiced seconds, the end of listening starts
 * a background job, and a later tick takes the report and puts the MAGIC chain in the rack. Chain
 * texts are compared before and after, because leaving by the cross, by LISTEN AGAIN or by
 * destruction must give the user's chain back. The panel is built on the rack and has to be
 * destroyed before it. The last test repeats the run through the whole rack window and its timer.
 */
#include "magic/MagicPanel.h"
#include "kit/DataFolder.h"
#include "kit/KeyRecord.h"
#include "magic/PlanApplication.h"
#include "rack/RackProcessor.h"
#include "rack/UpdateChecker.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/AllocationCounter.h"
#include "tests/magic/MagicTakes.h"
#include "tests/rack_editor/RackEditorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using rack_editor_test::click;
using rack_editor_test::leftButton;
using rack_editor_test::mouseEvent;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int samplesPerTick = 1584; // 33 ms at 48 kHz

/** A continuous sung vowel of that length (every analysis frame is voice), then silence. */
std::vector<float> voiceThenSilence (double voiceSeconds, double totalSeconds)
{
    auto take = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, rate, voiceSeconds), rate, 0.4f);
    take.resize ((size_t) (totalSeconds * rate), 0.0f);
    return take;
}

// Two equal texts mean the same chain; the change counter tells just how often the chain was
// touched.
juce::String chainText (RackProcessor& rack) { return rack.getChainStore().createChainXml ("VYRCHAIN")->toString(); }

/** The rack a user has before MAGIC: two real modules with their own settings, one bypassed, a name. */
void buildUserChain (RackProcessor& rack)
{
    rack.getChain().addSlot ("LEVRA");
    rack.getChain().addSlot ("NIMBRA");
    auto* nimbra = rack.getChain().getSlots()[1]->processor.get();
    // The value is normalised, 0 to 1. A restore that rebuilt NIMBRA with its default settings
    // would lose it and show up in the chain text.
    for (auto* p : nimbra->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == "air")
            ranged->setValueNotifyingHost (0.83f);
    rack.getChain().setSlotBypassed (0, true);
    rack.getChain().setChainName ("Take 7");
}

// A rack prepared at 48 kHz and an open panel, with helpers that stand in for the audio callback,
// the timer and the mouse. Audio and ticks share the test's thread, so their order is fixed, while
// the analysis job runs on its own.
class MagicPanelFlow : public testing::Test
{
protected:
    MagicPanelFlow()
    {
        // A key record left by another test would change the plan's tuner card.
        vyr::getKeyRecordFile().deleteFile();
        rack->setRateAndBufferSizeDetails (rate, block);
        rack->prepareToPlay (rate, block);
        panel = std::make_unique<MagicPanel> (*rack);
        panel->setBounds (0, 0, 788, 548);
        panel->onStateChange = [this] { ++stateChanges; };
        panel->onClose = [this] { ++closes; };
        panel->open();
    }

    ~MagicPanelFlow() override
    {
        // The panel goes first because its destructor still works on the rack: it gives the user's
        // chain back and clears capture and bypass. Doing it here also keeps the counters used by
        // the callbacks alive until the panel is gone.
        panel.reset();
        rack.reset();
    }

    /** Plays the take through the rack block by block, ticking the panel every 33 ms of audio,
        until it has all been played or the panel stops listening. */
    void play (const std::vector<float>& take)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // An incomplete last block is not played, so a call can drop up to 511 samples.
        for (size_t start = 0; start + block <= take.size() && panel->getState() == MagicPanel::listening; start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, take.data() + start, block);
            rack->processBlock (buffer, midi);
            sinceTick += block;
            if (sinceTick >= samplesPerTick)
            {
                // Keeping the remainder makes the ticks average 33 ms: the first comes after 4
                // blocks (2048 samples, 464 left over), the next after 3 more. sinceTick is a
                // member, so the rhythm carries over into the next play().
                sinceTick -= samplesPerTick;
                panel->tick();
                // Read after the tick and just while still listening, so it ends up as the voice
                // count of the last tick before the run finished.
                if (panel->getState() == MagicPanel::listening)
                    lastListeningVoiced = panel->voicedSeconds();
            }
        }
    }

    /** Ticks (the final report arrives on a tick) until the panel leaves ANALYZING; bounded. */
    void waitForResult()
    {
        // 2000 waits of 5 ms bound this at roughly 10 s. A failed ASSERT leaves this helper, not
        // the test that called it.
        for (int i = 0; i < 2000 && panel->getState() == MagicPanel::analyzing; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            panel->tick();
        }
        ASSERT_EQ (panel->getState(), MagicPanel::result);
    }

    void press (MagicPanel::Button b) { pressAt (panel->getButtonBounds (b).getCentre()); }
    // StyleChip + n is an int and picks this overload; a plain enumerator takes the one above.
    void press (int b) { pressAt (MagicPanel::getButtonBounds (b).getCentre()); }
    void pressAt (juce::Point<int> p) { click (*panel, p); }

    /** LISTEN, 15.5 s of voice (it finishes itself), the report, RESULT. */
    void runToResult()
    {
        press (MagicPanel::Listen);
        ASSERT_EQ (panel->getState(), MagicPanel::listening);
        play (voiceThenSilence (15.5, 15.5));
        ASSERT_EQ (panel->getState(), MagicPanel::analyzing);
        // Read after the capture but before the tick that applies the plan, so this is the chain
        // the panel has to bring back.
        userChain = chainText (*rack);
        waitForResult();
    }

    std::unique_ptr<RackProcessor> rack = std::make_unique<RackProcessor>();
    std::unique_ptr<MagicPanel> panel;
    int stateChanges = 0, closes = 0, sinceTick = 0;
    double lastListeningVoiced = 0.0;
    juce::String userChain;
};
} // namespace

TEST_F (MagicPanelFlow, ARunEndsItselfAtSixtySecondsOrFifteenOfVoice)
{
    struct Case
    {
        double voice, total;
        MagicPanel::State after;
    };
    // Both takes outlast the 60 s limit. At the limit 2 s of voice are too few for a report and 4
    // s are enough, although FINISH would still refuse 4 s.
    for (const auto& c : { Case { 2.0, 61.0, MagicPanel::ready }, Case { 4.0, 61.0, MagicPanel::analyzing } })
    {
        const auto before = chainText (*rack);
        press (MagicPanel::Listen);
        play (voiceThenSilence (c.voice, c.total));
        EXPECT_EQ (panel->getState(), c.after) << c.voice;
        EXPECT_FALSE (rack->getAudioPath().isCapturing());
        // A run ends on a tick, and ticks are 3 or 4 blocks apart, 43 ms at most, so the overshoot
        // stays inside 0.05 s.
        EXPECT_NEAR (panel->getAnalyzer().getCapturedSeconds(), 60.0, 0.05) << "the 60 s limit ended it";
        if (c.after == MagicPanel::ready)
        {
            EXPECT_EQ (panel->getMessage(), MagicPanel::notEnoughVoiceText());
            EXPECT_EQ (chainText (*rack), before) << "too little voice leaves the chain";
        }
        else
        {
            waitForResult();
        }
        panel->close (false);
        panel->open();
        EXPECT_TRUE (panel->getMessage().isEmpty()) << "opening clears the old message";
    }

    // Fifteen seconds of voice end the run at the tick that drains them.
    press (MagicPanel::Listen);
    play (voiceThenSilence (20.0, 20.0));
    EXPECT_EQ (panel->getState(), MagicPanel::analyzing);
    EXPECT_GE (panel->getAnalyzer().getVoicedSeconds(), 15.0);
    EXPECT_LT (panel->getAnalyzer().getVoicedSeconds(), 15.0 + 0.05);
    // The last count seen while listening is still under 15, so the run stopped at the first tick
    // that reached it.
    EXPECT_LT (lastListeningVoiced, 15.0);
}

TEST_F (MagicPanelFlow, FinishNeedsFiveSecondsOfVoiceAndCancelGoesBackToReady)
{
    EXPECT_EQ (panel->buttonAt ({ 300, 460 }), MagicPanel::Listen);
    press (MagicPanel::Listen);
    EXPECT_EQ (stateChanges, 1);
    EXPECT_TRUE (rack->getAudioPath().isCapturing());

    // One take split at 4.9 s keeps the vowel going over both calls. The incomplete blocks dropped
    // by play() cost about 21 ms at most, so the sum is still well past 5 s.
    const auto take = voiceThenSilence (6.0, 6.0);
    play (std::vector<float> (take.begin(), take.begin() + (long) (4.9 * rate)));
    ASSERT_LT (panel->voicedSeconds(), 5.0);
    press (MagicPanel::Finish);
    EXPECT_EQ (panel->getState(), MagicPanel::listening) << "FINISH under 5 s of voice does nothing";

    play (std::vector<float> (take.begin() + (long) (4.9 * rate), take.end()));
    ASSERT_GE (panel->voicedSeconds(), 5.0);
    press (MagicPanel::Finish);
    EXPECT_EQ (panel->getState(), MagicPanel::analyzing);
    EXPECT_FALSE (rack->getAudioPath().isCapturing());
    EXPECT_TRUE (panel->isAnalysing());

    // Closing while the report is being made drops it and leaves the chain alone.
    const int counter = rack->getChain().getChangeCount();
    press (MagicPanel::Close);
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (closes, 1);
    EXPECT_FALSE (panel->isAnalysing());
    // Gives the dropped job up to 1 s to end. The ticks after it would deliver a late report, yet
    // state and change counter must stay as they were.
    for (int i = 0; i < 100 && rack->isJobRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    panel->open();
    for (int i = 0; i < 5; ++i)
        panel->tick();
    EXPECT_EQ (panel->getState(), MagicPanel::ready);
    EXPECT_EQ (rack->getChain().getChangeCount(), counter);

    // CANCEL: capture off, READY, the panel stays open, no callback.
    press (MagicPanel::Listen);
    // LISTEN itself counts as a state change, so the number is read after it and CANCEL is
    // measured alone.
    const int changes = stateChanges;
    press (MagicPanel::Cancel);
    EXPECT_EQ (panel->getState(), MagicPanel::ready);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_FALSE (rack->getAudioPath().isCapturing());
    EXPECT_EQ (stateChanges, changes);
}

TEST_F (MagicPanelFlow, TheCloseCrossInResultBringsTheUserChainBackAndApplyKeepsMagic)
{
    buildUserChain (*rack);
    runToResult();
    EXPECT_EQ (rack->getChain().getChainName(), magic::chainNameForStyle (1));
    EXPECT_FALSE (panel->getPlan().items.empty());
    // MAGIC replaces the user's modules instead of adding to them, so slots and plan items are
    // equal in number.
    EXPECT_EQ (rack->getChain().getNumSlots(), (int) panel->getPlan().items.size());

    // RAW bypasses the whole rack, MAGIC and every way out clear it.
    press (MagicPanel::Raw);
    EXPECT_TRUE (rack->getAudioPath().isRackBypassed());
    press (MagicPanel::Magic);
    EXPECT_FALSE (rack->getAudioPath().isRackBypassed());
    // RAW goes on once more so that the cross has both things to undo, the bypass and the MAGIC
    // chain.
    press (MagicPanel::Raw);
    press (MagicPanel::Close);
    EXPECT_FALSE (rack->getAudioPath().isRackBypassed());
    EXPECT_EQ (chainText (*rack), userChain) << "slots, states, bypass flags and name";
    EXPECT_EQ (rack->getChain().getChainName(), "Take 7");
    EXPECT_EQ (panel->getState(), MagicPanel::ready);

    // APPLY CHAIN keeps the MAGIC chain and its name.
    panel->open();
    runToResult();
    const auto magicChain = chainText (*rack);
    press (MagicPanel::ApplyChain);
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (chainText (*rack), magicChain);
    EXPECT_EQ (rack->getChain().getChainName(), magic::chainNameForStyle (1));
}

TEST_F (MagicPanelFlow, ListenAgainListensOnTheUserChainAndStylesAndAmountReplan)
{
    buildUserChain (*rack);
    runToResult();

    // Style chips: the selected one does nothing, another rebuilds; RAW stays on.
    press (MagicPanel::Raw);
    int counter = rack->getChain().getChangeCount();
    press (MagicPanel::StyleChip + 1);
    EXPECT_EQ (rack->getChain().getChangeCount(), counter) << "TRAP is already selected";
    press (MagicPanel::StyleChip + 3);
    EXPECT_EQ (panel->getStyle(), 3);
    // Rebuilding a chain of several slots counts as one change, which lets the test tell one
    // re-plan from two.
    EXPECT_EQ (rack->getChain().getChangeCount(), counter + 1);
    EXPECT_EQ (rack->getChain().getChainName(), magic::chainNameForStyle (3));
    EXPECT_TRUE (rack->getAudioPath().isRackBypassed());

    // AMOUNT: a press at 652 is 0.5; drags clamp and rebuild nothing; the release re-plans once.
    counter = rack->getChain().getChangeCount();
    panel->mouseDown (mouseEvent (*panel, { 652, 366 }, leftButton()));
    EXPECT_FLOAT_EQ (panel->getAmount(), 0.5f);
    panel->mouseDrag (mouseEvent (*panel, { 300, 366 }, leftButton(), { 652, 366 }, true));
    EXPECT_FLOAT_EQ (panel->getAmount(), 0.0f);
    // These ticks come while the mouse button is still down, so a rebuild put off to a later tick
    // would show in the counter.
    for (int i = 0; i < 20; ++i)
        panel->tick();
    panel->mouseDrag (mouseEvent (*panel, { 760, 366 }, leftButton(), { 652, 366 }, true));
    EXPECT_FLOAT_EQ (panel->getAmount(), 1.0f);
    EXPECT_EQ (rack->getChain().getChangeCount(), counter) << "no rebuild while dragging";
    // Back to 652 before the release, so the amount that must survive the next run is 0.5.
    panel->mouseDrag (mouseEvent (*panel, { 652, 366 }, leftButton(), { 652, 366 }, true));
    panel->mouseUp (mouseEvent (*panel, { 652, 366 }, leftButton(), { 652, 366 }, true));
    EXPECT_EQ (rack->getChain().getChangeCount(), counter + 1);
    EXPECT_FALSE (panel->isReapplyPending());
    for (int i = 0; i < 20; ++i)
        panel->tick();
    EXPECT_EQ (rack->getChain().getChangeCount(), counter + 1) << "exactly once";
    EXPECT_EQ (panel->getState(), MagicPanel::result) << "the release was the slider's, not a button's";

    // LISTEN AGAIN: the user's chain comes back before listening, so the next snapshot is it.
    press (MagicPanel::ListenAgain);
    EXPECT_EQ (panel->getState(), MagicPanel::listening);
    EXPECT_FALSE (rack->getAudioPath().isRackBypassed());
    EXPECT_EQ (chainText (*rack), userChain);
    // Played by hand and not through runToResult(), which would overwrite userChain, so the last
    // comparison is with the chain saved in the first run.
    play (voiceThenSilence (15.5, 15.5));
    waitForResult();
    press (MagicPanel::Close);
    EXPECT_EQ (chainText (*rack), userChain);
    EXPECT_EQ (panel->getStyle(), 3) << "style and amount survive a new run";
    EXPECT_FLOAT_EQ (panel->getAmount(), 0.5f);
}

TEST_F (MagicPanelFlow, DestroyedInResultOrListeningLeavesTheUserChainAndNoCaptureOrBypass)
{
    buildUserChain (*rack);
    runToResult();
    press (MagicPanel::Raw);
    // No close comes first: the destructor alone has to restore the chain and clear the bypass.
    panel.reset();
    EXPECT_EQ (chainText (*rack), userChain) << "a window closed in RESULT gives the chain back";
    EXPECT_FALSE (rack->getAudioPath().isRackBypassed());

    // This panel is given no onStateChange or onClose, so LISTEN has to work with both unset.
    panel = std::make_unique<MagicPanel> (*rack);
    panel->setBounds (0, 0, 788, 548);
    panel->open();
    press (MagicPanel::Listen);
    panel.reset();
    EXPECT_FALSE (rack->getAudioPath().isCapturing());
    EXPECT_FALSE (rack->getAudioPath().isRackBypassed());
    EXPECT_EQ (chainText (*rack), userChain);
}

TEST_F (MagicPanelFlow, ARackDestroyedWhileAnalysingWaitsForItsJob)
{
    press (MagicPanel::Listen);
    play (voiceThenSilence (15.5, 15.5));
    ASSERT_EQ (panel->getState(), MagicPanel::analyzing);
    // A weak pointer watches the analyzer without keeping it alive, so expired() tells when the
    // last owner has let go.
    std::weak_ptr<magic::Analyzer> shared = panel->shareOfAnalyzer();
    const auto chainBefore = chainText (*rack);
    panel.reset(); // the window goes first, as hosts do
    EXPECT_FALSE (shared.expired()) << "the job still holds the analyzer";
    EXPECT_EQ (chainText (*rack), chainBefore);
    // Destroying the rack blocks until the running job ends and its share of the analyzer is
    // released. The fixture's destructor later resets two null pointers, which does nothing.
    rack.reset();
    EXPECT_TRUE (shared.expired()) << "the job is done and let go before the rack is gone";
}

TEST (MagicJobThread, TheRackWaitsForTheRunningJobAndDropsTheQueuedOnes)
{
    // Both live outside the rack's scope, because the jobs may write to them until the rack is
    // gone.
    std::atomic<int> ran { 0 };
    std::atomic<bool> started { false };
    {
        RackProcessor rack;
        rack.launchJob ([&]
                        {
                            started = true;
                            std::this_thread::sleep_for (std::chrono::milliseconds (150));
                            ++ran;
                        });
        rack.launchJob ([&] { ran += 10; });
        // The first job must be running before the rack goes, since a job still in the queue would
        // be dropped. The wait is bounded at about 1 s.
        for (int i = 0; i < 500 && ! started; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        EXPECT_TRUE (rack.isJobRunning());
    }
    // 1 means that the running job finished and the queued one was dropped. 0 would mean that the
    // rack did not wait, 11 that it ran the queue to the end.
    EXPECT_EQ (ran.load(), 1);
}

TEST_F (MagicPanelFlow, WithoutASampleRateItListensAt48000)
{
    panel.reset(); // the panel goes before the rack it was built on, as an editor goes before its processor
    // This rack is given no rate, so getSampleRate() stays 0 and the panel has to choose one for
    // its analyzer.
    rack = std::make_unique<RackProcessor>();
    panel = std::make_unique<MagicPanel> (*rack);
    panel->setBounds (0, 0, 788, 548);
    panel->open();
    ASSERT_EQ (rack->getSampleRate(), 0.0);
    press (MagicPanel::Listen);
    EXPECT_EQ (panel->getAnalyzer().sampleRate, 48000.0);
}

TEST_F (MagicPanelFlow, HiddenItDoesNotTickAndTheButtonsAnswerOnlyInTheirState)
{
    panel->close (false);
    const int ticks = panel->getTickCount();
    panel->tick();
    EXPECT_EQ (panel->getTickCount(), ticks);

    panel->open();
    EXPECT_EQ (panel->buttonAt ({ 760, 20 }), MagicPanel::Close);
    EXPECT_EQ (panel->buttonAt ({ 50, 430 }), MagicPanel::None) << "RAW answers only in RESULT";
    // The chips differ in width, 58 against 110, so a chip's place cannot be worked out from its
    // index and one fixed step.
    EXPECT_EQ (MagicPanel::getButtonBounds (MagicPanel::StyleChip + 4), juce::Rectangle<int> (428, 358, 58, 32));
    EXPECT_EQ (MagicPanel::getButtonBounds (MagicPanel::StyleChip + 2), juce::Rectangle<int> (244, 358, 110, 32));
}

TEST_F (MagicPanelFlow, CapturingTheVocalAllocatesNothingOnTheAudioThread)
{
    buildUserChain (*rack);
    press (MagicPanel::Listen);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto take = voiceThenSilence (1.0, 1.0);
    for (int round = 0; round < 2; ++round)
    {
        rack->getAudioPath().setRackBypassed (round == 1); // the RAW side of the comparison too
        for (size_t start = 0; start + block <= take.size(); start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, take.data() + start, block);
            // A fresh counter surrounds processBlock alone, so even the first block after LISTEN
            // has to do without an allocation.
            vyr_test::ScopedAllocationCounter counter;
            rack->processBlock (buffer, midi);
            ASSERT_EQ (counter.getCount(), 0u) << "block at " << start;
        }
        panel->tick();
    }
    // One round is 93 whole blocks, 0.99 s, and two make 1.98 s. More than 1.9 s therefore shows
    // that the bypassed round was captured as well.
    EXPECT_GT (panel->getAnalyzer().getCapturedSeconds(), 1.9);
}

//==============================================================================
TEST (MagicPanelInTheRackWindow, AFullRunBuildsRealModulesWithThePlanAndTheCrossRestoresTheChain)
{
    vyr::getKeyRecordFile().deleteFile();
    // Keep the window's update check off the network: nothing listens on the discard port.
    const auto serverUrl = vyr::getMakerFolder().getChildFile ("server_url.txt");
    serverUrl.getParentDirectory().createDirectory();
    serverUrl.replaceWithText ("http://127.0.0.1:9");
    RackProcessor rack;
    rack.setRateAndBufferSizeDetails (rate, block);
    rack.prepareToPlay (rate, block);
    buildUserChain (rack);
    const auto userChain = chainText (rack);

    // The caller owns the editor. It is declared after the rack, so it is destroyed first even if
    // an ASSERT ends the test early.
    std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
    auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
    auto& content = rackEditor.getRackContent();
    auto& panel = content.getMagicPanel();

    // The chain list's MAGIC entry opens the panel over the module area.
    click (content.getChainList(), { 140, 20 });
    ASSERT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), content.getModuleArea().getBounds());
    // The take has to be long enough for listening to end by itself; if it ran out first, the
    // ASSERT on the analyzing state would fail.
    const auto take = magic_test::sungTake ({ 57, 59, 61, 62, 64, 66, 64, 62 }, 40.0, rate, -70.0f, true);
    // The fixture's run again, but ticked by runTimerOnce(), so the window's timer has to reach
    // the panel. A failed ASSERT leaves the lambda, not the test.
    const auto listenToResult = [&]
    {
        auto& p = rackEditor.getRackContent().getMagicPanel();
        click (p, p.getButtonBounds (MagicPanel::Listen).getCentre());
        ASSERT_EQ (p.getState(), MagicPanel::listening);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int sinceTick = 0;
        for (size_t start = 0; start + block <= take.size() && p.getState() == MagicPanel::listening; start += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, take.data() + start, block);
            rack.processBlock (buffer, midi);
            if ((sinceTick += block) >= samplesPerTick)
            {
                sinceTick -= samplesPerTick;
                rackEditor.runTimerOnce();
            }
        }
        ASSERT_EQ (p.getState(), MagicPanel::analyzing);
        for (int i = 0; i < 2000 && p.getState() == MagicPanel::analyzing; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            rackEditor.runTimerOnce();
        }
        ASSERT_EQ (p.getState(), MagicPanel::result);
    };
    listenToResult();
    EXPECT_TRUE (panel.getReport().sung);

    // The saved rack holds the plan's values: read back into a new rack, every module has them.
    juce::MemoryBlock saved;
    // Saved in RESULT, before APPLY CHAIN, so the state holds the MAGIC chain as it is being
    // compared.
    rack.getStateInformation (saved);
    RackProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto slots = reloaded.getChain().getSlots();
    // An ASSERT, because the loop below uses one index for both lists.
    ASSERT_EQ (slots.size(), panel.getPlan().items.size());
    int checked = 0;
    for (size_t s = 0; s < slots.size(); ++s)
    {
        const auto& item = panel.getPlan().items[s];
        EXPECT_EQ (juce::String (slots[s]->descriptor->type), item.type);
        for (const auto& p : item.params)
            for (auto* parameter : slots[s]->processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == p.id)
                {
                    // The parameter holds 0 to 1 and is converted back to real units. The plan's
                    // number is snapped first, because a stepped parameter cannot keep a value
                    // between its steps; the tolerance is a thousandth of the range.
                    const auto& range = ranged->getNormalisableRange();
                    EXPECT_NEAR (range.convertFrom0to1 (ranged->getValue()), range.snapToLegalValue (p.value),
                                 1e-3 * (range.end - range.start))
                        << item.type << " " << p.id;
                    ++checked;
                }
    }
    // Guards the loops above: an id that matches no parameter is passed over in silence, so
    // without this count the test could pass with nothing compared.
    EXPECT_GT (checked, 20);
    EXPECT_EQ (content.getHeader().presetBox.presetName, magic::chainNameForStyle (1)) << "the window follows the MAGIC chain";

    click (panel, panel.getButtonBounds (MagicPanel::Close).getCentre());
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (chainText (rack), userChain);
    // One timer run lets the window catch up with the restored chain before its header and the
    // shown module are checked.
    rackEditor.runTimerOnce();
    EXPECT_EQ (content.getHeader().presetBox.presetName, "Take 7");
    EXPECT_EQ (content.getModuleSlotId(), rack.getChain().getSlots()[0]->id) << "the user's first module is shown again";

    // The window closed by the host while MAGIC is compared: the user's chain comes back.
    click (content.getChainList(), { 140, 20 });
    listenToResult();
    click (panel, panel.getButtonBounds (MagicPanel::Raw).getCentre());
    ASSERT_TRUE (rack.getAudioPath().isRackBypassed());
    // JUCE expects this call before the editor is deleted, so that the processor no longer counts
    // it as its active editor. No button is pressed, so the chain has to come back through
    // destruction alone.
    rack.editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_EQ (chainText (rack), userChain);
    EXPECT_FALSE (rack.getAudioPath().isRackBypassed());

    // The update thread gets up to 4 s to end before the address file and the cache are deleted.
    // Both are on disk and would otherwise carry over into later tests.
    rack.getUpdateChecker().waitForThreadToExit (4000);
    serverUrl.deleteFile();
    vyr::vyr_default::vyrupd::getCacheFile().deleteFile();
}
