#pragma once

#include "kit/IconButton.h"
#include "kit/Kit.h"
#include "kit/ModuleEditor.h"
#include "kit/PresetBox.h"
#include "kit/ThemeToggle.h"
#include "modules/toniq/ToniqDrawing.h"
#include "modules/toniq/ToniqProcessor.h"
#include "modules/toniq/ToniqViews.h"

#include <functional>

VYR_KIT_INSTANCE (vyr_toniq, "VYR-TONIQ")

namespace mod_toniq
{
/** Puts text on the system clipboard and reads it back: false when the clipboard did not take
    it (no X server, no selection owner). Replaceable for tests. */
extern std::function<bool (const juce::String&)> clipboardWriter;
bool copyToSystemClipboard (const juce::String& text);

/** The key finder's window: the constellation, the song orbit, the listen sphere, the source
    selector and the RESET / COPY KEY / SEND buttons over a starry background, with the key,
    its chips, certainty and alternatives drawn by paint. No kit header: the preset box, theme
    toggle and menu button are placed here. Status texts are Spanish. */
class ToniqContent : public juce::Component
{
public:
    ToniqContent (ToniqProcessor& processor, std::function<void()> themeCallback);
    ~ToniqContent() override;

    /** One editor tick (a fixed 1/30 s of animation). */
    void tick();
    /** Shows a status message for 1.8 s. */
    void setToast (const juce::String& text);

    void send();
    void copyKey();
    void resetAnalysis();
    void toggleListening();
    /** Carries out a window-menu result: 1 resets silently, 5 opens the web site. */
    void handleMenuResult (int result);
    /** The window menu's items. */
    static juce::PopupMenu buildMenu();

    /** Toast opacity: fades over its last 0.3 s. */
    float toastAlpha() const { return (float) juce::jlimit (0.0, 1.0, toastTime / 0.3); }

    /** The lines paint draws (tests read them). */
    juce::String statusText() const;
    juce::String bpmText() const;
    int certaintyPercent() const;
    juce::String alternativesText() const;
    /** The big letter: the locked root's name, else the candidate of this quarter second or "?". */
    juce::String keyLetterText() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    ToniqProcessor& processor;
    ViewState viewState;
    HelixView helix { &viewState };
    OrbitView orbit { &viewState };
    OrbButton orb { &viewState };
    GlassSource source;
    GlassButton resetButton { "RESET", 0 };
    GlassButton copyButton { "COPY KEY", 0 };
    GlassButton sendButton;
    vyr::PresetBox presetBox;
    vyr::ThemeToggle themeToggle;
    vyr::IconButton menuButton { 2 };
    juce::Image background;
    bool backgroundLight = false;
    juce::SharedResourcePointer<GlowCache> glowCache;
    juce::String toastText;
    double toastTime = 0.0;
    int tickCount = 0;
    bool wasLocked = false;

private:
    void paintBackground (juce::Graphics&);
    void paintKey (juce::Graphics&);

    std::function<void()> onThemeChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToniqContent)
};

class ToniqEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xff8b5cff;
    static constexpr juce::uint32 colourB = 0xffff4fd8;

    explicit ToniqEditor (ToniqProcessor& owner);
    ~ToniqEditor() override;

    void tick() override;

    ToniqContent& content() const { return contentAs<ToniqContent>(); }
};
} // namespace mod_toniq
