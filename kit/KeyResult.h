#pragma once

/** The key that a key-detecting module has found; C = 0. */
struct KeyResult
{
    bool found = false;
    int root = 0;
    bool minor = false;
    float confidence = 0.0f;
};
