#pragma once

// A fixture for the effect modules' editors: opens the module's editor on its processor with a
// clean theme and window file, and a few image probes for what the rendered editor shows.

#include "kit/Kit.h"
#include "kit/PresetManager.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace editor_test
{
template <typename Processor, typename Editor, vyr::KitInstance& (*kit)()>
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override { clean(); }

    void TearDown() override
    {
        closeEditor();
        clean();
    }

    Editor& openEditor()
    {
        editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            editor->runTimerOnce();
    }

    void set (const char* id, float plain) { vyr::setParameterPlainValue (*processor.parameters.getParameter (id), plain); }

    float get (const char* id) const { return processor.parameters.getRawParameterValue (id)->load(); }

    /** Opens the editor at 660, 1100 and 1760 wide in both themes, ticks it, and checks its size
        and that it shows the design scaled: the 1100 render, resampled to the width, matches. */
    void expectScalesAtEveryWidth()
    {
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            juce::Image design;
            for (const int width : { 1100, 660, 1760 })
            {
                ASSERT_TRUE (vyr::getWindowFile (kit()).replaceWithText (juce::String (width)));
                auto& e = openEditor();
                EXPECT_EQ (e.getWidth(), width);
                EXPECT_EQ (e.getHeight(), juce::roundToInt (width * 700.0 / 1100.0));
                const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
                if (width == 1100)
                    design = image;
                else
                    EXPECT_LT (meanDifference (design.rescaled (image.getWidth(), image.getHeight(), juce::Graphics::highResamplingQuality), image),
                               6.0) << width << (light ? " light" : " dark");
                closeEditor();
            }
        }
        vyr::lightTheme = false;
    }

    /** Mean absolute channel difference (0..255) of two images of one size. */
    static double meanDifference (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        double sum = 0.0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
            }
        return sum / (3.0 * a.getWidth() * a.getHeight());
    }

    Processor processor;
    std::unique_ptr<Editor> editor;

private:
    void clean()
    {
        vyr::lightTheme = false;
        vyr::getThemeFile().deleteFile();
        vyr::getWindowFile (kit()).deleteFile();
    }
};

/** A click released at (x, y) in c's coordinates, with the given modifiers. */
inline juce::MouseEvent clickAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, { x, y }, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { x, y }, now, 1, false);
}

/** The component as drawn, at its own size. */
inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Calls f (x, y) for every pixel of r (clipped to the image) whose colour lies within
    tolerance of colour in every channel. */
template <typename Function>
void forEachNear (const juce::Image& image, juce::Rectangle<int> r, juce::Colour colour, int tolerance, Function&& f)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    r = r.getIntersection (image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
        {
            const auto p = data.getPixelColour (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                f (x, y);
        }
}

/** Pixels in r whose colour lies within tolerance of colour in every channel. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> r, juce::Colour colour, int tolerance)
{
    int n = 0;
    forEachNear (image, r, colour, tolerance, [&n] (int, int) { ++n; });
    return n;
}

/** Pixels in r that are no blend of paper and ink: further than tolerance (in RGB) from the line
    between the two colours. Text in ink on a patch of paper has none; a line of another colour
    running through it does. */
inline int offBlendPixels (const juce::Image& image, juce::Rectangle<int> r, juce::Colour paper, juce::Colour ink, float tolerance)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const float dr = (float) ink.getRed() - paper.getRed(), dg = (float) ink.getGreen() - paper.getGreen(),
                db = (float) ink.getBlue() - paper.getBlue();
    const float span = juce::jmax (dr * dr + dg * dg + db * db, 1.0f);
    int n = 0;
    r = r.getIntersection (image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
        {
            const auto p = data.getPixelColour (x, y);
            const float pr = (float) p.getRed() - paper.getRed(), pg = (float) p.getGreen() - paper.getGreen(),
                        pb = (float) p.getBlue() - paper.getBlue();
            const float t = juce::jlimit (0.0f, 1.0f, (pr * dr + pg * dg + pb * db) / span);
            const float er = pr - t * dr, eg = pg - t * dg, eb = pb - t * db;
            n += er * er + eg * eg + eb * eb > tolerance * tolerance ? 1 : 0;
        }
    return n;
}

/** Pixels in r that differ between two images of the same size. */
inline int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int n = 0;
    r = r.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                ++n;
    return n;
}

} // namespace editor_test
