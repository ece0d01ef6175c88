/*
 * Pins the plan that magic::buildPlan makes from a vocal report, a style index and an amount
 * between 0 and 1. The tests fill in a magic::Report, build the plan and compare its items,
 * parameters, tags, marks and drawn curve with expected numbers, so a changed constant in the
 * rules shows up here. find() picks one module out of a plan, paramsOf() turns its parameter list
 * into a map, and typesOf() keeps the chain order for comparison.
 */
#include "magic/ChainRules.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Escaped bytes keep the source file's encoding from changing the sign. Details, marks and dbText
// use it, but the MURLE reason has an ASCII hyphen.
const juce::String minus = juce::CharPointer_UTF8 ("\xe2\x88\x92");

// Returns the first item of that type, or nullptr if there is none. The pointer goes into
// plan.items and dies with the plan; a temporary plan lasts to the end of the full expression,
// long enough for a nested paramsOf (*find (...)).
const magic::PlanItem* find (const magic::ChainPlan& plan, const char* type)
{
    for (const auto& item : plan.items)
        if (item.type == type)
            return &item;
    return nullptr;
}

// If an id came twice, the later value would win. Tests read the map with at(), which throws on a
// missing id and so fails the test, where operator[] would quietly supply 0.
std::map<juce::String, float> paramsOf (const magic::PlanItem& item)
{
    std::map<juce::String, float> m;
    for (const auto& p : item.params)
        m[p.id] = p.value;
    return m;
}

juce::StringArray typesOf (const magic::ChainPlan& plan)
{
    juce::StringArray types;
    for (const auto& item : plan.items)
        types.add (item.type);
    return types;
}

// Root 6 and minor are filled in either way and withKey changes just the confidence, so the test
// without a key shows that buildPlan goes by the confidence and not by the root.
magic::Report singer (bool withKey)
{
    magic::Report r;
    r.pitched = r.sung = true;
    r.pitchMedianHz = 250.0f;
    r.keyRoot = 6;
    r.keyMinor = true;
    r.keyConfidence = withKey ? 0.7f : 0.0f;
    r.dynamicsDb = 12.0f;
    return r;
}
} // namespace

TEST (MagicChainRules, TheDefaultReportInTrap)
{
    const auto plan = magic::buildPlan (magic::Report(), 1, 0.7f);
    EXPECT_EQ (plan.tags, juce::StringArray ({ "BALANCED MIC", "CLEAN ROOM", "SOFT S", "STEADY" }));
    ASSERT_EQ (typesOf (plan), juce::StringArray ({ "CARVO", "EMBRA", "NIMBRA" }));

    const auto& carvo = plan.items[0];
    // Two global values, ten for band 1 and one on flag for each of bands 2 to 24. Order counts
    // too, as the loops below read by index.
    ASSERT_EQ (carvo.params.size(), 2u + 10u + 23u);
    const std::pair<const char*, float> firstBand[] = { { "autogain", 1 }, { "ms", 0 },     { "b1_on", 1 },   { "b1_type", 3 },
                                                         { "b1_freq", 80 }, { "b1_gain", 0 }, { "b1_q", 0.71f }, { "b1_slope", 3 },
                                                         { "b1_dyn", 0 },  { "b1_byp", 0 },  { "b1_solo", 0 }, { "b1_st", 0 } };
    for (size_t i = 0; i < std::size (firstBand); ++i)
    {
        EXPECT_EQ (carvo.params[i].id, firstBand[i].first);
        EXPECT_FLOAT_EQ (carvo.params[i].value, firstBand[i].second) << firstBand[i].first;
    }
    for (int band = 2; band <= 24; ++band)
    {
        // Band 2 sits at index 12, right after the 2 + 10 leading entries, and band 24 at 34, the
        // last of the 35.
        EXPECT_EQ (carvo.params[(size_t) (10 + band)].id, "b" + juce::String (band) + "_on");
        EXPECT_EQ (carvo.params[(size_t) (10 + band)].value, 0.0f);
    }
    EXPECT_EQ (carvo.detail, "Low cut 80 Hz");
    EXPECT_EQ (carvo.reason, "clean tone");

    const auto embra = paramsOf (plan.items[1]);
    EXPECT_NEAR (embra.at ("press"), 23.76f, 1e-4);
    // Makeup is 0.15 of press here: 23.76 x 0.15 = 3.564.
    EXPECT_NEAR (embra.at ("makeup"), 3.564f, 1e-4);
    EXPECT_EQ (embra.at ("character"), 1.0f);
    EXPECT_EQ (embra.at ("warmth"), 25.0f);
    EXPECT_EQ (embra.at ("tone"), 0.0f);
    EXPECT_EQ (embra.at ("mix"), 100.0f);
    EXPECT_EQ (plan.items[1].detail, "Press 24");
    EXPECT_EQ (plan.items[1].reason, "punch");

    const auto nimbra = paramsOf (plan.items[2]);
    EXPECT_NEAR (nimbra.at ("air"), 14.0f, 1e-4);
    EXPECT_EQ (nimbra.at ("presence"), 0.0f);
    EXPECT_EQ (nimbra.at ("silk"), 40.0f);
    EXPECT_EQ (nimbra.at ("clean"), 1.0f);
    EXPECT_EQ (plan.items[2].detail, "Air 14");
    EXPECT_EQ (plan.items[2].reason, "open top end");

    ASSERT_EQ (plan.marks.size(), 2u);
    EXPECT_EQ (plan.marks[0].label, "LOW CUT 80");
    EXPECT_EQ (plan.marks[0].freqHz, 80.0f);
    EXPECT_EQ (plan.marks[0].colour, 0xff1fe0a6u);
    EXPECT_EQ (plan.marks[1].label, "AIR +1.7 dB");
    // The mark is in decibels, the module's air value is not: 14 x 0.12 = 1.68, printed as +1.7.
    EXPECT_NEAR (plan.marks[1].gainDb, 1.68f, 1e-4);
    EXPECT_EQ (plan.marks[1].freqHz, 12000.0f);
    EXPECT_EQ (plan.marks[1].colour, 0xff59d8ffu);
}

