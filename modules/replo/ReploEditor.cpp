/*
 * Shows and edits the delay's parameters, with the parameter state as the one source of truth.
 * Clicks and knobs write parameters, and every editor tick pulls them back through
 * syncFromParameters, which first evens out linked times and then updates what is visible. The
 * same tick takes levels from the engine's atomics and hands them to the screen and the ducking
 * section. The link button is the exception, since it hears about its parameter through an
 * attachment instead of the tick.
 */
#include "modules/replo/ReploEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/PresetManager.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/replo/ReploProcessor.h"

namespace mod_replo
{
namespace
{
    juce::String frequencyText (float hz) { return vyr::formatFrequency (hz); }
    // Fixes the second argument of formatDb, so that the knob can be given a formatter taking just
    // the value.
    juce::String thresholdText (float db) { return vyr::formatDb (db, 0); }

    // An id that names no parameter is ignored here, whereas plainOf needs one that exists because
    // it dereferences the result directly.
    void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
    {
        if (auto* parameter = state.getParameter (id))
            vyr::setParameterPlainValue (*parameter, plain);
    }

    float plainOf (const juce::AudioProcessorValueTreeState& state, const char* id)
    {
        return state.getRawParameterValue (id)->load();
    }
} // namespace

//==============================================================================
QuickDiv::QuickDiv (juce::AudioProcessorValueTreeState& s) : state (s)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void QuickDiv::refresh()
{
    // The index stays -1, so no cell is lit, when sync is off, when unlinked sides differ, or when
    // the division is not one of the five. With link on only the left side is tested. For example,
    // division 7 on both sides lights cell 1.
    int index = -1;
    if (plainOf (state, "sync") > 0.5f)
    {
        const int d = juce::roundToInt (plainOf (state, "divl"));
        const int e = juce::roundToInt (plainOf (state, "divr"));
        if (plainOf (state, "link") > 0.5f || d == e)
            for (int i = 0; i < 5; ++i)
                if (divisions[i] == d)
                    index = i;
    }
    // This runs on every tick, so a repaint is requested only when the highlight really moves.
    if (index != activeIndex)
    {
        activeIndex = index;
        repaint();
    }
}

void QuickDiv::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the control cancels the click, and the width test keeps the division below
    // from dividing by zero.
    if (! getLocalBounds().contains (e.getPosition()) || getWidth() <= 0)
        return;
    // At a width of 443, a release at x = 200 gives 2.26, so cell 2 and division 5. The clamp
    // keeps the index inside the array at the edges.
    const int i = juce::jlimit (0, 4, (int) (e.position.x / (float) getWidth() * 5.0f));
    // Sync goes on as well, because a division is highlighted only in sync mode, and both sides
    // are written so the choice also holds while unlinked. The refresh then moves the highlight
    // without waiting for the next tick.
    setPlain (state, "sync", 1.0f);
    setPlain (state, "divl", (float) divisions[i]);
    setPlain (state, "divr", (float) divisions[i]);
    refresh();
}

void QuickDiv::paint (juce::Graphics& g)
{
    const auto& pc = vyr::productColoursOf (*this);
    mod_common::drawControlWell (g, getLocalBounds().toFloat());

    // Takes off 3.5 px of margin at each side and four 3 px gaps before dividing by five. At a
    // width of 443 a cell is 84.8 px wide, cells start 87.8 px apart and the last one ends at
    // 439.5. A very narrow control makes this negative, hence the clamp on the cell's rectangle.
    const float cw = (juce::jmax ((float) getWidth() - 7.0f, 0.0f) - 12.0f) / 5.0f;
    const float ch = juce::jmax ((float) getHeight() - 7.0f, 0.0f);
    const auto font = vyr::kitFont (11.5f, 2);
    for (int i = 0; i < 5; ++i)
    {
        const float x = (cw + 3.0f) * (float) i + 3.5f;
        const juce::Rectangle<float> cell (x, 3.5f, juce::jmax (cw, 0.0f), ch);
        if (i == activeIndex)
        {
            // The translucent halo reaches 2 px past the cell on every side and has to be drawn
            // before the gradient that covers its middle.
            g.setColour (pc.a().withAlpha ((juce::uint8) 76));
            g.fillRoundedRectangle (x - 2.0f, 1.5f, cw + 4.0f, ch + 4.0f, 9.0f);
            g.setGradientFill (juce::ColourGradient (pc.a(), x, 3.5f, pc.b(), x + cw, ch + 3.5f, false));
            g.fillRoundedRectangle (cell, 8.0f);
            g.setColour (juce::Colours::white);
        }
        else
        {
            g.setColour (vyr::paletteColour (1));
        }
        vyr::drawTrackedText (g, divisionName ((float) divisions[i]), cell, font, 2.0f, juce::Justification::centred);
    }
}

