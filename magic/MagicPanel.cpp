/*
 * Runs one listen, analyse and audition session as a state machine driven by tick and mouse
 * clicks. Listening drains captured audio into the analyzer until enough voice or time has passed,
 * a background job turns it into the final report, and tick picks that up and applies the
 * resulting chain. The result state also means that the user's own chain is held as a snapshot:
 * leaving it any way but by applying must restore that chain. Raw and Magic only switch the rack
 * bypass, so the two can be compared without rebuilding.
 */
#include "magic/MagicPanel.h"

#include "magic/PlanApplication.h"
#include "rack/RackProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double autoFinishVoiced = 15.0, autoFinishCaptured = 12.0, captureLimit = 60.0;
constexpr double finishVoiced = 5.0, tooLittleVoiced = 3.0;
constexpr float barDecay = 0.86f, silenceGateDb = -60.0f;
constexpr int resultRepaintTicks = 30;

// Chip widths of RAP, TRAP, REGGAETON, POP, R&B; they sit 8 apart from x 96.
constexpr int chipWidths[5] = { 62, 70, 110, 58, 58 };

// The AMOUNT slider: presses in x 584..719, y 352..379; x 590 is 0 and 714 is 1.
constexpr int amountLeft = 590, amountLength = 124;
} // namespace

MagicPanel::MagicPanel (RackProcessor& p)
    : analyzer (std::make_shared<magic::Analyzer>()),
      drainBuffer ((size_t) drainSize, 0.0f),
      processor (p)
{
    setWantsKeyboardFocus (false);
}

MagicPanel::~MagicPanel()
{
    // A window closed in the middle of MAGIC leaves the rack as it was before MAGIC: no capture,
    // no rack-wide bypass, and the user's own chain back unless it was applied.
    processor.getAudioPath().stopCapture();
    processor.getAudioPath().setRackBypassed (false);
    // state is the record of an open snapshot: takeReport sets result right after storing one, and
    // close (true) leaves it by going back to ready.
    if (state == result)
        processor.getChainStore().restoreChainSnapshot();

    // A job still running keeps its own share of the analyzer; its report is never taken.
    pendingJob.reset();
}

juce::String MagicPanel::notEnoughVoiceText()
{
    return "Not enough voice. Play at least 10 seconds of the raw vocal and try again.";
}

//==============================================================================
void MagicPanel::open()
{
    // Calling this on a visible panel must not reset a run in progress.
    if (isVisible())
        return;

    message.clear();
    state = ready;
    setVisible (true);
    toFront (false);
    repaint();
}

// The old chain comes back first, since takeReport will store whatever chain it then finds as the
// user's own. The analyzer is replaced, not cleared, because an earlier job may still be reading
// it.
void MagicPanel::startListening()
{
    if (state == result)
        processor.getChainStore().restoreChainSnapshot();

    pendingJob.reset();
    analyzer = std::make_shared<magic::Analyzer>();
    const double rate = processor.getSampleRate();
    analyzer->prepare (rate > 0.0 ? rate : fallbackRate);
    // A new analyzer can reuse the address of an earlier one, so the cache key is cleared
    // outright.
    voicedOf = nullptr;

    liveReport = magic::Report();
    message.clear();
    std::fill (std::begin (bars), std::end (bars), 0.0f);

    // Raw may have left the rack bypassed.
    processor.getAudioPath().setRackBypassed (false);
    processor.getAudioPath().startCapture();

    quietTicks = 0;
    lastLiveReportSeconds = 0.0;
    state = listening;

    if (onStateChange)
        onStateChange();
    repaint();
}

void MagicPanel::finishListening()
{
    processor.getAudioPath().stopCapture();

    if (voicedSeconds() < tooLittleVoiced)
    {
        state = ready;
        message = notEnoughVoiceText();
        repaint();
        return;
    }

    state = analyzing;
    repaint();

    // The job owns its report and a share of the analyzer, and the lambda captures the job but not
    // the panel, so it can outlive the window. The release store pairs with the acquire load in
    // tick, which makes the report complete before it is read.
    auto job = std::make_shared<AnalysisJob>();
    job->analyzer = analyzer;
    pendingJob = job;

    // From here on only the job reads this analyzer: a new run makes a new one.
    processor.launchJob ([job]
                         {
                             job->report = job->analyzer->createReport (true);
                             job->done.store (true, std::memory_order_release);
                         });
}

