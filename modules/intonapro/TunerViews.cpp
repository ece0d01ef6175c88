/*
 * Draws the tuner's three views: a scrolling pitch graph, a readout of the current note with its
 * tuning needle and input level, and a one-octave keyboard that switches notes on and off. The
 * graph plots frames from its rings around a centre that updateCentre moves towards the sung
 * pitch, while the readout shows the numbers last given to setValues. Graph and keyboard both read
 * the enabled notes from the processor's parameters while painting, so a click only has to change
 * the parameter and repaint. Pitches are note numbers in semitones, and a ring value of 0 or less
 * means no pitch.
 */
#include "modules/intonapro/TunerViews.h"

#include "kit/ParameterValue.h"
#include "modules/common/TunerLook.h"
#include "modules/common/TunerTables.h"
#include "modules/intonapro/VyrIntonaAudioProcessor.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>

namespace mod_intonapro
{
namespace
{
constexpr float tracking = 2.2f;
constexpr int left = juce::Justification::left, centred = juce::Justification::horizontallyCentred,
              right = juce::Justification::right;

// Collects the parameters n0 to n11 into one bit per pitch class. With only n0, n4 and n7 above
// 0.5 the result is 1 + 16 + 128 = 145; a parameter that doesn't exist counts as off.
uint16_t noteMaskOf (VyrIntonaAudioProcessor& p)
{
    uint16_t mask = 0;
    for (int i = 0; i < 12; ++i)
        if (auto* v = p.parameters.getRawParameterValue ("n" + juce::String (i)); v != nullptr && v->load() > 0.5f)
            mask = (uint16_t) (mask | (1u << i));
    return mask;
}

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, juce::Colour c, const juce::Font& f,
           juce::Justification j = juce::Justification::centredLeft)
{
    g.setColour (c);
    g.setFont (f);
    g.drawText (s, r, j, true);
}

void tracked (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, juce::Colour c, const juce::Font& f,
              int justification = left)
{
    g.setColour (c);
    drawTrackedText (g, s, r, f, tracking, justification);
}
} // namespace

// ---------------------------------------------------------------- pitch screen

void PitchScreen::updateCentre()
{
    // Follows the median of the corrected pitch over the newest frames, so single outliers don't
    // shift the graph. Frames without a pitch are left out rather than counted as 0, which would
    // drag the view down.
    const int n = juce::jmin ((int) framesPerSecond, rings.count);
    medianScratch.clear();
    for (int i = 0; i < n; ++i)
        if (const float v = rings.corrected[(size_t) rings.indexOfNewest (i)]; v > 0.0f)
            medianScratch.push_back (v);
    // With fewer than 11 pitched frames the view stays where it is. This also keeps the median
    // below from being taken of an empty list.
    if (medianScratch.size() < 11)
        return;
    auto mid = medianScratch.begin() + (std::ptrdiff_t) (medianScratch.size() / 2);
    // Only the middle value has to be in its place, which is cheaper than a full sort. Of 12
    // values this picks the seventh smallest.
    std::nth_element (medianScratch.begin(), mid, medianScratch.end());
    const float d = *mid - centre;
    // Large moves are caught up quickly, small ones drift. From a centre of 60, a median of 67
    // moves it by 0.35 * 7 to 62.45, and a median of 62 by 0.08 * 2 to 60.16. The step is per
    // call, so the speed depends on how often this runs.
    centre += (std::abs (d) > 5.0f ? 0.35f : 0.08f) * d;
}

juce::Rectangle<float> PitchScreen::plotArea() const
{
    // The margins hold the note names on the left and the legend on top. A view of 400 by 300
    // leaves a plot of 336 by 254, and one smaller than the margins gives an empty plot instead of
    // a negative size.
    const float pw = juce::jmax (0.0f, juce::jmax (0.0f, getWidth() - 50.0f) - 14.0f);
    const float ph = juce::jmax (0.0f, juce::jmax (0.0f, getHeight() - 34.0f) - 12.0f);
    return { 50.0f, 34.0f, pw, ph };
}

