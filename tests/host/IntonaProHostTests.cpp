// The tuner inside the shipped VST3: a rack window whose chain holds the tuner, selected, shows the
// tuner's own editor in its module area (read back from the display), while audio passes.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
juce::MemoryBlock rackWith (const char* type)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Tuner host");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", type);
    slot->setAttribute ("bypass", "0");
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

// Pixels of the window (every second one in both directions) that carry exactly the colour of the
// tuner's header band, which no rack view uses.
int headerBandPixels (juce::Component& window)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return -1;
    const auto handle = (Window) (juce::pointer_sized_uint) window.getWindowHandle();
    int count = 0;
    if (XImage* image = XGetImage (display, handle, 0, 0, (unsigned) window.getWidth(), (unsigned) window.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < window.getHeight(); y += 2)
            for (int x = 0; x < window.getWidth(); x += 2)
                count += (XGetPixel (image, x, y) & 0xffffff) == 0x06080d;
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return count;
}

int bandPixelsOfChain (const char* type)
{
    HostedRack host;
    if (host.instance == nullptr)
        return -1;
    const auto state = rackWith (type);
    host.instance->setStateInformation (state.getData(), (int) state.getSize());
    host.instance->prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (host.instance->createEditorIfNeeded());
    if (editor == nullptr)
        return -1;
    juce::DocumentWindow window ("host", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);

    // Audio passes while the editor is up.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (b * 512 + i) / 48000.0));
        host.instance->processBlock (buffer, midi);
        EXPECT_GT (buffer.getRMSLevel (0, 0, 512), 0.0f);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    const int band = headerBandPixels (window);

    window.setVisible (false);
    window.clearContentComponent();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    host.instance->releaseResources();
    return band;
}
} // namespace

TEST (ShippedVst3Editor, RackWindowWithTheTunerSelectedShowsTheTunerEditor)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    const int tuner = bandPixelsOfChain ("INTONAPRO");
    const int other = bandPixelsOfChain ("MURLE");
    ASSERT_GE (tuner, 0);
    RecordProperty ("tunerBandPixels", tuner);
    RecordProperty ("otherBandPixels", other);
    // The band spans the scaled editor's width and about 35 pixels of height: hundreds of samples.
    EXPECT_GT (tuner, 1500);
    EXPECT_LT (other, tuner / 10);
}
