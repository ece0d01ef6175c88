/*
 * Shows the input and output spectra on a logarithmic frequency axis, with bars for the output
 * bands and a smoothed curve for either signal. analyseTaps turns the newest samples in the
 * processor's rings into band levels; paint draws the stored levels, scaled to the loudest band,
 * and analyses nothing itself. The levels are running averages, so they settle over repeated
 * calls. Both sides use the same plain arrays without a lock and so belong on one thread.
 */
#include "modules/varion/VarionDisplay.h"

#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "modules/varion/VarionEditor.h"
#include "modules/varion/VarionProcessor.h"

#include <cmath>

namespace mod_varion
{
namespace
{
// Edges are spaced evenly in pitch: 80 Hz at 0, about 894 Hz at 60 and 10 kHz at 120.
double bandEdge (int i) { return 80.0 * std::pow (125.0, i / 120.0); }

// Nothing measured in a band (before any audio, or in silence) leaves it at the floor; the
// spectra only sink toward it, so a band within a tenth of a dB counts as there.
bool atFloor (float db) noexcept { return db < -90.0f + 0.1f; }

juce::Colour first() { return vyr::vyr_varion::productColours().a(); }
juce::Colour second() { return vyr::vyr_varion::productColours().b(); }
} // namespace

VarionDisplay::VarionDisplay (VarionProcessor& owner) : processor (owner)
{
    setInterceptsMouseClicks (false, false);
    // Starting at the floor makes the first paint show silence; zeros would read as full level.
    inSpectrum.fill (-90.0f);
    outSpectrum.fill (-90.0f);
}

void VarionDisplay::analyse (const std::array<std::atomic<float>, 4096>& ring, Spectrum& spectrum)
{
    // The acquire load keeps the relaxed ring reads below from moving ahead of it.
    const int n = processor.displayTaps.writeCount.load (std::memory_order_acquire);
    // The transform works in place and needs more room than its 2048 inputs, so what the last call
    // left behind is cleared first.
    work.fill (0.0f);
    for (int i = 0; i < 2048; ++i)
    {
        const float w = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / 2048.0));
        // Takes the newest 2048 samples, oldest first. The mask also wraps negative positions:
        // with a count of 100 the first index is -1948, which becomes 2148.
        work[(size_t) i] = w * ring[(size_t) ((n - 2048 + i) & 4095)].load (std::memory_order_relaxed);
    }
    fft.performFrequencyOnlyForwardTransform (work.data());

    const double rate = processor.getSampleRate();
    // Before a usable sample rate is set, 48 kHz stands in, so the bin width is never zero.
    const double sr = rate > 1000.0 ? rate : 48000.0;
    const double binHz = sr / 2048.0;
    for (int i = 0; i < bandCount; ++i)
    {
        const int lo = (int) std::floor (bandEdge (i) / binHz);
        // Low bands are narrower than a bin: at 48 kHz a bin is 23.4 Hz wide and the first band
        // about 3.3 Hz. Rounding outward gives it bins 3 and 4, so neighbouring low bands share
        // bins and none goes without one.
        const int hi = std::max ((int) std::ceil (bandEdge (i + 1) / binHz), lo);
        float peak = 0.0f;
        for (int k = std::max (lo, 0); k <= hi && k < 1024; ++k)
            peak = std::max (peak, work[(size_t) k]);
        // The Hann window halves a sine's amplitude and a real signal splits it between two
        // mirrored bins, so the peak is a quarter of 2048 times the amplitude. This scaling makes
        // a full-scale sine read about 0 dB.
        const float level = peak * 4.0f / 2048.0f;
        const float value = level > 0.0f ? std::max (-90.0f, 20.0f * std::log10 (level)) : -90.0f;
        // Moves 35 % of the way to the new value: from the floor to a 0 dB signal it reads -58.5,
        // then about -38. A non-finite value is replaced by the floor because it would otherwise
        // stay in the average for good.
        spectrum[(size_t) i] = 0.65f * spectrum[(size_t) i] + 0.35f * (std::isfinite (value) ? value : -90.0f);
    }
}

void VarionDisplay::analyseTaps()
{
    analyse (processor.displayTaps.inputRing, inSpectrum);
    analyse (processor.displayTaps.outputRing, outSpectrum);
}

// Averages amplitudes and not decibels, so a strong band dominates its neighbours. A lone 0 dB
// band among silent ones comes out near -17 dB, as its weight is 1 of 7.
VarionDisplay::Spectrum VarionDisplay::smoothEnvelope (const Spectrum& s)
{
    Spectrum out {};
    for (int i = 0; i < bandCount; ++i)
    {
        double sum = 0.0, weights = 0.0;
        for (int k = -6; k <= 6; ++k)
        {
            // Past either end the outermost band is repeated, so the curve does not droop at the
            // edges.
            const int j = juce::jlimit (0, bandCount - 1, i + k);
            const double w = 1.0 - std::abs (k) / 7.0;
            const double db = s[(size_t) j];
            sum += w * (db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0));
            weights += w;
        }
        const double mean = sum / weights;
        out[(size_t) i] = mean > 0.0 ? (float) std::max (-90.0, 20.0 * std::log10 (mean)) : -90.0f;
    }
    return out;
}

// The top follows the loudest band of both spectra but stops at -60 dB, so faint noise is not
// blown up to full height.
float VarionDisplay::scaleTop() const noexcept
{
    float top = -60.0f;
    for (int i = 0; i < bandCount; ++i)
        top = std::max ({ top, inSpectrum[(size_t) i], outSpectrum[(size_t) i] });
    return top;
}

