/*
 * Draws one factory chain as a menu row: a rounded background when highlighted or current, the
 * name and plugin count on one line, and a run of module chips below. Everything is painted from
 * the item's own copy of the chain, with the theme read afresh at each paint.
 */
#include "rack_editor/ChainItem.h"

#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "rack/ModuleCatalog.h"
#include "rack_editor/ModuleArea.h"

// The true passed to the base lets a click on the row trigger the menu item by itself.
ChainItem::ChainItem (FactoryChain c, bool current)
    : juce::PopupMenu::CustomComponent (true), chain (std::move (c)), isCurrent (current)
{
}

ChainItem::~ChainItem() = default;

void ChainItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 430;
    idealHeight = 52;
}

void ChainItem::paint (juce::Graphics& g)
{
    const bool light = vyr::lightTheme.load();
    const bool highlighted = isItemHighlighted();
    // Leaves 4 pixels at each side and 2 above and below, so a row of 430 by 52 gets a background
    // of 422 by 48.
    const float rw = (float) juce::jmax (0, getWidth() - 8);
    const float rh = (float) juce::jmax (0, getHeight() - 4);

    if (highlighted || isCurrent)
    {
        g.setColour (juce::Colour (light ? 0xffe4e9f2 : (isCurrent && ! highlighted ? 0xff151d2b : 0xff1b2536)));
        g.fillRoundedRectangle ({ 4.0f, 2.0f, rw, rh }, 8.0f);
    }

    const juce::Rectangle<float> line (14.0f, 5.0f, juce::jmax (rw - 20.0f, 0.0f), juce::jmin (rh, 24.0f));
    g.setColour (isCurrent ? vyr::productColourForTheme (vyr::productColoursOf (*this)) : vyr::paletteColour (0));
    vyr::drawFittedLine (g, chain.name, line, vyr::kitFont (12.5f, 2), juce::Justification::centredLeft);

    vyr::drawTrackedLabel (g, juce::String (chain.slots.size()) + " PLUGINS", line, vyr::paletteColour (1), 8.0f, 2.0f,
                           juce::Justification::centredRight);

    const auto chipFont = vyr::kitFont (7.5f, 2);
    float x = 14.0f;

    for (const auto& type : chain.slots)
    {
        const auto* entry = ModuleCatalog::findByType (type);
        // A type the catalogue does not know gets no chip and leaves no gap, though the count
        // above includes it.
        if (entry == nullptr)
            continue;

        const auto label = moduleChipLabel (*entry, false);
        const juce::Rectangle<float> chip (x, rh - 17.0f, vyr::trackedTextWidth (label, chipFont, 1.0f) + 10.0f, 14.0f);
        const auto colourA = juce::Colour (entry->colourA);

        g.setColour (colourA.withAlpha ((juce::uint8) 0x73));
        g.drawRoundedRectangle (chip, 4.0f, 1.0f);
        g.setColour (light ? colourA.interpolatedWith (juce::Colours::black, 0.35f) : colourA);
        vyr::drawTrackedText (g, label, chip, chipFont, 1.0f, juce::Justification::centred);

        // The next chip starts 5 pixels after this one, whose width follows its label.
        x = chip.getRight() + 5.0f;
    }
}
