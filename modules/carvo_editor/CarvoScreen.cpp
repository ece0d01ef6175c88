#include "modules/carvo_editor/CarvoScreen.h"

#include "kit/ParameterValue.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/carvo/CarvoParameters.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo_editor/MatchPanel.h"

#include <cmath>

namespace mod_carvo
{
namespace
{
const char* const gestureSuffixes[] { "on", "type", "freq", "gain", "q", "slope", "dyn", "solo",
                                      "byp", "st", "dthr", "drng", "datk", "drel", "dauto", "dsc" };
} // namespace

juce::String noteNameForFrequency (float hz, bool withCents)
{
    if (! (hz > 0.0f))
        return {};
    static const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const double m = 69.0 + 12.0 * std::log2 ((double) hz / 440.0);
    const int note = (int) std::nearbyint (m); // halves to even
    juce::String name = juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 1);
    if (withCents)
    {
        const int c = (int) std::lround ((m - note) * 100.0);
        if (c != 0)
            name << " " << (c > 0 ? "+" : "") << juce::String (c) << "c";
    }
    return name;
}

void spectrumToDisplayCurve (const std::vector<float>& s, float width, double sampleRate, float floorDb,
                             float ceilingDb, float tilt, std::vector<float>& out)
{
    const int count = 1 + (int) (width / 2.0f);
    out.resize ((size_t) juce::jmax (count, 0), floorDb);
    if (count <= 0 || width <= 0.0f)
        return;
    const int last = (int) s.size() - 1;
    const double binHz = sampleRate / 8192.0;
    std::vector<float> raw ((size_t) count, floorDb);
    for (int i = 0; i < count; ++i)
    {
        const double x = 2.0 * i;
        const double lo = 20.0 * std::pow (1000.0, juce::jmax (x - 1.0, 0.0) / width) / binHz;
        const double hi = 20.0 * std::pow (1000.0, (x + 1.0) / width) / binHz;
        double v = -200.0;
        if (last >= 0)
        {
            if (hi - lo < 1.0)
            {
                const double c = juce::jlimit (0.0, (double) juce::jmin (4096, last), (lo + hi) / 2.0);
                const int j = (int) c;
                const double t = c - j;
                v = (1.0 - t) * s[(size_t) j] + t * s[(size_t) juce::jmin (j + 1, last)];
            }
            else
            {
                const int a = juce::jlimit (0, juce::jmin (4096, last), (int) lo);
                const int b = juce::jlimit (0, juce::jmin (4096, last), (int) std::ceil (hi));
                for (int j = a; j <= b; ++j)
                    v = juce::jmax (v, (double) s[(size_t) j]);
            }
        }
        const double f = 20.0 * std::pow (1000.0, x / width);
        v += tilt * std::log2 (f / 1000.0);
        raw[(size_t) i] = v < floorDb ? floorDb : (float) juce::jmin ((double) ceilingDb, v);
    }
    for (int i = 0; i < count; ++i)
        out[(size_t) i] = (i > 0 && i < count - 1) ? 0.25f * raw[(size_t) i - 1] + 0.5f * raw[(size_t) i] + 0.25f * raw[(size_t) i + 1]
                                                    : raw[(size_t) i];
}

