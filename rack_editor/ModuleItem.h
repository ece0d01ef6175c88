#pragma once

#include "rack/ModuleCatalog.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A catalog module's row in the add-module menu: colour dot, gradient name and category;
    drawn faded when it cannot be chosen (the rack is full). */
class ModuleItem : public juce::PopupMenu::CustomComponent
{
public:
    ModuleItem (const ModuleDescriptor& entry, bool enabled);
    ~ModuleItem() override;

    const ModuleDescriptor& entry;
    const bool enabled;

    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleItem)
};
