// The MAGIC panel over the rack window's module area, both themes: READY, LISTENING midway
// through a sung take, ANALYZING, and RESULT for a sung and a spoken take:
// rack_magic_<state>_<theme>.png.

#include "kit/DataFolder.h"
#include "kit/KeyRecord.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "magic/MagicPanel.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/magic/MagicTakes.h"
#include "tools/snapshots/SnapshotSupport.h"

#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A rack with its editor open on the MAGIC panel, driven by hand: audio blocks, window ticks and
// clicks are all called from here, so each image is taken at a chosen point of the take.
struct Window
{
    Window()
    {
        rack.setRateAndBufferSizeDetails (rate, block);
        rack.prepareToPlay (rate, block);
        rack.getChainStore().loadFactoryChain (0);
        editor.reset (rack.createEditorIfNeeded());
        rackEditor = dynamic_cast<RackEditor*> (editor.get());
        // At the 33 ms per tick that play() uses, 31 ticks stand for about one second of window
        // time before the panel opens.
        for (int i = 0; i < 31; ++i)
            vyr::snapshots::tickRack (*rackEditor);
        rackEditor->getRackContent().openMagic();
    }

    ~Window()
    {
        // The processor keeps a pointer to its active editor, so it has to be told before the
        // editor is destroyed.
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }

    MagicPanel& panel() { return rackEditor->getRackContent().getMagicPanel(); }

    // Calls the panel's mouse handlers directly with a single click at the button's centre, so no
    // window on screen is needed. The bounds come from the panel's current state, so click only
    // buttons that it shows at that moment.
    void click (MagicPanel::Button b)
    {
        auto& p = panel();
        const auto pos = p.getButtonBounds (b).getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &p, &p, now, pos, now, 1, false);
        p.mouseDown (e);
        p.mouseUp (e);
    }

    /** Plays seconds of the take (from where it stopped) with a window tick every 33 ms. */
    void play (const std::vector<float>& take, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // Counts from where the last call stopped and is capped at the end of the take. Only whole
        // blocks are played, and the loop also ends as soon as the panel leaves listening.
        const auto end = std::min (take.size(), played + (size_t) (seconds * rate));
        for (; played + block <= end && panel().getState() == MagicPanel::listening; played += block)
        {
            // The buffer is refilled for every block because processBlock writes its output into
            // it; the mono take goes to both channels.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, take.data() + played, block);
            rack.processBlock (buffer, midi);
            // 33 ms at 48 kHz is 1584 samples. The fourth block reaches 2048, which ticks and
            // carries 464 over, so the next tick comes after only three blocks and the average
            // stays right.
            if ((sinceTick += block) >= 1584)
            {
                sinceTick -= 1584;
                vyr::snapshots::tickRack (*rackEditor);
            }
        }
    }

    void waitForResult()
    {
        // Waits in real time, at least 2000 x 5 ms = 10 s, before giving up. It doesn't report a
        // timeout, so callers check the state afterwards.
        for (int i = 0; i < 2000 && panel().getState() == MagicPanel::analyzing; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            vyr::snapshots::tickRack (*rackEditor);
        }
    }

    bool write (const juce::File& folder, const juce::String& state, bool light)
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return vyr::snapshots::writePng (image, folder.getChildFile ("rack_magic_" + state + "_" + (light ? "light" : "dark") + ".png"));
    }

    // Declared before the editor so that it is destroyed after it.
    RackProcessor rack;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    RackEditor* rackEditor = nullptr;
    size_t played = 0;
    int sinceTick = 0;
};

// A sung melody through a soft low-pass (a dull microphone, lacking air) over room noise:
// MAGIC plans all seven of its modules for it.
std::vector<float> darkSungTake()
{
    auto take = magic_test::sungTake ({ 57, 59, 61, 62, 64, 66, 64, 62 }, 40.0, rate, -62.0f, false);
    float y = 0.0f;
    // Coefficient of a one-pole low-pass at 2500 Hz: at 48 kHz it is about 0.28, so each output
    // moves 28 % of the way to the input.
    const float k = 1.0f - std::exp (-2.0f * 3.14159265f * 2500.0f / (float) rate);
    for (auto& x : take)
        x = (y += k * (x - y));
    return take;
}

bool renderMagicPanel (const juce::File& folder)
{
    // The folder has to exist before the file can be written into it. The address written points
    // to this machine, and the key record is removed so that a stored one doesn't affect the
    // images.
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    vyr::getKeyRecordFile().deleteFile();

    const auto sung = darkSungTake();
    const auto spoken = magic_test::spokenTake (40.0, rate);

    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        // Removes the remembered width before each theme, so both open from the same starting
        // point.
        vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();

        {
            Window w;
            ok &= w.write (folder, "ready", light);
            w.click (MagicPanel::Listen);
            w.play (sung, 8.0);
            ok &= w.write (folder, "listening", light);
            w.play (sung, 40.0);
            // Taken before waitForResult() ticks the window again, while the panel has only just
            // stopped listening.
            ok &= w.write (folder, "analyzing", light);
            w.waitForResult();
            ok &= w.panel().getState() == MagicPanel::result;
            ok &= w.write (folder, "result_sung", light);
            // Ties the image to darkSungTake(): a plan with another number of modules makes the
            // render fail even though the PNGs are written.
            ok &= w.panel().getPlan().items.size() == 7;
            w.click (MagicPanel::Raw);
            // Chips are numbered upwards from StyleChip, so + 2 is the third one.
            w.click ((MagicPanel::Button) (MagicPanel::StyleChip + 2));
            ok &= w.write (folder, "result_sung_raw", light);
        }
        {
            // A new window starts the spoken take from sample 0 with a fresh panel; the sung one
            // is already destroyed by its scope.
            Window w;
            w.click (MagicPanel::Listen);
            w.play (spoken, 40.0);
            w.waitForResult();
            ok &= w.panel().getState() == MagicPanel::result;
            ok &= w.write (folder, "result_spoken", light);
        }
    }

    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("magic", renderMagicPanel);
} // namespace