//==============================================================================
CarvoScreen::CarvoScreen (CarvoProcessor& p) : processor (p)
{
    autoGainPill.text = "AUTO GAIN";
    resonancePill.text = "RESONANCE";
    resonancePill.valueText = "FINDER";
    grabPill.text = "GRAB";
    comparePill.text = "COMPARE";
    comparePill.valueText = "OFF";
    comparePill.hasMenu = true;
    matchPill.text = "EQ MATCH";
    for (auto* pill : { &autoGainPill, &resonancePill, &grabPill, &comparePill, &matchPill })
        addAndMakeVisible (*pill);

    if (auto* param = processor.parameters.getParameter ("autogain"))
    {
        autoGainAttachment = std::make_unique<juce::ParameterAttachment> (*param, [this] (float v)
        {
            autoGainPill.active = v > 0.5f;
            autoGainPill.repaint();
        });
        autoGainAttachment->sendInitialUpdate();
    }

    autoGainPill.onClick = [this]
    {
        if (autoGainAttachment != nullptr)
            autoGainAttachment->setValueAsCompleteGesture (autoGainPill.active ? 0.0f : 1.0f);
    };
    resonancePill.onClick = [this] { toggleResonanceFinder(); };
    grabPill.onClick = [this] { toggleGrab(); };
    comparePill.onClick = [this] { showCompareMenu(); };

    matchPanel = std::make_unique<MatchPanel> (processor, *this);
    addChildComponent (*matchPanel);
    matchPanel->onClose = [this]
    {
        matchPill.active = false;
        matchPill.repaint();
        repaint();
    };
    matchPill.onClick = [this] { toggleMatchPanel(); };
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

CarvoScreen::~CarvoScreen()
{
    analyzer.learning = false;
    autoGainAttachment.reset();
    matchPanel.reset();
}

void CarvoScreen::setSelectedBand (int band, juce::NotificationType notification)
{
    selectedBand = band;
    if (notification != juce::dontSendNotification && onBandSelected)
        onBandSelected (band);
}

void CarvoScreen::setDisplayRange (int rangeDb)
{
    displayRangeDb = rangeDb;
    repaint();
}

const PillButton& CarvoScreen::getPill (Pill pill) const
{
    switch (pill)
    {
        case Pill::autoGain: return autoGainPill;
        case Pill::resonance: return resonancePill;
        case Pill::grab: return grabPill;
        case Pill::compare: return comparePill;
        case Pill::match: break;
    }
    return matchPill;
}

void CarvoScreen::stageAnalysis (ScreenAnalysis staged)
{
    analysis = std::move (staged);
    repaint();
}

//==============================================================================
float CarvoScreen::plainValue (const juce::String& id) const
{
    if (auto* v = processor.parameters.getRawParameterValue (id))
        return v->load();
    return 0.0f;
}

Band CarvoScreen::readBand (int n) const
{
    Band b;
    const auto get = [&] (const char* suffix) { return plainValue (bandParamId (n, suffix)); };
    b.active = get ("on") > 0.5f;
    b.type = (int) std::lround (get ("type"));
    b.freqHz = get ("freq");
    b.gainDb = get ("gain");
    b.q = get ("q");
    b.slopeIndex = (int) std::lround (get ("slope"));
    b.stereo = (int) std::lround (get ("st"));
    b.dynamic = get ("dyn") > 0.5f;
    b.solo = get ("solo") > 0.5f;
    b.thresholdDb = get ("dthr");
    b.rangeDb = get ("drng");
    b.attackMs = get ("datk");
    b.releaseMs = get ("drel");
    b.autoThreshold = get ("dauto") > 0.5f;
    b.externalSidechain = get ("dsc") > 0.5f;
    return b;
}

bool CarvoScreen::isBandOn (int n) const
{
    return n >= 0 && n < numBands && plainValue (bandParamId (n, "on")) > 0.5f;
}

bool CarvoScreen::isBandBypassed (int n) const
{
    return plainValue (bandParamId (n, "byp")) > 0.5f;
}

void CarvoScreen::setPlainValue (const juce::String& id, float value)
{
    if (auto* p = processor.parameters.getParameter (id))
        vyr::setParameterPlainValue (*p, value, vyr::ChangeGesture::heldByCaller);
}

void CarvoScreen::setBandGesture (int band, bool begin)
{
    if (band < 0 || band >= numBands)
        return;
    for (const char* suffix : gestureSuffixes)
        if (auto* p = processor.parameters.getParameter (bandParamId (band, suffix)))
        {
            if (begin)
                p->beginChangeGesture();
            else
                p->endChangeGesture();
        }
}

int CarvoScreen::addBand (int type, float frequencyHz, float gainDb, float q, bool dynamic, float dynRangeDb)
{
    int i = -1;
    for (int b = 0; b < numBands; ++b)
        if (plainValue (bandParamId (b, "on")) < 0.5f)
        {
            i = b;
            break;
        }
    if (i < 0)
        return -1;

    const auto id = [i] (const char* suffix) { return bandParamId (i, suffix); };
    const bool noGain = type == lowCut || type == highCut || type == notch || type == bandPass;
    setBandGesture (i, true);
    setPlainValue (id ("type"), (float) type);
    setPlainValue (id ("freq"), juce::jlimit (20.0f, 20000.0f, frequencyHz));
    setPlainValue (id ("gain"), noGain ? 0.0f : juce::jlimit (-18.0f, 18.0f, gainDb));
    setPlainValue (id ("q"), juce::jlimit (0.1f, 18.0f, q));
    setPlainValue (id ("slope"), typeIsCut (type) ? 3.0f : 1.0f);
    setPlainValue (id ("st"), 0.0f);
    setPlainValue (id ("dyn"), dynamic ? 1.0f : 0.0f);
    setPlainValue (id ("drng"), dynamic ? dynRangeDb : 0.0f);
    setPlainValue (id ("dthr"), -30.0f);
    setPlainValue (id ("datk"), 5.0f);
    setPlainValue (id ("drel"), 80.0f);
    setPlainValue (id ("dauto"), 1.0f);
    setPlainValue (id ("dsc"), 0.0f);
    setPlainValue (id ("solo"), 0.0f);
    setPlainValue (id ("byp"), 0.0f);
    setPlainValue (id ("on"), 1.0f); // last: on only once every setting is written
    setBandGesture (i, false);

    bands[(size_t) i].curveValid = false;
    setSelectedBand (i, juce::sendNotificationSync);
    return i;
}

void CarvoScreen::removeBand (int n)
{
    if (n < 0 || n >= numBands)
        return;
    setBandGesture (n, true);
    for (const char* suffix : { "on", "dyn", "solo", "byp" })
        setPlainValue (bandParamId (n, suffix), 0.0f);
    setBandGesture (n, false);
    if (n == selectedBand)
        setSelectedBand (-1, juce::sendNotificationSync);
    if (n == pointer.dragBand)
        pointer.dragBand = -1;
    pointer.hoveredBand = -1;
    repaint();
}

juce::PopupMenu CarvoScreen::buildBandMenu (const Band& st, int n, bool bypassed)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("BAND " + juce::String (n + 1) + "  " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "  "
                           + vyr::formatFrequency (st.freqHz) + "  " + noteNameForFrequency (st.freqHz, false));
    for (int t = 0; t < 8; ++t)
        menu.addItem (10 + t, bandTypeLabel (t), true, st.type == t);
    menu.addSeparator();
    juce::PopupMenu slope;
    const int top = st.type == bandPass ? 5 : 7;
    for (int i = 0; i <= top; ++i)
        slope.addItem (30 + i, juce::String (slopeDbPerOct (i)) + " dB/oct", true, st.slopeIndex == i);
    menu.addSubMenu ("Slope", slope, typeHasSlope (st.type));
    juce::PopupMenu stereo;
    for (int i = 0; i < 5; ++i)
        stereo.addItem (50 + i, placementLabel (i), true, st.stereo == i);
    menu.addSubMenu ("Stereo placement", stereo);
    menu.addItem (60, "Dynamic", typeHasGain (st.type), st.dynamic);
    menu.addItem (61, "Solo", true, st.solo);
    menu.addItem (62, "Bypass", true, bypassed);
    menu.addSeparator();
    menu.addItem (70, "Delete band");
    return menu;
}

