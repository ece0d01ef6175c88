// vyr_jack_probe settings FILE [tuner]
//     Writes the standalone's settings file as the framework does: JACK as the audio device type
//     ("system" in and out, 48 kHz, 256 frames), the input not muted, and a rack state with an
//     empty chain or with VYR-INTONA PRO at mix 0 (its output is then its input delayed by exactly
//     its latency). Prints "latency N", the chain's latency in samples.
// vyr_jack_probe measure SECONDS
//     A JACK client of its own: waits for the standalone's ports, plays noise into its inputs,
//     records its outputs, and prints per channel the lag by cross-correlation and what is left
//     after subtracting the input at that lag ("lag L R" and "null dBL dBR").

#include "rack/RackProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr const char* rackClient = "VYR-RACK";

int writeSettings (const juce::File& file, bool withTuner)
{
    RackProcessor rack;
    rack.setPlayConfigDetails (2, 2, 48000.0, 256);
    rack.prepareToPlay (48000.0, 256);
    if (withTuner)
    {
        rack.getChain().addSlot ("INTONAPRO");
        auto slots = rack.getChain().getSlots();
        if (slots.empty())
            return 1;
        for (auto* p : slots.front()->processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == "mix")
                ranged->setValueNotifyingHost (0.0f);
    }
    juce::MemoryBlock state;
    rack.getStateInformation (state);

    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (file, options);
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioDeviceRate", 48000);
    setup.setAttribute ("audioDeviceBufferSize", 256);
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("shouldMuteInput", false);
    settings.setValue ("filterState", state.toBase64Encoding());
    if (! settings.saveIfNeeded())
        return 1;
    std::printf ("latency %d\n", rack.getLatencySamples());
    return 0;
}

struct Probe
{
    jack_port_t* out[2] {};
    jack_port_t* in[2] {};
    std::vector<float> sent[2], received[2];
    std::atomic<size_t> position { 0 };

    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Probe*> (arg);
        const size_t at = self.position.load();
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* o = static_cast<float*> (jack_port_get_buffer (self.out[ch], frames));
            auto* i = static_cast<const float*> (jack_port_get_buffer (self.in[ch], frames));
            for (jack_nframes_t n = 0; n < frames; ++n)
            {
                const bool inside = at + n < self.sent[ch].size();
                o[n] = inside ? self.sent[ch][at + n] : 0.0f;
                if (inside)
                    self.received[ch][at + n] = i[n];
            }
        }
        self.position.store (at + frames);
        return 0;
    }
};

// Lag of b against a with the largest correlation, searched up to maxLag; the null is the level of
// b minus a at that lag, relative to a, in dB.
std::pair<int, double> lagAndNull (const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    const int n = (int) a.size() - maxLag;
    int best = 0;
    double bestValue = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double c = 0.0;
        for (int i = 0; i < n; i += 4)
            c += (double) a[(size_t) i] * b[(size_t) (i + lag)];
        if (c > bestValue)
            bestValue = c, best = lag;
    }
    double residual = 0.0, power = 0.0;
    for (int i = n / 4; i < n; ++i)
    {
        const double d = (double) b[(size_t) (i + best)] - a[(size_t) i];
        residual += d * d;
        power += (double) a[(size_t) i] * a[(size_t) i];
    }
    return { best, 10.0 * std::log10 ((residual + 1.0e-30) / (power + 1.0e-30)) };
}

int measure (double seconds)
{
    jack_status_t status {};
    jack_client_t* client = jack_client_open ("vyr-probe", JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::printf ("no JACK server\n");
        return 1;
    }
    Probe probe;
    juce::Random random (42);
    const auto frames = (size_t) (seconds * jack_get_sample_rate (client));
    for (int ch = 0; ch < 2; ++ch)
    {
        probe.sent[ch].resize (frames);
        for (auto& s : probe.sent[ch])
            s = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
        probe.received[ch].assign (frames, 0.0f);
        probe.out[ch] = jack_port_register (client, ("out_" + std::to_string (ch + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        probe.in[ch] = jack_port_register (client, ("in_" + std::to_string (ch + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // The standalone registers its ports when it opens the device.
    bool found = false;
    for (int tries = 0; tries < 200 && ! found; ++tries)
    {
        found = jack_port_by_name (client, "VYR-RACK:in_2") != nullptr && jack_port_by_name (client, "VYR-RACK:out_2") != nullptr;
        if (! found)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    if (! found)
    {
        std::printf ("the standalone's ports did not appear\n");
        jack_client_close (client);
        return 1;
    }

    jack_set_process_callback (client, Probe::process, &probe);
    if (jack_activate (client) != 0)
        return 1;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto n = std::to_string (ch + 1);
        if (jack_connect (client, ("vyr-probe:out_" + n).c_str(), (std::string (rackClient) + ":in_" + n).c_str()) != 0
            || jack_connect (client, (std::string (rackClient) + ":out_" + n).c_str(), ("vyr-probe:in_" + n).c_str()) != 0)
        {
            std::printf ("could not connect to the standalone's ports\n");
            return 1;
        }
    }
    // Play from the start only once every connection is in place.
    probe.position.store (0);
    // Bounded: a server that stops calling us must not hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (4.0 * seconds + 5.0);
    while (probe.position.load() < frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    if (probe.position.load() < frames)
    {
        std::printf ("the JACK server stopped calling the probe\n");
        jack_client_close (client);
        return 1;
    }
    jack_deactivate (client);
    jack_client_close (client);

    const auto left = lagAndNull (probe.sent[0], probe.received[0], 8192);
    const auto right = lagAndNull (probe.sent[1], probe.received[1], 8192);
    std::printf ("lag %d %d\nnull %.1f %.1f\n", left.first, right.first, left.second, right.second);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode (argc > 1 ? argv[1] : "");
    if (mode == "settings" && argc >= 3)
        return writeSettings (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), argc > 3 && juce::String (argv[3]) == "tuner");
    if (mode == "measure" && argc >= 3)
        return measure (juce::jmax (1.0, juce::String (argv[2]).getDoubleValue()));
    std::fprintf (stderr, "usage: %s settings FILE [tuner] | measure SECONDS\n", argv[0]);
    return 2;
}
