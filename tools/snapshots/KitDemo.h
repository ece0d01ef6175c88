/*
 * Builds a window that shows the kit's widgets with fixed values and turns it into images. A
 * processor that leaves audio untouched supplies the parameters, a content component binds the
 * widgets to them by id, and an editor hosts that content in the rack's kit. Rendering sets the
 * theme, then the size, and then takes the snapshot. The theme flag and the kit's product colours
 * are shared by the whole process, so they outlast the editor that set them. The processor must
 * outlive the editor, because the widgets refer to its state.
 */
#pragma once

// Demo content showing the kit's header and every widget, rendered by vyr_snapshots and checked
// by the kit's render tests. Header-only so both targets build it without a library of its own.

#include "kit/Header.h"
#include "kit/Knob.h"
#include "kit/Meter.h"
#include "kit/Painters.h"
#include "kit/ScaledEditor.h"
#include "kit/Segmented.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/Toggle.h"
#include "kit/ValueText.h"

#include <memory>
#include <vector>

namespace vyr::demo
{
/** A processor with one parameter per kind of widget. */
class DemoProcessor : public juce::AudioProcessor
{
public:
    DemoProcessor()
        : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                                 .withOutput ("Output", juce::AudioChannelSet::stereo())),
          state (*this, nullptr, "VYRDEMO", makeLayout())
    {
    }