juce::Path PitchScreen::buildTrace (const std::array<float, DisplayRings::size>& ring, juce::Rectangle<float> plot, float lo,
                                    float hi) const
{
    // Turns a ring into a path from its oldest to its newest frame. The path is broken into
    // separate lines wherever the pitch is missing or leaps, so that paint strokes no line across
    // a pause.
    juce::Path path;
    bool inLine = false;
    float previous = 0.0f;
    const int c = rings.count;
    for (int k = 0; k < c; ++k)
    {
        const float v = ring[(size_t) rings.indexOfOldest (k)];
        if (v <= 0.0f)
        {
            inLine = false;
            previous = v;
            continue;
        }
        // More than 3 semitones between neighbouring frames starts a new line: 60 to 64 leaves a
        // gap, 60 to 62 is joined.
        if (inLine && std::abs (v - previous) > 3.0f)
            inLine = false;
        // The newest frame sits on the right edge and each older one a fixed step to its left.
        // With 10 frames stored the oldest is 9 steps in, so a ring that is still filling grows
        // from the right instead of stretching.
        const float x = plot.getX() + plot.getWidth() - (float) (c - 1 - k) * plot.getWidth() / (float) DisplayRings::size;
        // Screen y grows downwards, hence the subtraction: lo lands on the bottom edge and hi on
        // the top.
        const float y = plot.getY() + plot.getHeight() - (v - lo) / (hi - lo) * plot.getHeight();
        if (inLine)
            path.lineTo (x, y);
        else
            path.startNewSubPath (x, y);
        inLine = true;
        previous = v;
    }
    return path;
}

