/*
 * Supplies the kit's shared typefaces and logo images, and measures and draws single lines of text
 * that mix font glyphs with symbols drawn as paths. One instance, created on first use, holds the
 * typefaces and logos, and kitFont builds fonts from it. Text goes through LineLayout, which
 * splits it into glyph runs and symbols; measuring, drawing and path building all use that layout,
 * so their positions agree. Letter spacing is applied after the layout. Drawing uses the colour or
 * fill already set on the graphics context.
 */
#include "kit/SharedGfx.h"

#include <BinaryData.h>

#include <limits>
#include <vector>

namespace vyr
{
SharedGfx* SharedGfx::instance = nullptr;
bool SharedGfx::creating = false;
juce::CriticalSection SharedGfx::creationLock;

SharedGfx* SharedGfx::getInstance()
{
    const juce::ScopedLock lock (creationLock);

    // The lock is re-entrant, so a call made on the same thread while the constructor runs gets
    // this far. The creating flag then stops a second construction, and that caller receives null.
    if (instance == nullptr && ! creating)
    {
        creating = true;
        instance = new SharedGfx();
        creating = false;
    }

    return instance;
}

SharedGfx::SharedGfx()
    : regular (juce::Typeface::createSystemTypefaceFor (VyrBinary::Poppins400Regular_ttf,
                                                        (size_t) VyrBinary::Poppins400Regular_ttfSize)),
      medium (juce::Typeface::createSystemTypefaceFor (VyrBinary::Poppins500Medium_ttf,
                                                       (size_t) VyrBinary::Poppins500Medium_ttfSize)),
      bold (juce::Typeface::createSystemTypefaceFor (VyrBinary::Poppins700Bold_ttf,
                                                     (size_t) VyrBinary::Poppins700Bold_ttfSize))
{
}

SharedGfx::~SharedGfx()
{
    const juce::ScopedLock lock (creationLock);

    // Clearing the pointer keeps getInstance from handing out a deleted object; a later call
    // builds a new one.
    if (instance == this)
        instance = nullptr;
}

juce::Typeface::Ptr SharedGfx::getTypeface (int weight) const
{
    // 2 and above is bold, 1 is medium, and anything else, negative values included, is regular.
    if (weight >= 2)
        return bold;

    return weight == 1 ? medium : regular;
}

const juce::Image& SharedGfx::getLogo()
{
    ensureLogo();
    return logo;
}

const juce::Image& SharedGfx::getLogoLight()
{
    ensureLogo();
    return logoLight;
}

void SharedGfx::ensureLogo()
{
    // A valid logo means both variants have been made. While the picture is missing, each call
    // repeats the lookup and both images stay invalid.
    if (logo.isValid())
        return;

    // Looked up by name so the kit still builds before the picture is added to the assets.
    int size = 0;
    if (const auto* data = VyrBinary::getNamedResource ("logo_png", size))
        logo = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    if (logo.isValid())
        logoLight = makeLightVariant (logo);
}

// Makes a darker, more saturated copy for light backgrounds, keeping hue and alpha. A pixel with a
// largest channel of 200 and a smallest of 100 goes from saturation 0.5 to 0.7 and from brightness
// 0.78 to 0.43. Greys have saturation 0, so they stay grey.
juce::Image SharedGfx::makeLightVariant (const juce::Image& source)
{
    // juce::Image objects share their pixels when copied, so without createCopy the edits would
    // also change the source.
    auto image = source.createCopy();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);

            if (c.getAlpha() == 0)
                continue;

            const float hi = (float) juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
            const float lo = (float) juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
            const float brightness = hi / 255.0f;
            // Black has no largest channel to divide by, so its saturation is taken as 0.
            const float saturation = hi > 0.0f ? (hi - lo) / hi : 0.0f;

            pixels.setPixelColour (x, y, juce::Colour::fromHSV (c.getHue(),
                                                                juce::jmin (1.0f, saturation * 1.4f),
                                                                brightness * 0.55f,
                                                                c.getFloatAlpha()));
        }
    }

    return image;
}

juce::Font kitFont (float height, int weight)
{
    // Null only while the shared instance is being built; the default typeface stands in then.
    if (auto* gfx = SharedGfx::getInstance())
        return juce::Font (gfx->getTypeface (weight)).withHeight (height);

    return juce::Font (height);
}