//==============================================================================
LinkButton::LinkButton (juce::AudioProcessorValueTreeState& state)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The callback is the only place that changes linked, so clicks, presets and host automation
    // all take the same path. The parameter must exist, as it is dereferenced here.
    attachment = std::make_unique<juce::ParameterAttachment> (*state.getParameter ("link"), [this] (float v) {
        linked = v > 0.5f;
        repaint();
    });
    // Runs the callback once, so the button starts from the parameter's value and not from the
    // member's default.
    attachment->sendInitialUpdate();
}

LinkButton::~LinkButton() = default;

void LinkButton::mouseUp (const juce::MouseEvent& e)
{
    // Only the parameter is written; the drawn state follows through the attachment's callback.
    if (getLocalBounds().contains (e.getPosition()))
        attachment->setValueAsCompleteGesture (linked ? 0.0f : 1.0f);
}

void LinkButton::paint (juce::Graphics& g)
{
    const auto& pc = vyr::productColoursOf (*this);
    const float cx = (float) getWidth() * 0.5f, cy = (float) getHeight() * 0.5f;
    // Half the offset between the two links along each axis. At 4.2 the centres are about 11.9 px
    // apart and the 18 px links overlap clearly; at 6.0 they are about 17 px apart and barely
    // touch.
    const float a = linked ? 4.2f : 6.0f;

    juce::Path links;
    for (const auto& centre : { juce::Point<float> (cx - a, cy + a), juce::Point<float> (cx + a, cy - a) })
    {
        juce::Path link;
        // Each link is built around the origin so that the rotation turns it about its own centre
        // before it is moved into place. The 45 degree tilt lines its long side up with the
        // diagonal joining both centres.
        link.addRoundedRectangle (-9.0f, -4.5f, 18.0f, 9.0f, 4.5f);
        link.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f).translated (centre));
        links.addPath (link);
    }
    if (linked)
        g.setGradientFill (juce::ColourGradient (pc.a(), cx - 12.0f, cy + 12.0f, pc.b(), cx + 12.0f, cy - 12.0f, false));
    else
        g.setColour (vyr::paletteColour (2));
    g.strokePath (links, juce::PathStrokeType (linked ? 2.6f : 2.2f));
}

