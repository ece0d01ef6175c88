#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace mod_nimbra
{
class NimbraProcessor;

/** One dot of the orb's cloud. */
struct AirParticle
{
    float angle = 0.0f, radius = 0.0f, size = 0.0f, speed = 0.0f;
};

/** The display at the top of the editor: the AIR CURVE the knobs ask for, the live air orb and
    the CLEAN GUARD history of the detector level against the hiss limit. Ignores the mouse. */
class NimbraScreen : public juce::Component
{
public:
    static constexpr int historyLength = 120;
    static constexpr int particleCount = 70;

    explicit NimbraScreen (NimbraProcessor& processor);

    /** One editor tick: follows the engine's readout and repaints. */
    void update();

    void paint (juce::Graphics&) override;

    void paintAirCurve (juce::Graphics&, juce::Rectangle<float> panel);
    void paintCleanGuard (juce::Graphics&, juce::Rectangle<float> panel);
    void paintAirOrb (juce::Graphics&, float cx, float cy);

    /** The curve's dB at frequency f for the given boosts at rate fs (both stages). */
    static float curveDb (double fs, float presenceDb, float airDb, float f);

    /** Level scale of the CLEAN GUARD panel: y of a dB value. */
    static float levelY (juce::Rectangle<float> panel, float db);

    float getAirSmoothed() const noexcept { return airSmoothed; }
    float getPhase() const noexcept { return phase; }
    float getHissLimitDb() const noexcept { return hissLimitDb; }
    int getWriteIndex() const noexcept { return writeIndex; }
    const std::array<float, historyLength>& getLevelHistory() const noexcept { return levelHistory; }
    const std::array<AirParticle, particleCount>& getParticles() const noexcept { return particles; }

    /** The footer text of the CLEAN GUARD panel. */
    static juce::String cleanGuardFooter (bool on);

private:
    bool cleanOn() const;

    NimbraProcessor& processor;
    float airSmoothed = 0.0f;
    float phase = 0.0f;
    float hissLimitDb = -80.0f;
    std::array<float, historyLength> levelHistory {};
    int writeIndex = 0;
    std::array<AirParticle, particleCount> particles {};
    juce::Path curvePath, areaPath, historyPath, dashed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NimbraScreen)
};
} // namespace mod_nimbra
