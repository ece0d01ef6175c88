#pragma once

// The strip below the curve screen that edits the selected band, with OUTPUT and SCALE.

#include "modules/carvo_editor/CarvoWidgets.h"

#include <memory>

namespace mod_carvo
{
class CarvoProcessor;
class CarvoScreen;

class BandPanel : public juce::Component
{
public:
    BandPanel (CarvoProcessor& processor, CarvoScreen& screen);
    ~BandPanel() override;

    int band = -1;

    ActionButton previousButton { "<", 0 }, nextButton { ">", 0 }, deleteButton { "DELETE", 0 };
    MenuChip typeChip, slopeChip, stereoChip;
    std::unique_ptr<MiniKnob> freqKnob, gainKnob, qKnob, thresholdKnob, rangeKnob, attackKnob, releaseKnob;
    std::unique_ptr<SmallToggle> dynamicToggle, autoToggle, sidechainToggle, soloToggle, bypassToggle;
    std::unique_ptr<MiniKnob> outputKnob, scaleKnob;

    void setBand (int n);
    void rebind();
    void refresh();
    void stepBand (int direction);

    /** Whether the band controls are shown (a band selected and on). */
    bool isBandShown() const;

    /** The one-line hint shown without a band, for n bands in use. */
    static juce::String hintText (int bandsInUse);

    /** The type, slope and stereo menus and their result handlers (the chips open them). */
    static juce::PopupMenu buildTypeMenu (int currentType);
    static juce::PopupMenu buildSlopeMenu (int type, int slopeIndex);
    static juce::PopupMenu buildStereoMenu (int placement);
    void applyType (int b, int result);
    void applySlope (int b, int result);
    void applyStereo (int b, int result);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void showTypeMenu();
    void showSlopeMenu();
    void showStereoMenu();
    void setComplete (const juce::String& id, float plain);
    void setEnabledLook (juce::Component* c, bool visible, bool enabled);

    CarvoProcessor& processor;
    CarvoScreen& screen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandPanel)
};
} // namespace mod_carvo