//==============================================================================
ReploContent::ReploContent (ReploProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      screen (owner),
      modeSelector (owner.parameters, "mode", { "MONO", "STEREO", "PING-PONG", "WIDE" }),
      quickDiv (owner.parameters),
      linkButton (owner.parameters),
      timeLSync (owner.parameters, "divl", "TIME L", 70, divisionName),
      timeRSync (owner.parameters, "divr", "TIME R", 70, divisionName),
      timeLMs (owner.parameters, "msl", "TIME L", 70, vyr::formatMilliseconds),
      timeRMs (owner.parameters, "msr", "TIME R", 70, vyr::formatMilliseconds),
      feedbackKnob (owner.parameters, "feedback", "FEEDBACK", 92, vyr::formatPercent),
      lowCutKnob (owner.parameters, "lowcut", "LOW CUT", 62, frequencyText),
      highCutKnob (owner.parameters, "highcut", "HIGH CUT", 62, frequencyText),
      tapeKnob (owner.parameters, "tape", "TAPE", 62, vyr::formatPercent),
      diffuseKnob (owner.parameters, "diffuse", "DIFFUSE", 62, vyr::formatPercent),
      widthKnob (owner.parameters, "width", "WIDTH", 62, vyr::formatPercent),
      wetKnob (owner.parameters, "wet", "WET", 62, vyr::formatPercent),
      dryKnob (owner.parameters, "dry", "DRY", 62, vyr::formatPercent),
      duckAmountKnob (owner.parameters, "duckamt", "AMOUNT", 46, mod_common::duckAmountText),
      duckThresholdKnob (owner.parameters, "duckthr", "THRESHOLD", 46, thresholdText),
      duckReleaseKnob (owner.parameters, "duckrel", "RELEASE", 46, vyr::formatMilliseconds),
      duckToggle (owner.parameters, "duck", "DUCK"),
      syncToggle (owner.parameters, "sync", "TEMPO SYNC"),
      freezeToggle (owner.parameters, "freeze", "FREEZE"),
      reverseToggle (owner.parameters, "reverse", "REVERSE"),
      modToggle (owner.parameters, "mod", "MOD (CHORUS)")
{
    for (auto* child : std::initializer_list<juce::Component*> {
             &header, &screen, &modeSelector, &quickDiv, &linkButton, &timeLSync, &timeRSync, &timeLMs, &timeRMs, &feedbackKnob,
             &lowCutKnob, &highCutKnob, &tapeKnob, &diffuseKnob, &widthKnob, &wetKnob, &dryKnob, &duckScope, &duckAmountKnob,
             &duckThresholdKnob, &duckReleaseKnob, &duckToggle, &syncToggle, &freezeToggle, &reverseToggle, &modToggle })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback));

    // Has to follow the loop above, which made all four time knobs visible although each side's
    // two share one place.
    showSyncKnobs (value ("sync") > 0.5f);
    readout.shownOn = value ("duck") > 0.5f;
    quickDiv.refresh();
    // Comes last because it triggers resized, which places the children.
    setSize (1100, 700);
}

ReploContent::~ReploContent() = default;

juce::String ReploContent::tagline()
{
    return "ECHOES THAT DANCE AROUND THE VOICE";
}

float ReploContent::value (const char* id) const
{
    return plainOf (processor.parameters, id);
}

void ReploContent::setParameterValue (const juce::String& id, float plainValue)
{
    setPlain (processor.parameters, id, plainValue);
}

void ReploContent::showSyncKnobs (bool sync)
{
    // Remembered so that the tick can tell when sync has changed and leave the knobs alone
    // otherwise.
    showingSync = sync;
    timeLSync.setVisible (sync);
    timeRSync.setVisible (sync);
    timeLMs.setVisible (! sync);
    timeRMs.setVisible (! sync);
}

void ReploContent::resized()
{
    // Positions are absolute for 1100 x 700 and match the cards and dividers drawn in paint, so
    // change both together. The screen, for instance, sits 11 px inside its card on every side.
    header.setBounds (0, 0, getWidth(), 92);
    screen.setBounds (32, 120, 700, 234);
    duckToggle.setBounds (772, 121, 110, 22);
    duckScope.setBounds (768, 152, 300, 104);
    duckAmountKnob.setBounds (770, 264, 96, 86);
    duckThresholdKnob.setBounds (870, 264, 96, 86);
    duckReleaseKnob.setBounds (970, 264, 96, 86);
    modeSelector.setBounds (21, 378, 598, 43);
    quickDiv.setBounds (636, 378, 443, 43);
    timeLSync.setBounds (36, 460, 96, 110);
    timeLMs.setBounds (36, 460, 96, 110);
    timeRSync.setBounds (176, 460, 96, 110);
    timeRMs.setBounds (176, 460, 96, 110);
    linkButton.setBounds (140, 480, 32, 32);
    feedbackKnob.setBounds (320, 452, 96, 132);
    vyr::Knob* row[] = { &lowCutKnob, &highCutKnob, &tapeKnob, &diffuseKnob, &widthKnob, &wetKnob, &dryKnob };
    // Knobs are 96 px wide but 86 px apart, so neighbours overlap by 10 px. The divider at x = 887
    // runs through the middle of the overlap between WIDTH and WET.
    for (int i = 0; i < 7; ++i)
        row[i]->setBounds (452 + 86 * i, 464, 96, 102);
    syncToggle.setBounds (44, 609, 150, 22);
    freezeToggle.setBounds (330, 609, 110, 22);
    reverseToggle.setBounds (560, 609, 120, 22);
    modToggle.setBounds (800, 609, 170, 22);
}

void ReploContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::vyr_replo::productColours();

    mod_common::drawEditorBackdrop (g, w, h, colours);
    vyr::drawCard (g, { 21.0f, 109.0f, 722.0f, 256.0f }, 14.0f);
    vyr::drawCard (g, { 757.0f, 109.0f, 322.0f, 256.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 434.0f, 1058.0f, 213.0f }, 14.0f);

    // Draws the values held in readout, not live parameters, so its text changes only once that
    // state is updated and a repaint follows.
    mod_common::drawDuckReadout (g, readout.shownOn, readout.shownGainDb, colours);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (292, 452, 1, 136);
    g.fillRect (444, 452, 1, 136);
    g.fillRect (887, 452, 1, 136);
    g.fillRect (44, 598, 1012, 1);

    mod_common::drawEditorFooter (g, w, "VYR-REPLO   v1.0.0", tagline());
}

void ReploContent::applyLink()
{
    if (value ("link") > 0.5f)
    {
        // Whichever side moved since the last tick wins; when neither did (or both), the left one.
        const auto follow = [this] (const char* leftId, const char* rightId, float lastLeft, float lastRight)
        {
            const float left = value (leftId), right = value (rightId);
            if (juce::approximatelyEqual (left, right))
                return;
            // If both sides were 8 and the right moves to 5, the right differs from its last value
            // while the left does not, so the left becomes 5. On the first tick the remembered
            // values are -1, both sides count as moved, and the left wins.
            if (juce::approximatelyEqual (right, lastRight) || ! juce::approximatelyEqual (left, lastLeft))
                setParameterValue (rightId, left);
            else
                setParameterValue (leftId, right);
        };
        // Both pairs are followed whatever the sync setting, so the hidden knobs agree too when
        // the view switches.
        follow ("divl", "divr", lastDivL, lastDivR);
        follow ("msl", "msr", lastMsL, lastMsR);
    }
    // Read again after any copying, so that our own write is not taken for a user's move on the
    // next tick. This also runs while unlinked, which keeps the history current for when link is
    // turned on.
    lastDivL = value ("divl");
    lastDivR = value ("divr");
    lastMsL = value ("msl");
    lastMsR = value ("msr");
}

void ReploContent::syncFromParameters()
{
    // Goes first so that the quick divisions below see the left time already updated from a moved
    // right knob.
    applyLink();

    const bool sync = value ("sync") > 0.5f;
    if (sync != showingSync)
        showSyncKnobs (sync);

    const bool mono = juce::roundToInt (value ("mode")) == 0;
    if (mono != monoDimmed)
    {
        monoDimmed = mono;
        mod_common::setAlphaIfChanged (widthKnob, mono ? 0.45f : 1.0f);
    }

    quickDiv.refresh();

    auto& engine = processor.engine;
    // Exchanging with 0 takes the highest peak since the last tick, so a second reader would steal
    // peaks from this one. With no new signal, a display of 1.0 falls to 0.85, 0.72 and 0.61 on
    // successive ticks; the wet one decays a little slower.
    inputPeakDisplay = juce::jmax (inputPeakDisplay * 0.85f, engine.inputPeakHold.exchange (0.0f));
    wetPeakDisplay = juce::jmax (wetPeakDisplay * 0.88f, engine.wetPeakHold.exchange (0.0f));
    // Loaded once so that the screen and the ducking section show the same reduction within a
    // tick.
    const float duckGainDb = engine.duckGainDb.load();
    screen.inputLevel = mod_common::meterLevel (inputPeakDisplay);
    screen.wetLevel = wetPeakDisplay;
    screen.duckGainDb = duckGainDb;
    screen.repaint();

    mod_common::tickDuckSection (*this, processor.parameters, duckScope, { &duckAmountKnob, &duckThresholdKnob, &duckReleaseKnob },
                                 readout, engine.detectorDb.load(), duckGainDb);
}

//==============================================================================
ReploEditor::ReploEditor (ReploProcessor& owner) : vyr::ModuleEditor (owner, vyr::vyr_replo::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<ReploContent> (owner, themeCallback()));
}

ReploEditor::~ReploEditor() = default;

void ReploEditor::tick()
{
    // A tick without content is skipped, since getReploContent returns a reference and needs
    // something to refer to.
    if (getModuleContent() != nullptr)
        getReploContent().syncFromParameters();
}
} // namespace mod_replo
