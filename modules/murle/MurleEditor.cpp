/*
 * Builds the module's editor: a fixed layout of controls bound to parameters, a button for the
 * noise learning pass, level meters and a header menu. The editor's tick goes to the content,
 * which updates the spectrum and the button and then moves the meters from levels the engine
 * publishes. Traffic with the engine runs through atomics: the views load its state, while a click
 * or a menu choice only sets a request flag. The latency mode is written as a parameter instead.
 * The painted cards and the child bounds share one set of coordinates, so they must be changed
 * together.
 */
#include "modules/murle/MurleEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/ParameterValue.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/murle/MurleProcessor.h"

namespace mod_murle
{
namespace
{
juce::Colour first() { return vyr::vyr_murle::productColours().a(); }
juce::Colour second() { return vyr::vyr_murle::productColours().b(); }
} // namespace

//==============================================================================
LearnButton::LearnButton (MurleProcessor& owner) : processor (owner)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void LearnButton::update()
{
    const bool learning = processor.engine.learning.load();
    // The end of a pass is seen as a change from the previous tick, so wasLearning may be updated
    // only after this test. The flag alone decides: whatever ended the pass, the confirmation
    // shows.
    if (wasLearning && ! learning)
        flashTicks = flashLength;
    wasLearning = learning;
    // Runs in the same tick that sets the count, so the first value a caller can see is 59.
    if (flashTicks > 0)
        --flashTicks;
    progress = processor.engine.learnProgress.load();
    repaint();
}

juce::String LearnButton::currentText() const
{
    // A running pass takes precedence, so one started while the confirmation is still showing
    // replaces it at once.
    if (processor.engine.learning.load())
        return "LEARNING...";
    return flashTicks > 0 ? "NOISE LEARNED" : "LEARN NOISE";
}

void LearnButton::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // JUCE sends the release to the component that was pressed, even when the pointer has left it,
    // so the bounds are checked here; dragging off the button cancels the click. During a pass no
    // new request is set.
    if (p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight() && ! processor.engine.learning.load())
        processor.engine.learnRequested.store (true);
}

void LearnButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> r (2.0f, 2.0f, std::max (w - 4.0f, 0.0f), std::max (h - 4.0f, 0.0f));
    const bool learning = processor.engine.learning.load();

    g.setColour (first().withAlpha (isMouseOver() ? 0.45f : 0.3f));
    // The halo covers the whole component, 2 pixels beyond the button face on each side, and
    // brightens under the mouse.
    g.fillRoundedRectangle (0.0f, 0.0f, r.getWidth() + 4.0f, r.getHeight() + 4.0f, 11.0f);
    g.setGradientFill (juce::ColourGradient (first(), 2.0f, 2.0f, second(), r.getWidth() + 2.0f, r.getHeight() + 2.0f, false));
    g.fillRoundedRectangle (r, 10.0f);

    if (learning)
    {
        // The part still to come is shaded, so the bright area grows with the pass. At a width of
        // 180 the face is 176 wide, and a progress of 0.25 shades from x = 46 to 178.
        const float x0 = 2.0f + r.getWidth() * juce::jlimit (0.0f, 1.0f, progress);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 64));
        g.fillRoundedRectangle (x0, r.getY(), std::max (r.getWidth() + 2.0f - x0, 0.0f), r.getHeight(), 10.0f);
    }

    const float cy = r.getHeight() * 0.5f + 2.0f;
    g.setColour (juce::Colours::white);
    g.drawEllipse (21.5f, cy - 6.5f, 13.0f, 13.0f, 1.6f);
    g.fillEllipse (25.0f, cy - 3.0f, 6.0f, 6.0f);
    vyr::drawTrackedText (g, currentText(), { 42.0f, 2.0f, std::max (r.getWidth() - 40.0f, 0.0f), r.getHeight() },
                          vyr::kitFont (12.0f, 2), 2.5f, juce::Justification::centred);
}

