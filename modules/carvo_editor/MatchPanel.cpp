/*
 * Matches the user's sound to a reference by proposing equaliser bands, which are added to the
 * screen on request. The reference is either a file, read on this object's own thread, or the
 * learned average of another instance; the user's side comes from the screen's analyser.
 * updateMatch() smooths both onto one frequency grid and fits the proposal. The reading thread
 * shares the spectrum and status text under lock, and raises resultReady when done; tick() must be
 * called regularly to pick that up and to refresh the buttons. A rising generation number marks
 * reads whose source has been replaced.
 */
#include "modules/carvo_editor/MatchPanel.h"

#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/carvo/CarvoAnalyzer.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo/InstanceRegistry.h"
#include "modules/carvo/ReferenceFile.h"
#include "modules/carvo_editor/CarvoScreen.h"

#include <cmath>

namespace mod_carvo
{
namespace
{
// One counter for every open panel: the proposal follows the learning about every 0.4 s.
std::atomic<int> learningTicks { 0 };

void styleSlider (juce::Slider& s, double low, double high, double value)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setRange (low, high, 1.0);
    s.setValue (value, juce::dontSendNotification);
    s.setColour (juce::Slider::thumbColourId, juce::Colour (matchColour));
    s.setColour (juce::Slider::trackColourId, juce::Colour (matchColour).withAlpha ((juce::uint8) 0x99));
    s.setColour (juce::Slider::backgroundColourId, juce::Colour (0x33808a9c));
}

} // namespace

MatchPanel::MatchPanel (CarvoProcessor& p, CarvoScreen& s) : juce::Thread ("VYR-CARVO match"), processor (p), screen (s)
{
    gridHz.resize (220);
    // Spaces the points by equal ratios, about 3% apart: i = 0 gives 30 Hz and i = 219 gives 30 *
    // 600 = 18000 Hz. The divisor is the point count less one, so change both together.
    for (int i = 0; i < 220; ++i)
        gridHz[(size_t) i] = (float) (30.0 * std::pow (600.0, i / 219.0));

    for (auto* b : { &loadFileButton, &fromInstanceButton, &learnButton, &applyButton, &closeButton })
        addAndMakeVisible (*b);
    styleSlider (amountSlider, 0.0, 100.0, 70.0);
    styleSlider (bandsSlider, 1.0, 12.0, 6.0);
    addAndMakeVisible (amountSlider);
    addAndMakeVisible (bandsSlider);
    amountSlider.onValueChange = [this] { updateMatch(); repaint(); };
    bandsSlider.onValueChange = [this] { updateMatch(); repaint(); };

    loadFileButton.onClick = [this] { chooseFile(); };
    fromInstanceButton.onClick = [this] { showInstanceMenu(); };
    learnButton.onClick = [this] { toggleLearning(); };
    applyButton.onClick = [this] { apply(); };
    closeButton.onClick = [this] { close(); };
}

MatchPanel::~MatchPanel()
{
    // The flag asks the read to stop and the new generation makes a late result worthless. The
    // thread has to end here, before the members that run() uses are destroyed.
    cancelRequested = true;
    ++generation;
    stopThread (4000);
    chooser.reset();
}

juce::String MatchPanel::getStatusText() const
{
    // run() may replace the text on its own thread, so the copy is made while the lock is held.
    const juce::ScopedLock sl (lock);
    return statusText;
}

void MatchPanel::open()
{
    setVisible (true);
    toFront (false);
    updateMatch();
    repaint();
}

void MatchPanel::chooseFile()
{
    // The dialog is asynchronous, so the chooser is kept in a member to outlive this call, and the
    // callback checks that the panel still exists. A cancelled dialog yields an empty File, which
    // startReading() turns away.
    chooser = chooseReferenceFile();
    juce::Component::SafePointer<MatchPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->startReading (fc.getResult());
                          });
}

void MatchPanel::startReading (const juce::File& file)
{
    if (file == juce::File() || file.isDirectory() || ! file.existsAsFile() || reading)
        return;
    // run() clears reading shortly before it returns, so the thread may still be winding down.
    // startThread() does nothing on a running thread, and referenceFile must not change under it.
    stopThread (3000);
    referenceFile = file;
    referenceInstanceId = -1;
    referenceName = file.getFileNameWithoutExtension();
    {
        const juce::ScopedLock sl (lock);
        statusText = "Reading the reference...";
    }
    referenceCurveDb.clear();
    proposal.clear();
    // All of this must be set before startThread(). If generation goes from 4 to 5, the read
    // remembers 5; choosing an instance makes it 6, and run() then drops its result. A cancel flag
    // left from an earlier read would stop the new one.
    readGeneration = ++generation;
    cancelRequested = false;
    reading = true;
    resultReady = false;
    startThread();
    repaint();
}

