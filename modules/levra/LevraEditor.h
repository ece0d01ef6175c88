#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"

VYR_KIT_INSTANCE (vyr_levra, "VYR-LEVRA")

namespace mod_levra
{
class LevraProcessor;

/** The leveler's controls in the kit shell: header, the five knobs, the style selector and the two
    switches where the full editor places them. The level history and the rider fader come later;
    their cards stay empty until then. */
class LevraContent : public juce::Component
{
public:
    LevraContent (LevraProcessor& processor, std::function<void()> themeCallback);
    ~LevraContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    LevraProcessor& processor;
    vyr::Header header { "VYR-LEVRA", "AUTOMATIC VOCAL LEVELER" };
    vyr::Knob targetKnob, rangeKnob, speedKnob, musicKnob, outputKnob;
    vyr::Segmented styleSelector;
    vyr::Toggle breathToggle, sidechainToggle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevraContent)
};

class LevraEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffa3f05a;
    static constexpr juce::uint32 colourB = 0xff2ec8ff;

    explicit LevraEditor (LevraProcessor& owner);
    ~LevraEditor() override;

    LevraContent& getLevraContent() const { return contentAs<LevraContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevraEditor)
};
} // namespace mod_levra
