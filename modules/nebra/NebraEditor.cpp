#include "modules/nebra/NebraEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/nebra/NebraProcessor.h"

namespace mod_nebra
{
namespace
{
    juce::String frequencyText (float hz) { return vyr::formatFrequency (hz); }
    juce::String thresholdText (float db) { return vyr::formatDb (db, 0); }
} // namespace

NebraContent::NebraContent (NebraProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      screen (owner),
      space (owner.parameters, "algo", { "ROOM", "PLATE", "HALL", "CHAMBER", "CATHEDRAL", "NEBRA" }),
      size (owner.parameters, "size", "SIZE", 64, vyr::formatPercent),
      decay (owner.parameters, "decay", "DECAY", 64, decayText),
      predelayFree (owner.parameters, "predelay", "PRE-DELAY", 64, vyr::formatMilliseconds),
      predelaySynced (owner.parameters, "prediv", "PRE-DELAY", 64, divisionName),
      damp (owner.parameters, "damp", "DAMP", 64, frequencyText),
      lowCut (owner.parameters, "lowcut", "LOW CUT", 64, frequencyText),
      width (owner.parameters, "width", "WIDTH", 64, vyr::formatPercent),
      mod (owner.parameters, "mod", "MOD", 64, vyr::formatPercent),
      wet (owner.parameters, "wet", "WET", 64, vyr::formatPercent),
      dry (owner.parameters, "dry", "DRY", 64, vyr::formatPercent),
      duckAmount (owner.parameters, "duckamt", "AMOUNT", 46, mod_common::duckAmountText),
      duckThreshold (owner.parameters, "duckthr", "THRESHOLD", 46, thresholdText),
      duckRelease (owner.parameters, "duckrel", "RELEASE", 46, vyr::formatMilliseconds),
      duck (owner.parameters, "duck", "DUCK"),
      freeze (owner.parameters, "freeze", "FREEZE"),
      tempoSync (owner.parameters, "sync", "TEMPO SYNC"),
      reverbEq (owner.parameters, "reverbeq", "REVERB EQ")
{
    for (auto* child : std::initializer_list<juce::Component*> { &header, &screen, &duckScope, &space, &size, &decay, &predelayFree,
                                                                 &predelaySynced, &damp, &lowCut, &width, &mod, &wet, &dry,
                                                                 &duckAmount, &duckThreshold, &duckRelease, &duck, &freeze,
                                                                 &tempoSync, &reverbEq })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback));

    lastSync = parameterOn ("sync");
    predelayFree.setVisible (! lastSync);
    predelaySynced.setVisible (lastSync);
    readout.shownOn = parameterOn ("duck");
    setSize (1100, 700);
}

NebraContent::~NebraContent() = default;

juce::String NebraContent::tagline()
{
    return "SPACE THAT STAYS OUT OF THE WAY";
}

bool NebraContent::parameterOn (const char* id) const
{
    return processor.parameters.getRawParameterValue (id)->load() > 0.5f;
}

void NebraContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    screen.setBounds (32, 120, 700, 234);
    duck.setBounds (772, 121, 110, 22);
    duckScope.setBounds (768, 152, 300, 104);
    duckAmount.setBounds (770, 264, 96, 86);
    duckThreshold.setBounds (870, 264, 96, 86);
    duckRelease.setBounds (970, 264, 96, 86);
    space.setBounds (21, 378, 1058, 43);

    vyr::Knob* row[] = { &size, &decay, &predelayFree, &damp, &lowCut, &width, &mod, &wet, &dry };
    for (int i = 0; i < 9; ++i)
        row[i]->setBounds (juce::roundToInt ((float) i * 117.5f) + 32, 462, 96, 104);
    predelaySynced.setBounds (predelayFree.getBounds());

    freeze.setBounds (44, 609, 130, 22);
    tempoSync.setBounds (330, 609, 150, 22);
    reverbEq.setBounds (620, 609, 150, 22);
}

void NebraContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::vyr_nebra::productColours();

    mod_common::drawEditorBackdrop (g, w, h, colours);
    vyr::drawCard (g, { 21.0f, 109.0f, 722.0f, 256.0f }, 14.0f);
    vyr::drawCard (g, { 757.0f, 109.0f, 322.0f, 256.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 434.0f, 1058.0f, 213.0f }, 14.0f);

    mod_common::drawDuckReadout (g, readout.shownOn, readout.shownGainDb, colours);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (844, 452, 1, 136);
    g.fillRect (44, 598, 1012, 1);

    mod_common::drawEditorFooter (g, w, "VYR-NEBRA   v1.0.0", tagline());
}

void NebraContent::tick()
{
    const bool sync = parameterOn ("sync");
    if (sync != lastSync)
    {
        lastSync = sync;
        predelayFree.setVisible (! sync);
        predelaySynced.setVisible (sync);
    }

    auto& engine = processor.engine;
    inputMeter = juce::jmax (inputMeter * 0.85f, engine.inputPeakHold.exchange (0.0f));
    reverbMeter = juce::jmax (reverbMeter * 0.93f, engine.reverbPeakHold.exchange (0.0f));
    screen.inputLevel = mod_common::meterLevel (inputMeter);
    screen.reverbLevel = reverbMeter;
    screen.repaint();

    mod_common::tickDuckSection (*this, processor.parameters, duckScope, { &duckAmount, &duckThreshold, &duckRelease }, readout,
                                 engine.inputLevelDb.load(), engine.duckGainDb.load());
}

NebraEditor::NebraEditor (NebraProcessor& owner) : vyr::ModuleEditor (owner, vyr::vyr_nebra::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<NebraContent> (owner, themeCallback()));
}

NebraEditor::~NebraEditor() = default;

void NebraEditor::tick()
{
    if (getModuleContent() != nullptr)
        getNebraContent().tick();
}
} // namespace mod_nebra