void MatchPanel::run()
{
    const int mine = readGeneration;
    auto result = readReferenceSpectrum (referenceFile, cancelRequested);
    {
        const juce::ScopedLock sl (lock);
        // A source chosen meanwhile owns the panel now: this read's result is dropped.
        if (generation == mine)
        {
            if (! result.spectrumDb.empty())
            {
                referenceSpectrumDb = std::move (result.spectrumDb);
                referenceSampleRate = result.sampleRate;
                statusText = {};
            }
            else
            {
                statusText = result.message.isNotEmpty() ? result.message : juce::String ("Cancelled");
                referenceSpectrumDb.clear();
            }
        }
    }
    const bool current = generation == mine;
    // Cleared before resultReady is raised, so the tick that takes the result no longer paints
    // "Reading". A failed read raises it too, which lets updateMatch() clear the old curve.
    reading = false;
    if (current)
        resultReady = true;
}

juce::PopupMenu MatchPanel::buildInstanceMenu (const std::vector<std::pair<int, juce::String>>& others, int referenceId)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("OTHER VYR-CARVO IN THIS SESSION");
    if (others.empty())
        menu.addItem (999, "(open VYR-CARVO on another track)", false, false);
    // Ids start at 1 because JUCE returns 0 for a dismissed menu; others[2] gets id 3.
    for (size_t k = 0; k < others.size(); ++k)
        menu.addItem ((int) k + 1, others[k].second, true, others[k].first == referenceId);
    return menu;
}

void MatchPanel::showInstanceMenu()
{
    auto others = InstanceRegistry::instance().listOthers (processor.instanceId());
    juce::Component::SafePointer<MatchPanel> safe (this);
    auto menu = buildInstanceMenu (others, referenceInstanceId);
    menu.setLookAndFeel (&fromInstanceButton.getLookAndFeel());
    // The lambda keeps its own copy of the list, so an id still means the entry shown even if
    // instances open or close while the menu is up.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fromInstanceButton), [safe, others] (int r)
        {
            if (safe != nullptr && r >= 1 && r <= (int) others.size())
                safe->selectInstance (others[(size_t) r - 1].first, others[(size_t) r - 1].second);
        });
}

void MatchPanel::selectInstance (int instanceId, const juce::String& name)
{
    // A file read still running belongs to the old source: it stops and its result is dropped.
    ++generation;
    cancelRequested = true;
    resultReady = false;
    referenceInstanceId = instanceId;
    referenceName = name;
    {
        // The generation was raised before taking the lock. A read already storing its result
        // finishes first and is cleared here; one that gets the lock later sees the new number and
        // stores nothing.
        const juce::ScopedLock sl (lock);
        referenceSpectrumDb.clear();
        statusText = "Press LEARN while both tracks play";
    }
    referenceCurveDb.clear();
    proposal.clear();
    repaint();
}

void MatchPanel::toggleLearning()
{
    double rate = 48000.0;
    if (screen.getAnalyzer().learning)
    {
        screen.getAnalyzer().learning = false;
        if (referenceInstanceId >= 0)
            if (auto other = InstanceRegistry::instance().analyzerFor (referenceInstanceId, rate))
                other->learning = false;
        updateMatch();
    }
    else
    {
        // Both analysers start together so that their averages cover the same passage. A null
        // pointer for the other one is skipped.
        screen.getAnalyzer().startLearning();
        if (referenceInstanceId >= 0)
            if (auto other = InstanceRegistry::instance().analyzerFor (referenceInstanceId, rate))
                other->startLearning();
    }
    repaint();
}

