#include "modules/carvo_editor/CarvoScreen.h"

#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo/InstanceRegistry.h"
#include "modules/carvo_editor/MatchPanel.h"

#include <algorithm>
#include <cmath>

namespace mod_carvo
{
namespace
{
constexpr float curveFloor = -92.0f, curveCeiling = 0.0f, curveTilt = 4.5f;

std::vector<float> smoothCurvePower (const std::vector<float>& c)
{
    const int n = (int) c.size();
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        double m = 0.0;
        const int a = juce::jmax (i - 5, 0), b = juce::jmin (i + 5, n - 1);
        for (int j = a; j <= b; ++j)
            m += std::pow (10.0, c[(size_t) j] / 10.0);
        m /= (double) (b - a + 1);
        out[(size_t) i] = (float) (10.0 * std::log10 (m + 1.0e-20));
    }
    return out;
}
} // namespace

void CarvoScreen::tick()
{
    ++tickCounter;
    const float W = (float) getWidth();
    const bool hasData = analyzer.pull (processor.screenFifo());
    if (hasData && ! analyzer.frozen)
    {
        spectrumToDisplayCurve (analyzer.spectrumA, W, processor.sampleRate(), curveFloor, curveCeiling, curveTilt, analysis.inputCurve);
        spectrumToDisplayCurve (analyzer.spectrumB, W, processor.sampleRate(), curveFloor, curveCeiling, curveTilt, analysis.outputCurve);
        if (analysis.outputPowerAverage.size() != analysis.outputCurve.size())
        {
            analysis.outputPowerAverage.resize (analysis.outputCurve.size());
            for (size_t i = 0; i < analysis.outputCurve.size(); ++i)
                analysis.outputPowerAverage[i] = std::pow (10.0f, analysis.outputCurve[i] / 10.0f);
        }
        else
            for (size_t i = 0; i < analysis.outputCurve.size(); ++i)
                analysis.outputPowerAverage[i]
                    += (std::pow (10.0f, analysis.outputCurve[i] / 10.0f) - analysis.outputPowerAverage[i]) * 0.012f;
    }

    if (compareInstanceId < 0)
    {
        analysis.compareCurve.clear();
        analysis.clashRegions.clear();
    }
    else
    {
        double rate = 48000.0;
        const auto other = InstanceRegistry::instance().analyzerFor (compareInstanceId, rate);
        if (other == nullptr)
        {
            compareInstanceId = -1;
            analysis.compareCurve.clear();
            analysis.clashRegions.clear();
            refreshComparePill();
        }
        else
        {
            if (other->hasData)
                spectrumToDisplayCurve (other->spectrumB, W, rate, curveFloor, curveCeiling, curveTilt, analysis.compareCurve);
            if (tickCounter % 3 == 0)
                analysis.clashRegions = findClashRegions (analysis.outputCurve, analysis.compareCurve, getWidth());
        }
    }

    if (resonanceFinderOn && tickCounter % 10 == 0)
        analysis.resonanceMarkers = findResonances (analysis.outputPowerAverage, getWidth());
}