//==============================================================================
void stepMeterBallistics (float level, float& display, float& peak, int& hold) noexcept
{
    // Rises at once and falls by 14 % a tick, about 1.3 dB: after a level of 1, silence shows 0.86
    // and then 0.74. The speed depends on the tick rate.
    display = std::max (display * 0.86f, level);
    // A level equal to the peak also restarts the hold, so a steady tone keeps its marker in
    // place.
    if (level >= peak)
    {
        peak = level;
        hold = 45;
    }
    else if (--hold <= 0)
    {
        // The hold is counted down before the test, so after a peak 44 lower ticks leave it
        // unchanged and the 45th is the first to shrink it. From then on it falls each tick until
        // a level reaches it again.
        peak *= 0.9f;
    }
}

//==============================================================================
MurleContent::MurleContent (MurleProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      spectrum (owner),
      learnButton (owner),
      autoSwitch (owner.parameters, "auto", { "AUTO" }, true),
      reduction (owner.parameters, "reduction", "REDUCTION", 200, reductionText),
      threshold (owner.parameters, "threshold", "THRESHOLD", 118, thresholdText),
      sensitivity (owner.parameters, "sensitivity", "SENSITIVITY", 118, vyr::formatPercent),
      smooth (owner.parameters, "smooth", "SMOOTH", 118, vyr::formatPercent),
      breath (owner.parameters, "breath", "BREATH", 118, breathText),
      keepBreaths (owner.parameters, "keepBreaths", "KEEP BREATHS"),
      listen (owner.parameters, "listen", "LISTEN NOISE"),
      humCut (owner.parameters, "humCut", "LOW HUM CUT")
{
    // The children are members of this class; JUCE only links them and does not take ownership.
    for (auto* child : std::initializer_list<juce::Component*> { &header, &spectrum, &learnButton, &autoSwitch, &reduction,
                                                                 &threshold, &sensitivity, &smooth, &breath, &keepBreaths,
                                                                 &listen, &humCut, &inMeter, &grMeter, &outMeter })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback), [this] { showHeaderMenu(); });
    // Setting the size calls resized, which places the children, so the members it touches must
    // already exist.
    setSize (1100, 700);
}

MurleContent::~MurleContent() = default;

void MurleContent::resized()
{
    // Only the header follows the width; the other bounds are fixed for 1100 x 700.
    header.setBounds (0, 0, getWidth(), 92);
    // The first card of paint inset by 11 pixels on each side: 20 + 11 = 31 and 720 - 22 = 698.
    spectrum.setBounds (31, 119, 698, 318);
    // Centred in the second card, whose middle is at x = 756 + 162 = 918.
    reduction.setBounds (818, 122, 200, 240);
    learnButton.setBounds (780, 382, 180, 44);
    autoSwitch.setBounds (972, 382, 86, 44);
    vyr::Knob* small[] = { &threshold, &sensitivity, &smooth, &breath };
    // Steps of 150 put the last knob at 496 to 614, left of the divider that paint draws at 652.
    for (int i = 0; i < 4; ++i)
        small[i]->setBounds (46 + 150 * i, 484, 118, 158);
    keepBreaths.setBounds (684, 492, 190, 22);
    listen.setBounds (684, 530, 190, 22);
    humCut.setBounds (684, 568, 190, 22);
    inMeter.setBounds (878, 490, 40, 148);
    grMeter.setBounds (928, 490, 40, 148);
    outMeter.setBounds (978, 490, 40, 148);
}

void MurleContent::tick()
{
    spectrum.update();
    learnButton.update();

    auto& engine = processor.engine;
    const float in = engine.inputPeak.load(), out = engine.outputPeak.load(), removed = engine.reductionDb.load();
    // Display, peak and hold are kept per meter between ticks, so this must run once per tick for
    // each of them.
    stepMeterBallistics (in, inDisplay, inPeak, inPeakHold);
    stepMeterBallistics (out, outDisplay, outPeak, outPeakHold);
    inMeter.setLevels (vyr::gainToMeter (inDisplay, -60.0f), vyr::gainToMeter (inPeak, -60.0f));
    outMeter.setLevels (vyr::gainToMeter (outDisplay, -60.0f), vyr::gainToMeter (outPeak, -60.0f));
    // Reduction is already in dB and skips the ballistics: 12 dB fills a quarter, and 48 dB or
    // more fills the meter.
    grMeter.setLevels (juce::jlimit (0.0f, 1.0f, removed / 48.0f), -1.0f);
}

