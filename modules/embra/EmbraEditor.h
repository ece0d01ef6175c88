#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"

VYR_KIT_INSTANCE (vyr_embra, "VYR-EMBRA")

namespace mod_embra
{
class EmbraProcessor;

/** The compressor's controls in the kit shell: header, PRESS and MAKEUP, the four small knobs,
    the character selector and the high-pass switch where the full editor places them. The meter
    dial and the bar meters come later; the dial's card stays empty until then. */
class EmbraContent : public juce::Component
{
public:
    EmbraContent (EmbraProcessor& processor, std::function<void()> themeCallback);
    ~EmbraContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    EmbraProcessor& processor;
    vyr::Header header { "VYR-EMBRA", "OPTICAL VOCAL COMPRESSOR" };
    vyr::Knob pressKnob, makeupKnob, warmthKnob, toneKnob, mixKnob, outputKnob;
    vyr::Segmented characterSelector;
    vyr::Toggle hpfToggle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbraContent)
};

class EmbraEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffffa53a;
    static constexpr juce::uint32 colourB = 0xffff4f7a;

    explicit EmbraEditor (EmbraProcessor& owner);
    ~EmbraEditor() override;

    EmbraContent& getEmbraContent() const { return contentAs<EmbraContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbraEditor)
};
} // namespace mod_embra