void MagicPanel::takeReport (const magic::Report& finalReport)
{
    report = finalReport;
    // The snapshot has to come before applyMagicChain replaces the chain, or there would be
    // nothing of the user's to go back to.
    processor.getChainStore().storeChainSnapshot();
    state = result;
    applyMagicChain();
}

void MagicPanel::close (bool keepChain)
{
    processor.getAudioPath().stopCapture();
    processor.getAudioPath().setRackBypassed (false);

    // This test needs the old state, so it runs before state becomes ready.
    if (! keepChain && state == result)
        processor.getChainStore().restoreChainSnapshot();

    state = ready;
    pendingJob.reset();
    setVisible (false);

    if (onStateChange)
        onStateChange();
    if (onClose)
        onClose();
}

// Works from the stored report, so a new style or amount needs no new analysis. Clearing
// reapplyPending here cancels a rebuild still waiting in tick.
void MagicPanel::applyMagicChain()
{
    magic::applyMagicChain (processor, report, style, amount, plan, keySource);
    reapplyPending = false;

    if (onStateChange)
        onStateChange();
    repaint();
}

double MagicPanel::voicedSeconds() const
{
    if (analyzer == nullptr)
        return 0.0;

    // getVoicedSeconds goes through all frames again, so its answer is kept until the analyzer or
    // its frame count changes.
    if (voicedOf != analyzer.get() || voicedFramesSeen != analyzer->frameLevels.size())
    {
        voicedOf = analyzer.get();
        voicedFramesSeen = analyzer->frameLevels.size();
        voicedCache = analyzer->getVoicedSeconds();
    }
    return voicedCache;
}

//==============================================================================
void MagicPanel::tick()
{
    if (! isVisible())
        return;

    ++tickCount;

    switch (state)
    {
        case listening:
        {
            // Read until the capture is empty, so one late tick leaves no backlog.
            for (;;)
            {
                const int n = processor.getAudioPath().readCapture (drainBuffer.data(), drainSize);
                if (n <= 0)
                    break;
                analyzer->push (drainBuffer.data(), n);
            }

            float display[numBars];
            analyzer->getDisplaySpectrum (display);
            const bool quiet = analyzer->lastBlockDb < silenceGateDb;
            quietTicks = quiet ? quietTicks + 1 : 0;
            // Bars jump up at once but fall by at most 14 % per tick: 0.50, 0.43, 0.37. In silence
            // they only fall.
            for (int i = 0; i < numBars; ++i)
                bars[i] = std::max (barDecay * bars[i], quiet ? 0.0f : display[i]);

            const double captured = analyzer->getCapturedSeconds();
            if (captured - lastLiveReportSeconds >= liveReportInterval)
            {
                lastLiveReportSeconds = captured;
                liveReport = analyzer->createReport (false);
            }

            const double voiced = voicedSeconds();
            // Ends by itself at 15 s of voice, or at 60 s of anything. In the second case
            // finishListening may still reject the take.
            if ((voiced >= autoFinishVoiced && captured >= autoFinishCaptured) || captured >= captureLimit)
                finishListening();

            repaint();
            break;
        }

        case analyzing:
            if (pendingJob != nullptr && pendingJob->done.load (std::memory_order_acquire))
            {
                // The move empties pendingJob, so the report is taken only once, and the local
                // share keeps it alive meanwhile.
                const auto job = std::move (pendingJob);
                takeReport (job->report);
                break;
            }
            [[fallthrough]];

        case ready:
            for (int i = 0; i < numBars; ++i)
                bars[i] = 0.18f + 0.12f * std::sin (0.08f * (float) tickCount + 0.45f * (float) i);
            repaint();
            break;

        case result:
            if (reapplyPending && ! draggingAmount)
            {
                --reapplyCountdown;
                if (reapplyCountdown <= 0)
                    applyMagicChain();
            }
            if (tickCount % resultRepaintTicks == 0)
                repaint();
            break;
    }
}