void CarvoScreen::showBandMenu (int n)
{
    if (n < 0 || n >= numBands)
        return;
    auto menu = buildBandMenu (readBand (n), n, isBandBypassed (n));
    menu.setLookAndFeel (&getLookAndFeel());
    const juce::Component::SafePointer<CarvoScreen> safe (this);
    const auto at = localPointToGlobal (pointer.mousePos.roundToInt());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                        bandMenuHandler (safe, n));
}

std::function<void (int)> CarvoScreen::bandMenuHandler (juce::Component::SafePointer<CarvoScreen> safe, int n)
{
    return [safe, n] (int result)
    {
        if (safe != nullptr && result != 0)
            safe->applyBandCommand (n, result);
    };
}

std::vector<std::pair<float, juce::String>> CarvoScreen::gainLabels (int rangeDb)
{
    const float R = (float) rangeDb;
    const float step = R < 7.0f ? 3.0f : 6.0f;
    std::vector<std::pair<float, juce::String>> labels;
    for (float v = -R; v <= R + 0.01f; v += step)
    {
        const int iv = (int) std::abs (v);
        labels.emplace_back (v, v > 0.001f ? "+" + juce::String (iv)
                                : v < -0.001f ? vyr::minusSign() + juce::String (iv) : juce::String ("0"));
    }
    return labels;
}