juce::PopupMenu MurleContent::buildHeaderMenu() const
{
    // getValue is normalised, so the midpoint separates the two modes that onHeaderMenuResult
    // writes as 0 and 1.
    const bool studio = processor.parameters.getParameter ("quality")->getValue() > 0.5f;
    juce::PopupMenu menu;
    menu.addSectionHeader ("LATENCY");
    menu.addItem (liveItem, "LIVE  (low latency, for recording)", true, ! studio);
    menu.addItem (studioItem, "STUDIO  (best quality, for mixing)", true, studio);
    menu.addSeparator();
    // Selectable only while a learned print exists.
    menu.addItem (clearItem, "Clear learned noise print", processor.engine.printLearned.load(), false);
    menu.addSeparator();
    vyr::addVisitSiteItem (menu);
    return menu;
}

void MurleContent::showHeaderMenu()
{
    // The result arrives later through a callback, and the editor may be closed while the menu is
    // open. The safe pointer then turns null and the choice is dropped, where a plain this would
    // dangle.
    juce::Component::SafePointer<MurleContent> safe (this);
    vyr::showHeaderMenu (header.menuButton, buildHeaderMenu(), [safe] (int result)
                         {
                             if (safe != nullptr)
                                 safe->onHeaderMenuResult (result);
                         });
}

void MurleContent::onHeaderMenuResult (int result)
{
    if (result == liveItem || result == studioItem)
    {
        vyr::setParameterPlainValue (*processor.parameters.getParameter ("quality"), result == studioItem ? 1.0f : 0.0f);
    }
    else if (result == clearItem)
    {
        processor.engine.clearRequested.store (true);
    }
    else
    {
        // Results other than the three ids above go to the kit, including the 0 that JUCE reports
        // for a dismissed menu. Ids of items added by the kit must therefore stay clear of 1 to 3.
        vyr::handleHeaderMenuResult (result);
    }
}

void MurleContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto a = first(), b = second();

    g.fillAll (vyr::paletteColour (10));
    // Two radial glows, one from the top left and one from the bottom right, each fading to
    // transparent. fillAll without a colour paints with the current gradient, so each gradient
    // must be set just before its fill.
    g.setGradientFill (juce::ColourGradient (a.withAlpha (vyr::lightTheme ? 0.16f : 0.13f), 0.12f * w, 0.0f,
                                             a.withAlpha (0.0f), 0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (b.withAlpha ((juce::uint8) 41), 0.92f * w, h, b.withAlpha ((juce::uint8) 0),
                                             0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    vyr::drawCard (g, { 20.0f, 108.0f, 720.0f, 340.0f }, 14.0f);
    vyr::drawCard (g, { 756.0f, 108.0f, 324.0f, 340.0f }, 14.0f);
    vyr::drawCard (g, { 20.0f, 464.0f, 1060.0f, 184.0f }, 14.0f);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (652, 484, 1, 148);

    g.setColour (vyr::paletteColour (1));
    g.setFont (vyr::kitFont (8.5f, 2));
    const char* scale[] = { "0", "-12", "-24", "-48" };
    for (int i = 0; i < 4; ++i)
        g.drawText (scale[i], juce::Rectangle<int> (1030, 484 + 34 * i, 40, 14), juce::Justification::centredLeft, false);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (0.0f, 664.0f, w, 1.0f);
    g.setColour (vyr::paletteColour (1));
    const auto font = vyr::kitFont (10.5f, 0);
    // Both footer texts share this rectangle, one aligned to each end, 26 pixels in from the
    // sides.
    const juce::Rectangle<float> footer (26.0f, 664.0f, juce::jmax (w - 52.0f, 0.0f), 36.0f);
    vyr::drawTrackedText (g, "VYR-MURLE   v1.0.1", footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "ONLY THE VOICE.", footer, font, 3.5f, juce::Justification::centredRight);
}

//==============================================================================
MurleEditor::MurleEditor (MurleProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_murle::kit(), { colourA, colourB })
{
    // Ownership of the content passes to the base class; tick reaches it again through
    // getMurleContent.
    setModuleContent (std::make_unique<MurleContent> (owner, themeCallback()));
}

MurleEditor::~MurleEditor() = default;

void MurleEditor::tick()
{
    // getMurleContent returns a reference, so a tick without content has to stop here.
    if (getModuleContent() != nullptr)
        getMurleContent().tick();
}
} // namespace mod_murle
