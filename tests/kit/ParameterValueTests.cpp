/*
 * Drives setParameterPlainValue against one parameter of each framework kind and checks both the
 * stored plain value and what a host would be told. A listener stands in for the host and counts
 * changes and gesture starts and ends. The first test covers snapping, limiting and refusal with a
 * gesture per call; the second covers a caller that holds one gesture around several calls.
 */
#include "kit/ParameterValue.h"
#include "tests/TestProcessorBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The base processor owns the parameters once they are added; the raw pointers kept here are for
// access and stay valid as long as the processor does.
class OneOfEachKind : public vyr_test::TestProcessorBase
{
public:
    OneOfEachKind()
    {
        addParameter (stepped = new juce::AudioParameterFloat (juce::ParameterID { "stepped", 1 }, "Stepped",
                                                               juce::NormalisableRange<float> (-10.0f, 10.0f, 0.5f), 1.0f));
        addParameter (smooth = new juce::AudioParameterFloat (juce::ParameterID { "smooth", 1 }, "Smooth",
                                                              juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 1000.0f));
        addParameter (whole = new juce::AudioParameterInt (juce::ParameterID { "whole", 1 }, "Whole", -12, 12, 3));
        addParameter (onOff = new juce::AudioParameterBool (juce::ParameterID { "onoff", 1 }, "On", true));
        addParameter (choice = new juce::AudioParameterChoice (juce::ParameterID { "choice", 1 }, "Choice",
                                                               juce::StringArray { "A", "B", "C" }, 1));
    }

    // The cast result is used unchecked, which holds because the five parameters added above are
    // all ranged. A new parameter of another kind would break the lookup.
    juce::RangedAudioParameter* byId (const juce::String& id) const
    {
        for (auto* p : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged->getParameterID() == id)
                return ranged;
        return nullptr;
    }

    juce::AudioParameterFloat* stepped = nullptr;
    juce::AudioParameterFloat* smooth = nullptr;
    juce::AudioParameterInt* whole = nullptr;
    juce::AudioParameterBool* onOff = nullptr;
    juce::AudioParameterChoice* choice = nullptr;
};

struct HostSide : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    // Starts and ends are counted apart, so an unbalanced gesture shows up as unequal counts.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int changes = 0, begins = 0, ends = 0;
};

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (ParameterValue, SetsTheNearestLegalValueAndRefusesNonFiniteOnes)
{
    struct Case
    {
        const char* id;
        float plain;
        float expected; // the plain value afterwards
    };
    // Finite input is limited to the range and then snapped: with steps of 0.5, 3.3 becomes 3.5
    // and 3.2 becomes 3.0, while 99 stops at 10. Infinity is not treated as a very large number:
    // it is refused like NaN, so the expected value is the parameter's default.
    const Case cases[] = {
        { "stepped", notANumber, 1.0f },  { "stepped", infinity, 1.0f }, { "stepped", -infinity, 1.0f },
        { "stepped", 3.3f, 3.5f },        { "stepped", 3.2f, 3.0f },     { "stepped", 99.0f, 10.0f },
        { "stepped", -99.0f, -10.0f },    { "smooth", 1234.5f, 1234.5f }, { "smooth", 5.0f, 20.0f },
        { "smooth", 1.0e30f, 20000.0f },  { "smooth", notANumber, 1000.0f },
        { "whole", 4.6f, 5.0f },          { "whole", -40.0f, -12.0f },   { "whole", infinity, 3.0f },
        { "onoff", 0.2f, 0.0f },          { "onoff", 7.0f, 1.0f },       { "onoff", notANumber, 1.0f },
        { "choice", 1.6f, 2.0f },         { "choice", 9.0f, 2.0f },      { "choice", -1.0f, 0.0f },
        { "choice", -infinity, 1.0f },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case starts from the defaults, which is what makes a refused
        // value recognisable.
        OneOfEachKind module;
        auto* parameter = module.byId (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;

        HostSide host;
        parameter->addListener (&host);
        vyr::setParameterPlainValue (*parameter, c.plain);
        // The listener is destroyed before the parameter, so it has to be removed first.
        parameter->removeListener (&host);

        SCOPED_TRACE (juce::String (c.id) + " <- " + juce::String (c.plain));
        EXPECT_FLOAT_EQ (vyr::getParameterPlainValue (*parameter), c.expected);
        EXPECT_TRUE (std::isfinite (parameter->getValue()));

        // A refused value reaches no host; any other is one complete gesture.
        const int expectedGestures = std::isfinite (c.plain) ? 1 : 0;
        EXPECT_EQ (host.changes, expectedGestures);
        EXPECT_EQ (host.begins, expectedGestures);
        EXPECT_EQ (host.ends, expectedGestures);
    }
}

TEST (ParameterValue, InsideTheCallersGestureItOpensNoneOfItsOwn)
{
    OneOfEachKind module;
    HostSide host;
    module.stepped->addListener (&host);

    module.stepped->beginChangeGesture();
    // With steps of 0.5 these land on 2.0, 2.0 and 2.5. The second call leaves the value where it
    // was, yet the host is still notified, which gives three changes.
    for (float plain : { 2.0f, 2.2f, 2.6f })
        vyr::setParameterPlainValue (*module.stepped, plain, vyr::ChangeGesture::heldByCaller);
    module.stepped->endChangeGesture();
    module.stepped->removeListener (&host);

    EXPECT_FLOAT_EQ (module.stepped->get(), 2.5f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.changes, 3);
}
