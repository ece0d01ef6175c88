#pragma once

// The equaliser's curve screen: grid, analyser curves, band areas and the sum curve, band
// handles and their gestures, the info box, COMPARE, clash regions, GRAB peaks, resonance
// markers and the EQ MATCH overlay. It is the one way the editor edits bands.

#include "modules/carvo/BandModel.h"
#include "modules/carvo/CarvoAnalyzer.h"
#include "modules/carvo_editor/CarvoWidgets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mod_carvo
{
class CarvoProcessor;
class MatchPanel;

using Band = BandState::Band;

constexpr juce::uint32 matchColour = 0xffffd166;
constexpr juce::uint32 clashColour = 0xffff4f6e;
constexpr juce::uint32 compareColour = 0xffffa23d;

/** "A4", "B5"; with cents "B5 +21c" (no suffix at 0 cents); empty for 0 Hz and below. */
juce::String noteNameForFrequency (float hz, bool withCents);

/** One display value per 2 px of a width from a 4097-bin spectrum: peak hold over the bins a
    pixel covers (interpolated where narrower than a bin), a tilt pivoting at 1 kHz, clamps,
    then a 1-2-1 smoothing. */
void spectrumToDisplayCurve (const std::vector<float>& spectrumDb, float width, double sampleRate, float floorDb,
                             float ceilingDb, float tiltDbPerOctave, std::vector<float>& out);

/** Bell, shelves and tilt: the types with a gain. */
inline bool typeHasGain (int type) { return type == bell || type == lowShelf || type == highShelf || type == tiltShelf; }
inline bool typeIsCut (int type) { return type == lowCut || type == highCut; }
inline bool typeHasSlope (int type) { return type >= lowShelf && type <= tiltShelf && type != notch; }
inline int maxSlopeIndex (int type) { return type == bandPass ? 5 : 7; }

/** The screen's analyser curves, one point per 2 px in display dB (tilted and clamped), and what
    its tools found on them. */
struct ScreenAnalysis
{
    std::vector<float> inputCurve, outputCurve, compareCurve;
    std::vector<float> frozenCurve;                     // the output curve as GRAB froze it
    std::vector<float> outputPowerAverage;              // a slow average of the output's power (linear)
    std::vector<std::pair<float, float>> clashRegions;  // low and high Hz, ascending
    std::vector<float> resonanceMarkers;                // Hz, ascending
    std::vector<int> grabPeaks;                         // points of the frozen curve, ascending
};

/** Where another instance's compare curve comes within 4 dB of a loud part of the own output
    curve (within 30 dB of its top, above -68 dB), between 150 Hz and 8 kHz: the four strongest
    regions (low, high Hz) in ascending order. None where either curve stays under -72 dB, for
    curves of different lengths or with fewer than 10 points. `width` is the screen's, in px. */
std::vector<std::pair<float, float>> findClashRegions (const std::vector<float>& outputCurve,
                                                       const std::vector<float>& compareCurve, int width);

/** Up to six resonances (Hz, ascending) between 150 Hz and 10 kHz in an output power average:
    local tops above -64 dB and more than 5 dB over the mean around them, the most prominent
    first, none within 0.3 octave of one taken. */
std::vector<float> findResonances (const std::vector<float>& outputPowerAverage, int width);

/** The points of a frozen curve that GRAB offers: above -70 dB, the highest within 6 points and
    5 dB over the lowest within 14, at least 6 points apart. */
std::vector<int> findGrabPeaks (const std::vector<float>& frozenCurve);

class CarvoScreen : public juce::Component
{
public:
    explicit CarvoScreen (CarvoProcessor& processor);
    ~CarvoScreen() override;

    /** Told the band a gesture on the screen selects (-1 for none). */
    std::function<void (int)> onBandSelected;

    //==============================================================================
    // What the editor sets and what the editor and the tests read.
    int getSelectedBand() const noexcept { return selectedBand; }
    void setSelectedBand (int band, juce::NotificationType);
    int getDisplayRange() const noexcept { return displayRangeDb; }
    void setDisplayRange (int rangeDb);
    CarvoAnalyzer& getAnalyzer() noexcept { return analyzer; }
    MatchPanel& getMatchPanel() noexcept { return *matchPanel; }

    /** The instance COMPARE shows, -1 for none. */
    int getComparedInstance() const noexcept { return compareInstanceId; }

    /** The pills over the plot, to read what they show; their onClick does what a click does. */
    enum class Pill { autoGain, resonance, grab, compare, match };
    const PillButton& getPill (Pill) const;

    /** Where the mouse is and what it hovers or drags: -1 for none. */
    struct Pointer
    {
        juce::Point<float> mousePos;
        bool mouseInside = false;
        int hoveredBand = -1, dragBand = -1, rangeDragBand = -1, hoveredRangeHandle = -1;
        int hoveredPeak = -1, hoveredResonance = -1, hoveredClash = -1;
    };
    const Pointer& getPointer() const noexcept { return pointer; }

    const ScreenAnalysis& getAnalysis() const noexcept { return analysis; }
    /** GRAB has frozen the output curve. */
    bool isFrozen() const noexcept { return frozen; }

    /** Shows the given curves and findings as though the analyser and the tools had made them. */
    void stageAnalysis (ScreenAnalysis);

    //==============================================================================
    // Band access through the parameters.
    Band readBand (int n) const;
    bool isBandOn (int n) const;
    float plainValue (const juce::String& id) const;
    int addBand (int type, float frequencyHz, float gainDb, float q, bool dynamic, float dynRangeDb);
    void removeBand (int band);
    void applyBandCommand (int band, int id);
    void showBandMenu (int band);
    static juce::PopupMenu buildBandMenu (const Band& band, int n, bool bypassed);

    /** The band menu's result handler: it acts only while the screen exists. */
    static std::function<void (int)> bandMenuHandler (juce::Component::SafePointer<CarvoScreen> screen, int band);

    /** The gain axis labels for a display range: (gain, text) from -R to +R. */
    static std::vector<std::pair<float, juce::String>> gainLabels (int rangeDb);

    //==============================================================================
    // Mappings (W, H the screen size).
    float freqToX (float f) const;
    float xToFreq (float x) const;
    float gainToY (float gain) const;
    float yToGain (float y) const;
    float analyzerDbToY (float db) const;
    float bandX (int n) const;
    float bandY (int n) const;
    float rangeHandleY (int n) const;
    const std::vector<float>& bandCurve (int n);
    int responseSegments() const { return juce::jmax (1, (int) (getWidth() / 3)); }

    //==============================================================================
    // The gestures, also callable with a synthesized point, modifiers and click count.
    void pressAt (juce::Point<float> p, juce::ModifierKeys mods, int clicks);
    void dragTo (juce::Point<float> p, juce::ModifierKeys mods);
    void release();
    void wheelAt (juce::Point<float> p, float deltaY, bool reversed);
    void updateHover (juce::Point<float> p);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // Per-tick analysis (the curves from the analyser, then the tools on them) and the tools' pills.
    void tick();
    void showCompareMenu();
    void applyCompareResult (int result, const std::vector<std::pair<int, juce::String>>& others);
    static juce::PopupMenu buildCompareMenu (const std::vector<std::pair<int, juce::String>>& others, int comparedId);
    void toggleResonanceFinder();
    void toggleGrab();

    juce::Rectangle<float> bandInfoBounds (int band) const;

    /** One box per clash region for its "CLASH" tag at the bottom of the plot; an empty box where
        the tag would run into the one before it and is left out. None without a compare curve. */
    std::vector<juce::Rectangle<float>> clashTagBounds() const;

    /** The cursor readout's box for the mouse position: at the bottom of the plot, raised above
        the CLASH tags where it would cover one of them. */
    juce::Rectangle<float> cursorReadoutBounds() const;

    /** The empty screen's hint shows: no band on, the match panel closed, and GRAB not drawing
        its frozen curve and peaks over the plot. */
    bool showsHint() const;

private:
    struct BandDisplay
    {
        Band state;
        float cachedGain = 0.0f;
        double cachedSampleRate = 0.0;
        int cachedPoints = 0;
        bool curveValid = false;
        std::vector<float> curve;
    };

    CarvoProcessor& processor;
    std::array<BandDisplay, numBands> bands;
    CarvoAnalyzer analyzer;
    ScreenAnalysis analysis;
    Pointer pointer;
    PillButton autoGainPill, resonancePill, grabPill, comparePill, matchPill;
    std::unique_ptr<MatchPanel> matchPanel;
    int selectedBand = -1, displayRangeDb = 12, compareInstanceId = -1;
    bool frozen = false;

    bool isBandBypassed (int n) const;
    void setPlainValue (const juce::String& id, float value);
    void setBandGesture (int band, bool begin);
    float displayGain (int n) const;
    int hitBand (juce::Point<float> p) const;
    int hitRangeHandle (juce::Point<float> p) const;
    void grabStep (juce::Point<float> p);
    void unfreeze();
    void toggleMatchPanel();
    void refreshComparePill();

    /** The band under the info box: the dragged, else hovered, else range-dragged band. */
    int infoBand() const;

    void drawBandInfo (juce::Graphics&, int band);
    void drawCursorReadout (juce::Graphics&);
    juce::String cursorReadoutText() const;
    void startDrag (int n, juce::Point<float> p, bool qMode);
    bool inMatchPanel (juce::Point<float> p) const;

    float dragOffsetX = 0, dragOffsetY = 0, dragStartQ = 1, dragStartY = 0, dragStartX = 0, dragStartFreq = 1000, dragStartGain = 0;
    bool qDragMode = false, grabArmed = false, resonanceFinderOn = false;
    int tickCounter = 0;
    std::unique_ptr<juce::ParameterAttachment> autoGainAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CarvoScreen)
};
} // namespace mod_carvo