//==============================================================================
// Symbols the Poppins faces have no glyph for, drawn as paths sized to the font.
bool isKitSymbol (juce::juce_wchar c)
{
    // Keep this list in step with symbolAdvance and symbolPath: a character added only here would
    // get the default advance and be drawn as an up arrow.
    switch (c)
    {
        case 0x25be: case 0x25b4: case 0x25c2: case 0x25b8:   // ▾ ▴ ◂ ▸
        case 0x25c0: case 0x25b6:                             // ◀ ▶
        case 0x2190: case 0x2191: case 0x2192: case 0x2193:   // ← ↑ → ↓
        case 0x2726:                                          // ✦
        case 0x2713:                                          // ✓
            return true;
        default:
            return false;
    }
}

namespace
{
    // Em size from the font height (Poppins: ascent 1.05 em + descent 0.35 em).
    float emOf (const juce::Font& font) { return font.getHeight() / 1.4f; }

    // Horizontal space a symbol takes, scaled with the font: a height of 14 gives an em of 10, so
    // a small triangle advances by 6.2.
    float symbolAdvance (juce::juce_wchar c, const juce::Font& font)
    {
        const float em = emOf (font);

        switch (c)
        {
            case 0x25be: case 0x25b4: case 0x25c2: case 0x25b8: return 0.62f * em;
            case 0x25c0: case 0x25b6: return 0.8f * em;
            case 0x2726: return 0.96f * em;
            case 0x2713: return 0.8f * em;
            default:     return 0.9f * em;
        }
    }

    // Builds the outline around (cx, cy), the middle of the symbol's advance box. y grows
    // downwards, so subtracting from the baseline moves up.
    juce::Path symbolPath (juce::juce_wchar c, const juce::Font& font, float x, float baseline)
    {
        const float em = emOf (font);
        const float w = symbolAdvance (c, font);
        const float cx = x + w * 0.5f;
        const float cy = baseline - 0.34f * em;   // middle of the lower-case letters
        juce::Path p;

        // Turns an open line into a fillable outline, because symbols are painted with fillPath
        // together with the solid shapes. Thickness is in ems.
        const auto stroked = [em] (const juce::Path& line, float thickness)
        {
            juce::Path out;
            juce::PathStrokeType (thickness * em, juce::PathStrokeType::curved,
                                  juce::PathStrokeType::rounded).createStrokedPath (out, line);
            return out;
        };

        switch (c)
        {
            case 0x25be: p.addTriangle (cx - 0.24f * em, cy - 0.12f * em, cx + 0.24f * em, cy - 0.12f * em, cx, cy + 0.17f * em); break;
            case 0x25b4: p.addTriangle (cx - 0.24f * em, cy + 0.12f * em, cx + 0.24f * em, cy + 0.12f * em, cx, cy - 0.17f * em); break;
            case 0x25b8: p.addTriangle (cx - 0.12f * em, cy - 0.24f * em, cx - 0.12f * em, cy + 0.24f * em, cx + 0.17f * em, cy); break;
            case 0x25c2: p.addTriangle (cx + 0.12f * em, cy - 0.24f * em, cx + 0.12f * em, cy + 0.24f * em, cx - 0.17f * em, cy); break;
            case 0x25b6: p.addTriangle (cx - 0.2f * em, cy - 0.34f * em, cx - 0.2f * em, cy + 0.34f * em, cx + 0.26f * em, cy); break;
            case 0x25c0: p.addTriangle (cx + 0.2f * em, cy - 0.34f * em, cx + 0.2f * em, cy + 0.34f * em, cx - 0.26f * em, cy); break;

            case 0x2726:
            {
                // Four-pointed sparkle with concave sides.
                const float outer = 0.44f * em, pinch = 0.07f * em;
                // The control points lie close to the centre, which pulls each side inwards
                // between two tips.
                p.startNewSubPath (cx, cy - outer);
                p.quadraticTo (cx + pinch, cy - pinch, cx + outer, cy);
                p.quadraticTo (cx + pinch, cy + pinch, cx, cy + outer);
                p.quadraticTo (cx - pinch, cy + pinch, cx - outer, cy);
                p.quadraticTo (cx - pinch, cy - pinch, cx, cy - outer);
                p.closeSubPath();
                break;
            }

            case 0x2713:
            {
                juce::Path line;
                line.startNewSubPath (cx - 0.26f * em, cy + 0.02f * em);
                line.lineTo (cx - 0.08f * em, cy + 0.2f * em);
                line.lineTo (cx + 0.28f * em, cy - 0.22f * em);
                p = stroked (line, 0.09f);
                break;
            }

            default:
            {
                // Arrows: a shaft with an open head, pointing right, then rotated.
                const float half = 0.36f * em, head = 0.2f * em;
                juce::Path line;
                line.startNewSubPath (-half, 0.0f);
                line.lineTo (half, 0.0f);
                line.startNewSubPath (half - head, -head);
                line.lineTo (half, 0.0f);
                line.lineTo (half - head, head);
                p = stroked (line, 0.08f);

                // With y pointing down, a positive angle turns clockwise, so a quarter turn makes
                // the right arrow point down. The last branch covers the up arrow.
                const float turn = c == 0x2192 ? 0.0f
                                 : c == 0x2193 ? juce::MathConstants<float>::halfPi
                                 : c == 0x2190 ? juce::MathConstants<float>::pi
                                               : -juce::MathConstants<float>::halfPi;
                // Rotation comes first, while the arrow is still centred on the origin; moved
                // first, it would swing away from its place.
                p.applyTransform (juce::AffineTransform::rotation (turn).translated (cx, cy));
                break;
            }
        }

        return p;
    }

