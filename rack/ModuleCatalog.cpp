/*
 * Holds the fixed list of modules a rack slot can be filled with and looks entries up by type key.
 * Each entry pairs display data with pointers to functions, so building the list creates no
 * processor. findByType scans the list behind getDescriptors, and the pointer it returns stays
 * good until exit because the list never changes.
 */
#include "rack/ModuleCatalog.h"

#include "kit/ModuleFactories.h"

const std::vector<ModuleDescriptor>& ModuleCatalog::getDescriptors()
{
    // Both INTONA entries share one display name and differ in edition, so type is the field that
    // tells entries apart. getKeyResult is null in every entry but TONIQ's, so it has to be
    // checked before a call.
    static const std::vector<ModuleDescriptor> descriptors {
        { "MURLE", "VYR-MURLE", "", "NOISE SUPPRESSOR", 0xff1fe0a6, 0xff24c9ff, mod_murle::createProcessor, nullptr },
        { "INTONAPRO", "VYR-INTONA", "PRO", "PITCH CORRECTION", 0xffff4fd8, 0xff7a5cff, mod_intonapro::createProcessor, nullptr },
        { "INTONACADRA", "VYR-INTONA", "CADRA", "PITCH CORRECTION", 0xffff4fd8, 0xff7a5cff, mod_intonacadra::createProcessor, nullptr },
        { "CARVO", "VYR-CARVO", "", "VOCAL EQ", 0xffff4fc4, 0xff4fb8ff, mod_carvo::createProcessor, nullptr },
        { "EMBRA", "VYR-EMBRA", "", "OPTO COMPRESSOR", 0xffffa53a, 0xffff4f7a, mod_embra::createProcessor, nullptr },
        { "DENSO", "VYR-DENSO", "", "COMPRESSOR + GATE", 0xff4fb8ff, 0xff2effc0, mod_denso::createProcessor, nullptr },
        { "CAPRO", "VYR-CAPRO", "", "BRICKWALL LIMITER", 0xffff3d6e, 0xff7a5cff, mod_capro::createProcessor, nullptr },
        { "BRAXE", "VYR-BRAXE", "", "DRIVE", 0xffff3d2e, 0xffffc23a, mod_braxe::createProcessor, nullptr },
        { "LISSO", "VYR-LISSO", "", "DE-ESSER", 0xffff5fa2, 0xffb46bff, mod_lisso::createProcessor, nullptr },
        { "LEVRA", "VYR-LEVRA", "", "AUTO LEVELER", 0xffa3f05a, 0xff2ec8ff, mod_levra::createProcessor, nullptr },
        { "NIMBRA", "VYR-NIMBRA", "", "AIR ENHANCER", 0xff59d8ff, 0xffb48cff, mod_nimbra::createProcessor, nullptr },
        { "TWINA", "VYR-TWINA", "", "DOUBLER", 0xffb06bff, 0xff3fc8ff, mod_twina::createProcessor, nullptr },
        { "REPLO", "VYR-REPLO", "", "PING-PONG DELAY", 0xffffb43c, 0xffff4fae, mod_replo::createProcessor, nullptr },
        { "NEBRA", "VYR-NEBRA", "", "REVERB", 0xff4f8bff, 0xffc46bff, mod_nebra::createProcessor, nullptr },
        { "VARION", "VYR-VARION", "", "PITCH / FORMANT", 0xff3fe0ff, 0xffff4fd8, mod_varion::createProcessor, nullptr },
        { "TONIQ", "VYR-TONIQ", "", "KEY + SCALE FINDER", 0xff8b5cff, 0xff2ff3ff, mod_toniq::createProcessor, mod_toniq::getKeyResult },
    };
    return descriptors;
}

const ModuleDescriptor* ModuleCatalog::findByType (const juce::String& type)
{
    // Both sides are put in upper case, so "carvo" finds CARVO; an unlisted key runs through the
    // loop to the null below.
    const auto wanted = type.toUpperCase();
    for (const auto& d : getDescriptors())
        if (wanted == juce::String (d.type).toUpperCase())
            return &d;
    return nullptr;
}