    // Static because it runs while the state member is still being constructed. The ids are the
    // only link to the widgets in DemoContent, so renaming one here means renaming it there.
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        using namespace juce;
        AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "drive", 1 }, "Drive", NormalisableRange<float> (0.0f, 100.0f), 62.0f));
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "tone", 1 }, "Tone", NormalisableRange<float> (-12.0f, 12.0f), 4.5f));
        // The skew of 0.25 gives the low frequencies most of the travel: the value is 20 + 19980 x
        // p^4, so the middle of the knob (p = 0.5) is about 1269 Hz, and the default 3400 Hz sits
        // near p = 0.64.
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "freq", 1 }, "Freq", NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f), 3400.0f));
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "mix", 1 }, "Mix", NormalisableRange<float> (0.0f, 100.0f), 100.0f));
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "width", 1 }, "Width", NormalisableRange<float> (0.0f, 100.0f), 0.0f));
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "output", 1 }, "Output", NormalisableRange<float> (-12.0f, 12.0f), -3.0f));
        layout.add (std::make_unique<AudioParameterBool> (ParameterID { "guard", 1 }, "Guard", true));
        layout.add (std::make_unique<AudioParameterBool> (ParameterID { "silk", 1 }, "Silk", false));
        // The default is an index, so 1 selects "WIDE". DemoContent repeats these three names for
        // its row, and the two lists must keep the same order.
        layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "mode", 1 }, "Mode", StringArray { "SOFT", "WIDE", "SPLIT" }, 1));
        layout.add (std::make_unique<AudioParameterBool> (ParameterID { "stereo", 1 }, "Stereo", true));
        return layout;
    }

    const juce::String getName() const override { return "VYR-DEMO"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // No editor is offered through the processor; DemoEditor is constructed directly on it
    // instead.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

/** 1100 x 700 content: the header, a card of knobs, a panel of switches and choices, meters and
    the framework's text buttons in the kit look. */
class DemoContent : public juce::Component
{
public:
    // The widgets bind to p.state here and keep using it, so p has to live longer than this
    // component. The lambdas only turn a plain value into the text shown, for example 62 into "62
    // %".
    explicit DemoContent (DemoProcessor& p)
        : header ("VYR-RACK", "VOCAL CHAIN STUDIO"),
          bigKnob (p.state, "drive", "DRIVE", 196, [] (float v) { return juce::String (juce::roundToInt (v)) + " %"; }, false, "0", "100"),
          toneKnob (p.state, "tone", "TONE", 96, [] (float v) { return formatDb (v, 1); }, true),
          freqKnob (p.state, "freq", "FREQ", 82, [] (float v) { return formatFrequency (v); }),
          mixKnob (p.state, "mix", "MIX", 64, [] (float v) { return juce::String (juce::roundToInt (v)) + " %"; }),
          widthKnob (p.state, "width", "WIDTH", 64, [] (float v) { return juce::String (juce::roundToInt (v)) + " %"; }),
          outputKnob (p.state, "output", "OUTPUT", 64, [] (float v) { return formatDb (v, 1); }, true, "-12", "+12"),
          guardToggle (p.state, "guard", "CLEAN GUARD"),
          silkToggle (p.state, "silk", "SILK"),
          modeRow (p.state, "mode", { "SOFT", "WIDE", "SPLIT" }),
          stereoRow (p.state, "stereo", { "MONO", "STEREO" }, true),
          levelMeter (0, "IN"),
          outMeter (0, "OUT"),
          reductionMeter (1, "GR")
    {
        header.presetBoxWidth = 214;
        header.presetBox.caption = "CHAIN";
        header.presetBox.captionWidth = 50.0f;
        header.presetBox.setName ("Radio Ready Vocal");

        // The children are members of different types, hence the list of base pointers.
        // addAndMakeVisible doesn't take ownership of them.
        for (auto* c : std::initializer_list<juce::Component*> { &header, &bigKnob, &toneKnob, &freqKnob, &mixKnob,
                                                                 &widthKnob, &outputKnob, &guardToggle, &silkToggle,
                                                                 &modeRow, &stereoRow, &levelMeter, &outMeter,
                                                                 &reductionMeter, &primaryButton, &plainButton,
                                                                 &darkButton, &toggledButton })
            addAndMakeVisible (c);

        // Disabled on purpose, so that one knob is drawn in its disabled state.
        widthKnob.setEnabled (false);
        // A TextButton has no built-in variants, so these two are marked through component
        // properties. plainButton carries neither mark and stands for the normal style.
        primaryButton.getProperties().set ("primary", true);
        darkButton.getProperties().set ("dark", true);
        toggledButton.setClickingTogglesState (true);
        // Set without a notification, so the button is drawn as on without a click being reported.
        toggledButton.setToggleState (true, juce::dontSendNotification);

        // No audio runs in the demo, so the meters get fixed levels, which keeps the images
        // repeatable.
        levelMeter.setLevels (0.72f, 0.84f);
        outMeter.setLevels (0.95f, 0.97f);
        reductionMeter.setLevels (0.35f, -1.0f);

        // Comes last because setSize calls resized() at once, and that lays out the children set
        // up above.
        setSize (ScaledEditor::designWidth, ScaledEditor::designHeight);
    }

    // Positions are in design coordinates, and ScaledEditor handles other window sizes. They must
    // stay inside the cards and panels that paint() draws: modeRow spans x 460 to 760, within the
    // panel from 440 to 780. The knobs get only a position and keep the size they already have.
    void resized() override
    {
        header.setBounds (0, 0, getWidth(), 92);
        bigKnob.setTopLeftPosition (70, 160);
        toneKnob.setTopLeftPosition (300, 170);
        freqKnob.setTopLeftPosition (300, 300);
        mixKnob.setTopLeftPosition (60, 440);
        widthKnob.setTopLeftPosition (170, 440);
        outputKnob.setTopLeftPosition (280, 440);

        guardToggle.setBounds (460, 150, 200, 30);
        silkToggle.setBounds (460, 192, 200, 30);
        modeRow.setBounds (460, 250, 300, 36);
        stereoRow.setBounds (460, 300, 200, 36);

        levelMeter.setBounds (820, 140, 40, 240);
        outMeter.setBounds (870, 140, 40, 240);
        reductionMeter.setBounds (920, 140, 40, 240);

        // The four buttons form a grid with 12 px gaps: 460 + 140 + 12 = 612 across and 380 + 36 +
        // 12 = 428 down.
        primaryButton.setBounds (460, 380, 140, 36);
        plainButton.setBounds (612, 380, 140, 36);
        darkButton.setBounds (460, 428, 140, 36);
        toggledButton.setBounds (612, 428, 140, 36);
    }

    // JUCE paints a parent before its children, so these cards and panels end up behind the
    // widgets. Moving one means moving the matching group in resized() too.
    void paint (juce::Graphics& g) override
    {
        drawCard (g, { 40.0f, 120.0f, 380.0f, 540.0f }, 16.0f);
        drawPanel (g, { 440.0f, 120.0f, 340.0f, 370.0f }, 14.0f);
        drawCard (g, { 800.0f, 120.0f, 260.0f, 280.0f }, 16.0f);
        drawPanel (g, { 440.0f, 510.0f, 620.0f, 150.0f }, 14.0f);

        // A strip of the palette and the kit's text styles.
        for (int i = 0; i < 13; ++i)
        {
            // Swatches are 36 wide at a step of 44, so the last (i = 12) starts at 988 and ends at
            // 1024, inside the panel that ends at 1060.
            g.setColour (paletteColour (i));
            g.fillRoundedRectangle (460.0f + (float) i * 44.0f, 530.0f, 36.0f, 36.0f, 6.0f);
        }

        // The digit 3 is written as \x33 because a hex escape takes in every hex digit that
        // follows: a plain 3 after \x92 would be read as part of that escape. CharPointer_UTF8 is
        // needed because a juce::String built from a plain char pointer expects ASCII.
        const juce::String symbols (juce::CharPointer_UTF8 ("\xe2\x86\x90 \xe2\x86\x92 \xe2\x86\x91 \xe2\x86\x93  \xe2\x96\xbe  \xe2\x88\x92\x33 dB  \xc2\xb7  \xe2\x9c\xa6 MAGIC  \xe2\x9c\x93"));
        drawTrackedLabel (g, "SECONDARY CAPTION", { 460.0f, 580.0f, 300.0f, 18.0f }, paletteColour (1), 11.0f, 3.0f, juce::Justification::centredLeft);
        drawTrackedLabelBold (g, "BOLD LABEL", { 460.0f, 604.0f, 300.0f, 18.0f }, paletteColour (0), 12.0f, 2.0f, juce::Justification::centredLeft);
        g.setColour (paletteColour (0));
        drawTrackedText (g, symbols, { 460.0f, 628.0f, 580.0f, 22.0f }, kitFont (15.0f, 0), 1.0f, juce::Justification::centredLeft);
        g.setColour (productColourForTheme (productColoursOf (*this)));
        drawTrackedText (g, "RIGHT ALIGNED", { 760.0f, 580.0f, 280.0f, 18.0f }, kitFont (11.0f, 2), 2.0f, juce::Justification::centredRight);
    }

    Header header;
    Knob bigKnob, toneKnob, freqKnob, mixKnob, widthKnob, outputKnob;
    Toggle guardToggle, silkToggle;
    Segmented modeRow, stereoRow;
    Meter levelMeter, outMeter, reductionMeter;
    juce::TextButton primaryButton { "APPLY" }, plainButton { "CANCEL" }, darkButton { "A / B" }, toggledButton { "BYPASS" };
};

/** The demo content in a ScaledEditor of the rack's kit instance. */
class DemoEditor : public ScaledEditor
{
public:
    explicit DemoEditor (DemoProcessor& p) : ScaledEditor (p, vyr_default::kit())
    {
        // Changes the rack kit's shared colours, not a copy for this editor. It comes before
        // applyKitColours and before the content is built, so both start from the demo's colours.
        vyr_default::productColours() = { 0xff3fd0ff, 0xffa06bff };
        applyKitColours (getKitLookAndFeel());
        content = std::make_unique<DemoContent> (p);
        setContent (content.get());
    }

    // The timer stops first so that no tick runs during teardown, then the window width is flushed
    // while the editor is still whole. The content is detached before it is destroyed, since
    // setContent was only given a raw pointer and this class owns the object.
    ~DemoEditor() override
    {
        stopTimer();
        flushWindowWidth();
        removeChildComponent (content.get());
        content.reset();
    }

    DemoContent& getDemoContent() { return *content; }

private:
    std::unique_ptr<DemoContent> content;
};

/** Switches the process-wide theme (without saving it) and recolours an editor. */
inline void setThemeForRender (ScaledEditor& editor, bool light)
{
    // The flag must change first, because the colours are applied for the current theme; the last
    // call then tells the editor and its children to pick them up. The flag stays as set after the
    // call.
    lightTheme = light;
    applyKitColours (editor.getKitLookAndFeel());
    editor.sendLookAndFeelChange();
}

/** Renders the demo editor at the given width (height from the 11 : 7 ratio) in one theme. */
inline juce::Image renderDemo (DemoEditor& editor, int width, bool light)
{
    setThemeForRender (editor, light);
    // The ratio gives 1320 x 840 and 660 x 420. With the snapshot scale of 1.0 the image has
    // exactly that many pixels, whatever the display's scale.
    editor.setSize (width, juce::roundToInt (width * 700.0 / 1100.0));
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
} // namespace vyr::demo