std::vector<std::pair<float, float>> findClashRegions (const std::vector<float>& outputCurve, const std::vector<float>& compareCurve,
                                                       int width)
{
    const int n = (int) outputCurve.size();
    if ((int) compareCurve.size() != n || n < 10)
        return {};
    const auto own = smoothCurvePower (outputCurve), other = smoothCurvePower (compareCurve);
    float ownMax = -92.0f, otherMax = -92.0f;
    for (int i = 0; i < n; ++i)
    {
        ownMax = juce::jmax (ownMax, own[(size_t) i]);
        otherMax = juce::jmax (otherMax, other[(size_t) i]);
    }
    if (ownMax < -72.0f || otherMax < -72.0f)
        return {};

    struct Candidate { float score; int start, end; };
    std::vector<Candidate> candidates;
    const double W = juce::jmax (1, width);
    int s = -1, gap = 0;
    float score = 0.0f;
    for (int g = 0; g <= n; ++g)
    {
        bool clash = false;
        if (g < n)
        {
            const double f = 20.0 * std::pow (1000.0, 2.0 * g / W);
            const float o = own[(size_t) g], t = other[(size_t) g];
            clash = f > 150.0 && f < 8000.0 && o > ownMax - 30.0f && o > -68.0f && t > o - 4.0f;
            if (clash)
            {
                if (s < 0)
                    s = g;
                gap = 0;
                score += 30.0f - (ownMax - o) + juce::jmin (t - o + 4.0f, 10.0f);
            }
        }
        if (! clash && s >= 0)
        {
            ++gap;
            if (gap >= 3 || g == n)
            {
                const int e = g - gap;
                if (e - s > 4)
                    candidates.push_back ({ score, s, e });
                s = -1;
                gap = 0;
                score = 0.0f;
            }
        }
    }
    std::stable_sort (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<std::pair<float, float>> regions;
    for (size_t i = 0; i < candidates.size() && i < 4; ++i)
        regions.emplace_back ((float) (20.0 * std::pow (1000.0, 2.0 * candidates[i].start / W)),
                              (float) (20.0 * std::pow (1000.0, 2.0 * candidates[i].end / W)));
    std::sort (regions.begin(), regions.end());
    return regions;
}

std::vector<float> findResonances (const std::vector<float>& outputPowerAverage, int width)
{
    const int n = (int) outputPowerAverage.size();
    if (n < 10)
        return {};
    std::vector<float> d ((size_t) n);
    for (int i = 0; i < n; ++i)
        d[(size_t) i] = (float) (10.0 * std::log10 ((double) outputPowerAverage[(size_t) i] + 1.0e-20));
    const double W = juce::jmax (1, width);
    int b = (int) (W / 24.0);
    if (b < 4)
        b = 3;
    std::vector<std::pair<float, float>> candidates; // prominence, frequency
    for (int i = b; i <= n - b - 1; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, 2.0 * i / W);
        if (f < 150.0 || f > 10000.0)
            continue;
        double mean = 0.0;
        for (int j = i - b; j <= i + b; ++j)
            mean += d[(size_t) j];
        mean /= (double) (2 * b + 1);
        const float v = d[(size_t) i];
        if (v > -64.0f && v - mean > 5.0 && v >= d[(size_t) i - 1] && v >= d[(size_t) i + 1])
            candidates.emplace_back ((float) (v - mean), (float) f);
    }
    std::stable_sort (candidates.begin(), candidates.end(), [] (const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<float> accepted;
    for (const auto& [prominence, f] : candidates)
    {
        juce::ignoreUnused (prominence);
        if (accepted.size() >= 6)
            break;
        const bool near = std::any_of (accepted.begin(), accepted.end(), [f = f] (float q) { return std::abs (std::log2 (f / q)) < 0.3f; });
        if (! near)
            accepted.push_back (f);
    }
    std::sort (accepted.begin(), accepted.end());
    return accepted;
}

std::vector<int> findGrabPeaks (const std::vector<float>& frozenCurve)
{
    std::vector<int> peaks;
    const int n = (int) frozenCurve.size();
    for (int i = 6; i <= n - 7; ++i)
    {
        const float v = frozenCurve[(size_t) i];
        if (v < -70.0f)
            continue;
        bool higher = false;
        for (int j = i - 6; j <= i + 6 && ! higher; ++j)
            higher = frozenCurve[(size_t) j] > v;
        if (higher)
            continue;
        float lo = v;
        for (int j = juce::jmax (i - 14, 0); j <= juce::jmin (i + 14, n - 1); ++j)
            lo = juce::jmin (lo, frozenCurve[(size_t) j]);
        if (v - lo >= 5.0f && (peaks.empty() || i > peaks.back() + 5))
            peaks.push_back (i);
    }
    return peaks;
}

void CarvoScreen::grabStep (juce::Point<float> p)
{
    if (! frozen && ! analysis.outputCurve.empty())
    {
        frozen = true;
        analyzer.frozen = true;
        analysis.frozenCurve = analysis.outputCurve;
        analysis.grabPeaks = findGrabPeaks (analysis.frozenCurve);
    }
    if (pointer.hoveredBand < 0)
    {
        float best = 12.0f;
        for (size_t j = 0; j < analysis.grabPeaks.size(); ++j)
        {
            const int idx = analysis.grabPeaks[j];
            if (! juce::isPositiveAndBelow (idx, (int) analysis.frozenCurve.size()))
                continue;
            const float px = 2.0f * (float) idx, py = analyzerDbToY (analysis.frozenCurve[(size_t) idx]);
            const float d = 0.5f * std::hypot (px - p.x, py - p.y) + 0.5f * std::abs (px - p.x);
            if (d < best)
            {
                best = d;
                pointer.hoveredPeak = (int) j;
            }
        }
    }
}

//==============================================================================
juce::PopupMenu CarvoScreen::buildCompareMenu (const std::vector<std::pair<int, juce::String>>& others, int comparedId)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("COMPARE WITH (VOICE VS BEAT)");
    menu.addItem (1000, "Off", true, comparedId < 0);
    if (others.empty())
        menu.addItem (999, "(open VYR-CARVO on the beat or another track)", false, false);
    for (size_t k = 0; k < others.size(); ++k)
        menu.addItem ((int) k + 1, others[k].second, true, others[k].first == comparedId);
    return menu;
}

void CarvoScreen::showCompareMenu()
{
    auto others = InstanceRegistry::instance().listOthers (processor.instanceId());
    juce::Component::SafePointer<CarvoScreen> safe (this);
    auto menu = buildCompareMenu (others, compareInstanceId);
    menu.setLookAndFeel (&comparePill.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&comparePill), [safe, others] (int result)
        {
            if (safe != nullptr)
                safe->applyCompareResult (result, others);
        });
}

