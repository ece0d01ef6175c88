#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/ModuleEditor.h"

VYR_KIT_INSTANCE (vyr_twina, "VYR-TWINA")

namespace mod_twina
{
class TwinaProcessor;

/** The editor's content at 1100 x 700: for now the wired header over an empty card; the voice
    map and the controls take the card's place. */
class TwinaContent : public juce::Component
{
public:
    TwinaContent (TwinaProcessor& processor, std::function<void()> themeCallback);

    void paint (juce::Graphics&) override;
    void resized() override;

    TwinaProcessor& processor;
    vyr::Header header { "VYR-TWINA", "VOCAL DOUBLER" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwinaContent)
};

/** The kit module editor of VYR-TWINA in its catalog colours. */
class TwinaEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffb06bff;
    static constexpr juce::uint32 colourB = 0xff3fc8ff;

    explicit TwinaEditor (TwinaProcessor& processor);

    TwinaContent& getTwinaContent() const { return contentAs<TwinaContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwinaEditor)
};
} // namespace mod_twina
