#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyr
{
/** Process-wide graphics resources: the three Poppins faces and the logo with its light
    variant. Built on first use, deleted at shutdown. Message thread. */
class SharedGfx : private juce::DeletedAtShutdown
{
public:
    /** The instance, built on first use; null while it is being built (a re-entrant call). */
    static SharedGfx* getInstance();

    ~SharedGfx() override;

    /** Typeface for a weight code: 0 Regular, 1 Medium, 2 or more Bold, below 0 Regular. */
    juce::Typeface::Ptr getTypeface (int weight) const;

    juce::Typeface::Ptr getRegularTypeface() const { return regular; }
    juce::Typeface::Ptr getMediumTypeface() const { return medium; }
    juce::Typeface::Ptr getBoldTypeface() const { return bold; }

    /** The logo (dark-theme picture); decoded, with its light variant, on first call. */
    const juce::Image& getLogo();

    /** The light-theme variant of the logo (more saturated, darker). */
    const juce::Image& getLogoLight();

    /** The recolouring used for the light logo: saturation x 1.4 (capped), brightness x 0.55. */
    static juce::Image makeLightVariant (const juce::Image& source);

private:
    SharedGfx();
    void ensureLogo();

    juce::Typeface::Ptr regular, medium, bold;
    juce::Image logo, logoLight;

    static SharedGfx* instance;
    static bool creating;
    static juce::CriticalSection creationLock;
};

/** A kit font: the embedded face of that weight at the given height. */
juce::Font kitFont (float height, int weight);

/** Draws one line with `tracking` pixels between neighbouring glyphs, vertically centred in
    area; justification reads only horizontallyCentred and right (else left). Returns the
    tracked width. Kit symbols the faces lack (arrows, "▾", "✦" ...) are drawn as paths. */
float drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       const juce::Font& font, float tracking, int justification);

/** The width drawTrackedText would return. */
float trackedTextWidth (const juce::String& text, const juce::Font& font, float tracking);

/** drawTrackedText in kitFont (height, Medium) and the given colour. */
void drawTrackedLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Colour colour, float height, float tracking, int justification);

/** drawTrackedText in kitFont (height, Bold) and the given colour. */
void drawTrackedLabelBold (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                           juce::Colour colour, float height, float tracking, int justification);

/** Width of the union of the glyph boxes of the text laid out on one line. */
float glyphRunWidth (const juce::Font& font, const juce::String& text);

/** Glyph outlines of the text laid out on one line from (x, baselineY). */
juce::Path glyphRunPath (const juce::Font& font, float baselineY, const juce::String& text, float x);

/** glyphRunPath with `tracking` extra pixels after every character (kit symbols included); when
    width is given it receives the right edge of the tracked glyph boxes minus x (0 for none). */
juce::Path trackedGlyphRunPath (const juce::Font& font, float baselineY, const juce::String& text, float x,
                                float tracking, float* width = nullptr);

/** Draws one line of text fitted into area (ellipsis when too long), vertically centred,
    justified left, right or centred. Unlike Graphics::drawText it draws the kit symbols. */
void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     const juce::Font& font, juce::Justification justification);

/** True for the characters the kit draws as paths because the embedded faces lack them. */
bool isKitSymbol (juce::juce_wchar c);
} // namespace vyr
