#include "modules/braxe/BraxeEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/Theme.h"
#include "modules/braxe/BraxeProcessor.h"

namespace mod_braxe
{
BraxeContent::BraxeContent (BraxeProcessor& owner, std::function<void()> themeCallback) : processor (owner)
{
    addAndMakeVisible (header);
    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback));
    setSize (1100, 700);
}

void BraxeContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
}

void BraxeContent::paint (juce::Graphics& g)
{
    g.fillAll (vyr::paletteColour (10));
    vyr::drawCard (g, juce::Rectangle<float> (32.0f, 120.0f, (float) getWidth() - 64.0f, (float) getHeight() - 152.0f), 18.0f);
}

BraxeEditor::BraxeEditor (BraxeProcessor& owner) : vyr::ModuleEditor (owner, vyr::vyr_braxe::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<BraxeContent> (owner, themeCallback()));
}
} // namespace mod_braxe
