/*
 * Checks the header widget and its parts: where the controls land, when a click counts, in which
 * order the theme switch acts, when the preset name repaints and which pixels the title gets. No
 * window is opened: mouse releases are built by mouseAt() and passed straight to mouseUp(), and
 * painting goes into images through render(). The theme flag and theme file outlive a single test,
 * so the fixture resets both before and after.
 */
#include "KitLookTestHelpers.h"

#include "kit/Header.h"
#include "kit/LookAndFeel.h"

using kitlook_test::KitLookTest;
using kitlook_test::mouseAt;

using HeaderTest = KitLookTest;

TEST_F (HeaderTest, LayoutAtTheRight)
{
    vyr::Header header ("VYR-RACK", "VOCAL CHAIN STUDIO");
    // The width goes in before setBounds, because JUCE calls resized() from inside it. The
    // expected positions count from the right: each control ends 8 pixels before the next one, so
    // the preset box ends at 668 + 214 = 882 and prevButton starts at 890.
    header.presetBoxWidth = 214;
    header.setBounds (0, 0, 1100, 92);

    EXPECT_EQ (header.presetBox.getBounds(), juce::Rectangle<int> (668, 28, 214, 34));
    EXPECT_EQ (header.prevButton.getBounds(), juce::Rectangle<int> (890, 28, 34, 34));
    EXPECT_EQ (header.nextButton.getBounds(), juce::Rectangle<int> (932, 28, 34, 34));
    EXPECT_EQ (header.themeToggle.getBounds(), juce::Rectangle<int> (974, 28, 62, 34));
    EXPECT_EQ (header.menuButton.getBounds(), juce::Rectangle<int> (1044, 28, 34, 34));
    EXPECT_EQ (header.getIndexOfChildComponent (&header.themeToggle), 3);
    EXPECT_EQ (header.getIndexOfChildComponent (&header.menuButton), 4);
    EXPECT_EQ (header.prevButton.kind, 0);
    EXPECT_EQ (header.nextButton.kind, 1);
    EXPECT_EQ (header.menuButton.kind, 2);
}

TEST_F (HeaderTest, ClicksActOnlyWhenReleasedInside)
{
    vyr::Header header ("VYR-TWINA", "VOCAL DOUBLER");
    header.setBounds (0, 0, 1100, 92);

    int prev = 0, preset = 0, theme = 0;
    header.prevButton.onClick = [&] { ++prev; };
    header.presetBox.onClick = [&] { ++preset; };
    header.themeToggle.onChange = [&] { ++theme; };

    struct Target { juce::Component* c; int* count; };
    for (const auto& t : { Target { &header.prevButton, &prev }, Target { &header.presetBox, &preset },
                           Target { &header.themeToggle, &theme } })
    {
        auto& c = *t.c;
        const float w = (float) c.getWidth(), h = (float) c.getHeight();
        // Pressed at the centre, so the releases below carry the moved flag; moving alone must not
        // cancel a click.
        const juce::Point<float> down (w / 2.0f, h / 2.0f);

        // Dragged off before release (any side, and just past the right / bottom edge): cancelled.
        for (const auto p : { juce::Point<float> (-1.0f, h / 2.0f), juce::Point<float> (w, h / 2.0f),
                              juce::Point<float> (w / 2.0f, -0.5f), juce::Point<float> (w / 2.0f, h), juce::Point<float> (300.0f, 300.0f) })
            c.mouseUp (mouseAt (c, p.x, p.y, down));

        EXPECT_EQ (*t.count, 0) << c.getWidth();

        // Bounds are half-open: x = 0 is inside and x = w is already outside, so w - 0.5 still
        // counts.
        c.mouseUp (mouseAt (c, 0.0f, 0.0f, down));
        c.mouseUp (mouseAt (c, w - 0.5f, h - 0.5f, down));
        EXPECT_EQ (*t.count, 2) << c.getWidth();
    }

    // Without a handler nothing happens (and nothing crashes).
    header.nextButton.mouseUp (mouseAt (header.nextButton, 5.0f, 5.0f));
}