void CarvoScreen::applyCompareResult (int r, const std::vector<std::pair<int, juce::String>>& others)
{
    if (r == 0)
        return;
    if (r == 1000)
        compareInstanceId = -1;
    else if (r > 0 && r <= (int) others.size())
        compareInstanceId = others[(size_t) r - 1].first;
    else
        return;
    analysis.compareCurve.clear();
    analysis.clashRegions.clear();
    refreshComparePill();
}

void CarvoScreen::refreshComparePill()
{
    juce::String text = "OFF";
    if (compareInstanceId >= 0)
        for (const auto& [id, name] : InstanceRegistry::instance().listOthers (processor.instanceId()))
            if (id == compareInstanceId)
                text = name;
    if (text.length() > 14)
        text = text.substring (0, 13) + ".";
    comparePill.valueText = text;
    comparePill.active = compareInstanceId >= 0;
    resized();
    comparePill.repaint();
    repaint();
}

void CarvoScreen::toggleResonanceFinder()
{
    resonanceFinderOn = ! resonanceFinderOn;
    resonancePill.active = resonanceFinderOn;
    resonancePill.repaint();
    if (! resonanceFinderOn)
        analysis.resonanceMarkers.clear();
    repaint();
}

void CarvoScreen::toggleGrab()
{
    grabArmed = ! grabArmed;
    grabPill.active = grabArmed;
    grabPill.repaint();
    if (! grabArmed)
    {
        unfreeze();
        analysis.grabPeaks.clear();
    }
    repaint();
}

void CarvoScreen::toggleMatchPanel()
{
    if (matchPanel == nullptr)
        return;
    if (matchPanel->isVisible())
    {
        matchPanel->setVisible (false);
        matchPill.active = false;
    }
    else
    {
        matchPanel->open();
        matchPill.active = true;
    }
    matchPill.repaint();
    repaint();
}
} // namespace mod_carvo