void MatchPanel::tick()
{
    ++tickCount;
    // exchange() reads and clears the flag in one step, so each finished read is handled once.
    if (resultReady.exchange (false))
        updateMatch();
    const bool learning = screen.getAnalyzer().learning;
    learnButton.lit = learning;
    learnButton.text = learning ? "STOP" : "LEARN";
    if (learning)
    {
        if (referenceInstanceId >= 0)
        {
            double rate = 48000.0;
            InstanceRegistry::instance().analyzerFor (referenceInstanceId, rate);
        }
        if (++learningTicks % 12 == 0)
            updateMatch();
    }
    // apply() tests for an empty proposal again, since it can vanish between two ticks.
    applyButton.enabled = ! proposal.empty();
    learnButton.repaint();
    applyButton.repaint();
    repaint();
}

void MatchPanel::updateMatch()
{
    // Cleared first, so that an early return below leaves no outdated proposal to apply.
    voiceCurveDb.clear();
    proposal.clear();
    targetCurveDb.clear();
    if (referenceInstanceId < 0)
    {
        const juce::ScopedLock sl (lock);
        if (referenceSpectrumDb.empty())
            referenceCurveDb.clear();
        else
            referenceCurveDb = vyr_dsp::smoothToFractionalOctave (referenceSpectrumDb, referenceSampleRate, gridHz, 1.0f / 3.0f);
    }
    else
    {
        double rate = 48000.0;
        const auto other = InstanceRegistry::instance().analyzerFor (referenceInstanceId, rate);
        if (other == nullptr)
        {
            // Back to file mode. selectInstance() emptied the file spectrum, so the next call
            // finds no reference until the user picks one.
            referenceInstanceId = -1;
            referenceName = {};
            referenceCurveDb.clear();
            const juce::ScopedLock sl (lock);
            statusText = "That instance was closed";
        }
        else if (other->learnedFrames < 8)
            referenceCurveDb.clear();
        else
            referenceCurveDb = vyr_dsp::smoothToFractionalOctave (other->getAverageDb(), rate, gridHz, 1.0f / 3.0f);
    }
    // Fewer than 8 frames count as nothing learned; paint() takes 30 frames as a second, so that
    // is about a quarter of a second. Each side is smoothed with its own sample rate but on the
    // same grid, so the curves compare point by point.
    if (screen.getAnalyzer().learnedFrames >= 8)
        voiceCurveDb = vyr_dsp::smoothToFractionalOctave (screen.getAnalyzer().getAverageDb(), processor.sampleRate(), gridHz, 1.0f / 3.0f);
    if (voiceCurveDb.empty() || referenceCurveDb.empty())
        return;
    // The amount goes in as a fraction, 70 as 0.7, and the band count as an upper limit.
    // targetCurveDb is passed to be filled in.
    proposal = fitMatchBands (voiceCurveDb, referenceCurveDb, gridHz, (int) bandsSlider.getValue(),
                              (float) amountSlider.getValue() / 100.0f, processor.sampleRate(), &targetCurveDb);
}

void MatchPanel::apply()
{
    if (proposal.empty())
        return;
    int added = 0;
    for (const auto& b : proposal)
    {
        // A negative result means the band was refused, so the rest are not tried. With six
        // proposed and two free, the status says "Added 2 bands".
        if (screen.addBand (b.type, b.frequencyHz, b.gainDb, b.q, false, 0.0f) < 0)
            break;
        ++added;
    }
    {
        const juce::ScopedLock sl (lock);
        statusText = added > 0 ? "Added " + juce::String (added) + (added == 1 ? " band" : " bands") + ". Undo with Ctrl+Z."
                               : juce::String ("No free bands left (24 max)");
    }
    repaint();
}

void MatchPanel::close()
{
    setVisible (false);
    // toggleLearning() would start learning if none were running, hence the test. It also stops
    // the other instance, and onClose follows once both have stopped.
    if (screen.getAnalyzer().learning)
        toggleLearning();
    if (onClose)
        onClose();
}

void MatchPanel::resized()
{
    const int W = getWidth();
    loadFileButton.setBounds (16, 58, 104, 24);
    fromInstanceButton.setBounds (126, 58, 126, 24);
    learnButton.setBounds (16, 122, 104, 24);
    amountSlider.setBounds (90, 164, 170, 18);
    bandsSlider.setBounds (90, 186, 170, 18);
    applyButton.setBounds (16, 216, 104, 26);
    closeButton.setBounds (W - 96, 216, 80, 26);
}

