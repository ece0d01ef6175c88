#include "modules/carvo_editor/CarvoEditor.h"

#include "kit/ModuleHeader.h"
#include "modules/carvo/CarvoProcessor.h"

namespace mod_carvo
{
CarvoContent::CarvoContent (CarvoProcessor& p, std::function<void()> themeCallback) : processor (p)
{
    addAndMakeVisible (header);
    vyr::wireModuleHeader (header, processor.presets, std::move (themeCallback));
    setSize (1100, 700);
}

void CarvoContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
}

CarvoEditor::CarvoEditor (CarvoProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_carvo::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<CarvoContent> (owner, themeCallback()));
}
} // namespace mod_carvo
