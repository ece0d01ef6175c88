/*
 * Turns a voice report into a proposed chain by fixed rules. buildPlan walks the modules in chain
 * order, and each one that its condition admits gets parameters, a detail and a reason, worded by
 * the text helpers. Alongside, the equaliser, de-esser and air steps add their expected effect to
 * a per-band delta, which is finally laid over the measured bands as the result curve. The
 * leveler's range also carries forward into the compressor's setting, so those two steps depend on
 * their order.
 */
#include "magic/ChainRules.h"

#include "kit/ValueText.h"

#include <cmath>

namespace magic
{
// Columns follow StyleRow. The row number is the style number, and buildPlan also tests for 1
// (TRAP) and 4 (R&B) directly, so moving a row means changing those tests too.
const StyleRow kStyles[5] {
    { "RAP", 45.0f, 10.0f, 6.0f, -16.0f, 0.0f, 1.5f, -1.0f, 1 },
    { "TRAP", 8.0f, 0.0f, 8.0f, -15.0f, 3.0f, 1.0f, 0.0f, 1 },
    { "REGGAETON", 15.0f, 5.0f, 6.0f, -15.5f, 2.0f, 1.0f, 0.0f, 1 },
    { "POP", 35.0f, 15.0f, 2.0f, -17.0f, 2.0f, 0.5f, 0.0f, 0 },
    { "R&B", 70.0f, 25.0f, 0.0f, -18.0f, -1.0f, 0.0f, 1.5f, 0 },
};

namespace
{
const juce::String minus = juce::CharPointer_UTF8 ("\xe2\x88\x92");
const juce::String dot = juce::CharPointer_UTF8 (" \xc2\xb7 ");

PlanItem item (const char* type) { return { type, {}, {}, {} }; }
} // namespace

juce::String keyName (int root, bool minor)
{
    static const char* const names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The double modulo brings a negative root into 0..11 as well: -1 becomes 11, "B".
    return juce::String (names[((root % 12) + 12) % 12]) + (minor ? " MINOR" : " MAJOR");
}

juce::String dbText (float db)
{
    return (db > 0.0f ? juce::String ("+") : db < 0.0f ? minus : juce::String()) + juce::String (std::abs (db), 1) + " dB";
}

juce::String hzText (float hz)
{
    return hz >= 1000.0f ? juce::String (hz / 1000.0f, 1) + " kHz" : vyr::formatWhole (hz, " Hz");
}

// n counts the bands already used and names start at 1, so n = 0 writes "b1_on" and its siblings,
// then n becomes 1.
void addEqBand (PlanItem& carvo, int& n, int type, float freq, float gain, float q, int slope)
{
    const juce::String prefix = "b" + juce::String (n + 1) + "_";
    for (const auto& [suffix, value] : std::initializer_list<std::pair<const char*, float>> {
             { "on", 1.0f }, { "type", (float) type }, { "freq", freq }, { "gain", gain }, { "q", q }, { "slope", (float) slope },
             { "dyn", 0.0f }, { "byp", 0.0f }, { "solo", 0.0f }, { "st", 0.0f } })
        carvo.params.push_back ({ prefix + suffix, value });
    ++n;
}

// The distance from f is counted in octaves and scaled by Q: the full gain applies at f and half
// of it 1 / (2q) octaves away. With -4 dB and Q 1.2, a band one octave off has x = 2.4 and gets
// about -0.6 dB. Gains add up in the curve, so overlapping bells combine.
void addBell (float* curve, float f, float gain, float q)
{
    for (int i = 0; i < numBands; ++i)
    {
        const float x = 2.0f * q * std::log2 (bandHz (i) / f);
        curve[i] += gain / (1.0f + x * x);
    }
}

ChainPlan buildPlan (const Report& r, int style, float amount)
{
    ChainPlan plan;
    const float a = juce::jlimit (0.0f, 1.0f, amount);
    const auto& row = kStyles[juce::jlimit (0, 4, style)];
    float delta[numBands] {};

    plan.tags.add (r.micTiltDb > 3.0f ? "BRIGHT MIC" : r.micTiltDb < -4.0f ? "DARK MIC" : "BALANCED MIC");
    plan.tags.add (r.noiseFloorDb > -58.0f ? "HIGH NOISE" : r.noiseFloorDb > -70.0f ? "MEDIUM NOISE" : "CLEAN ROOM");
    plan.tags.add (r.essDb > -6.0f ? "STRONG S" : r.essDb > -14.0f ? "NORMAL S" : "SOFT S");
    plan.tags.add (r.dynamicsDb > 10.0f ? "WIDE DYNAMICS" : "STEADY");
    if (r.pitched)
    {
        if (! r.sung)
            plan.tags.add ("SPOKEN / RAP");
        else if (r.keyConfidence > 0.0f)
            plan.tags.add (keyName (r.keyRoot, r.keyMinor));
    }

    if (r.noiseFloorDb > -78.0f)
    {
        auto murle = item ("MURLE");
        // For a room at -60 dB the base is 24, so amount 1 gives 24 / 0.88, about 27.3, and amount
        // 0 gives 60 % of that, 16.4.
        const float reduction = juce::jlimit (8.0f, 34.0f, (0.6f + 0.4f * a) * juce::jlimit (8.0f, 30.0f, r.noiseFloorDb + 84.0f) / 0.88f);
        // The lower of two limits wins: 22 dB under the voice or 6 dB over the noise. A voice at
        // -20 and a room at -60 give min (-42, -54) = -54.
        const float threshold = juce::jlimit (-70.0f, -42.0f, std::min (r.voiceLevelDb - 22.0f, r.noiseFloorDb + 6.0f));
        murle.params = { { "reduction", reduction }, { "threshold", threshold }, { "sensitivity", 60.0f }, { "smooth", 40.0f },
                         { "breath", 80.0f }, { "keepBreaths", 1.0f }, { "humCut", 1.0f }, { "auto", 1.0f },
                         { "quality", 0.0f }, { "listen", 0.0f } };
        murle.detail = "Clean " + dbText (-reduction);
        murle.reason = "room " + juce::String ((int) std::nearbyint (r.noiseFloorDb)) + " dB";
        plan.items.push_back (murle);
    }

    if (r.pitched && r.sung)
    {
        auto tuner = item ("INTONACADRA");
        const bool hasKey = r.keyConfidence > 0.0f;
        // The square makes the retune time drop quickly at first, from 120 ms at amount 0 to the
        // style's own at 1. RAP at 0.5 gives 0.25 * 75 + 45 = 63.75 ms.
        const float retune = (1.0f - a) * (1.0f - a) * (120.0f - row.retuneMs) + row.retuneMs;
        const float voice = r.pitchMedianHz < 160.0f ? 2.0f : r.pitchMedianHz < 300.0f ? 1.0f : 0.0f;
        tuner.params = { { "key", hasKey ? (float) r.keyRoot : 0.0f },
                         { "scale", hasKey ? (r.keyMinor ? 2.0f : 1.0f) : 0.0f },
                         { "voice", voice },
                         { "retune", retune },
                         { "humanize", row.humanize },
                         { "mix", 100.0f },
                         { "style", style == 1 && a > 0.6f ? 1.0f : 0.0f } };
        tuner.detail = hasKey ? keyName (r.keyRoot, r.keyMinor) : juce::String ("Chromatic");
        tuner.reason = "retune " + vyr::formatMilliseconds (retune);
        plan.items.push_back (tuner);
    }

    {
        auto carvo = item ("CARVO");
        carvo.params = { { "autogain", 1.0f }, { "ms", 0.0f } };
        int n = 0;
        juce::StringArray notes;
        addEqBand (carvo, n, 3, r.lowCutHz, 0.0f, 0.71f, 3);
        // The predicted cut falls 24 dB per octave below the corner and stops at 30: a 100 Hz
        // corner takes 24 dB off the 50 Hz band.
        for (int i = 0; i < numBands; ++i)
            if (bandHz (i) < r.lowCutHz)
                delta[i] -= std::min (24.0f * std::log2 (r.lowCutHz / bandHz (i)), 30.0f);
        plan.marks.push_back ({ "LOW CUT " + vyr::formatWhole (r.lowCutHz, {}), r.lowCutHz, 0.0f, markColours::lowCut });

        const float excess = r.mudDb - row.mudReference;
        if (excess > 1.0f)
        {
            // Mud counts only above the style's reference. RAP's is -1, so a mudDb of 4 is an
            // excess of 5, and amount 0.5 gives -2 dB.
            const float g = -juce::jlimit (0.0f, 6.0f, 0.8f * excess) * a;
            addEqBand (carvo, n, 0, r.mudHz, g, 1.2f, 1);
            addBell (delta, r.mudHz, g, 1.2f);
            notes.add (dbText (g) + " " + hzText (r.mudHz));
            plan.marks.push_back ({ "MUD " + dbText (g), r.mudHz, g, markColours::mud });
        }
        if (r.boxDb > 1.5f)
        {
            const float g = -juce::jlimit (0.0f, 4.0f, 0.6f * r.boxDb) * a;
            addEqBand (carvo, n, 0, r.boxHz, g, 1.4f, 1);
            addBell (delta, r.boxHz, g, 1.4f);
            notes.add (dbText (g) + " " + hzText (r.boxHz));
        }
        if (r.harshDb > 2.0f)
        {
            const float g = -juce::jlimit (0.0f, 4.0f, 0.8f * r.harshDb) * a;
            addEqBand (carvo, n, 0, r.harshHz, g, 3.0f, 1);
            addBell (delta, r.harshHz, g, 3.0f);
            notes.add (dbText (g) + " " + hzText (r.harshHz));
            plan.marks.push_back ({ "HARSH " + dbText (g), r.harshHz, g, markColours::harsh });
        }
        else
        {
            // Presence is lifted only when no harshness cut was made, so the two never work
            // against each other in one plan.
            const float lack = r.presenceLackDb + row.presenceOffset;
            if (lack > 1.5f)
            {
                const float g = juce::jlimit (0.0f, 3.0f, 0.6f * lack) * a;
                addEqBand (carvo, n, 0, 3200.0f, g, 0.9f, 1);
                addBell (delta, 3200.0f, g, 0.9f);
                notes.add (dbText (g) + " " + hzText (3200.0f));
                plan.marks.push_back ({ "PRESENCE " + dbText (g), 3200.0f, g, markColours::mud });
            }
        }
        // At most four bands are in use here; the others up to 24 are written as off, so the plan
        // states every band's switch.
        for (int band = n + 1; band <= 24; ++band)
            carvo.params.push_back ({ "b" + juce::String (band) + "_on", 0.0f });
        carvo.detail = "Low cut " + vyr::formatWhole (r.lowCutHz, " Hz");
        carvo.reason = notes.isEmpty() ? juce::String ("clean tone") : notes.joinIntoString (dot);
        plan.items.push_back (carvo);
    }

    float ridden = 0.0f;
    if (r.dynamicsDb > 9.0f)
    {
        auto levra = item ("LEVRA");
        // A dynamicsDb of 16 at amount 0.5 gives 2 + (8 - 2) * 0.5 = 5 dB; ridden passes that on
        // to the compressor.
        const float range = 2.0f + (juce::jlimit (3.0f, 9.0f, 0.5f * r.dynamicsDb) - 2.0f) * a;
        ridden = range;
        levra.params = { { "target", row.levraTarget }, { "range", range }, { "speed", 55.0f }, { "music", 0.0f },
                         { "style", r.sung ? 0.0f : 1.0f }, { "breath", 1.0f }, { "sidechain", 0.0f }, { "output", 0.0f } };
        levra.detail = "Range " + juce::String (range, 1) + " dB";
        levra.reason = "steady level";
        plan.items.push_back (levra);
    }

    {
        auto embra = item ("EMBRA");
        // Only the dynamics the leveler leaves count. For POP, 16 with 5 ridden gives 5 * 2.5 + 34
        // + 2 = 48.5, and the factor 0.8 at amount 0.5 makes it 38.8.
        const float press = (0.6f + 0.4f * a) * juce::jlimit (24.0f, 75.0f, (r.dynamicsDb - ridden - 6.0f) * 2.5f + 34.0f + row.pressOffset);
        const float makeup = juce::jlimit (2.0f, 10.0f, 0.15f * press);
        embra.params = { { "press", press },
                         { "makeup", makeup },
                         { "character", (float) row.character },
                         { "warmth", style == 4 ? 35.0f : 25.0f },
                         { "tone", r.micTiltDb > 3.0f ? -2.0f : r.micTiltDb < -4.0f ? 2.0f : 0.0f },
                         { "mix", 100.0f },
                         { "hpf", 0.0f },
                         { "output", 0.0f } };
        embra.detail = "Press " + vyr::formatWhole (press, {});
        embra.reason = row.character == 1 ? "punch" : "smooth";
        plan.items.push_back (embra);
    }

    const float airSum = r.airLackDb + row.airOffset;
    // A large air shortfall is enough on its own to bring this module in, even with soft S sounds.
    if (r.essDb > -14.0f || r.essFraction > 0.08f || airSum > 4.0f)
    {
        auto lisso = item ("LISSO");
        const float freq = juce::jlimit (4500.0f, 10000.0f, r.essHz);
        const float deEss = (0.55f + 0.45f * a) * juce::jlimit (30.0f, 80.0f, (r.essDb + 8.0f) * 3.0f + 45.0f);
        lisso.params = { { "freq", freq }, { "amount", deEss }, { "mode", 1.0f }, { "range", 12.0f }, { "speed", 60.0f },
                         { "mix", 100.0f }, { "autoThr", 1.0f }, { "width", 1.0f }, { "link", 1.0f }, { "listen", 0.0f } };
        lisso.detail = hzText (freq);
        lisso.reason = "amount " + vyr::formatWhole (deEss, {});
        // Bands sit a quarter octave apart, so 0.3 octaves either side covers two or three of
        // them.
        for (int i = 0; i < numBands; ++i)
            if (std::abs (std::log2 (bandHz (i) / freq)) < 0.3f)
                delta[i] -= 2.0f * a;
        plan.marks.push_back ({ "S " + hzText (freq), freq, -2.0f * a, markColours::harsh });
        plan.items.push_back (lisso);
    }

    if (airSum > 1.0f && ! (r.micTiltDb > 3.0f))
    {
        auto nimbra = item ("NIMBRA");
        // An airSum of 6 gives 40, amount 0.5 halves it to 20, and the curve below shows 20 % of
        // 12 dB, 2.4 dB.
        const float air = juce::jlimit (8.0f, 80.0f, airSum / 12.0f * 100.0f * 0.8f) * a;
        const float presence = juce::jlimit (0.0f, 60.0f, -r.micTiltDb / 6.0f * 100.0f * 0.5f) * a;
        nimbra.params = { { "air", air },     { "presence", presence }, { "silk", r.essDb > -6.0f ? 60.0f : 40.0f }, { "trim", 0.0f },
                          { "mix", 100.0f }, { "clean", 1.0f },        { "stereo", 0.0f },                          { "bypass", 0.0f } };
        nimbra.detail = "Air " + vyr::formatWhole (air, {});
        nimbra.reason = r.micTiltDb < -4.0f ? "dark mic, more shine" : "open top end";
        const float airGain = air / 100.0f * 12.0f, presenceGain = presence / 100.0f * 6.0f;
        // A smooth step centred on 9 kHz: half the gain there, about 95 % an octave above and 5 %
        // an octave below.
        for (int i = 0; i < numBands; ++i)
            delta[i] += airGain / (1.0f + std::exp (-3.0f * std::log2 (bandHz (i) / 9000.0f)));
        addBell (delta, 4200.0f, presenceGain, 0.8f);
        plan.marks.push_back ({ "AIR " + dbText (airGain), 12000.0f, airGain, markColours::air });
        plan.items.push_back (nimbra);
    }

    for (int i = 0; i < numBands; ++i)
        plan.curve[i] = r.bandsDb[i] + delta[i];
    return plan;
}
} // namespace magic
