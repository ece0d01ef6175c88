/*
 * Lays out and animates the compressor and gate page. Knobs, selectors and toggles are tied to
 * their parameters by ID when the content is built, while the moving parts are polled: each editor
 * tick calls refresh, which reads the engine's values, smooths them and hands them to the meters
 * and the transfer view. The same pass dims the section the current mode leaves out and follows
 * the state of the sidechain input. Layout and painting share one set of fixed pixel positions for
 * a page of 1100 by 700.
 */
#include "modules/denso/DensoEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"

namespace mod_denso
{
namespace
{
    // On the light panels a control at 35 % all but vanishes; there it keeps more of itself.
    float dimmedAlpha() { return vyr::lightTheme ? 0.55f : 0.35f; }

    void setAlphaIfChanged (juce::Component& c, float alpha)
    {
        // JUCE stores a component's alpha as a byte, so 0.35 reads back as 89 / 255, about 0.349.
        // An exact comparison would never match and would set the alpha again on every call.
        if (std::abs (c.getAlpha() - alpha) > 0.001f)
            c.setAlpha (alpha);
    }

    // Peak hold of a level meter: 45 ticks (1.5 s) still, then 10 % down per tick.
    void updateHold (float& hold, int& ticks, float peak)
    {
        // An equal peak counts as a new one and restarts the wait, so the mark doesn't sink while
        // the level holds steady.
        if (hold <= peak)
        {
            hold = peak;
            ticks = 45;
        }
        else
        {
            --ticks;
            if (ticks <= 0)
                hold *= 0.9f;
        }
    }

    // Lies in the gap between the external sidechain and auto release toggles. paint draws the
    // reason here and updateSidechainSwitch repaints the same area, so both must use this one
    // rectangle.
    const juce::Rectangle<float> reasonArea { 454.0f, 587.0f, 196.0f, 11.0f };
} // namespace

DensoContent::DensoContent (DensoProcessor& p, std::function<void()> onThemeChanged)
    : processor (p),
      header ("VYR-DENSO", "VOCAL COMPRESSOR " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + " GATE"),
      threshold (p.parameters, "threshold", "THRESHOLD", 118, gainText),
      ratio (p.parameters, "ratio", "RATIO", 118, ratioText),
      attack (p.parameters, "attack", "ATTACK", 70, vyr::formatMillisecondsFine),
      release (p.parameters, "release", "RELEASE", 70, vyr::formatMillisecondsFine),
      knee (p.parameters, "knee", "KNEE", 70, kneeText),
      makeup (p.parameters, "makeup", "MAKEUP", 70, makeupKnobText),
      gateThreshold (p.parameters, "gatethr", "THRESHOLD", 96, gainText),
      gateRange (p.parameters, "gaterange", "RANGE", 64, rangeText),
      gateHold (p.parameters, "gatehold", "HOLD", 64, vyr::formatMillisecondsFine),
      mix (p.parameters, "mix", "MIX", 76, vyr::formatPercent),
      output (p.parameters, "output", "OUTPUT", 76, gainText, true),
      modeSelector (p.parameters, "mode", { "COMP", "GATE", "COMP + GATE" }),
      styleSelector (p.parameters, "style", { "CLEAN", "PUNCH", "OPTO" }),
      schpfToggle (p.parameters, "schpf", "SIDECHAIN HPF 120 Hz"),
      extscToggle (p.parameters, "extsc", "EXTERNAL SIDECHAIN"),
      autoRelToggle (p.parameters, "autorel", "AUTO RELEASE"),
      inMeter (0, "IN"),
      grMeter (1, "GR"),
      outMeter (0, "OUT")
{
    addAndMakeVisible (header);
    addAndMakeVisible (transfer);
    for (auto* k : { &threshold, &ratio, &attack, &release, &knee, &makeup, &gateThreshold, &gateRange, &gateHold, &mix, &output })
        addAndMakeVisible (k);
    addAndMakeVisible (modeSelector);
    addAndMakeVisible (styleSelector);
    addAndMakeVisible (schpfToggle);
    addAndMakeVisible (extscToggle);
    addAndMakeVisible (autoRelToggle);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (grMeter);
    addAndMakeVisible (outMeter);

    vyr::wireModuleHeader (header, processor.presets, std::move (onThemeChanged));
    // Sets the switch before the first paint, so the page doesn't open with a state that the first
    // tick would have to correct.
    updateSidechainSwitch();
    // Comes last because setSize calls resized at once, which places all the children added above.
    setSize (1100, 700);
}

DensoContent::~DensoContent() = default;

juce::String DensoContent::noSidechainReason()
{
    return "NO SIDECHAIN INPUT CONNECTED";
}

// These positions match the cards, captions and scale labels that paint draws at fixed
// coordinates, so a control moved here needs its surroundings moved there. Only the header follows
// the actual width.
void DensoContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    transfer.setBounds (21, 134, 388, 344);
    threshold.setBounds (450, 136, 150, 158);
    ratio.setBounds (634, 136, 150, 158);
    int k = 0;
    // The knobs start at x = 428, 522, 616 and 710. The step of 94 is less than the width of 96,
    // so neighbours overlap by 2 px.
    for (auto* knob : { &attack, &release, &knee, &makeup })
        knob->setBounds (428 + 94 * k++, 330, 96, 110);
    gateThreshold.setBounds (916, 136, 96, 136);
    gateRange.setBounds (866, 330, 96, 104);
    gateHold.setBounds (966, 330, 96, 104);
    modeSelector.setBounds (44, 530, 330, 36);
    styleSelector.setBounds (44, 598, 330, 36);
    schpfToggle.setBounds (410, 528, 240, 22);
    extscToggle.setBounds (410, 564, 240, 22);
    autoRelToggle.setBounds (410, 600, 240, 22);
    mix.setBounds (662, 514, 96, 116);
    output.setBounds (760, 514, 96, 116);
    inMeter.setBounds (887, 510, 40, 132);
    grMeter.setBounds (937, 510, 40, 132);
    outMeter.setBounds (987, 510, 40, 132);
}