void MatchPanel::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const bool light = vyr::lightTheme;
    const juce::Rectangle<float> body (1.0f, 1.0f, juce::jmax (W - 2.0f, 0.0f), juce::jmax (H - 2.0f, 0.0f));
    g.setColour (juce::Colours::black.withAlpha (light ? 0.08f : 0.4f));
    g.fillRoundedRectangle (body.translated (0.0f, 4.0f), 12.0f);
    g.setColour (light ? juce::Colours::white.withAlpha ((juce::uint8) 247) : juce::Colour (0xf20b0f16));
    g.fillRoundedRectangle (body, 12.0f);
    g.setColour (juce::Colour (matchColour).withAlpha ((juce::uint8) 204));
    g.drawRoundedRectangle (body, 12.0f, 1.3f);

    const auto ellipsised = [&g] (const juce::String& text, juce::Rectangle<float> r, const juce::Font& font, juce::Justification j)
    {
        g.setFont (font);
        g.drawText (text, r, j, true);
    };
    g.setColour (light ? juce::Colour (matchColour).interpolatedWith (juce::Colours::black, 0.45f) : juce::Colour (matchColour));
    vyr::drawTrackedText (g, "EQ MATCH", { 16.0f, 12.0f, 200.0f, 16.0f }, vyr::kitFont (11.0f, 2), 3.0f, juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (1));
    ellipsised ("Make your voice sound like a reference.", { 120.0f, 12.0f, W - 130.0f, 16.0f }, vyr::kitFont (10.5f, 0),
                juce::Justification::centredRight);
    g.setColour (vyr::paletteColour (0));
    vyr::drawTrackedText (g, "1  REFERENCE", { 16.0f, 38.0f, 200.0f, 14.0f }, vyr::kitFont (9.5f, 2), 2.0f, juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (1));
    const juce::String reference = reading ? "Reading " + referenceName + "..."
                                           : referenceName.isNotEmpty() ? referenceName : juce::String ("A song or another VYR-CARVO");
    ellipsised (reference, { 16.0f, 84.0f, W - 30.0f, 14.0f }, vyr::kitFont (10.5f, 0), juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (0));
    vyr::drawTrackedText (g, "2  YOUR VOICE", { 16.0f, 104.0f, 200.0f, 14.0f }, vyr::kitFont (9.5f, 2), 2.0f, juce::Justification::centredLeft);
    // Whole seconds, rounded down: 100 frames show as 3 s.
    const int seconds = screen.getAnalyzer().learnedFrames / 30;
    const juce::String learning = screen.getAnalyzer().learning ? "Learning... " + juce::String (seconds) + " s  (play the loudest part)"
                                  : voiceCurveDb.empty()   ? juce::String ("Play your track and press LEARN")
                                                           : "Learned " + juce::String (seconds) + " s";
    g.setColour (vyr::paletteColour (1));
    ellipsised (learning, { 128.0f, 122.0f, W - 140.0f, 24.0f }, vyr::kitFont (10.5f, 0), juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "AMOUNT", { 16.0f, 164.0f, 70.0f, 18.0f }, vyr::kitFont (9.0f, 2), 1.6f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "BANDS", { 16.0f, 186.0f, 70.0f, 18.0f }, vyr::kitFont (9.0f, 2), 1.6f, juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (0));
    ellipsised (vyr::formatWhole (amountSlider.getValue(), "%"), { 264.0f, 164.0f, 80.0f, 18.0f }, vyr::kitFont (11.0f, 0),
                juce::Justification::centredLeft);
    ellipsised ("up to " + juce::String (juce::roundToInt (bandsSlider.getValue())), { 264.0f, 186.0f, 80.0f, 18.0f },
                vyr::kitFont (11.0f, 0), juce::Justification::centredLeft);

    const auto status = getStatusText();
    juce::String line = status;
    // A status message takes precedence over the band count. run() empties it after a good read so
    // that the count can show.
    if (status.isNotEmpty())
        g.setColour (vyr::paletteColour (0));
    else
    {
        g.setColour (vyr::paletteColour (1));
        line = proposal.empty() ? juce::String ("Needs a reference and your voice")
                                : juce::String ((int) proposal.size()) + " bands ready (yellow curve)";
    }
    // Fits between the two buttons placed by resized(): it starts 6 px after Apply and ends at W -
    // 104, 8 px before Close.
    ellipsised (line, { 126.0f, 216.0f, W - 230.0f, 26.0f }, vyr::kitFont (10.5f, 0), juce::Justification::centredLeft);
}

} // namespace mod_carvo