TEST (MagicChainRules, TheNoiseSuppressorFollowsTheNoiseFloor)
{
    struct Case
    {
        float floor, amount;
        bool planned;
        float reduction;
    };
    // A floor of -78 dB needs no suppressor and -77.9 does, so the first two cases fix the edge.
    // The third is a loud room at full amount.
    for (const auto& c : { Case { -78.0f, 0.7f, false, 0.0f }, Case { -77.9f, 0.7f, true, 8.0f }, Case { -50.0f, 1.0f, true, 34.0f } })
    {
        magic::Report r;
        r.noiseFloorDb = c.floor;
        r.voiceLevelDb = -20.0f;
        const auto plan = magic::buildPlan (r, 1, c.amount);
        const auto* murle = find (plan, "MURLE");
        ASSERT_EQ (murle != nullptr, c.planned) << c.floor;
        if (murle == nullptr)
            continue;
        const auto p = paramsOf (*murle);
        EXPECT_NEAR (p.at ("reduction"), c.reduction, 1e-4) << c.floor;
        // The threshold sits 6 dB above the floor, held within -70 to -42: -77.9 gives -71.9,
        // which becomes -70, and -50 gives -44.
        EXPECT_NEAR (p.at ("threshold"), juce::jlimit (-70.0f, -42.0f, std::min (-42.0f, c.floor + 6.0f)), 1e-4);
        EXPECT_EQ (p.at ("quality"), 0.0f);
        EXPECT_EQ (murle->detail, "Clean " + minus + juce::String (c.reduction, 1) + " dB");
        // The floor is rounded to a whole number for this text, so -77.9 reads "room -78 dB".
        EXPECT_EQ (murle->reason, "room " + juce::String ((int) std::nearbyint (c.floor)) + " dB");
        EXPECT_EQ (plan.items.front().type, "MURLE") << "the suppressor comes first";
    }
    EXPECT_EQ (magic::buildPlan ([] { magic::Report r; r.noiseFloorDb = -60.0f; return r; }(), 1, 0.7f).tags[1], "MEDIUM NOISE");
    EXPECT_EQ (magic::buildPlan ([] { magic::Report r; r.noiseFloorDb = -57.0f; return r; }(), 1, 0.7f).tags[1], "HIGH NOISE");
}