void PitchScreen::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto P = plotArea();
    const float pw = P.getWidth(), ph = P.getHeight();
    const float lo = centre - 7.0f, hi = centre + 7.0f;
    auto yOf = [&] (float note) { return P.getY() + ph - (note - lo) / (hi - lo) * ph; };
    const float rh = ph / 14.0f;
    const int c = rings.count;

    const auto mask = noteMaskOf (processor);
    const float newestTarget = c > 0 ? rings.target[(size_t) rings.indexOfNewest (0)] : 0.0f;
    const int t = c > 0 && newestTarget > 0.0f ? juce::roundToInt (newestTarget) : -1;

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<float> (0.0f, 30.0f, W, juce::jmax (0.0f, juce::jmax (0.0f, H - 30.0f) - 4.0f)).toNearestInt());

        g.setColour (ac (design::grid).withAlpha ((juce::uint8) 204));
        g.drawHorizontalLine (30, 10.0f, W - 10.0f);

        // One extra row on each side covers the notes that are only partly in view when the centre
        // lies between two semitones.
        for (int n = (int) std::floor (lo) - 1; n <= (int) std::ceil (hi) + 1; ++n)
        {
            const float yn = yOf ((float) n);
            // The remainder of a negative number is negative in C++, so 12 is added: -1 becomes
            // 11, which is a valid bit to shift by.
            const int pc = ((n % 12) + 12) % 12;
            const bool inMask = (mask >> pc) & 1;
            if (n == t)
            {
                g.setColour (ac (design::violet).withAlpha ((juce::uint8) 41));
                g.fillRect (P.getX(), yn - rh * 0.5f, pw, rh);
                g.setColour (ac (design::violet).withAlpha ((juce::uint8) 140));
                g.fillRect (P.getX(), (float) juce::roundToInt (yn), pw, 1.0f);
            }
            else if (inMask)
            {
                g.setColour (ac (design::cyan).withAlpha ((juce::uint8) 11));
                g.fillRect (P.getX(), yn - rh * 0.5f + 1.0f, pw, juce::jmax (0.0f, rh - 2.0f));
            }
            g.setColour (ac (design::grid).withAlpha ((juce::uint8) 153));
            g.fillRect (P.getX(), (float) juce::roundToInt (yn - rh * 0.5f), pw, 1.0f);

            if (yn > P.getY() - 4.0f && yn < P.getY() + ph + 4.0f)
            {
                const juce::Rectangle<float> r (8.0f, yn - 8.0f, 38.0f, 16.0f);
                if (n == t)
                    text (g, noteName (n), r, lightInk(), kitFont (12.5f, 2));
                else
                    text (g, noteName (n), r, ac (inMask ? 0xff9fb0c8 : 0xff3c4a5e), kitFont (11.0f, 1));
            }
        }

        g.setColour (ac (design::grid).withAlpha ((juce::uint8) 140));
        // Vertical lines are counted back from the right edge, one per framesPerSecond frames, on
        // the same scale as buildTrace. They therefore stand still while the traces move past
        // them.
        for (int i = 1; i * framesPerSecond < DisplayRings::size; ++i)
            g.fillRect ((float) juce::roundToInt (P.getX() + pw - (float) (i * framesPerSecond) * pw / DisplayRings::size),
                        P.getY() - 20.0f, 1.0f, ph + 40.0f);

        const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
        const auto cap = juce::PathStrokeType::rounded;
        // The detected pitch goes underneath. The corrected one is stroked twice from the same
        // path, first wide and faint as a glow, then narrow with the gradient.
        const auto detected = buildTrace (rings.detected, P, lo, hi);
        g.setColour (ac (0xff8fa3bf).withAlpha ((juce::uint8) 140));
        g.strokePath (detected, juce::PathStrokeType (1.5f, joint, cap));

        const auto corrected = buildTrace (rings.corrected, P, lo, hi);
        g.setColour (ac (design::violet).withAlpha ((juce::uint8) 56));
        g.strokePath (corrected, juce::PathStrokeType (8.0f, joint, cap));
        g.setGradientFill (juce::ColourGradient::horizontal (ac (design::cyan), P.getX(), ac (design::violet), P.getRight()));
        g.strokePath (corrected, juce::PathStrokeType (2.8f, joint, cap));

        if (c > 0)
            if (const float v = rings.corrected[(size_t) rings.indexOfNewest (0)]; v > 0.0f)
            {
                const float mx = P.getX() + pw, my = yOf (v);
                g.setColour (ac (design::violet).withAlpha ((juce::uint8) 89));
                g.fillEllipse (mx - 9.0f, my - 9.0f, 18.0f, 18.0f);
                g.setColour (lightInk());
                g.fillEllipse (mx - 3.5f, my - 3.5f, 7.0f, 7.0f);
            }
    }

    tracked (g, "PITCH", { 16.0f, 8.0f, 120.0f, 16.0f }, ac (design::secondaryText), kitFont (10.5f, 1));
    const float x0 = W - 230.0f;
    g.setColour (ac (0xff8fa3bf).withAlpha ((juce::uint8) 204));
    g.fillRoundedRectangle (x0, 15.0f, 18.0f, 2.0f, 1.0f);
    tracked (g, "INPUT", { x0 + 24.0f, 8.0f, 70.0f, 16.0f }, ac (design::secondaryText), kitFont (9.5f, 1));
    g.setGradientFill (juce::ColourGradient::horizontal (ac (design::cyan), x0 + 100.0f, ac (design::violet), x0 + 118.0f));
    g.fillRoundedRectangle (x0 + 100.0f, 14.5f, 18.0f, 3.0f, 1.5f);
    tracked (g, "TUNED", { x0 + 124.0f, 8.0f, 80.0f, 16.0f }, ac (design::secondaryText), kitFont (9.5f, 1));

    // The hint shows only when none of the last 4 * framesPerSecond frames had a detected pitch,
    // which includes an empty ring. A short breath between phrases doesn't bring it up.
    bool anyVoiced = false;
    const int recent = juce::jmin (c, (int) (4.0 * framesPerSecond));
    for (int i = 0; i < recent && ! anyVoiced; ++i)
        anyVoiced = rings.detected[(size_t) rings.indexOfNewest (i)] > 0.0f;
    if (! anyVoiced)
    {
        g.setColour (ac (design::mutedText));
        drawTrackedText (g, "SING OR PLAY A VOCAL TO SEE THE PITCH", { 50.0f, 0.0f, juce::jmax (0.0f, W - 50.0f), H },
                         kitFont (12.0f, 1), 3.0f, centred);
    }
}

