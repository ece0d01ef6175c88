/*
 * Builds the test module's editor: the shell scales and times it, while the content holds one
 * header wired to the processor's presets.
 */
#pragma once

// Editor and content of the test module, wired the way every kit module wires its header.

#include "tests/kit/KitTestModule.h"

#include "kit/Kit.h"
#include "kit/ModuleEditor.h"
#include "kit/ModuleHeader.h"

VYR_KIT_INSTANCE (vyr_testmod, "VYR-TESTMOD")

namespace kit_test
{
class TestModuleContent : public juce::Component
{
public:
    TestModuleContent (TestModuleProcessor& processor, std::function<void()> themeCallback)
    {
        addAndMakeVisible (header);
        vyr::wireModuleHeader (header, processor.presets, std::move (themeCallback));
        setSize (1100, 700);
    }

    // The header keeps its height of 92 in design units; the shell scales the content as a whole.
    void resized() override { header.setBounds (0, 0, getWidth(), 92); }

    vyr::Header header { "VYR-TESTMOD", "TEST MODULE" };
};

class TestModuleEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffb06bff;
    static constexpr juce::uint32 colourB = 0xff3fc8ff;

    explicit TestModuleEditor (TestModuleProcessor& owner)
        : vyr::ModuleEditor (owner, vyr::vyr_testmod::kit(), { colourA, colourB })
    {
        // The header's theme switch gets the shell's callback, so a switch made here recolours
        // this editor's menus at once.
        setModuleContent (std::make_unique<TestModuleContent> (owner, themeCallback()));
    }

    void tick() override { ++ticks; }

    int ticks = 0;
};
} // namespace kit_test
