/*
 * Defines createEditor() apart from the processor header, which stays free of editor includes.
 */
#include "tests/kit/KitTestModuleEditor.h"

namespace kit_test
{
juce::AudioProcessorEditor* TestModuleProcessor::createEditor()
{
    return new TestModuleEditor (*this);
}
} // namespace kit_test
