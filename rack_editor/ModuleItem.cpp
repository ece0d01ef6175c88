/*
 * Paints one row of the add-module menu from a catalog descriptor, within the size it asks the
 * menu for.
 */
#include "rack_editor/ModuleItem.h"

#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "rack_editor/GradientText.h"

// Passing true lets the menu choose the item on a click by itself. The descriptor is kept by
// reference, so it must outlive the menu.
ModuleItem::ModuleItem (const ModuleDescriptor& e, bool canChoose)
    : juce::PopupMenu::CustomComponent (true), entry (e), enabled (canChoose)
{
}

ModuleItem::~ModuleItem() = default;

void ModuleItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 320;
    idealHeight = 34;
}

void ModuleItem::paint (juce::Graphics& g)
{
    const bool light = vyr::lightTheme.load();
    const float rw = (float) juce::jmax (0, getWidth() - 8);
    const float rh = (float) juce::jmax (0, getHeight() - 4);
    const auto colourA = juce::Colour (entry.colourA);
    const auto colourB = juce::Colour (entry.colourB);

    if (isItemHighlighted() && enabled)
    {
        g.setColour (juce::Colour (light ? 0xffe4e9f2 : 0xff1b2536));
        g.fillRoundedRectangle ({ 4.0f, 2.0f, rw, rh }, 8.0f);
    }

    // The layer fades dot, name and category together to 40 percent, so none needs its own faded
    // colours.
    g.beginTransparencyLayer (enabled ? 1.0f : 0.4f);

    g.setGradientFill (juce::ColourGradient (colourA, 14.0f, 0.0f, colourB, 24.0f, 0.0f, false));
    // At height 34, rh is 30 and the dot spans y 12 to 22, centred on 17 like the text.
    g.fillRoundedRectangle ({ 14.0f, rh * 0.5f - 3.0f, 10.0f, 10.0f }, 3.0f);

    juce::String name (entry.displayName);
    if (juce::String (entry.edition).isNotEmpty())
        name << " " << entry.edition;
    drawGradientText (g, name, { 34.0f, 2.0f, 180.0f, rh }, vyr::kitFont (12.5f, 2), colourA, colourB, 0.4f);

    vyr::drawTrackedLabel (g, entry.category, { 4.0f, 2.0f, juce::jmax (rw - 10.0f, 0.0f), rh }, vyr::paletteColour (1),
                           8.0f, 2.0f, juce::Justification::centredRight);

    g.endTransparencyLayer();
}