void DensoContent::paint (juce::Graphics& g)
{
    const bool light = vyr::lightTheme;
    const auto& pc = vyr::productColoursOf (*this);
    const float w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (vyr::paletteColour (10));
    // In a radial gradient the second point only sets the radius, here the root of 700² + 120²,
    // about 710 px, around a centre on the top edge. The fillAll that follows lays this wash over
    // the background colour, and the second wash goes on top from the bottom right.
    g.setGradientFill (juce::ColourGradient (pc.a().withAlpha ((juce::uint8) (light ? 41 : 33)), 0.12f * w, 0.0f,
                                             pc.a().withAlpha ((juce::uint8) 0), 0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (pc.b().withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                             pc.b().withAlpha ((juce::uint8) 0), 0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    vyr::drawCard (g, { 21.0f, 108.0f, 388.0f, 372.0f }, 14.0f);
    vyr::drawCard (g, { 424.0f, 108.0f, 412.0f, 372.0f }, 14.0f);
    vyr::drawCard (g, { 851.0f, 108.0f, 228.0f, 372.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 497.0f, 1058.0f, 152.0f }, 14.0f);

    const auto caption = vyr::kitFont (10.0f, 2);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "TRANSFER", { 40.0f, 120.0f, 200.0f, 14.0f }, caption, 3.5f, juce::Justification::left);
    vyr::drawTrackedText (g, "COMPRESSOR", { 424.0f, 120.0f, 412.0f, 14.0f }, caption, 3.5f, juce::Justification::horizontallyCentred);
    vyr::drawTrackedText (g, "GATE", { 851.0f, 120.0f, 228.0f, 14.0f }, caption, 3.5f, juce::Justification::horizontallyCentred);
    vyr::drawTrackedText (g, "MODE", { 44.0f, 512.0f, 200.0f, 14.0f }, caption, 3.0f, juce::Justification::left);
    vyr::drawTrackedText (g, "STYLE", { 44.0f, 580.0f, 200.0f, 14.0f }, caption, 3.0f, juce::Justification::left);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (392, 516, 1, 114);
    g.fillRect (646, 516, 1, 114);

    const auto scaleFont = vyr::kitFont (8.5f, 2);
    g.setColour (vyr::paletteColour (1));
    const char* scale[] = { "0", "-6", "-12", "-24" };
    for (int k = 0; k < 4; ++k)
        vyr::drawFittedLine (g, scale[k], { 1035.0f, 505.0f + 30.0f * (float) k, 40.0f, 14.0f }, scaleFont,
                             juce::Justification::centredLeft);

    // Why the external sidechain switch does nothing here.
    if (! extscToggle.isEnabled())
    {
        g.setColour (vyr::paletteColour (2));
        vyr::drawTrackedText (g, noSidechainReason(), reasonArea, vyr::kitFont (8.0f, 1), 1.0f, juce::Justification::left);
    }

    g.setColour (vyr::paletteColour (3));
    g.fillRect (0.0f, 664.0f, w, 1.0f);
    g.setColour (vyr::paletteColour (1));
    const auto footer = vyr::kitFont (10.5f, 0);
    // Both footer texts use this one area, one aligned left and one right. The clamp keeps a very
    // narrow page from producing a negative width.
    const juce::Rectangle<float> footerArea (26.0f, 664.0f, std::max (w - 52.0f, 0.0f), 36.0f);
    vyr::drawTrackedText (g, "CONTROL AND SILENCE FOR THE VOICE", footerArea, footer, 3.5f, juce::Justification::left);
    vyr::drawTrackedText (g, "VYR-DENSO   v1.0.0", footerArea, footer, 3.5f, juce::Justification::right);
}

// Dims the section that the mode leaves out, and neither one when both run. This changes only the
// alpha: the controls stay enabled and can be set ahead of a mode change. Mix and output always
// keep full strength.
void DensoContent::applyModeDimming (int mode)
{
    const float compAlpha = mode == DensoEngine::gate ? dimmedAlpha() : 1.0f;
    const float gateAlpha = mode == DensoEngine::comp ? dimmedAlpha() : 1.0f;
    // The element type is spelled out because the list mixes pointers to different control
    // classes, from which the compiler could not deduce a common type.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &threshold, &ratio, &attack, &release, &knee,
                                                                        &makeup, &autoRelToggle, &styleSelector })
        setAlphaIfChanged (*c, compAlpha);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &gateThreshold, &gateRange, &gateHold })
        setAlphaIfChanged (*c, gateAlpha);
}

