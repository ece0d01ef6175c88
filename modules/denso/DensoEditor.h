#pragma once

#include "kit/Kit.h"
#include "kit/ModuleEditor.h"
#include "modules/denso/DensoProcessor.h"

VYR_KIT_INSTANCE (vyr_denso, "VYR-DENSO")

namespace mod_denso
{
class DensoEditor : public vyr::ModuleEditor
{
public:
    explicit DensoEditor (DensoProcessor& owner);
    ~DensoEditor() override;
};
} // namespace mod_denso