// ---------------------------------------------------------------- note readout

void NoteReadout::setValues (float newInput, float newTuned, float newTarget, bool isActive)
{
    input = newInput;
    tuned = newTuned;
    target = newTarget;
    active = isActive;
    repaint();
}

juce::String NoteReadout::noteText() const
{
    return isValid() ? noteName (juce::roundToInt (target)) : juce::String ("--");
}

juce::String NoteReadout::inputText() const
{
    return isValid() ? "INPUT  " + noteName (juce::roundToInt (input)) : juce::String ("INPUT  --");
}

juce::String NoteReadout::correctionText() const
{
    if (! isValid())
        return {};
    // The transposition is taken out so that only the correction is shown. An input of 59.8 tuned
    // to 72 with a transposition of 12 gives 100 * (72 - 59.8 - 12) = 20, shown as +20; a negative
    // number brings its own sign.
    const float transpose = processor.parameters.getRawParameterValue ("transpose")->load();
    const int cents = juce::roundToInt (100.0f * (tuned - input - (float) juce::roundToInt (transpose)));
    return "CORRECTION  " + (cents > 0 ? "+" + juce::String (cents) : juce::String (cents)) + " c";
}

float NoteReadout::needleCents() const
{
    // Measures how far the output is from the target, not how far the input was: tuned 60.1
    // against target 60 gives 10. Larger errors stop at the ends of the bar.
    return juce::jlimit (-50.0f, 50.0f, 100.0f * (tuned - target));
}

