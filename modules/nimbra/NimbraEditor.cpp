/*
 * Builds and paints the editor window's content and keeps its display moving. NimbraContent binds
 * each knob and switch to a parameter by its ID, so moving a control reaches the processor through
 * the parameter tree and not by a direct call. NimbraEditor creates the content and hands it to
 * the kit's base class; from then on each tick passes to the screen, which fetches the engine's
 * latest readings and repaints itself.
 */
#include "modules/nimbra/NimbraEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/nimbra/NimbraProcessor.h"

namespace mod_nimbra
{
NimbraContent::NimbraContent (NimbraProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      screen (owner),
      presence (owner.parameters, "presence", "PRESENCE", 110, vyr::formatPercent),
      air (owner.parameters, "air", "AIR", 110, vyr::formatPercent),
      silk (owner.parameters, "silk", "SILK", 110, vyr::formatPercent),
      trim (owner.parameters, "trim", "TRIM", 80, trimText, true),
      mix (owner.parameters, "mix", "MIX", 80, vyr::formatPercent),
      clean (owner.parameters, "clean", "CLEAN"),
      stereo (owner.parameters, "stereo", "STEREO AIR"),
      bypass (owner.parameters, "bypass", "BYPASS")
{
    // The children are members of this object; adding them only links them into the component tree
    // and passes no ownership.
    for (auto* child : std::initializer_list<juce::Component*> { &header, &screen, &presence, &air, &silk, &trim, &mix,
                                                                 &clean, &stereo, &bypass })
        addAndMakeVisible (child);

    // The shell's wiring: theme toggle, preset box and menu, arrows, and the web-site menu.
    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback));
    // Growing from 0 x 0 to this size calls resized(), which is where the children get their
    // bounds.
    setSize (1100, 700);
}

NimbraContent::~NimbraContent() = default;

juce::String NimbraContent::tagline()
{
    return "AIR WITHOUT THE HISS";
}

void NimbraContent::resized()
{
    // Fixed positions for 1100 x 700. The screen sits 11 px inside the upper card that paint()
    // draws (21 + 11 = 32, 109 + 11 = 120), so card and bounds must change together.
    header.setBounds (0, 0, getWidth(), 92);
    screen.setBounds (32, 120, 1036, 316);
    presence.setBounds (79, 484, 110, 150);
    air.setBounds (274, 484, 110, 150);
    silk.setBounds (470, 484, 110, 150);
    trim.setBounds (699, 502, 80, 120);
    mix.setBounds (819, 502, 80, 120);
    clean.setBounds (938, 510, 130, 22);
    stereo.setBounds (938, 548, 130, 22);
    bypass.setBounds (938, 586, 130, 22);
}

void NimbraContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::vyr_nimbra::productColours();

    g.fillAll (vyr::paletteColour (10));

    // Both glows are radial and fade to the same colour at zero alpha, so the base fill shows
    // through unchanged outside them.
    const auto a = colours.a(), b = colours.b();
    g.setGradientFill (juce::ColourGradient (a.withAlpha ((juce::uint8) (vyr::lightTheme ? 41 : 33)), 0.12f * w, 0.0f,
                                             a.withAlpha ((juce::uint8) 0), 0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (b.withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                             b.withAlpha ((juce::uint8) 0), 0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    vyr::drawCard (g, { 21.0f, 109.0f, 1058.0f, 338.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 465.0f, 1058.0f, 182.0f }, 14.0f);

    // The vertical rule at x = 660 lies between silk, which ends at 580, and trim, which starts at
    // 699.
    g.setColour (vyr::paletteColour (3));
    g.fillRect (660, 484, 1, 146);
    g.fillRect (0.0f, 664.0f, w, 1.0f);

    g.setColour (vyr::paletteColour (1));
    const auto font = vyr::kitFont (10.5f, 0);
    const juce::Rectangle<float> footer (26.0f, 664.0f, juce::jmax (w - 52.0f, 0.0f), 36.0f);
    vyr::drawTrackedText (g, "VYR-NIMBRA   v1.0.0", footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, tagline(), footer, font, 3.5f, juce::Justification::centredRight);
}

NimbraEditor::NimbraEditor (NimbraProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_nimbra::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<NimbraContent> (owner, themeCallback()));
}

NimbraEditor::~NimbraEditor() = default;

void NimbraEditor::tick()
{
    // The content exists only after the constructor's body has set it, and getNimbraContent()
    // returns a reference, so the null test has to come first.
    if (getModuleContent() != nullptr)
        getNimbraContent().screen.update();
}
} // namespace mod_nimbra
