/*
 * Draws a plain card, counts ticks while visible, and on a left click hides itself and tells its
 * owner.
 */
#include "rack_editor/MagicPanelStandIn.h"

#include "kit/Painters.h"
#include "rack/RackProcessor.h"

MagicPanelStandIn::MagicPanelStandIn (RackProcessor& p) : processor (p) {}

MagicPanelStandIn::~MagicPanelStandIn()
{
    processor.captureEnabled.store (false);
    processor.rackBypassed.store (false);
}

void MagicPanelStandIn::tick()
{
    if (isVisible())
        ++ticks;
}

void MagicPanelStandIn::paint (juce::Graphics& g)
{
    vyr::drawCard (g, getLocalBounds().toFloat(), 14.0f);
}

void MagicPanelStandIn::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    // Hidden before the callbacks run, so an owner that checks visibility in them finds the panel
    // closed.
    setVisible (false);
    if (onStateChange)
        onStateChange();
    if (onClose)
        onClose();
}
