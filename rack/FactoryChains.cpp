/*
 * Holds the built-in chains as hard-coded tables and turns them into chain XML text. Small
 * functions return one module state each; buildTables strings these together into chains, and
 * buildText writes each chain as a "VYRCHAIN" element whose slots carry their state, made binary
 * by encodeState and then turned into text. getTables and getTexts each build their list on the
 * first call and keep it. getTexts fetches the tables by itself, so callers need no set-up order,
 * and an index means the same chain in both lists.
 */
#include "rack/FactoryChains.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace factorychains
{
namespace
{
using Params = std::vector<std::pair<juce::String, float>>;

// Fits states whose only properties are preset and version "1.0.0", in that order. A module with
// another version or a further property, such as murle or levra, fills its StateTable directly.
StateTable kitState (const char* tag, const char* preset, Params params)
{
    return { tag, { { "preset", preset }, { "version", "1.0.0" } }, std::move (params) };
}

// Used by two chains, and at both ends of the first; each call returns a fresh table, so the slots
// share nothing.
StateTable murle()
{
    return { "VYRMURLE",
             { { "preset", "Puerta - ORVEN" }, { "noiseprint", "" }, { "version", "1.0.1" } },
             { { "auto", 0.0f }, { "breath", 80.0f }, { "humCut", 1.0f }, { "keepBreaths", 1.0f },
               { "listen", 0.0f }, { "quality", 0.0f }, { "reduction", 22.2f }, { "sensitivity", 60.0f },
               { "smooth", 35.0f }, { "threshold", -52.0f } } };
}

// The IDs are in text order, which puts n10 and n11 between n1 and n2. encodeState keeps the order
// given here, so sorting them by number would change the encoded bytes.
StateTable intonaCadra()
{
    return { "VYRINTONA",
             { { "preset", "0" }, { "version", "1.0.0" } },
             { { "formant", 0.0f }, { "humanize", 0.0f }, { "key", 0.0f }, { "mix", 100.0f },
               { "n0", 1.0f }, { "n1", 1.0f }, { "n10", 1.0f }, { "n11", 1.0f }, { "n2", 1.0f },
               { "n3", 1.0f }, { "n4", 1.0f }, { "n5", 1.0f }, { "n6", 1.0f }, { "n7", 1.0f },
               { "n8", 1.0f }, { "n9", 1.0f }, { "retune", 20.0f }, { "scale", 0.0f },
               { "style", 0.0f }, { "voice", 1.0f } } };
}

StateTable nimbra()
{
    return kitState ("VYRNIMBRA", "Air - ORVEN",
                     { { "air", 80.5f }, { "bypass", 0.0f }, { "clean", 1.0f }, { "mix", 100.0f },
                       { "presence", 40.0f }, { "silk", 52.0f }, { "stereo", 1.0f }, { "trim", 0.0f } });
}

StateTable levra()
{
    return { "VYRLEVRA",
             { { "preset", "Rap Steady" }, { "version", "1.0.0" }, { "autoOut", "0" } },
             { { "breath", 1.0f }, { "music", 0.0f }, { "output", 0.0f }, { "range", 8.0f },
               { "levraout", 0.0f }, { "sidechain", 0.0f }, { "speed", 75.0f }, { "style", 1.0f },
               { "target", -15.0f } } };
}

StateTable lisso()
{
    return kitState ("VYRLISSO", "DeEsser - ORVEN",
                     { { "amount", 58.0f }, { "autoThr", 1.0f }, { "freq", 7761.0f }, { "link", 1.0f },
                       { "listen", 0.0f }, { "mix", 100.0f }, { "mode", 1.0f }, { "range", 12.0f },
                       { "speed", 60.0f }, { "width", 1.27f } });
}

StateTable embra()
{
    return kitState ("VYREMBRA", "Smooth Vocal - ORVEN",
                     { { "character", 0.0f }, { "hpf", 1.0f }, { "makeup", 12.0f }, { "mix", 100.0f },
                       { "output", 0.0f }, { "press", 51.5f }, { "tone", 5.0f }, { "view", 1.0f },
                       { "warmth", 25.0f } });
}

StateTable replo()
{
    return kitState ("VYRREPLO", "DELAY - ORVEN",
                     { { "diffuse", 20.0f }, { "divl", 6.0f }, { "divr", 6.0f }, { "dry", 0.0f },
                       { "duck", 1.0f }, { "duckamt", 22.0f }, { "duckrel", 535.0f }, { "duckthr", -36.6f },
                       { "feedback", 46.0f }, { "freeze", 0.0f }, { "highcut", 2800.0f }, { "link", 1.0f },
                       { "lowcut", 359.0f }, { "mod", 0.0f }, { "mode", 2.0f }, { "msl", 375.0f },
                       { "msr", 375.0f }, { "reverse", 0.0f }, { "sync", 1.0f }, { "tape", 35.0f },
                       { "wet", 52.5f }, { "width", 90.0f } });
}

StateTable nebraSpacial()
{
    return kitState ("VYRNEBRA", "SPACIAL - ORVEN",
                     { { "algo", 2.0f }, { "damp", 6500.0f }, { "decay", 20.0f }, { "dry", 0.0f },
                       { "duck", 0.0f }, { "duckamt", 8.0f }, { "duckrel", 604.0f }, { "duckthr", -36.6f },
                       { "freeze", 0.0f }, { "lowcut", 638.0f }, { "mod", 25.0f }, { "predelay", 52.0f },
                       { "prediv", 1.0f }, { "reverbeq", 1.0f }, { "size", 100.0f }, { "sync", 1.0f },
                       { "wet", 100.0f }, { "width", 68.5f } });
}

StateTable nebraOpen()
{
    return kitState ("VYRNEBRA", "OPEN REVER - ORVEN",
                     { { "algo", 5.0f }, { "damp", 6500.0f }, { "decay", 2.4f }, { "dry", 100.0f },
                       { "duck", 0.0f }, { "duckamt", 8.0f }, { "duckrel", 300.0f }, { "duckthr", -42.0f },
                       { "freeze", 0.0f }, { "lowcut", 321.0f }, { "mod", 25.0f }, { "predelay", 24.0f },
                       { "prediv", 1.0f }, { "reverbeq", 1.0f }, { "size", 68.0f }, { "sync", 1.0f },
                       { "wet", 70.0f }, { "width", 100.0f } });
}

StateTable twina()
{
    return kitState ("VYRTWINA", "DUAL - ORVEN",
                     { { "detune", 0.0f }, { "dry", 100.0f }, { "keepcenter", 1.0f }, { "mode", 1.0f },
                       { "mute1", 0.0f }, { "mute2", 0.0f }, { "mute3", 0.0f }, { "mute4", 0.0f },
                       { "mute5", 0.0f }, { "mute6", 0.0f }, { "muteorig", 0.0f }, { "octave", 0.0f },
                       { "softs", 1.0f }, { "spread", 100.0f }, { "timing", 31.6f }, { "tone", 0.0f },
                       { "variation", 48.3f }, { "voices", 0.0f }, { "wet", 52.1f } });
}

StateTable braxe()
{
    return kitState ("VYRBRAXE", "MORVATH - ORVEN",
                     { { "a_drive", 77.0f }, { "a_mix", 100.0f }, { "a_on", 1.0f }, { "a_shape", 30.0f },
                       { "a_tone", 0.0f }, { "a_type", 0.0f }, { "autogain", 1.0f }, { "b_drive", 51.1f },
                       { "b_mix", 100.0f }, { "b_on", 1.0f }, { "b_shape", 40.0f }, { "b_tone", 0.0f },
                       { "b_type", 1.0f }, { "dynamic", 30.0f }, { "highcut", 20000.0f }, { "input", 0.0f },
                       { "lowcut", 80.0f }, { "mix", 100.0f }, { "output", 5.1f }, { "routing", 0.0f },
                       { "vocalsafe", 1.0f } });
}

// One equaliser band of the old eight-band layout.
struct Band
{
    // The band tables fill these by position, so the order matters: { 1, 3, 90.0f, 0.0f, 0.71f, 1
    // } is a band that is on, of type 3, at freq 90, with gain 0, q 0.71 and slope 1. Switches and
    // choices are floats too because StateTable holds every parameter as a float.
    float on, type, freq, gain, q, slope;
};

// Expands four bands into the full parameter list: autogain, nine entries for each of the eight
// bands, then ms and output, which makes 75. Taking the array by reference with its size lets only
// arrays of exactly four bands compile, so the loop cannot read past its end.
StateTable carvo (const char* preset, float autogain, const Band (&firstFour)[4])
{
    // Bands 5 to 8 are the same for every preset: off, with no gain. They are still written, so
    // each band has its entries.
    const Band lastFour[4] = { { 0, 0, 2500.0f, 0, 1, 1 }, { 0, 0, 5000.0f, 0, 1, 1 },
                               { 0, 0, 9000.0f, 0, 1, 1 }, { 0, 0, 14000.0f, 0, 1, 1 } };
    // autogain goes in first, the bands follow, and ms and output come last, which keeps the whole
    // list in alphabetical order.
    Params params { { "autogain", autogain } };

    for (int i = 0; i < 8; ++i)
    {
        // For i = 5 this picks lastFour[1], freq 5000, and the prefix below becomes b6_, since the
        // IDs count from 1.
        const auto& band = i < 4 ? firstFour[i] : lastFour[i - 4];
        const auto prefix = "b" + juce::String (i + 1) + "_";
        params.push_back ({ prefix + "byp", 0.0f });
        params.push_back ({ prefix + "dyn", 0.0f });
        params.push_back ({ prefix + "freq", band.freq });
        params.push_back ({ prefix + "gain", band.gain });
        params.push_back ({ prefix + "on", band.on });
        params.push_back ({ prefix + "q", band.q });
        params.push_back ({ prefix + "slope", band.slope });
        params.push_back ({ prefix + "solo", 0.0f });
        params.push_back ({ prefix + "type", band.type });
    }

    params.push_back ({ "ms", 0.0f });
    params.push_back ({ "output", 0.0f });
    return kitState ("VYRCARVO", preset, std::move (params));
}

StateTable carvoPopAir()
{
    const Band bands[4] = { { 1, 3, 90.0f, 0.0f, 0.71f, 1 }, { 1, 0, 200.0f, -2.0f, 1.0f, 1 },
                            { 1, 0, 4000.0f, 2.0f, 0.8f, 1 }, { 1, 2, 12000.0f, 4.5f, 0.71f, 1 } };
    return carvo ("Pop Air", 1.0f, bands);
}

StateTable carvoPhone()
{
    const Band bands[4] = { { 1, 3, 451.01f, 0.0f, 0.71f, 2 }, { 1, 4, 3515.26f, 0.0f, 0.71f, 2 },
                            { 1, 0, 1500.0f, 4.0f, 1.0f, 1 }, { 0, 0, 1000.0f, 0.0f, 1.0f, 1 } };
    return carvo ("Phone - ORVEN", 1.0f, bands);
}

StateTable carvoMid()
{
    const Band bands[4] = { { 1, 0, 737.28f, -9.8f, 0.5339f, 1 }, { 0, 0, 150.0f, 0.0f, 1.0f, 1 },
                            { 0, 0, 400.0f, 0.0f, 1.0f, 1 }, { 0, 0, 1000.0f, 0.0f, 1.0f, 1 } };
    return carvo ("Mid - ORVEN", 0.0f, bands);
}

// Equals carvoPopAir but for the preset name and the first band's freq, 177.67 instead of 90.
StateTable carvoPopAirOrven()
{
    const Band bands[4] = { { 1, 3, 177.67f, 0.0f, 0.71f, 1 }, { 1, 0, 200.0f, -2.0f, 1.0f, 1 },
                            { 1, 0, 4000.0f, 2.0f, 0.8f, 1 }, { 1, 2, 12000.0f, 4.5f, 0.71f, 1 } };
    return carvo ("Pop Air - ORVEN", 1.0f, bands);
}

// Slot order here is the order in the text, and chain order is the index order of getTables and
// getTexts. Each slot names its module twice, by the type key as ModuleCatalog spells it and by
// the state's root tag, as in CARVO and VYRCARVO, so both have to change together.
std::vector<ChainTable> buildTables()
{
    return {
        { "ORVEN - Chain Vocal P1",
          { { "MURLE", murle() }, { "INTONACADRA", intonaCadra() }, { "NIMBRA", nimbra() },
            { "CARVO", carvoPopAir() }, { "LEVRA", levra() }, { "LISSO", lisso() },
            { "EMBRA", embra() }, { "MURLE", murle() } } },
        { "ORVEN - DELAY PIN POG",
          { { "CARVO", carvoPhone() }, { "REPLO", replo() } } },
        { "ORVEN - REVER SPACIAL",
          { { "CARVO", carvoMid() }, { "NEBRA", nebraSpacial() }, { "TWINA", twina() } } },
        { "ORVEN - DRIVER FIRE",
          { { "MURLE", murle() }, { "INTONACADRA", intonaCadra() }, { "CARVO", carvoPopAirOrven() },
            { "BRAXE", braxe() }, { "TWINA", twina() }, { "NEBRA", nebraOpen() } } },
    };
}

juce::String buildText (const ChainTable& chain)
{
    juce::XmlElement root ("VYRCHAIN");
    root.setAttribute ("version", "1.0.0");
    root.setAttribute ("name", chain.name);

    for (const auto& [type, state] : chain.slots)
    {
        auto* slot = root.createNewChildElement ("SLOT");
        slot->setAttribute ("type", type);
        slot->setAttribute ("bypass", "0");
        // The state is binary and has to become text to fit in an attribute. toBase64Encoding is
        // JUCE's own form, with the byte count and a dot in front, and needs
        // MemoryBlock::fromBase64Encoding to read it back.
        slot->setAttribute ("state", encodeState (state).toBase64Encoding());
    }

    return root.toString();
}
} // namespace

juce::MemoryBlock encodeState (const StateTable& table)
{
    // Built as a value tree, the way the modules' parameter trees write themselves, so the
    // values carry the text form a float parameter gets.
    juce::ValueTree tree (table.tag);

    for (const auto& [key, value] : table.properties)
        tree.setProperty (key, value, nullptr);

    for (const auto& [id, value] : table.params)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        // A juce::var has no float kind, so the value is widened to double; 22.2f therefore goes
        // in as about 22.2000008, not as 22.2.
        param.setProperty ("value", (double) value, nullptr);
        tree.appendChild (param, nullptr);
    }

    juce::MemoryBlock block;

    // copyXmlToBinary puts a short header before the XML text. Without an XML element the block
    // stays empty and is returned like that.
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

    return block;
}

const std::vector<ChainTable>& getTables()
{
    // A function-local static is built once even when several threads arrive together, and the
    // reference stays valid until the program shuts down.
    static const std::vector<ChainTable> tables = buildTables();
    return tables;
}

const juce::StringArray& getTexts()
{
    // The lambda runs once, while the static is initialised, so the first caller bears the cost of
    // encoding all chains.
    static const juce::StringArray texts = []
    {
        juce::StringArray result;

        for (const auto& chain : getTables())
            result.add (buildText (chain));

        return result;
    }();

    return texts;
}
} // namespace factorychains
