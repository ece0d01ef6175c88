#pragma once

// What the shipped-binary tests share: the built VST3 bundle loaded through JUCE's own VST3 hosting,
// the host's wrapping of the rack's state block, and a read-back of what a window shows on the display.

#include "rack/FactoryChains.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

namespace hosttest
{
struct HostedRack
{
    HostedRack()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VYR_VST3_BUNDLE);
        if (found.isEmpty())
            return;
        description = *found[0];
        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        loadError = error;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String loadError;
};

inline juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// A VST3 host stores the component's own state inside its wrapper ("VST3PluginState" with the
// component's bytes as base-64 under "IComponent"); these two convert to and from the rack's block.
inline juce::MemoryBlock toHostState (const juce::MemoryBlock& rackState)
{
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (rackState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (wrapper, block);
    return block;
}

inline juce::MemoryBlock fromHostState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

inline juce::StringArray slotTypesOf (const juce::MemoryBlock& hostState)
{
    juce::StringArray types;
    const auto state = fromHostState (hostState);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        for (auto* slot : xml->getChildWithTagNameIterator ("SLOT"))
            types.add (slot->getStringAttribute ("type"));
    return types;
}

// Share of the window's on-screen pixels that are not black, read back from the X server.
inline double litFractionOnScreen (juce::Component& window)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0.0;
    const auto handle = (Window) (juce::pointer_sized_uint) window.getWindowHandle();
    const int w = window.getWidth(), h = window.getHeight();
    double lit = 0.0;
    if (XImage* image = XGetImage (display, handle, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap))
    {
        int count = 0, total = 0;
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4, ++total)
                if ((XGetPixel (image, x, y) & 0xffffff) != 0)
                    ++count;
        lit = total > 0 ? (double) count / total : 0.0;
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return lit;
}

inline juce::MemoryBlock hostStateOf (const juce::XmlElement& rackXml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (rackXml, block);
    return toHostState (block);
}
} // namespace hosttest