void NoteReadout::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float W = juce::jmax (0.0f, w - 36.0f);
    float rest = juce::jmax (0.0f, h - 24.0f);
    float y = 12.0f;
    // Hands out strips from top to bottom, so the order of the calls is the layout, and calls with
    // an unused result are gaps. Once the height is used up, strips come back with height 0: a
    // view 300 high has 276 to give, and the strip for OUTPUT TUNING already gets nothing.
    auto take = [&] (float height) {
        const float got = juce::jmin (rest, height);
        const float top = y;
        rest -= got;
        y += got;
        return juce::Rectangle<float> (18.0f, top, W, got);
    };

    if (darkPicture.isNull())
        darkPicture = juce::ImageCache::getFromMemory (VyrBinary::readout_dark_jpg, VyrBinary::readout_dark_jpgSize);
    if (lightPicture.isNull())
        lightPicture = juce::ImageCache::getFromMemory (VyrBinary::readout_light_jpg, VyrBinary::readout_light_jpgSize);

    {
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 12.0f);
        g.reduceClipRegion (clip);
        const auto& picture = lightTheme.load() ? lightPicture : darkPicture;
        if (picture.isValid() && w > 0.0f)
        {
            // Picks a part of the picture with the same proportions as the w by 238 area, so it
            // isn't distorted. For a picture 1000 wide and w = 340 that is 700 rows.
            const int sh = juce::roundToInt (picture.getWidth() * 238.0f / w);
            // The cut starts a tenth of the way down, or higher if it would run past the bottom:
            // with those 700 rows and a picture height of 750 it starts at 50 instead of 75.
            const int sy = juce::jmin (picture.getHeight() - sh, juce::roundToInt (picture.getHeight() * 0.1f));
            g.drawImage (picture, 0, 0, (int) w, 238, 0, sy, picture.getWidth(), sh);
        }
        const auto shade = ac (0xff0b1019);
        g.setGradientFill (juce::ColourGradient::vertical (shade.withAlpha (0.0f), 95.2f, shade, 238.0f));
        g.fillRect (0.0f, 0.0f, w, 238.0f);
        g.setGradientFill (juce::ColourGradient::vertical (shade.withAlpha ((juce::uint8) 140), 0.0f, shade.withAlpha (0.0f), 46.0f));
        g.fillRect (0.0f, 0.0f, w, 46.0f);
    }

    tracked (g, "NOTE", take (18.0f), ac (design::text), kitFont (10.5f, 1));
    take (124.0f);

    {
        const bool held = processor.heldMask.load() != 0;
        const juce::Rectangle<float> badge (w - 82.0f, 12.0f, 64.0f, 18.0f);
        g.setColour (held ? ac (design::violet).withAlpha (0.25f) : ac (0xff121a26));
        g.fillRoundedRectangle (badge, 9.0f);
        g.setColour (held ? ac (design::violet) : ac (0xff2a3546));
        g.drawRoundedRectangle (badge, 9.0f, 1.0f);
        g.setColour (held ? ac (design::violet) : ac (0xff3c4a5e));
        g.fillEllipse (w - 74.0f, 18.0f, 6.0f, 6.0f);
        text (g, "MIDI", { w - 66.0f, 12.0f, 48.0f, 18.0f }, held ? lightInk() : ac (design::mutedText), kitFont (9.5f, 1),
              juce::Justification::centred);
    }

    const bool valid = isValid();
    {
        const auto block = take (104.0f);
        const auto font = kitFont (76.0f, 2);
        const auto note = noteText();
        if (valid)
        {
            g.setColour (ac (design::violet).withAlpha (0.2f));
            // Four faint copies, each shifted by 2 pixels, make a glow; they have to come before
            // the note itself, which covers their middle.
            for (const auto offset : { juce::Point<float> (-2, 0), juce::Point<float> (2, 0), juce::Point<float> (0, -2), juce::Point<float> (0, 2) })
                text (g, note, block + offset, ac (design::violet).withAlpha (0.2f), font, juce::Justification::centred);
            g.setGradientFill (juce::ColourGradient::horizontal (ac (design::cyan), 58.0f, ac (design::violet), W - 22.0f));
            g.setFont (font);
            g.drawText (note, block, juce::Justification::centred, true);
        }
        else
            text (g, note, block, ac (0xff3c4a5e), font, juce::Justification::centred);
    }

    {
        const auto line = take (22.0f);
        text (g, inputText(), line, ac (design::secondaryText), kitFont (11.5f, 1));
        text (g, correctionText(), line, ac (design::text), kitFont (11.5f, 1), juce::Justification::centredRight);
    }

    take (14.0f);
    tracked (g, "OUTPUT TUNING", take (14.0f), ac (design::secondaryText), kitFont (9.5f, 1));
    take (6.0f);

    {
        const auto bar = take (26.0f);
        const float b = bar.getHeight();
        // Without this test a view too short for the bar would still get the needle's halo, which
        // is 4 pixels taller than the bar.
        if (b > 0.0f)
        {
            g.setColour (ac (0xff0b1119));
            g.fillRoundedRectangle (bar, 6.0f);
            g.setColour (ac (design::cardOutline));
            g.drawRoundedRectangle (bar, 6.0f, 1.0f);
            for (const int cents : { -50, -25, 0, 25, 50 })
            {
                // Maps -50 to the left edge, 0 to the middle and 50 to the right edge. The needle
                // below uses the same formula and has to keep matching it.
                const float x = 18.0f + (cents + 50) / 100.0f * W;
                if (cents == 0)
                {
                    g.setColour (ac (design::cyan).withAlpha ((juce::uint8) 204));
                    g.fillRect (x - 1.0f, bar.getY() + 3.0f, 2.0f, juce::jmax (0.0f, b - 6.0f));
                }
                else
                {
                    g.setColour (ac (0xff2a3546));
                    g.fillRect (x - 0.5f, bar.getY() + 8.0f, 1.0f, juce::jmax (0.0f, b - 16.0f));
                }
            }
            if (valid)
            {
                const float d = needleCents();
                const float x = 18.0f + (d + 50.0f) / 100.0f * W;
                const auto colour = std::abs (d) < 8.0f ? ac (design::cyan) : ac (design::violet);
                const float m = bar.getCentreY();
                g.setColour (colour.withAlpha ((juce::uint8) 64));
                g.fillRoundedRectangle (x - 7.0f, m - (b + 4.0f) * 0.5f, 14.0f, b + 4.0f, 5.0f);
                g.setColour (colour);
                g.fillRoundedRectangle (x - 2.0f, m - (b - 4.0f) * 0.5f, 4.0f, juce::jmax (0.0f, b - 4.0f), 2.0f);
            }
        }
    }

    {
        const auto labels = take (16.0f);
        const auto font = kitFont (9.0f, 0);
        text (g, "-50", labels, ac (design::mutedText), font, juce::Justification::centredLeft);
        text (g, "0", labels, ac (design::mutedText), font, juce::Justification::centred);
        text (g, "+50", labels, ac (design::mutedText), font, juce::Justification::centredRight);
    }

    take (10.0f);
    {
        const auto row = take (14.0f);
        const float L = juce::jmin (W, 52.0f);
        tracked (g, "INPUT", row.withWidth (L), ac (design::secondaryText), kitFont (9.5f, 1));
        const juce::Rectangle<float> bar (18.0f + L, row.getY() + 3.0f, juce::jmax (0.0f, W - L), juce::jmax (0.0f, row.getHeight() - 6.0f));
        if (row.getHeight() > 0.0f)
        {
            g.setColour (ac (0xff0b1119));
            g.fillRoundedRectangle (bar, 4.0f);
            const float level = processor.inputLevel.load();
            // The logarithm needs a level above 0, so silence is set to the floor of -60 dB
            // directly. A level of 0.1 is -20 dB and fills 40 / 60, about two thirds; anything
            // above 1 stays a full bar.
            const float dB = level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -60.0f) : -60.0f;
            const float f = juce::jmin (1.0f, (dB + 60.0f) / 60.0f);
            if (f > 0.0f)
            {
                g.setGradientFill (juce::ColourGradient::horizontal (ac (design::cyan), bar.getX(), ac (design::violet), bar.getRight()));
                g.fillRoundedRectangle (bar.withWidth (f * bar.getWidth()), 4.0f);
            }
        }
    }
}

