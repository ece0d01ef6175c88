#pragma once

// The EQ MATCH panel over the curve screen's top-right corner.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace mod_carvo
{
class CarvoProcessor;
class CarvoScreen;

/** One proposed band of the match: type 0 Bell, 1 Low Shelf, 2 High Shelf. */
struct ProposedBand
{
    int type = 0;
    float frequencyHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 0.71f;
};

class MatchPanel : public juce::Component
{
public:
    MatchPanel (CarvoProcessor& processor, CarvoScreen& screen);
    ~MatchPanel() override;

    std::function<void()> onClose;

    /** Grid of the target and the proposal, with the target in dB per grid point. */
    std::vector<float> gridHz, targetCurveDb;
    std::vector<ProposedBand> proposal;

    /** Shows the panel in front, without focus, and recomputes the match. */
    void open();

    /** Editor tick while the panel is visible. */
    void tick();

    void paint (juce::Graphics&) override;

private:
    CarvoProcessor& processor;
    CarvoScreen& screen;
};
} // namespace mod_carvo
