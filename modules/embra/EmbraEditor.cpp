#include "modules/embra/EmbraEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/embra/EmbraProcessor.h"

namespace mod_embra
{
namespace
{
    juce::String whole (float v) { return juce::String (juce::roundToInt (v)); }
    juce::String percent (float v) { return juce::String (juce::roundToInt (v)) + " %"; }
} // namespace

EmbraContent::EmbraContent (EmbraProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      pressKnob (owner.parameters, "press", "PRESS", 196, whole, false, "0", "100"),
      makeupKnob (owner.parameters, "makeup", "MAKEUP", 196, [] (float v) { return "+" + juce::String (v, 1) + " dB"; },
                  false, "0", "+24"),
      warmthKnob (owner.parameters, "warmth", "WARMTH", 86, percent),
      toneKnob (owner.parameters, "tone", "TONE", 86, toneText, true),
      mixKnob (owner.parameters, "mix", "MIX", 86, percent),
      outputKnob (owner.parameters, "output", "OUTPUT", 86, [] (float v) { return vyr::formatDb (v, 1); }, true),
      characterSelector (owner.parameters, "character", { "SMOOTH", "PUNCH", "LIMIT" }),
      hpfToggle (owner.parameters, "hpf", "VOCAL HPF 80 Hz")
{
    for (auto* child : std::initializer_list<juce::Component*> { &header, &pressKnob, &makeupKnob, &characterSelector,
                                                                 &hpfToggle, &warmthKnob, &toneKnob, &mixKnob, &outputKnob })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, processor.presets, std::move (themeCallback));
    setSize (1100, 700);
}

EmbraContent::~EmbraContent() = default;

void EmbraContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    pressKnob.setBounds (77, 132, 196, 246);
    makeupKnob.setBounds (828, 132, 196, 246);
    warmthKnob.setBounds (384, 509, 86, 126);
    toneKnob.setBounds (494, 509, 86, 126);
    mixKnob.setBounds (604, 509, 86, 126);
    outputKnob.setBounds (714, 509, 86, 126);
    characterSelector.setBounds (44, 536, 300, 42);
    hpfToggle.setBounds (44, 598, 220, 22);
}

void EmbraContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::productColoursOf (*this);

    g.fillAll (vyr::paletteColour (10));
    g.setGradientFill (juce::ColourGradient (colours.a().withAlpha ((juce::uint8) (vyr::lightTheme ? 41 : 33)), 0.12f * w, 0.0f,
                                             juce::Colours::transparentBlack, 0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (colours.b().withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                             juce::Colours::transparentBlack, 0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    for (const auto& card : { juce::Rectangle<float> (21, 108, 308, 372), juce::Rectangle<float> (346, 108, 408, 372),
                              juce::Rectangle<float> (771, 108, 308, 372), juce::Rectangle<float> (21, 497, 1058, 152) })
        vyr::drawCard (g, card, 14.0f);

    g.setColour (vyr::paletteColour (1));
    const auto caption = vyr::kitFont (10.0f, 2);
    vyr::drawTrackedText (g, "COMPRESSION", { 21.0f, 414.0f, 308.0f, 14.0f }, caption, 3.5f, juce::Justification::centred);
    vyr::drawTrackedText (g, "MAKEUP GAIN", { 771.0f, 414.0f, 308.0f, 14.0f }, caption, 3.5f, juce::Justification::centred);
    vyr::drawTrackedText (g, "CHARACTER", { 44.0f, 512.0f, 200.0f, 14.0f }, caption, 3.0f, juce::Justification::centredLeft);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (366, 516, 1, 114);
    g.fillRect (0.0f, 664.0f, w, 1.0f);

    g.setColour (vyr::paletteColour (1));
    const juce::Rectangle<float> footer (26.0f, 664.0f, std::max (w - 52.0f, 0.0f), 36.0f);
    const auto font = vyr::kitFont (10.5f, 0);
    vyr::drawTrackedText (g, "VYR-EMBRA   v" + processor.getVersionText(), footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "WARM. SMOOTH. ALIVE.", footer, font, 3.5f, juce::Justification::centredRight);
}

//==============================================================================
EmbraEditor::EmbraEditor (EmbraProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_embra::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<EmbraContent> (owner, themeCallback()));
}

EmbraEditor::~EmbraEditor() = default;
} // namespace mod_embra