// ---------------------------------------------------------------- note keyboard

namespace
{
constexpr int whiteKeys[7] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int blackKeys[5] = { 1, 3, 6, 8, 10 };
// For each black key, the index of the white key to its left. Slot 2 is missing because no black
// key lies between pitch classes 4 and 5.
constexpr int blackSlots[5] = { 0, 1, 3, 4, 5 };

bool isBlack (int pc)
{
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}
} // namespace

// White keys share the width in seven equal parts with 2 pixels free on each side. Black keys are
// centred on the border after their slot: at a width of 700, pitch class 1 spans 70 to 130. An
// unknown pitch class gives an empty rectangle.
juce::Rectangle<float> NoteKeyboard::keyBounds (int pitchClass) const
{
    const float w = (float) getWidth(), h = (float) getHeight(), kw = w / 7.0f;
    for (int s = 0; s < 7; ++s)
        if (whiteKeys[s] == pitchClass)
            return { s * kw + 2.0f, 0.0f, kw - 4.0f, h };
    for (int i = 0; i < 5; ++i)
        if (blackKeys[i] == pitchClass)
            return { (blackSlots[i] + 1) * kw - 0.3f * kw, 0.0f, 0.6f * kw, 0.58f * h };
    return {};
}

int NoteKeyboard::keyAt (juce::Point<float> p) const
{
    auto contains = [&] (juce::Rectangle<float> r) {
        return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
    };
    // Black keys are asked first because they overlap the upper part of the white ones. The gaps
    // between white keys give -1.
    for (const int pc : blackKeys)
        if (contains (keyBounds (pc)))
            return pc;
    for (const int pc : whiteKeys)
        if (contains (keyBounds (pc)))
            return pc;
    return -1;
}

uint16_t NoteKeyboard::noteMask() const
{
    return noteMaskOf (processor);
}

void NoteKeyboard::paint (juce::Graphics& g)
{
    // Both masks are read once, so one paint shows a single state for the whole keyboard. The
    // white keys must come first or they would cover the black ones.
    const auto mask = noteMask();
    const auto held = processor.heldMask.load();
    for (const int pc : whiteKeys)
        paintKey (g, pc, mask, held);
    for (const int pc : blackKeys)
        paintKey (g, pc, mask, held);
}