TEST_F (HeaderTest, ThemeSwitchFlipsSavesThenNotifies)
{
    vyr::ThemeToggle toggle;
    toggle.setSize (62, 34);
    std::vector<juce::String> seen;
    // Reads the file at the moment of the callback, so a save made after notifying would leave old
    // or empty text in the list.
    toggle.onChange = [&] { seen.push_back (vyr::getThemeFile().loadFileAsString()); };

    toggle.mouseUp (mouseAt (toggle, 10.0f, 10.0f));
    EXPECT_TRUE (vyr::lightTheme.load());
    toggle.mouseUp (mouseAt (toggle, 10.0f, 10.0f));
    EXPECT_FALSE (vyr::lightTheme.load());

    // The file was already written when onChange ran.
    EXPECT_EQ (seen, (std::vector<juce::String> { "light", "dark" }));
}

TEST_F (HeaderTest, PresetNameRepaintsOnlyWhenItChanges)
{
    vyr::PresetBox box;
    box.setBounds (0, 0, 150, 34);
    box.setVisible (true);
    int repaints = 0;
    box.setCachedComponentImage (new kitlook_test::RepaintProbe (repaints));
    // Installing the probe requests a repaint itself, so counting starts again from 0.
    repaints = 0;

    box.setName ("Default");
    EXPECT_EQ (repaints, 0);

    box.setName ("Warm Lead");
    EXPECT_EQ (repaints, 1);
    EXPECT_EQ (box.presetName, "Warm Lead");
    // The qualified call shows that the name stays in presetName and does not reach the base
    // class.
    EXPECT_EQ (box.juce::Component::getName(), juce::String());

    box.setName ("Warm Lead");
    EXPECT_EQ (repaints, 1);
}

TEST_F (HeaderTest, TitleWithoutHyphenDrawsOnlyTheFamilyPart)
{
    vyr::Header plain ("NOHYPHEN", {}), familyOnly ("VYR-", {}), product ("VYR-RACK", {});
    for (auto* h : { &plain, &familyOnly, &product })
        h->setBounds (0, 0, 1100, 92);

    // The first two must match pixel for pixel. The third must differ, which proves that the
    // compared area holds title text; two blank areas would match as well.
    const auto a = kitlook_test::render (plain), b = kitlook_test::render (familyOnly), c = kitlook_test::render (product);
    int differences = 0, differencesFromProduct = 0;
    for (int y = 0; y < 92; ++y)
        for (int x = 300; x < 800; ++x)
        {
            differences += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
            differencesFromProduct += a.getPixelAt (x, y) != c.getPixelAt (x, y) ? 1 : 0;
        }

    EXPECT_EQ (differences, 0);
    EXPECT_GT (differencesFromProduct, 500);
}

TEST_F (HeaderTest, HeadersOfTwoKitInstancesShowTheirOwnColoursTogether)
{
    // Each kit instance holds its own colour pair, handed out by reference, so neither assignment
    // may affect the other header.
    vyr::vyr_default::productColours() = { 0xff3fd0ff, 0xffa06bff };
    vyr::vyr_kitlooktest::productColours() = { 0xff00ff00, 0xffff0000 };
    vyr::LookAndFeel rackLook (vyr::vyr_default::kit()), moduleLook (vyr::vyr_kitlooktest::kit());
    vyr::Header rack ("VYR-RACK", "VOCAL CHAIN STUDIO"), module ("VYR-KITLOOKTEST", "TEST");
    rack.setLookAndFeel (&rackLook);
    module.setLookAndFeel (&moduleLook);
    rack.setBounds (0, 0, 1100, 92);
    module.setBounds (0, 0, 1100, 92);

    // The line under the title, at 30 % of its length: the first product colour.
    const auto r = kitlook_test::render (rack).getPixelAt (550 - 190 + 114, 90);
    // The line is 380 pixels long and centred on 550, so 30 % is 114 pixels from its start at 360:
    // x = 474.
    const auto m = kitlook_test::render (module).getPixelAt (550 - 190 + 114, 90);
    EXPECT_LT (kitlook_test::colourDistance (r, juce::Colour (0xff3fd0ff)), 12);
    EXPECT_LT (kitlook_test::colourDistance (m, juce::Colour (0xff00ff00)), 12);

    // A component does not own its look, so both are detached while the looks still exist.
    rack.setLookAndFeel (nullptr);
    module.setLookAndFeel (nullptr);
}