void CarvoScreen::applyBandCommand (int b, int id)
{
    if (b < 0 || b >= numBands || id == 0)
        return;
    if (id == 70)
    {
        removeBand (b);
        return;
    }
    const auto pid = [b] (const char* suffix) { return bandParamId (b, suffix); };
    const auto st = readBand (b);
    setBandGesture (b, true);
    if (id >= 10 && id <= 17)
    {
        const int t = id - 10;
        setPlainValue (pid ("type"), (float) t);
        if (t == lowShelf || t == highShelf || t == lowCut || t == highCut || t == tiltShelf)
            setPlainValue (pid ("q"), 0.71f);
        if (t == lowCut || t == highCut || t == notch || t == bandPass)
            setPlainValue (pid ("dyn"), 0.0f);
        const int slope = (int) std::lround (plainValue (pid ("slope")));
        if (slope > maxSlopeIndex (t))
            setPlainValue (pid ("slope"), (float) maxSlopeIndex (t));
    }
    else if (id >= 30 && id <= 37)
        setPlainValue (pid ("slope"), (float) (id - 30));
    else if (id >= 50 && id <= 54)
        setPlainValue (pid ("st"), (float) (id - 50));
    else if (id == 60)
    {
        setPlainValue (pid ("dyn"), st.dynamic ? 0.0f : 1.0f);
        if (! st.dynamic && std::abs (st.rangeDb) < 0.05f)
            setPlainValue (pid ("drng"), -4.0f);
    }
    else if (id == 61)
    {
        for (int other = 0; other < numBands; ++other)
            if (other != b)
                setPlainValue (bandParamId (other, "solo"), 0.0f);
        setPlainValue (pid ("solo"), st.solo ? 0.0f : 1.0f);
    }
    else if (id == 62)
        setPlainValue (pid ("byp"), isBandBypassed (b) ? 0.0f : 1.0f);
    setBandGesture (b, false);
    repaint();
}

//==============================================================================
float CarvoScreen::freqToX (float f) const
{
    return (float) ((std::log10 (juce::jmax ((double) f, 1.0)) - std::log10 (20.0)) / 3.0 * getWidth());
}

float CarvoScreen::xToFreq (float x) const
{
    return getWidth() > 0 ? (float) (20.0 * std::pow (1000.0, (double) x / getWidth())) : 20.0f;
}

float CarvoScreen::gainToY (float gain) const
{
    const float G = 1.15f * (float) displayRangeDb;
    return (G - gain) / (2.0f * G) * ((float) getHeight() - 80.0f) + 50.0f;
}

float CarvoScreen::yToGain (float y) const
{
    const float G = 1.15f * (float) displayRangeDb;
    const float span = juce::jmax (1.0f, (float) getHeight() - 80.0f);
    return G - (y - 50.0f) / span * 2.0f * G;
}

float CarvoScreen::analyzerDbToY (float db) const
{
    return 44.0f + (-db / 92.0f) * ((float) getHeight() - 44.0f);
}

float CarvoScreen::bandX (int n) const
{
    return freqToX (plainValue (bandParamId (n, "freq")));
}

float CarvoScreen::bandY (int n) const
{
    const auto st = readBand (n);
    const float R = (float) displayRangeDb;
    if (typeHasGain (st.type))
        return gainToY (juce::jlimit (-1.1f * R, 1.1f * R, st.gainDb));
    if (typeIsCut (st.type))
    {
        auto active = st;
        active.active = true;
        const double m = bandMagnitude (active, processor.sampleRate(), st.freqHz, 0.0f);
        return gainToY (juce::jlimit (-R, 0.0f, (float) (20.0 * std::log10 (juce::jmax (m, 1.0e-6)))));
    }
    return gainToY (0.0f);
}

float CarvoScreen::rangeHandleY (int n) const
{
    const auto st = readBand (n);
    const float R = (float) displayRangeDb;
    return gainToY (juce::jlimit (-1.1f * R, 1.1f * R, st.gainDb + st.rangeDb));
}