void NoteKeyboard::paintKey (juce::Graphics& g, int pc, uint16_t mask, uint16_t held)
{
    const juce::Colour violet (design::violet), cyan (design::cyan);
    const auto r = keyBounds (pc);
    const bool on = (mask >> pc) & 1;
    const bool black = isBlack (pc);

    if (pc == targetPitchClass)
    {
        g.setColour (violet.withAlpha ((juce::uint8) 0x59));
        g.fillRoundedRectangle (r.expanded (4.0f), 10.0f);
    }

    const juce::uint32 top = black ? (on ? 0xff6d3fb8 : 0xff1a1f29) : (on ? 0xfff4f8ff : 0xff2a323f);
    const juce::uint32 bottom = black ? (on ? 0xff2a1550 : 0xff07090d) : (on ? 0xffc7d6ec : 0xff151b24);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (top), r.getY(), juce::Colour (bottom), r.getBottom()));
    g.fillRoundedRectangle (r, 7.0f);

    const juce::Rectangle<float> outline (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f));
    // Only one outline is drawn: the target wins over the hovered key, and that over the on or off
    // look.
    if (pc == targetPitchClass)
        g.setColour (violet), g.drawRoundedRectangle (outline, 7.0f, 2.2f);
    else if (pc == hoveredKey)
        g.setColour (cyan), g.drawRoundedRectangle (outline, 7.0f, 1.6f);
    else if (on && black)
        g.setColour (violet.withAlpha ((juce::uint8) 0xcc)), g.drawRoundedRectangle (outline, 7.0f, 1.0f);
    else if (on)
        g.setColour (cyan.withAlpha ((juce::uint8) 0x8c)), g.drawRoundedRectangle (outline, 7.0f, 1.0f);
    else
        g.setColour (juce::Colour (0xff3a4556)), g.drawRoundedRectangle (outline, 7.0f, 1.0f);

    const juce::Colour labelColour = ! on ? juce::Colour (design::mutedText) : black ? juce::Colours::white : juce::Colour (0xff1b2333);
    text (g, keyNames[pc], { r.getX(), r.getBottom() - 26.0f, r.getWidth(), 26.0f }, labelColour, kitFont (black ? 10.5f : 12.5f, 2),
          juce::Justification::centred);
    if (! on)
        text (g, "OFF", { r.getX(), r.getBottom() - 42.0f, r.getWidth(), 14.0f }, juce::Colour (0xff4a5567), kitFont (9.0f, 1),
              juce::Justification::centred);

    if ((held >> pc) & 1)
    {
        const float cx = r.getCentreX(), cy = r.getY() + 12.0f;
        g.setColour (cyan.withAlpha ((juce::uint8) 0x66));
        g.fillEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f);
        g.setColour (cyan);
        g.fillEllipse (cx - 3.5f, cy - 3.5f, 7.0f, 7.0f);
    }
}

void NoteKeyboard::mouseMove (const juce::MouseEvent& e)
{
    const int k = keyAt (e.position);
    // Mouse moves arrive far more often than the key changes, so a repaint is asked for only when
    // it does.
    if (k != hoveredKey)
    {
        hoveredKey = k;
        repaint();
    }
}

void NoteKeyboard::mouseExit (const juce::MouseEvent&)
{
    hoveredKey = -1;
    repaint();
}

void NoteKeyboard::mouseDown (const juce::MouseEvent& e)
{
    const int k = keyAt (e.position);
    if (k < 0)
        return;
    auto* parameter = processor.parameters.getParameter ("n" + juce::String (k));
    if (parameter == nullptr)
        return;
    // The state is taken from the parameter itself, so a value changed elsewhere, for example by
    // automation, is toggled from where it stands now.
    const bool on = (noteMask() >> k) & 1;
    vyr::setParameterPlainValue (*parameter, on ? 0.0f : 1.0f);
    repaint();
}
} // namespace mod_intonapro
