#pragma once

#include "rack/FactoryChains.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A factory chain's row in the chain menu: name, plugin count and one chip per module. The
    loaded chain's row is drawn in the product colour on its own background. */
class ChainItem : public juce::PopupMenu::CustomComponent
{
public:
    ChainItem (FactoryChain chain, bool isCurrent);
    ~ChainItem() override;

    const FactoryChain chain;
    const bool isCurrent;

    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainItem)
};
