/*
 * Draws a three-octave keyboard and turns clicks on it into note switch changes. Painting and
 * clicking both compute the key rectangles afresh from the current size, so what is drawn and what
 * is hit agree without a stored layout. The switches live in the processor and are kept per pitch
 * class, so one click changes the look of that note in every octave, while the highlight for the
 * current note falls on a single key.
 */
#include "modules/intonacadra/CadraPiano.h"

#include "kit/SharedGfx.h"
#include "modules/intonacadra/CadraProcessor.h"

namespace mod_intonacadra
{
namespace
{
bool isBlack (int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}
} // namespace

CadraPiano::CadraPiano (VyrIntonaAudioProcessor& p) : processor (p) {}

std::vector<PianoKey> CadraPiano::layoutKeys() const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The range C3 to C6 holds 22 white keys, three octaves of seven plus the top C.
    const float c = W / 22.0f;
    std::vector<PianoKey> whites, blacks;
    int whitesBelow = 0;
    for (int note = lowestNote; note <= highestNote; ++note)
    {
        // A black key is centred on the border between its white neighbours, and whitesBelow
        // counts the white keys to its left. At a width of 660, c is 30 and note 49 has one white
        // key below it, so it spans 20.4 to 39.6 around the border at 30.
        if (isBlack (note))
            blacks.push_back ({ note, (float) whitesBelow * c - 0.32f * c, 0.0f, 0.64f * c, 0.6f * H, true });
        else
            whites.push_back ({ note, (float) whitesBelow++ * c, 0.0f, c, H, false });
    }
    whites.insert (whites.end(), blacks.begin(), blacks.end());
    return whites;
}

int CadraPiano::shownNote (int note)
{
    if (note < 0)
        return -1;
    while (note < lowestNote)
        note += 12;
    // High notes fold into 73..84, not 72..83, so a high C lands on the top key: 96 gives 73 + 23
    // % 12 = 84, and 90 gives 78. A low note such as 40 was raised to 52 above.
    if (note > highestNote)
        note = 73 + (note - 73) % 12;
    return note;
}

const PianoKey* CadraPiano::keyAt (const std::vector<PianoKey>& keys, juce::Point<float> p)
{
    // The right and bottom edges are excluded, so a point on the border of two white keys belongs
    // to the right one only.
    auto hit = [p] (const PianoKey& k) { return p.x >= k.x && p.y >= k.y && p.x < k.x + k.width && p.y < k.y + k.height; };
    for (int pass = 0; pass < 2; ++pass)
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            if (it->black == (pass == 0) && hit (*it))
                return &*it;
    // A found key points into the caller's vector, so that vector must outlive the result.
    return nullptr;
}

void CadraPiano::paint (juce::Graphics& g)
{
    // The switches are read once per paint, so all octaves of a note show the same state. Bit i
    // stands for pitch class i.
    int mask = 0;
    for (int i = 0; i < 12; ++i)
        if (processor.noteParams[(size_t) i] != nullptr && processor.noteParams[(size_t) i]->load() > 0.5f)
            mask |= 1 << i;
    const int current = shownNote (currentNote);
    const auto keys = layoutKeys();
    const auto medium = vyr::SharedGfx::getInstance()->getMediumTypeface();

    // White keys go first because the black ones overlap them.
    for (const bool blackPass : { false, true })
        for (const auto& key : keys)
        {
            if (key.black != blackPass)
                continue;
            const auto body = key.black ? juce::Rectangle<float> (key.x, key.y, key.width, key.height)
                                        : juce::Rectangle<float> (key.x + 1.0f, key.y, juce::jmax (0.0f, key.width - 2.0f), key.height);
            const bool isCurrent = key.note == current;
            const bool on = ((mask >> (key.note % 12)) & 1) != 0;
            juce::uint32 top, bottom;
            if (key.black)
            {
                // Being current takes precedence over being on, so a current note is highlighted
                // even if its switch is off.
                top = isCurrent ? 0xffb98aff : on ? 0xff2c2b33 : 0xff4a4c54;
                bottom = isCurrent ? 0xff6a2fd0 : on ? 0xff0b0b0e : 0xff2b2d33;
            }
            else
            {
                top = isCurrent ? 0xffd9b8ff : on ? 0xfff7f4ff : 0xff9da1aa;
                bottom = isCurrent ? 0xff9b5cff : on ? 0xffd7cdee : 0xff767a84;
            }
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (top), body.getY(), juce::Colour (bottom), body.getBottom()));
            g.fillRoundedRectangle (body, 3.5f);

            const juce::Rectangle<float> outline (body.getX() + 0.5f, body.getY() + 0.5f, juce::jmax (0.0f, body.getWidth() - 1.0f),
                                                  juce::jmax (0.0f, body.getHeight() - 1.0f));
            if (isCurrent)
            {
                g.setColour (juce::Colour (0xffcf9bff).withAlpha ((juce::uint8) 230));
                g.drawRoundedRectangle (outline, 3.5f, 1.4f);
            }
            else
            {
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 140));
                g.drawRoundedRectangle (outline, 3.5f, 0.8f);
            }

            // Labels C3, C4 and C5 (48 / 12 - 1 = 3); the top C stays unlabelled.
            if (! key.black && key.note % 12 == 0 && key.note < highestNote)
            {
                g.setColour (juce::Colour (0xff3a3d47));
                g.setFont (juce::Font (medium).withHeight (15.0f));
                g.drawText ("C" + juce::String (key.note / 12 - 1),
                            juce::Rectangle<float> (body.getX() + 5.0f, body.getBottom() - 30.0f, juce::jmax (0.0f, body.getWidth() - 5.0f), 30.0f),
                            juce::Justification::centredLeft, false);
            }
        }
}

void CadraPiano::mouseDown (const juce::MouseEvent& e)
{
    const auto keys = layoutKeys();
    if (const auto* key = keyAt (keys, e.position))
    {
        // Any octave leads to the same switch: notes 49, 61 and 73 all give 1.
        const int i = key->note % 12;
        const bool on = processor.noteParams[(size_t) i] != nullptr && processor.noteParams[(size_t) i]->load() > 0.5f;
        processor.setCustomNote (i, ! on);
        repaint();
    }
}
} // namespace mod_intonacadra