float CarvoScreen::displayGain (int n) const
{
    const auto st = readBand (n);
    float g = st.gainDb;
    if (st.dynamic && typeHasGain (st.type))
        g += processor.engine.bandAmount[(size_t) n].load (std::memory_order_relaxed) * st.rangeDb;
    return plainValue ("scale") / 100.0f * g;
}

const std::vector<float>& CarvoScreen::bandCurve (int n)
{
    auto& d = bands[(size_t) n];
    const auto st = readBand (n);
    const int k = responseSegments();
    const double rate = processor.sampleRate();
    const float gain = displayGain (n);
    if (d.curveValid && d.cachedPoints == k && d.cachedSampleRate == rate && d.state.type == st.type
        && d.state.slopeIndex == st.slopeIndex && d.state.freqHz == st.freqHz && d.state.q == st.q
        && std::abs (d.cachedGain - gain) < 0.01f)
        return d.curve;

    d.state = st;
    d.state.active = true;
    d.cachedGain = gain;
    d.cachedSampleRate = rate;
    d.cachedPoints = k;
    d.curveValid = true;
    d.curve.resize ((size_t) k + 1);
    for (int i = 0; i <= k; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, (double) i / k);
        d.curve[(size_t) i] = (float) (20.0 * std::log10 (juce::jmax (bandMagnitude (d.state, rate, f, gain), 1.0e-6)));
    }
    return d.curve;
}

int CarvoScreen::hitBand (juce::Point<float> p) const
{
    int best = -1;
    float bestD = 14.0f;
    for (int n = 0; n < numBands; ++n)
    {
        if (! isBandOn (n))
            continue;
        float d = std::hypot (p.x - bandX (n), p.y - bandY (n));
        if (n == selectedBand)
            d -= 2.0f;
        if (d < bestD)
        {
            bestD = d;
            best = n;
        }
    }
    return best;
}

int CarvoScreen::hitRangeHandle (juce::Point<float> p) const
{
    for (int n : { selectedBand, pointer.hoveredBand })
    {
        if (! isBandOn (n))
            continue;
        const auto st = readBand (n);
        if (st.dynamic && typeHasGain (st.type) && std::hypot (p.x - bandX (n), p.y - rangeHandleY (n)) < 9.0f)
            return n;
    }
    return -1;
}

//==============================================================================
bool CarvoScreen::inMatchPanel (juce::Point<float> p) const
{
    return matchPanel != nullptr && matchPanel->isVisible() && matchPanel->getBounds().toFloat().contains (p);
}

void CarvoScreen::updateHover (juce::Point<float> p)
{
    const float mx = p.x, my = p.y;
    pointer.mousePos = p;
    pointer.mouseInside = true;
    pointer.hoveredBand = hitBand (p);
    pointer.hoveredRangeHandle = hitRangeHandle (p);
    pointer.hoveredPeak = pointer.hoveredResonance = pointer.hoveredClash = -1;
    if (pointer.hoveredBand < 0 && pointer.hoveredRangeHandle < 0)
    {
        if (resonanceFinderOn)
            for (size_t i = 0; i < analysis.resonanceMarkers.size(); ++i)
                if (std::abs (mx - freqToX (analysis.resonanceMarkers[i])) < 9.0f && my < 84.0f)
                    pointer.hoveredResonance = (int) i;
        if (! analysis.clashRegions.empty() && my > (float) getHeight() - 60.0f)
            for (size_t i = 0; i < analysis.clashRegions.size(); ++i)
                if (freqToX (analysis.clashRegions[i].first) <= mx && mx <= freqToX (analysis.clashRegions[i].second))
                    pointer.hoveredClash = (int) i;
    }
    const bool inPlot = my > 44.0f && ! inMatchPanel (p);
    if (grabArmed && inPlot && pointer.dragBand < 0)
        grabStep (p);
    else if (frozen)
        unfreeze();

    const bool hand = pointer.hoveredBand >= 0 || pointer.hoveredRangeHandle >= 0 || pointer.hoveredResonance >= 0
                      || pointer.hoveredPeak >= 0 || pointer.hoveredClash >= 0;
    setMouseCursor (hand ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::CrosshairCursor);
    repaint();
}

void CarvoScreen::mouseMove (const juce::MouseEvent& e) { updateHover (e.position); }

