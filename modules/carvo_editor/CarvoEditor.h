#pragma once

// The equaliser's editor: for now the kit shell with the header (presets, theme, settings);
// the curve screen and the band panel come with the editor's own work.

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/ModuleEditor.h"

VYR_KIT_INSTANCE (vyr_carvo, "VYR-CARVO")

namespace mod_carvo
{
class CarvoProcessor;

class CarvoContent : public juce::Component
{
public:
    CarvoContent (CarvoProcessor& processor, std::function<void()> themeCallback);
    void resized() override;

    CarvoProcessor& processor;
    vyr::Header header { "VYR-CARVO", "PRECISION VOCAL EQ" };
};

class CarvoEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffff4fc4;
    static constexpr juce::uint32 colourB = 0xff4fb8ff;

    explicit CarvoEditor (CarvoProcessor& owner);
};
} // namespace mod_carvo
