#include "modules/denso/DensoEditor.h"

namespace mod_denso
{
DensoEditor::DensoEditor (DensoProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_denso::kit(), { 0xff4fb8ff, 0xff2effc0 })
{
    auto content = std::make_unique<juce::Component>();
    content->setSize (1100, 700);
    setModuleContent (std::move (content));
}

DensoEditor::~DensoEditor() = default;
} // namespace mod_denso
