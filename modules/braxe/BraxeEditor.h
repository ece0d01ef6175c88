#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/braxe/BraxeScreen.h"

VYR_KIT_INSTANCE (vyr_braxe, "VYR-BRAXE")

namespace mod_braxe
{
class BraxeProcessor;

/** The editor's content at 1100 x 700: header, activity screen, the two stage panels, the
    routing panel with its diagram and the global controls. */
class BraxeContent : public juce::Component
{
public:
    BraxeContent (BraxeProcessor& processor, std::function<void()> themeCallback);
    ~BraxeContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Every tick: captions, stage dimming and the routing diagram when they change, then the
        level history. */
    void refresh();

    /** The shape knob's caption and the stage panel's description of a type (clamped to 0..7). */
    static juce::String shapeCaption (int type);
    static juce::String typeDescription (int type);

    static juce::String tagline();

    BraxeProcessor& processor;
    vyr::Header header { "VYR-BRAXE", "VOCAL DRIVE & DISTORTION" };
    BraxeScreen screen;
    vyr::Toggle stageAToggle, stageBToggle, vocalSafeToggle, autoGainToggle;
    TypePicker typePickerA, typePickerB;
    vyr::Knob driveA, shapeA, toneA, mixA, driveB, shapeB, toneB, mixB;
    vyr::Knob input, dynamic, lowCut, highCut, mix, output;
    vyr::Segmented routingSwitch;

    // What refresh last applied (the stage cards and the routing diagram are drawn from these).
    int typeA = -1, typeB = -1;
    bool onA = true, onB = true, offShownForLight = false;
    bool parallel = false;

private:
    float value (const char* id) const;
    void drawRouting (juce::Graphics& g) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraxeContent)
};

/** The kit module editor of VYR-BRAXE in its catalog colours; its tick refreshes the content. */
class BraxeEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffff3d2e;
    static constexpr juce::uint32 colourB = 0xffffc23a;

    explicit BraxeEditor (BraxeProcessor& processor);
    ~BraxeEditor() override;

    void tick() override;

    BraxeContent& getBraxeContent() const { return contentAs<BraxeContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraxeEditor)
};
} // namespace mod_braxe
