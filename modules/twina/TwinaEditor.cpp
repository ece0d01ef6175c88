#include "modules/twina/TwinaEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/Theme.h"
#include "modules/twina/TwinaProcessor.h"

namespace mod_twina
{
TwinaContent::TwinaContent (TwinaProcessor& owner, std::function<void()> themeCallback) : processor (owner)
{
    addAndMakeVisible (header);
    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback));
    setSize (1100, 700);
}

void TwinaContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
}

void TwinaContent::paint (juce::Graphics& g)
{
    g.fillAll (vyr::paletteColour (10));
    vyr::drawCard (g, juce::Rectangle<float> (32.0f, 120.0f, (float) getWidth() - 64.0f, (float) getHeight() - 152.0f), 18.0f);
}

TwinaEditor::TwinaEditor (TwinaProcessor& owner) : vyr::ModuleEditor (owner, vyr::vyr_twina::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<TwinaContent> (owner, themeCallback()));
}
} // namespace mod_twina