float VarionDisplay::levelToY (float db, float top) const noexcept
{
    const float y0 = 26.0f, ph = std::max ((float) getHeight() - 56.0f, 0.0f);
    // The 60 dB below top fill 92 % of the plot. At 200 px high, top lies 184 px above the bottom
    // and a level 30 dB lower 92 px above it.
    return (y0 + ph) - ph * juce::jlimit (0.0f, 1.0f, (db - (top - 60.0f)) / 60.0f) * 0.92f;
}

void VarionDisplay::paint (juce::Graphics& g)
{
    const float x0 = 2.0f, y0 = 26.0f;
    // The 56 px not used by the plot are 26 above it and 30 below, where the frequency labels go.
    // The lower limit of zero covers a view smaller than its margins.
    const float pw = std::max ((float) getWidth() - 4.0f, 0.0f), ph = std::max ((float) getHeight() - 56.0f, 0.0f);
    const float bottom = y0 + ph;
    // The inverse of bandEdge, so grid lines and bands agree: 80 Hz falls on the left edge and 10
    // kHz on the right.
    auto freqX = [&] (double f) { return x0 + (float) (std::log (f / 80.0) / std::log (125.0)) * pw; };
    auto bandX = [&] (int i) { return x0 + ((float) i + 0.5f) / (float) bandCount * pw; };

    const auto grid = vyr::paletteColour (7);
    // Doubled opacity is capped at 255, since a larger number would wrap around in eight bits and
    // make the lines fainter.
    g.setColour (grid.withAlpha ((juce::uint8) std::min (255, 2 * grid.getAlpha())));
    for (double f : { 100.0, 200.0, 500.0, 1000.0, 2000.0, 3000.0, 5000.0, 8000.0 })
        g.fillRect (freqX (f), y0, 1.0f, ph);

    g.setColour (vyr::paletteColour (1));
    g.setFont (vyr::kitFont (11.0f, 1));
    const std::pair<double, const char*> labels[] = { { 100.0, "100" }, { 500.0, "500" }, { 1000.0, "1k" }, { 3000.0, "3k" }, { 8000.0, "8k" } };
    for (const auto& [f, text] : labels)
        g.drawText (text, juce::Rectangle<float> (freqX (f) - 20.0f, bottom + 8.0f, 40.0f, 16.0f), juce::Justification::centred, false);

    // A band at the floor lies on the plot bottom, as a band 60 dB under the loudest does: with
    // the scale at its lowest top the floor would stand at half height, and silence would look
    // like a level.
    const float top = scaleTop();
    auto shownY = [&] (float db) { return atFloor (db) ? bottom : levelToY (db, top); };
    const auto a = first(), b = second();
    for (int i = 0; i < bandCount; ++i)
    {
        const float y = shownY (outSpectrum[(size_t) i]);
        // Bars under 2 px are left out, so bands at or near the bottom leave no specks.
        if (bottom - y < 2.0f)
            continue;
        const float x = bandX (i);
        g.setColour (a.withAlpha ((juce::uint8) 64));
        g.fillRect (x - 1.5f, y, 3.0f, bottom - y);
        g.setColour (a.withAlpha ((juce::uint8) 217));
        g.fillRect (x - 0.75f, y, 1.5f, bottom - y);
    }

    // One point per band at the same x as its bar, so curves and bars line up.
    auto envelopePath = [&] (const Spectrum& s)
    {
        const auto smooth = smoothEnvelope (s);
        juce::Path p;
        for (int i = 0; i < bandCount; ++i)
        {
            const juce::Point<float> pt (bandX (i), shownY (smooth[(size_t) i]));
            if (i == 0)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }
        return p;
    };

    {
        const auto path = envelopePath (inSpectrum);
        juce::Path dashed;
        const float pattern[] = { 5.0f, 5.0f };
        juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, path, pattern, 2);
        g.setColour (vyr::paletteColour (1).withAlpha ((juce::uint8) 230));
        g.fillPath (dashed);
    }
    {
        const auto path = envelopePath (outSpectrum);
        g.setColour (b.withAlpha ((juce::uint8) 76));
        // The wide translucent stroke goes first and forms a glow under the solid 3 px line.
        g.strokePath (path, juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (b);
        g.strokePath (path, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The legend is 186 px wide, 16 for the mark and 170 for the text, so it ends at the plot's
    // right edge.
    const float lx = x0 + pw - 186.0f, ly = y0 + 4.0f;
    const auto font = vyr::kitFont (9.5f, 2);
    g.setColour (b);
    g.fillRect (lx, ly + 7.0f, 10.0f, 2.0f);
    g.setColour (vyr::lightTheme ? b.interpolatedWith (juce::Colours::black, 0.3f) : b);
    vyr::drawTrackedText (g, "FORMANT NUEVO", { lx + 16.0f, ly, 170.0f, 16.0f }, font, 1.6f, juce::Justification::centredLeft);

    g.setColour (vyr::paletteColour (1));
    g.fillRect (lx, ly + 23.0f, 4.0f, 2.0f);
    g.fillRect (lx + 6.0f, ly + 23.0f, 4.0f, 2.0f);
    vyr::drawTrackedText (g, "ORIGINAL", { lx + 16.0f, ly + 16.0f, 170.0f, 16.0f }, font, 1.6f, juce::Justification::centredLeft);

    g.setColour (a);
    g.fillRect (lx + 4.0f, ly + 34.0f, 2.0f, 12.0f);
    g.setColour (vyr::productColourForTheme (vyr::vyr_varion::productColours()));
    // The pitch is read from the processor at each paint, so this entry is current even when the
    // spectra have not been updated.
    vyr::drawTrackedText (g, "NOTAS " + pitchValueText (processor.plainValue ("pitch")), { lx + 16.0f, ly + 32.0f, 170.0f, 16.0f },
                          font, 1.6f, juce::Justification::centredLeft);
}
} // namespace mod_varion
