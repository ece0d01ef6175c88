/*
 * Builds the editor's controls, lays them out on a fixed 1100 x 700 grid, paints the static
 * background and feeds the meters. Controls attach to the processor's parameters by id, so the ids
 * here must match the processor's layout. Metering runs one way: the editor's tick calls the
 * content's tick, which takes the engine's peak holds, applies a falling decay and hands the
 * levels to the voice map. Painting and layout share the same pixel grid, so moving a control may
 * also mean moving its card, rule or label.
 */
#include "modules/twina/TwinaEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/twina/TwinaProcessor.h"

namespace mod_twina
{
namespace
{
    using mod_common::signedText;

    // The knob joins the two delays with an en dash; the host text keeps the hyphen.
    juce::String timingKnobText (float value)
    {
        // The literal holds raw UTF-8 bytes; the plain char constructor of juce::String expects
        // ASCII, hence fromUTF8.
        return delayRangeText (value, juce::String::fromUTF8 ("\xe2\x80\x93"));
    }
} // namespace

TwinaContent::TwinaContent (TwinaProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      screen (owner),
      modeSelector (owner.parameters, "mode", { "MONO", "STEREO" }),
      voicesSelector (owner.parameters, "voices", { "2", "4", "6" }),
      spreadKnob (owner.parameters, "spread", "SPREAD", 64, vyr::formatPercent),
      detuneKnob (owner.parameters, "detune", "DETUNE", 64, centsText),
      timingKnob (owner.parameters, "timing", "TIMING", 64, timingKnobText),
      variationKnob (owner.parameters, "variation", "VARIATION", 64, vyr::formatPercent),
      toneKnob (owner.parameters, "tone", "TONE", 64, signedText, true),
      wetKnob (owner.parameters, "wet", "WET", 64, vyr::formatPercent),
      dryKnob (owner.parameters, "dry", "DRY", 64, vyr::formatPercent),
      keepCenterToggle (owner.parameters, "keepcenter", "KEEP CENTER (MONO SAFE)"),
      octaveToggle (owner.parameters, "octave", "OCTAVE CLONE " + vyr::minusSign() + "12"),
      softSToggle (owner.parameters, "softs", "SOFT S (CLONES)")
{
    // Later children sit on top: the mode selector's bounds lie inside the screen's, so it must be
    // added after the screen to be seen and clicked.
    for (auto* child : std::initializer_list<juce::Component*> { &header, &screen, &modeSelector, &voicesSelector, &spreadKnob, &detuneKnob,
                                                                 &timingKnob, &variationKnob, &toneKnob, &wetKnob, &dryKnob,
                                                                 &keepCenterToggle, &octaveToggle, &softSToggle })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback));
    // Setting the size calls resized() at once, which places the children.
    setSize (1100, 700);
}

TwinaContent::~TwinaContent() = default;

juce::String TwinaContent::tagline()
{
    return "ONE TAKE, A WHOLE SECTION";
}

void TwinaContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    screen.setBounds (32, 120, 1036, 268);
    modeSelector.setBounds (48, 134, 210, 36);
    voicesSelector.setBounds (44, 458, 220, 38);
    keepCenterToggle.setBounds (44, 516, 250, 22);
    octaveToggle.setBounds (44, 550, 250, 22);
    softSToggle.setBounds (44, 584, 250, 22);
    vyr::Knob* knobs[] = { &spreadKnob, &detuneKnob, &timingKnob, &variationKnob, &toneKnob, &wetKnob, &dryKnob };
    // A pitch of 112 with knobs 96 wide leaves gaps of 16; the last knob ends at 304 + 672 + 96 =
    // 1072, inside the lower card, which ends at 1079.
    for (int k = 0; k < 7; ++k)
        knobs[k]->setBounds (304 + 112 * k, 440, 96, 104);
}

void TwinaContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    mod_common::drawEditorBackdrop (g, w, h, vyr::vyr_twina::productColours());
    // The card leaves an 11 pixel border around the screen on all four sides.
    vyr::drawCard (g, { 21.0f, 109.0f, 1058.0f, 290.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 415.0f, 1058.0f, 232.0f }, 14.0f);

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "VOICES", { 44.0f, 436.0f, 200.0f, 14.0f }, vyr::kitFont (10.0f, 2), 3.0f, juce::Justification::centredLeft);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (300, 436, 1, 190);
    // Centred in the gap between TONE, ending at 848, and WET, starting at 864.
    g.fillRect (856, 448, 1, 100);

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "VARIATION = EACH CLONE SINGS A LITTLE DIFFERENT, LIKE A REAL TAKE", { 320.0f, 596.0f, 740.0f, 14.0f },
                          vyr::kitFont (9.5f, 2), 2.6f, juce::Justification::centred);

    mod_common::drawEditorFooter (g, w, "VYR-TWINA   v1.0.0", tagline());
}

void TwinaContent::tick()
{
    // The raw value of a choice parameter is its index as a float. monoShown starts false,
    // matching the undimmed controls, so a first tick in STEREO changes nothing.
    const bool mono = juce::roundToInt (processor.parameters.getRawParameterValue ("mode")->load()) == 0;
    if (mono != monoShown)
    {
        monoShown = mono;
        mod_common::setAlphaIfChanged (spreadKnob, mono ? 0.45f : 1.0f);
        mod_common::setAlphaIfChanged (keepCenterToggle, mono ? 0.45f : 1.0f);
    }

    // A louder peak shows at once, a quieter one only after the decay passes it: from 0.8 with
    // peaks at 0.5, the meter reads 0.68, 0.578, then 0.5. The exchange empties the hold, so a
    // second reader would take peaks away from this one.
    inputMeter = juce::jmax (0.85f * inputMeter, processor.engine.inputPeakHold.exchange (0.0f));
    wetMeter = juce::jmax (0.88f * wetMeter, processor.engine.wetPeakHold.exchange (0.0f));
    screen.inputLevel = mod_common::meterLevel (inputMeter);
    screen.wetLevel = wetMeter;
    screen.repaint();
}

TwinaEditor::TwinaEditor (TwinaProcessor& owner) : vyr::ModuleEditor (owner, vyr::vyr_twina::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<TwinaContent> (owner, themeCallback()));
}

TwinaEditor::~TwinaEditor() = default;

void TwinaEditor::tick()
{
    if (getModuleContent() != nullptr)
        getTwinaContent().tick();
}
} // namespace mod_twina