    /** One line laid out from (x, baseline): font glyphs in an arrangement plus kit symbols,
        each with the index of its code point in the text. */
    struct LineLayout
    {
        struct Symbol
        {
            juce::juce_wchar character;
            float x, width;
            int index;
        };

        // Mutable because getGlyph is not a const method in JUCE, yet unionRange and other const
        // uses need it.
        mutable juce::GlyphArrangement glyphs;
        std::vector<int> glyphIndex;
        std::vector<Symbol> symbols;

        // Walks the text by code point, collecting ordinary characters into a run and flushing it
        // whenever a symbol interrupts. For "A▸B" the run "A" starts at index 0, the symbol has
        // index 1 and the run "B" starts at 2, with x moving on after each piece.
        LineLayout (const juce::Font& font, const juce::String& text, float x, float baseline)
        {
            juce::String run;
            int runStart = 0, index = 0;

            const auto flush = [&]
            {
                if (run.isEmpty())
                    return;

                const int before = glyphs.getNumGlyphs();
                glyphs.addLineOfText (font, run, x, baseline);

                // Pairs each new glyph with its place in the whole text, which relies on the font
                // giving one glyph per character. applyTracking needs these indices to continue
                // across symbols.
                for (int i = before; i < glyphs.getNumGlyphs(); ++i)
                    glyphIndex.push_back (runStart + (i - before));

                // x is captured by reference, so the next symbol or run starts where this one
                // ends.
                x += font.getStringWidthFloat (run);
                run.clear();
            };

            for (auto t = text.getCharPointer(); ! t.isEmpty(); ++index)
            {
                const auto c = t.getAndAdvance();

                if (isKitSymbol (c))
                {
                    // The pending run must be placed first, since the symbol's x depends on its
                    // width.
                    flush();
                    const float w = symbolAdvance (c, font);
                    symbols.push_back ({ c, x, w, index });
                    x += w;
                }
                else
                {
                    if (run.isEmpty())
                        runStart = index;
                    run += juce::String::charToString (c);
                }
            }

            // Places the text after the last symbol, or the whole line when it has no symbols.
            flush();
        }

        /** Left and right of the union of the glyph boxes (right < left when there are none). */
        juce::Range<float> unionRange (const juce::Font& font) const
        {
            // The limits start crossed over, so the first box included sets both of them.
            float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();

            if (font.getHeight() <= 0.0f)
                return { 0.0f, 0.0f };

            const auto include = [&] (float gx, float gw)
            {
                if (gw <= 0.0f)
                    return;
                left = juce::jmin (left, gx);
                right = juce::jmax (right, gx + gw);
            };

            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                include (glyphs.getGlyph (i).getLeft(), glyphs.getGlyph (i).getRight() - glyphs.getGlyph (i).getLeft());

            for (auto& s : symbols)
                include (s.x, s.width);

            // Still crossed means no box had any width; an empty range at 0 is returned so that
            // the length is 0 and not a huge negative number.
            if (right < left)
                return { 0.0f, 0.0f };

            return { left, right };
        }

        // Shifts each item by its text index times the tracking: with tracking 2, index 3 moves by
        // 6 and index 0 stays put. The shifts add up, so call it once per layout.
        void applyTracking (float tracking)
        {
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                glyphs.moveRangeOfGlyphs (i, 1, (float) glyphIndex[(size_t) i] * tracking, 0.0f);

            for (auto& s : symbols)
                s.x += (float) s.index * tracking;
        }

