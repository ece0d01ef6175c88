#include "modules/levra/LevraEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/levra/LevraProcessor.h"

namespace mod_levra
{
namespace
{
    juce::String parameterText (LevraProcessor& p, const char* id, float v)
    {
        auto* parameter = p.parameters.getParameter (id);
        return parameter != nullptr ? parameter->getText (parameter->convertTo0to1 (v), 0) : juce::String();
    }
} // namespace

LevraContent::LevraContent (LevraProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      targetKnob (owner.parameters, "target", "TARGET", 76, [&owner] (float v) { return parameterText (owner, "target", v); }),
      rangeKnob (owner.parameters, "range", "RANGE", 76, [&owner] (float v) { return parameterText (owner, "range", v); }),
      speedKnob (owner.parameters, "speed", "SPEED", 76, [&owner] (float v) { return parameterText (owner, "speed", v); }),
      musicKnob (owner.parameters, "music", "MUSIC", 76, [&owner] (float v) { return parameterText (owner, "music", v); }),
      outputKnob (owner.parameters, "output", "OUTPUT", 76, [] (float v) { return vyr::formatDb (v, 1); }, true),
      styleSelector (owner.parameters, "style", { "SING", "RAP", "SPEECH" }),
      breathToggle (owner.parameters, "breath", "BREATH GUARD"),
      sidechainToggle (owner.parameters, "sidechain", "SIDECHAIN")
{
    for (auto* child : std::initializer_list<juce::Component*> { &header, &targetKnob, &rangeKnob, &speedKnob, &musicKnob,
                                                                 &outputKnob, &styleSelector, &breathToggle, &sidechainToggle })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, processor.presets, std::move (themeCallback));
    setSize (1100, 700);
}

LevraContent::~LevraContent() = default;

void LevraContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    vyr::Knob* knobs[] = { &targetKnob, &rangeKnob, &speedKnob, &musicKnob };
    for (int i = 0; i < 4; ++i)
        knobs[i]->setBounds (44 + 104 * i, 522, 96, 116);
    styleSelector.setBounds (495, 556, 288, 38);
    breathToggle.setBounds (495, 610, 160, 22);
    sidechainToggle.setBounds (662, 610, 130, 22);
    outputKnob.setBounds (820, 522, 96, 116);
}

void LevraContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::productColoursOf (*this);

    g.fillAll (vyr::paletteColour (10));
    g.setGradientFill (juce::ColourGradient (colours.a().withAlpha (vyr::lightTheme ? 0.16f : 0.13f), 0.12f * w, 0.0f,
                                             juce::Colours::transparentBlack, 0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (colours.b().withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                             juce::Colours::transparentBlack, 0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    vyr::drawCard (g, { 21.0f, 109.0f, 757.0f, 391.0f }, 14.0f);
    vyr::drawCard (g, { 797.0f, 109.0f, 282.0f, 391.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 518.0f, 1058.0f, 130.0f }, 14.0f);

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "STYLE", { 495.0f, 536.0f, 200.0f, 14.0f }, vyr::kitFont (10.0f, 2), 3.0f,
                          juce::Justification::centredLeft);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (469, 532, 1, 104);
    g.fillRect (803, 532, 1, 104);
    g.fillRect (0.0f, 664.0f, w, 1.0f);

    g.setColour (vyr::paletteColour (1));
    const juce::Rectangle<float> footer (26.0f, 664.0f, std::max (w - 52.0f, 0.0f), 36.0f);
    const auto font = vyr::kitFont (10.5f, 0);
    vyr::drawTrackedText (g, "VYR-LEVRA   v" + processor.getVersionText(), footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "ALWAYS IN PLACE.", footer, font, 3.5f, juce::Justification::centredRight);
}

//==============================================================================
LevraEditor::LevraEditor (LevraProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_levra::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<LevraContent> (owner, themeCallback()));
}

LevraEditor::~LevraEditor() = default;
} // namespace mod_levra