void CarvoScreen::mouseExit (const juce::MouseEvent&)
{
    pointer.hoveredBand = pointer.hoveredRangeHandle = pointer.hoveredPeak = pointer.hoveredResonance = pointer.hoveredClash = -1;
    pointer.mouseInside = false;
    if (frozen)
        unfreeze();
    repaint();
}

void CarvoScreen::unfreeze()
{
    frozen = false;
    analyzer.frozen = false;
}

void CarvoScreen::startDrag (int n, juce::Point<float> p, bool qMode)
{
    const auto st = readBand (n);
    pointer.dragBand = n;
    setBandGesture (n, true);
    qDragMode = qMode;
    dragOffsetX = p.x - bandX (n);
    dragOffsetY = p.y - bandY (n);
    dragStartQ = st.q;
    dragStartFreq = st.freqHz;
    dragStartGain = st.gainDb;
    dragStartX = p.x;
    dragStartY = p.y;
    setSelectedBand (n, juce::sendNotificationSync);
    repaint();
}

void CarvoScreen::pressAt (juce::Point<float> p, juce::ModifierKeys mods, int clicks)
{
    pointer.mousePos = p;
    const bool right = mods.isPopupMenu();
    if (const int r = hitRangeHandle (p); r >= 0 && ! right)
    {
        pointer.rangeDragBand = r;
        setBandGesture (r, true);
        dragOffsetY = p.y - rangeHandleY (r);
        setSelectedBand (r, juce::sendNotificationSync);
        return;
    }
    const int n = hitBand (p);
    if (right)
    {
        if (n >= 0)
        {
            setSelectedBand (n, juce::sendNotificationSync);
            showBandMenu (n);
        }
        return;
    }
    if (n >= 0)
    {
        if (clicks >= 2)
        {
            removeBand (n);
            return;
        }
        const auto st = readBand (n);
        startDrag (n, p, ! typeHasGain (st.type) || mods.isCtrlDown() || mods.isAltDown());
        return;
    }

    const float H = (float) getHeight();
    if (juce::isPositiveAndBelow (pointer.hoveredResonance, (int) analysis.resonanceMarkers.size()))
    {
        addBand (bell, analysis.resonanceMarkers[(size_t) pointer.hoveredResonance], 0.0f, 5.0f, true, -4.0f);
        return;
    }
    if (juce::isPositiveAndBelow (pointer.hoveredClash, (int) analysis.clashRegions.size()))
    {
        const auto [lowHz, highHz] = analysis.clashRegions[(size_t) pointer.hoveredClash];
        const float fc = std::sqrt (lowHz * highHz);
        const float N = juce::jmax (std::log2 (highHz / lowHz), 0.3f);
        const float Q = juce::jlimit (0.5f, 4.0f, std::sqrt (std::exp2 (N)) / (std::exp2 (N) - 1.0f));
        addBand (bell, fc, 0.0f, Q, true, -3.0f);
        return;
    }
    if (frozen && juce::isPositiveAndBelow (pointer.hoveredPeak, (int) analysis.grabPeaks.size()))
    {
        const float f = xToFreq (2.0f * (float) analysis.grabPeaks[(size_t) pointer.hoveredPeak]);
        const int i = addBand (bell, f, -3.0f, 4.0f, false, 0.0f);
        if (i >= 0)
        {
            startDrag (i, p, false);
            dragStartQ = 4.0f;
            dragStartFreq = f;
            dragStartGain = -3.0f;
        }
        unfreeze();
        return;
    }
    if (clicks >= 2 && p.y > 42.0f && p.y < H - 4.0f)
    {
        const float f = xToFreq (p.x);
        int i = -1;
        if (f < 20.0f)
            i = addBand (lowCut, 20.0f, 0.0f, 0.71f, false, 0.0f);
        else if (f < 45.0f)
            i = addBand (lowCut, f, 0.0f, 0.71f, false, 0.0f);
        else if (f > 15000.0f)
            i = addBand (highCut, juce::jmin (f, 20000.0f), 0.0f, 0.71f, false, 0.0f);
        else
            i = addBand (bell, f, juce::jlimit (-18.0f, 18.0f, yToGain (p.y)), 1.0f, false, 0.0f);
        if (i >= 0)
            startDrag (i, p, typeIsCut (readBand (i).type));
        return;
    }
    if (selectedBand >= 0)
        setSelectedBand (-1, juce::sendNotificationSync);
    repaint();
}