void DensoContent::updateSidechainSwitch()
{
    // Inside the rack the sidechain bus stays disabled, so the switch could never act there.
    const bool available = processor.hasActiveSidechain();
    // This runs on every tick, so it stops here unless the availability has changed; otherwise the
    // page would repaint continually.
    if (extscToggle.isEnabled() == available)
        return;

    extscToggle.setEnabled (available);
    // The reason text belongs to this component and lies outside the toggle, so enabling or
    // disabling the toggle would not redraw it.
    repaint (reasonArea.getSmallestIntegerContainer().expanded (2));
}

void DensoContent::refresh()
{
    auto& engine = processor.engine;

    // Reads and clears in one atomic step, so a value the engine stores in between can't be lost.
    // It also means there can be only one reader: a second one would take reductions away from
    // this meter.
    const float gr = engine.grMaxDb.exchange (0.0f);
    // Rises at once and falls by 12 % of the gap per tick: from 10 dB towards 0 it shows 8.8, then
    // about 7.7.
    grDisplay = gr > grDisplay ? gr : 0.12f * gr + 0.88f * grDisplay;

    const float inPeak = engine.inPeak.load(), outPeak = engine.outPeak.load();
    // The bar jumps up to a new peak and otherwise drops by 14 % per tick, while the hold marks
    // below keep their own slower timing.
    inLevel = std::max (0.86f * inLevel, inPeak);
    outLevel = std::max (0.86f * outLevel, outPeak);
    updateHold (inHold, inHoldTicks, inPeak);
    updateHold (outHold, outHoldTicks, outPeak);

    inMeter.setLevels (vyr::gainToMeter (inLevel, -60.0f), vyr::gainToMeter (inHold, -60.0f));
    outMeter.setLevels (vyr::gainToMeter (outLevel, -60.0f), vyr::gainToMeter (outHold, -60.0f));
    // A reduction of 24 dB fills the meter, so 6 dB shows as 0.25. No peak hold is tracked for it,
    // hence the -1 in that place.
    grMeter.setLevels (juce::jlimit (0.0f, 1.0f, grDisplay / 24.0f), -1.0f);

    const float detector = engine.detectorDb.load();
    // Same idea as for grDisplay but quicker to fall: going from -20 towards -40 dB, the first
    // tick gives -24.
    detectorDisplay = detector > detectorDisplay ? detector : 0.2f * detector + 0.8f * detectorDisplay;

    const auto params = processor.snapshotParams();
    transfer.setState (params, detectorDisplay, grDisplay, engine.gateGainDb.load(), engine.gateOpen.load());

    const int mode = juce::roundToInt (vyr::getParameterPlainValue (*processor.parameters.getParameter ("mode")));
    // The theme is compared as well as the mode because dimmedAlpha depends on it; otherwise
    // dimmed controls would keep the old theme's strength until the next mode change.
    if (mode != lastMode || vyr::lightTheme != dimmedForLight)
    {
        lastMode = mode;
        dimmedForLight = vyr::lightTheme;
        applyModeDimming (mode);
    }

    updateSidechainSwitch();
}

//==============================================================================
DensoEditor::DensoEditor (DensoProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_denso::kit(), { 0xff4fb8ff, 0xff2effc0 })
{
    setModuleContent (std::make_unique<DensoContent> (owner, themeCallback()));
}

DensoEditor::~DensoEditor() = default;

void DensoEditor::tick()
{
    // The unchecked cast relies on the constructor having installed a DensoContent, so content of
    // another type would need this line changed too. With no content set, the tick does nothing.
    if (auto* c = getModuleContent())
        static_cast<DensoContent*> (c)->refresh();
}
} // namespace mod_denso
