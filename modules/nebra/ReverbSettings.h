#pragma once

namespace mod_nebra
{
/** One block's parameter snapshot, built by the processor and read by the engine. */
struct ReverbSettings
{
    int algo = 2;              ///< space 0..5: ROOM, PLATE, HALL, CHAMBER, CATHEDRAL, NEBRA
    float size = 0.68f;        ///< 0..1
    float decay = 2.4f;        ///< seconds
    float predelayMs = 24.0f;  ///< free pre-delay
    float damp = 6500.0f;      ///< Hz
    float lowCut = 180.0f;     ///< Hz
    float width = 1.0f;        ///< 0..1
    float mod = 0.25f;         ///< 0..1
    float wet = 0.35f;         ///< linear gain
    float dry = 1.0f;          ///< linear gain
    bool sync = false;         ///< pre-delay follows the tempo
    int preDiv = 1;            ///< division index 0..7
    bool duck = true;
    bool freeze = false;
    bool reverbEq = true;
    float duckAmount = 8.0f;     ///< dB
    float duckThreshold = -42.0f; ///< dB
    float duckRelease = 0.3f;    ///< seconds
    double bpm = 120.0;          ///< tempo of the synced pre-delay
};
} // namespace mod_nebra