//==============================================================================
juce::Rectangle<int> MagicPanel::getButtonBounds (int button, int w)
{
    switch (button)
    {
        case Listen:      return { 274, 440, 240, 46 };
        case Finish:      return { w - 220, 14, 110, 28 };
        case Cancel:      return { w - 102, 14, 60, 28 };
        case Raw:         return { 24, 414, 76, 40 };
        case Magic:       return { 100, 414, 96, 40 };
        case ListenAgain: return { 400, 414, 150, 40 };
        case ApplyChain:  return { 562, 414, 202, 40 };
        case Close:       return { w - 40, 12, 26, 26 };
        default: break;
    }

    const int chip = button - StyleChip;
    if (chip < 0 || chip > 4)
        return {};

    // Each chip starts after the widths and gaps before it: chip 2 is at 96 + 70 + 78 = 244.
    int x = 96;
    for (int i = 0; i < chip; ++i)
        x += chipWidths[i] + 8;
    return { x, 358, chipWidths[chip], 32 };
}

int MagicPanel::buttonAt (juce::Point<int> p) const
{
    const auto hit = [this, p] (int b) { return getButtonBounds (b, getWidth()).contains (p); };

    // Close works in every state. The others are tested only in their own state, which matters
    // because Listen and ListenAgain overlap.
    if (hit (Close))
        return Close;

    switch (state)
    {
        case ready:
            return hit (Listen) ? Listen : None;
        case listening:
            for (int b : { Finish, Cancel })
                if (hit (b))
                    return b;
            return None;
        case analyzing:
            return None;
        case result:
            for (int b : { Raw, Magic, ListenAgain, ApplyChain })
                if (hit (b))
                    return b;
            for (int i = 0; i < 5; ++i)
                if (hit (StyleChip + i))
                    return StyleChip + i;
            return None;
    }
    return None;
}

bool MagicPanel::isInAmountArea (juce::Point<int> p)
{
    return p.x >= 584 && p.x <= 719 && p.y >= 352 && p.y <= 379;
}

float MagicPanel::amountAt (int x)
{
    // x 652 gives 62 / 124 = 0.5; the few pixels beyond either end clamp to 0 or 1.
    return juce::jlimit (0.0f, 1.0f, (float) (x - amountLeft) / (float) amountLength);
}

void MagicPanel::mouseDown (const juce::MouseEvent& e)
{
    if (state != result || ! isInAmountArea (e.getPosition()))
        return;

    // From here the drag may leave the slider area and still count; calling mouseDrag makes a
    // plain click set the amount too.
    draggingAmount = true;
    mouseDrag (e);
}

void MagicPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! draggingAmount)
        return;

    amount = amountAt (e.getPosition().x);
    reapplyPending = true;
    reapplyCountdown = reapplyTicks;
    repaint();
}

void MagicPanel::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends over a button must not press it, hence the return.
    if (draggingAmount)
    {
        draggingAmount = false;
        applyMagicChain();
        return;
    }

    const int button = buttonAt (e.getPosition());
    switch (button)
    {
        case Close:
            close (false);
            return;
        case Listen:
        case ListenAgain:
            startListening();
            return;
        case Finish:
            if (voicedSeconds() >= finishVoiced)
                finishListening();
            return;
        case Cancel:
            processor.getAudioPath().stopCapture();
            state = ready;
            repaint();
            return;
        case Raw:
            processor.getAudioPath().setRackBypassed (true);
            repaint();
            return;
        case Magic:
            processor.getAudioPath().setRackBypassed (false);
            repaint();
            return;
        case ApplyChain:
            close (true);
            return;
        default:
            break;
    }

    if (button >= StyleChip && button - StyleChip != style)
    {
        style = button - StyleChip;
        applyMagicChain();
    }
}
