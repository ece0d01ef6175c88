#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/ModuleEditor.h"
#include "kit/Toggle.h"
#include "modules/nimbra/NimbraScreen.h"

VYR_KIT_INSTANCE (vyr_nimbra, "VYR-NIMBRA")

namespace mod_nimbra
{
class NimbraProcessor;

/** The editor's content at 1100 x 700: header, air display, five knobs, three switches. */
class NimbraContent : public juce::Component
{
public:
    NimbraContent (NimbraProcessor& processor, std::function<void()> themeCallback);
    ~NimbraContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The footer's right-hand text. */
    static juce::String tagline();

    NimbraProcessor& processor;
    vyr::Header header { "VYR-NIMBRA", "VOCAL AIR ENHANCER" };
    NimbraScreen screen;
    vyr::Knob presence, air, silk, trim, mix;
    vyr::Toggle clean, stereo, bypass;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NimbraContent)
};

/** The kit module editor of VYR-NIMBRA in its own colours; its tick drives the display. */
class NimbraEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xff59d8ff;
    static constexpr juce::uint32 colourB = 0xffb48cff;

    explicit NimbraEditor (NimbraProcessor& processor);
    ~NimbraEditor() override;

    void tick() override;

    NimbraContent& getNimbraContent() const { return contentAs<NimbraContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NimbraEditor)
};
} // namespace mod_nimbra