TEST (MagicChainRules, SingersRappersAndTheKey)
{
    const auto keyed = magic::buildPlan (singer (true), 1, 0.7f);
    ASSERT_NE (find (keyed, "INTONACADRA"), nullptr);
    auto tuner = paramsOf (*find (keyed, "INTONACADRA"));
    EXPECT_EQ (tuner.at ("key"), 6.0f);
    EXPECT_EQ (tuner.at ("scale"), 2.0f);
    EXPECT_EQ (tuner.at ("voice"), 1.0f);
    EXPECT_EQ (tuner.at ("style"), 1.0f) << "TRAP above 0.6 tunes hard";
    EXPECT_EQ (find (keyed, "INTONACADRA")->detail, "F# MINOR");
    EXPECT_EQ (keyed.tags[4], "F# MINOR");
    EXPECT_EQ (typesOf (keyed)[0], "INTONACADRA");
    EXPECT_EQ (paramsOf (*find (keyed, "LEVRA")).at ("style"), 0.0f);

    const auto chromatic = magic::buildPlan (singer (false), 1, 0.7f);
    tuner = paramsOf (*find (chromatic, "INTONACADRA"));
    // Without confidence the root 6 and the minor flag are ignored, and key and scale both fall to
    // 0.
    EXPECT_EQ (tuner.at ("key"), 0.0f);
    EXPECT_EQ (tuner.at ("scale"), 0.0f);
    EXPECT_EQ (find (chromatic, "INTONACADRA")->detail, "Chromatic");
    EXPECT_EQ (chromatic.tags.size(), 4);

    // Pitch and key confidence stay a singer's, so clearing sung is what removes the tuner and
    // puts SPOKEN / RAP where the key tag was.
    auto rapper = singer (true);
    rapper.sung = false;
    const auto rap = magic::buildPlan (rapper, 0, 0.7f);
    EXPECT_EQ (find (rap, "INTONACADRA"), nullptr);
    EXPECT_EQ (rap.tags[4], "SPOKEN / RAP");
    EXPECT_EQ (paramsOf (*find (rap, "LEVRA")).at ("style"), 1.0f);

    // Voice ranges from the median pitch.
    for (const auto& [hz, voice] : { std::pair { 150.0f, 2.0f }, { 299.0f, 1.0f }, { 300.0f, 0.0f } })
    {
        // 299 and 300 Hz lie on the two sides of one edge. The other edge is above 150 and no
        // higher than the 250 Hz that singer() uses.
        auto r = singer (true);
        r.pitchMedianHz = hz;
        EXPECT_EQ (paramsOf (*find (magic::buildPlan (r, 3, 0.5f), "INTONACADRA")).at ("voice"), voice) << hz;
    }
}

TEST (MagicChainRules, AmountZeroMakesNoCorrectiveMove)
{
    auto r = singer (true);
    // The report has plenty to correct, so zeros in the plan come from the amount and not from a
    // flat measurement.
    r.mudDb = 6.0f;
    r.boxDb = 4.0f;
    r.presenceLackDb = 5.0f;
    r.airLackDb = 6.0f;
    const auto plan = magic::buildPlan (r, 3, 0.0f);
    for (const auto& p : find (plan, "CARVO")->params)
        if (p.id.endsWith ("_gain"))
        {
            EXPECT_EQ (p.value, 0.0f) << p.id;
        }
    const auto nimbra = paramsOf (*find (plan, "NIMBRA"));
    EXPECT_EQ (nimbra.at ("air"), 0.0f);
    EXPECT_EQ (nimbra.at ("presence"), 0.0f);
    // Some values do not end at 0: LEVRA's range stops at 2 and retune at 120, against 35 for the
    // same style at full amount.
    EXPECT_EQ (paramsOf (*find (plan, "LEVRA")).at ("range"), 2.0f);
    EXPECT_EQ (paramsOf (*find (plan, "INTONACADRA")).at ("retune"), 120.0f);
    const juce::String dot = juce::CharPointer_UTF8 (" \xc2\xb7 ");
    // The notes stay in the text even when their gains are zero, and zero is printed without a
    // sign.
    EXPECT_EQ (find (plan, "CARVO")->reason, "0.0 dB 300 Hz" + dot + "0.0 dB 800 Hz" + dot + "0.0 dB 3.2 kHz")
        << "mud, box and presence notes in order";
}

