#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/ModuleEditor.h"

VYR_KIT_INSTANCE (vyr_braxe, "VYR-BRAXE")

namespace mod_braxe
{
class BraxeProcessor;

/** The editor's content at 1100 x 700: for now the wired header over an empty card; the screen,
    stage panels and controls take the card's place. */
class BraxeContent : public juce::Component
{
public:
    BraxeContent (BraxeProcessor& processor, std::function<void()> themeCallback);

    void paint (juce::Graphics&) override;
    void resized() override;

    BraxeProcessor& processor;
    vyr::Header header { "VYR-BRAXE", "VOCAL DRIVE & DISTORTION" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraxeContent)
};

/** The kit module editor of VYR-BRAXE in its catalog colours. */
class BraxeEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffff3d2e;
    static constexpr juce::uint32 colourB = 0xffffc23a;

    explicit BraxeEditor (BraxeProcessor& processor);

    BraxeContent& getBraxeContent() const { return contentAs<BraxeContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraxeEditor)
};
} // namespace mod_braxe
