#include "kit/PresetBox.h"
#include "kit/DataFolder.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "rack/ModuleCatalog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

void cleanDataFiles()
{
    vyr::lightTheme = false;
    for (auto& f : vyr::getDataFolder().findChildFiles (juce::File::findFiles, false, "*.txt"))
        if (f.getFileName() == "theme.txt" || f.getFileName().startsWith ("window_"))
            f.deleteFile();
}

/** The first PresetBox in the component's tree, depth first. */
vyr::PresetBox* findPresetBox (juce::Component& c)
{
    if (auto* box = dynamic_cast<vyr::PresetBox*> (&c))
        return box;
    for (auto* child : c.getChildren())
        if (auto* box = findPresetBox (*child))
            return box;
    return nullptr;
}

/** The runs of pixel rows in the area that hold ink nearer the text colour than the fill: one
    per line of text. */
int inkedBands (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink, juce::Colour fill)
{
    const float middle = 0.5f * (ink.getBrightness() + fill.getBrightness());
    int bands = 0;
    bool inBand = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        bool inked = false;
        for (int x = area.getX(); x < area.getRight() && ! inked; ++x)
            inked = (image.getPixelAt (x, y).getBrightness() > middle) == (ink.getBrightness() > middle);
        bands += inked && ! inBand ? 1 : 0;
        inBand = inked;
    }
    return bands;
}
} // namespace

TEST (PresetBoxTest, NameIsSqueezedThenBrokenBeforeItIsCut)
{
    const auto font = vyr::kitFont (12.0f, 0);
    const float width = 55.0f, height = 33.0f;  // the name's room in a 150-pixel box

    struct Case
    {
        const char* name;
        int lines;
        bool cut;
    };
    const Case cases[] = {
        { "Default", 1, false },                   // fits as it is
        { "Warm Lead", 1, false },                 // a little wide: squeezed
        { "Female - Belt Control", 2, false },     // two squeezed lines
        { "Extraordinarily Long Preset Name For Nobody", 1, true },
        { "Supercalifragilistic", 1, true },       // one word, no place to break
    };
    for (const auto& c : cases)
    {
        const auto fitted = vyr::PresetBox::fitName (c.name, font, width, height);
        ASSERT_EQ (fitted.lines.size(), c.lines) << c.name;
        EXPECT_GE (fitted.horizontalScale, vyr::PresetBox::minimumNameScale) << c.name;
        EXPECT_LE (fitted.horizontalScale, 1.0f) << c.name;
        const auto squeezed = font.withHorizontalScale (fitted.horizontalScale);
        for (const auto& line : fitted.lines)
            EXPECT_LE (vyr::glyphRunWidth (squeezed, line), width + 0.01f) << c.name << " / " << line;
        EXPECT_EQ (fitted.lines.joinIntoString (" ").endsWith (ellipsis), c.cut) << c.name;
        if (! c.cut)
            EXPECT_EQ (fitted.lines.joinIntoString (" "), juce::String (c.name));
    }

    // Only a box tall enough for two lines breaks the name; a lower one cuts it.
    EXPECT_EQ (vyr::PresetBox::fitName ("Female - Belt Control", font, width, 20.0f).lines.size(), 1);
    EXPECT_TRUE (vyr::PresetBox::fitName ("Female - Belt Control", font, width, 20.0f).lines[0].endsWith (ellipsis));
    EXPECT_TRUE (vyr::PresetBox::fitName ({}, font, width, height).lines.isEmpty());

    // What the box draws: a broken name in two lines, a short one in one, in both themes.
    vyr::PresetBox box;
    box.setBounds (0, 0, 150, 34);
    const juce::Rectangle<int> nameArea (67, 1, 55, 33);
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        for (const auto& [name, lines] : { std::pair<const char*, int> { "Default", 1 }, { "Female - Belt Control", 2 } })
        {
            box.setName (name);
            EXPECT_EQ (inkedBands (box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f), nameArea, vyr::paletteColour (0),
                                   vyr::paletteColour (9)),
                       lines)
                << name << (light ? " light" : " dark");
        }
    }
    vyr::lightTheme = false;
}

// Every module header shows the whole of its longest factory preset name.
TEST (ModuleHeaderPresetNameTest, LongestFactoryPresetNameIsShownWhole)
{
    cleanDataFiles();
    const auto font = vyr::kitFont (12.0f, 0);

    for (const auto* type : { "MURLE", "CARVO", "EMBRA", "DENSO", "CAPRO", "BRAXE", "LISSO", "LEVRA", "NIMBRA", "TWINA",
                              "REPLO", "NEBRA", "VARION", "TONIQ" })
    {
        const auto* entry = ModuleCatalog::findByType (type);
        ASSERT_NE (entry, nullptr) << type;
        std::unique_ptr<juce::AudioProcessor> processor (entry->createProcessor());

        int longest = 0;
        for (int i = 1; i < processor->getNumPrograms(); ++i)
            if (vyr::glyphRunWidth (font, processor->getProgramName (i)) > vyr::glyphRunWidth (font, processor->getProgramName (longest)))
                longest = i;
        const auto name = processor->getProgramName (longest);
        processor->setCurrentProgram (longest);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << type;
        editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        auto* box = findPresetBox (*editor);
        ASSERT_NE (box, nullptr) << type;
        EXPECT_EQ (box->presetName, name) << type;
        EXPECT_EQ (box->fittedName(), name) << type;

        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }
    cleanDataFiles();
}
