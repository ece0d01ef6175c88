/*
 * Checks the theme flag, the file that stores it and the colours that follow from it. The flag,
 * vyr::lightTheme, is shared by both kits, while each kit has its own product colours. Loading
 * sets the flag from the file, and the palette and product colour functions consult it when
 * called. A look-and-feel gets its colours through applyKitColours, so the tests call that again
 * after switching the flag.
 */
#include "KitLookTestHelpers.h"

#include "kit/LookAndFeel.h"
#include "kit/Theme.h"

using kitlook_test::KitLookTest;

using ThemeFile = KitLookTest;

TEST_F (ThemeFile, WordsThatSelectEachTheme)
{
    struct Case { const char* text; bool light; };
    // The whole text is compared after trimming, ignoring case. Other content, an empty file
    // included, selects dark, so "light dark" does not count as light.
    const Case cases[] = {
        { "light", true }, { "  LIGHT\r\n", true }, { "\tLight \n", true },
        { "dark", false }, { "lite", false }, { "", false }, { "light dark", false }, { "lightx", false },
    };

    for (const auto& c : cases)
    {
        // Starts from the opposite value, so each case passes only if loading really changes the
        // flag.
        vyr::lightTheme = ! c.light;
        ASSERT_TRUE (vyr::getThemeFile().replaceWithText (c.text));
        vyr::loadTheme();
        EXPECT_EQ (vyr::lightTheme.load(), c.light) << "\"" << c.text << "\"";
    }
}

TEST_F (ThemeFile, MissingFileKeepsTheFlagAndSaveWritesTheBareWord)
{
    // Set to light because a missing file read as dark would otherwise go unnoticed.
    vyr::lightTheme = true;
    vyr::loadTheme();
    EXPECT_TRUE (vyr::lightTheme.load());

    vyr::saveTheme();
    EXPECT_EQ (vyr::getThemeFile().loadFileAsString(), "light");

    vyr::lightTheme = false;
    vyr::saveTheme();
    EXPECT_EQ (vyr::getThemeFile().loadFileAsString(), "dark");
    // Four bytes for "dark" means that no line ending or byte order mark is written.
    EXPECT_EQ (vyr::getThemeFile().getSize(), 4);
}

// A stray large file in the theme's place is not read (it would be, whole, on the message thread).
TEST_F (ThemeFile, FileTooLargeToBeOursKeepsTheFlag)
{
    vyr::lightTheme = false;
    // Trimmed, this would read as "light", so a flag still false shows that the size check came
    // first.
    ASSERT_TRUE (vyr::getThemeFile().replaceWithText ("light" + juce::String::repeatedString (" ", 1 << 20)));
    vyr::loadTheme();
    EXPECT_FALSE (vyr::lightTheme.load());
}

TEST_F (ThemeFile, PaletteFollowsTheFlag)
{
    EXPECT_EQ (vyr::palette()[10], 0xff070a10u);
    EXPECT_EQ (vyr::palette()[7], 0x0effffffu);
    vyr::lightTheme = true;
    EXPECT_EQ (vyr::palette()[10], 0xffe7ebf3u);
    EXPECT_EQ (vyr::palette()[0], 0xff121826u);
}

TEST_F (ThemeFile, ProductColourForTheme)
{
    const vyr::ProductColours pair { 0xff3fd0ff, 0xffa06bff };
    EXPECT_EQ (vyr::productColourForTheme (pair), juce::Colour (0xff3fd0ff));

    vyr::lightTheme = true;
    // The light theme moves the first colour 42 % of the way to black; its red of 63 drops to
    // about 37.
    EXPECT_EQ (vyr::productColourForTheme (pair), juce::Colour (0xff3fd0ff).interpolatedWith (juce::Colours::black, 0.42f));
}

TEST_F (ThemeFile, KitColoursComeFromTheLookAndFeelsOwnInstance)
{
    // The two kits get different colours, so a look that took the wrong kit's colour would show up
    // below.
    vyr::vyr_kitlooktest::productColours() = { 0xff00ff00, 0xffff0000 };
    vyr::vyr_default::productColours() = { 0xff3fd0ff, 0xffa06bff };
    vyr::LookAndFeel rackLook (vyr::vyr_default::kit()), moduleLook (vyr::vyr_kitlooktest::kit());
    juce::LookAndFeel_V4 plain;

    for (auto* lnf : std::initializer_list<juce::LookAndFeel*> { &rackLook, &moduleLook, &plain })
        vyr::applyKitColours (*lnf);

    EXPECT_EQ (rackLook.findColour (juce::AlertWindow::outlineColourId), juce::Colour (0xff3fd0ff));
    EXPECT_EQ (moduleLook.findColour (juce::AlertWindow::outlineColourId), juce::Colour (0xff00ff00));
    // A look-and-feel that belongs to no kit gets the default kit's colour.
    EXPECT_EQ (plain.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xff3fd0ff));
    EXPECT_EQ (rackLook.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff0b1018));
    EXPECT_EQ (rackLook.findColour (juce::PopupMenu::highlightedBackgroundColourId).getAlpha(), 56);
    EXPECT_EQ (rackLook.findColour (juce::TextEditor::highlightColourId).getAlpha(), 0x59);

    // One shared flag: a theme switch recolours both instances.
    vyr::lightTheme = true;
    vyr::applyKitColours (rackLook);
    vyr::applyKitColours (moduleLook);
    EXPECT_EQ (rackLook.findColour (juce::PopupMenu::backgroundColourId), juce::Colours::white);
    EXPECT_EQ (moduleLook.findColour (juce::AlertWindow::textColourId), juce::Colour (0xff121826));
    EXPECT_EQ (moduleLook.findColour (juce::PopupMenu::highlightedBackgroundColourId).getAlpha(), 46);
}

TEST_F (ThemeFile, RepaintTreeReachesEveryDescendant)
{
    // Declared before the components so that the counters outlive the probes, which the components
    // own.
    int rootCount = 0, childCount = 0, grandChildCount = 0;
    juce::Component root, child, grandChild;
    root.addAndMakeVisible (child);
    child.addAndMakeVisible (grandChild);
    root.setBounds (0, 0, 50, 50);
    child.setBounds (0, 0, 40, 40);
    grandChild.setBounds (0, 0, 30, 30);
    // A component starts out invisible, and JUCE ignores repaint calls on an invisible one.
    root.setVisible (true);
    root.setCachedComponentImage (new kitlook_test::RepaintProbe (rootCount));
    child.setCachedComponentImage (new kitlook_test::RepaintProbe (childCount));
    grandChild.setCachedComponentImage (new kitlook_test::RepaintProbe (grandChildCount));
    // Setting up may already have caused repaints, so counting restarts here.
    rootCount = childCount = grandChildCount = 0;

    vyr::repaintTree (root);

    // At least one, not exactly one, since in JUCE a child's repaint can also invalidate its
    // parents.
    EXPECT_GE (rootCount, 1);
    EXPECT_GE (childCount, 1);
    EXPECT_GE (grandChildCount, 1);
}
