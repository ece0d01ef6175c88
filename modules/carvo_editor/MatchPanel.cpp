#include "modules/carvo_editor/MatchPanel.h"

#include "kit/Painters.h"
#include "modules/carvo_editor/CarvoScreen.h"

namespace mod_carvo
{
MatchPanel::MatchPanel (CarvoProcessor& p, CarvoScreen& s) : processor (p), screen (s) {}

MatchPanel::~MatchPanel() = default;

void MatchPanel::open()
{
    setVisible (true);
    toFront (false);
    repaint();
}

void MatchPanel::tick() {}

void MatchPanel::paint (juce::Graphics& g)
{
    vyr::drawCard (g, getLocalBounds().toFloat().reduced (1.0f), 12.0f);
}
} // namespace mod_carvo