void CarvoScreen::dragTo (juce::Point<float> p, juce::ModifierKeys mods)
{
    pointer.mousePos = p;
    const bool fine = mods.isShiftDown();
    if (pointer.rangeDragBand >= 0)
    {
        const auto st = readBand (pointer.rangeDragBand);
        setPlainValue (bandParamId (pointer.rangeDragBand, "drng"), juce::jlimit (-18.0f, 18.0f, yToGain (p.y - dragOffsetY) - st.gainDb));
        repaint();
        return;
    }
    if (pointer.dragBand < 0)
        return;
    const int n = pointer.dragBand;
    const auto st = readBand (n);
    const float scale = fine ? 240.0f : 60.0f;
    const auto qFromDrag = [&] { return juce::jlimit (0.1f, 18.0f, dragStartQ * std::exp2 (-(p.y - dragStartY) / scale)); };
    const bool gain = typeHasGain (st.type);
    if (qDragMode && gain)
    {
        setPlainValue (bandParamId (n, "q"), qFromDrag());
        repaint();
        return;
    }
    const float W = (float) juce::jmax (1, getWidth());
    const float f = fine ? dragStartFreq * (float) std::pow (1000.0, 0.15 * (p.x - dragStartX) / W)
                         : (float) (20.0 * std::pow (1000.0, (p.x - dragOffsetX) / W));
    setPlainValue (bandParamId (n, "freq"), juce::jlimit (20.0f, 20000.0f, f));
    if (gain)
    {
        const float g = fine ? dragStartGain + 0.15f * (yToGain (p.y) - yToGain (dragStartY)) : yToGain (p.y - dragOffsetY);
        setPlainValue (bandParamId (n, "gain"), juce::jlimit (-18.0f, 18.0f, g));
    }
    else
        setPlainValue (bandParamId (n, "q"), qFromDrag());
    repaint();
}

void CarvoScreen::release()
{
    if (pointer.dragBand >= 0)
        setBandGesture (pointer.dragBand, false);
    if (pointer.rangeDragBand >= 0)
        setBandGesture (pointer.rangeDragBand, false);
    pointer.dragBand = pointer.rangeDragBand = -1;
    repaint();
}

void CarvoScreen::wheelAt (juce::Point<float> p, float deltaY, bool reversed)
{
    int n = hitBand (p);
    if (n < 0)
        n = selectedBand;
    if (! isBandOn (n))
        return;
    const float factor = std::pow (1.25f, 4.0f * deltaY * (reversed ? -1.0f : 1.0f));
    if (auto* q = processor.parameters.getParameter (bandParamId (n, "q")))
    {
        q->beginChangeGesture();
        setPlainValue (bandParamId (n, "q"), juce::jlimit (0.1f, 18.0f, readBand (n).q * factor));
        q->endChangeGesture();
    }
    repaint();
}

void CarvoScreen::mouseDown (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->grabKeyboardFocus();
    pressAt (e.position, e.mods, e.getNumberOfClicks());
}

void CarvoScreen::mouseDrag (const juce::MouseEvent& e) { dragTo (e.position, e.mods); }
void CarvoScreen::mouseUp (const juce::MouseEvent&) { release(); }

void CarvoScreen::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    wheelAt (e.position, wheel.deltaY, wheel.isReversed);
}

void CarvoScreen::resized()
{
    float x = (float) getWidth() - 12.0f;
    for (auto* pill : { &matchPill, &comparePill, &grabPill, &resonancePill, &autoGainPill })
    {
        const float w = pill->getPreferredWidth();
        x -= w;
        pill->setBounds (juce::roundToInt (x), 10, juce::roundToInt (w), 30);
        x -= 8.0f;
    }
    if (matchPanel != nullptr)
        matchPanel->setBounds (getWidth() - 384, 48, 372, 254);
}

int CarvoScreen::infoBand() const
{
    if (pointer.dragBand >= 0)
        return pointer.dragBand;
    if (pointer.hoveredBand >= 0)
        return pointer.hoveredBand;
    return pointer.rangeDragBand;
}
} // namespace mod_carvo