        juce::Path symbolOutlines (const juce::Font& font, float baseline) const
        {
            juce::Path p;
            for (auto& s : symbols)
                p.addPath (symbolPath (s.character, font, s.x, baseline));
            return p;
        }
    };
} // namespace

float glyphRunWidth (const juce::Font& font, const juce::String& text)
{
    return LineLayout (font, text, 0.0f, 0.0f).unionRange (font).getLength();
}

float trackedTextWidth (const juce::String& text, const juce::Font& font, float tracking)
{
    const float w = glyphRunWidth (font, text);
    const int n = text.length();
    // Spacing falls between characters and not after the last: 4 characters 30 wide with tracking
    // 2 measure 30 + 3 * 2 = 36.
    return n >= 2 ? w + (float) (n - 1) * tracking : w;
}

// Draws one line centred vertically in the area and returns its tracked width, also when that is
// wider than the area, as nothing is shortened here. Without a centred or right flag the text
// starts at the left edge.
float drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       const juce::Font& font, float tracking, int justification)
{
    const float w = trackedTextWidth (text, font, tracking);

    if (text.isEmpty())
        return w;

    float x = area.getX();
    if ((justification & juce::Justification::horizontallyCentred) != 0)
        x = area.getX() + area.getWidth() / 2.0f - w / 2.0f;
    else if ((justification & juce::Justification::right) != 0)
        x = area.getX() + area.getWidth() - w;

    // Centres the ascent and descent together, not the baseline: in an area 20 high from y = 0, an
    // ascent of 10.5 and a descent of 3.5 put it at 10 + 3.5 = 13.5.
    const float baseline = area.getY() + area.getHeight() / 2.0f + (font.getAscent() - font.getDescent()) / 2.0f;

    LineLayout line (font, text, x, baseline);
    line.applyTracking (tracking);
    line.glyphs.draw (g);

    if (! line.symbols.empty())
        g.fillPath (line.symbolOutlines (font, baseline));

    return w;
}

void drawTrackedLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Colour colour, float height, float tracking, int justification)
{
    // This colour stays set on g after the call.
    g.setColour (colour);
    drawTrackedText (g, text, area, kitFont (height, 1), tracking, justification);
}

void drawTrackedLabelBold (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                           juce::Colour colour, float height, float tracking, int justification)
{
    g.setColour (colour);
    drawTrackedText (g, text, area, kitFont (height, 2), tracking, justification);
}

juce::Path glyphRunPath (const juce::Font& font, float baselineY, const juce::String& text, float x)
{
    LineLayout line (font, text, x, baselineY);
    juce::Path p;
    line.glyphs.createPath (p);
    // Symbols are not in the glyph arrangement, so their outlines have to be added to the path
    // separately.
    p.addPath (line.symbolOutlines (font, baselineY));
    return p;
}

juce::Path trackedGlyphRunPath (const juce::Font& font, float baselineY, const juce::String& text, float x,
                                float tracking, float* width)
{
    LineLayout line (font, text, x, baselineY);
    // Must come before the measuring below, so that the reported width includes the spacing.
    line.applyTracking (tracking);
    if (width != nullptr)
    {
        // The width runs from the starting x to the right edge of the last box, and is 0 when
        // nothing has any width.
        const auto range = line.unionRange (font);
        *width = range.getLength() > 0.0f ? range.getEnd() - x : 0.0f;
    }
    juce::Path p;
    line.glyphs.createPath (p);
    p.addPath (line.symbolOutlines (font, baselineY));
    return p;
}

// Draws the text whole if it fits, otherwise shortened from the end with an ellipsis.
void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     const juce::Font& font, juce::Justification justification)
{
    if (area.getWidth() <= 0.0f || text.isEmpty())
        return;

    auto shown = text;

    if (glyphRunWidth (font, shown) > area.getWidth())
    {
        const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
        auto stem = text;

        // Drops at least one character, then goes on until the stem and ellipsis fit together.
        // Trimming avoids a gap before the dots: "Reverb Hall" cut back to "Reverb " becomes
        // "Reverb…".
        do
            stem = stem.dropLastCharacters (1).trimEnd();
        while (stem.isNotEmpty() && glyphRunWidth (font, stem + ellipsis) > area.getWidth());

        // When not even one character fits beside the ellipsis, nothing is drawn, not a lone
        // ellipsis.
        shown = stem.isEmpty() ? juce::String() : stem + ellipsis;
    }

    drawTrackedText (g, shown, area, font, 0.0f, justification.getFlags());
}
} // namespace vyr