TEST (MagicChainRules, ToneRules)
{
    // A bright microphone with a large air lack: no air, a darker compressor, the de-esser still.
    magic::Report bright;
    bright.micTiltDb = 3.5f;
    bright.airLackDb = 6.0f;
    auto plan = magic::buildPlan (bright, 1, 0.7f);
    EXPECT_EQ (plan.tags[0], "BRIGHT MIC");
    EXPECT_EQ (find (plan, "NIMBRA"), nullptr);
    EXPECT_EQ (paramsOf (*find (plan, "EMBRA")).at ("tone"), -2.0f);
    ASSERT_NE (find (plan, "LISSO"), nullptr);
    EXPECT_EQ (paramsOf (*find (plan, "LISSO")).at ("mode"), 1.0f);

    // Harsh above 2 dB: the harsh cut, and the presence rule is not looked at.
    magic::Report harsh;
    harsh.harshDb = 3.0f;
    harsh.harshHz = 4000.0f;
    harsh.presenceLackDb = 9.0f;
    plan = magic::buildPlan (harsh, 0, 1.0f);
    const auto carvo = paramsOf (*find (plan, "CARVO"));
    EXPECT_EQ (carvo.at ("b2_freq"), 4000.0f);
    EXPECT_NEAR (carvo.at ("b2_gain"), -2.4f, 1e-5);
    EXPECT_EQ (carvo.at ("b2_q"), 3.0f);
    EXPECT_EQ (carvo.at ("b3_on"), 0.0f) << "no presence band";
    EXPECT_EQ (plan.marks[1].label, "HARSH " + minus + "2.4 dB");

    // A 150 Hz low cut lowers the curve below it; R&B plans no air, so the cut stands alone.
    magic::Report low;
    low.lowCutHz = 150.0f;
    plan = magic::buildPlan (low, 4, 0.7f);
    // The drawn cut falls 24 dB per octave. About -2 dB puts band 6 near 141.6 Hz, since 24 x log2
    // (150 / 141.6) is about 2. At that slope -30 dB is reached 1.25 octaves down, near 63 Hz.
    EXPECT_NEAR (plan.curve[6], -24.0f * std::log2 (150.0f / magic::bandHz (6)), 1e-4);
    EXPECT_NEAR (plan.curve[6], -2.0f, 0.05f);
    EXPECT_NEAR (plan.curve[0], -30.0f, 1e-5);
    EXPECT_EQ (plan.curve[7], 0.0f);
}

TEST (MagicChainRules, EveryStyleSetsItsTempoLikeChoices)
{
    struct Row
    {
        int style;
        float retune, humanize, target, warmth, character;
    };
    // Amount is 1, so retune lands on the style's own number. Style 9 is an index past the others:
    // it shares retune, humanize, target and character with style 4, but not its warmth.
    const Row rows[] = { { 0, 45, 10, -16, 25, 1 }, { 1, 8, 0, -15, 25, 1 }, { 2, 15, 5, -15.5f, 25, 1 }, { 3, 35, 15, -17, 25, 0 },
                         { 4, 70, 25, -18, 35, 0 },  { 9, 70, 25, -18, 25, 0 } };
    for (const auto& row : rows)
    {
        const auto plan = magic::buildPlan (singer (true), row.style, 1.0f);
        const auto tuner = paramsOf (*find (plan, "INTONACADRA"));
        EXPECT_NEAR (tuner.at ("retune"), row.retune, 1e-4) << row.style;
        EXPECT_EQ (tuner.at ("humanize"), row.humanize) << row.style;
        EXPECT_EQ (paramsOf (*find (plan, "LEVRA")).at ("target"), row.target) << row.style;
        const auto embra = paramsOf (*find (plan, "EMBRA"));
        EXPECT_EQ (embra.at ("warmth"), row.warmth) << row.style << ": only R&B itself is warmer";
        EXPECT_EQ (embra.at ("character"), row.character) << row.style;
    }
}

TEST (MagicChainRules, Texts)
{
    EXPECT_EQ (magic::keyName (6, true), "F# MINOR");
    // Roots count from C = 0 and wrap by twelve, so -3 is the same as 9, an A.
    EXPECT_EQ (magic::keyName (-3, false), "A MAJOR");
    EXPECT_EQ (magic::dbText (-2.4f), minus + "2.4 dB");
    EXPECT_EQ (magic::dbText (1.68f), "+1.7 dB");
    EXPECT_EQ (magic::hzText (3200.0f), "3.2 kHz");
    EXPECT_EQ (magic::hzText (168.2f), "168 Hz");
}
