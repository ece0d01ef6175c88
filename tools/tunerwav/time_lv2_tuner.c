/* Times an LV2 mono tuner plugin (default: x42-autotune) on a 48 kHz mono float WAV in
   512-frame blocks; prints milliseconds of run() per second of audio. Built by compare_x42.sh.
   Every run() goes through runBlock, so callgrind can count just those instructions
   (--toggle-collect=runBlock). */
#include <lilv/lilv.h>
#include <math.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define BLOCK 512

/* A URI's position plus one is its id, so entries must never move or be removed during a run. */
static char* uris[64];
static int uriCount = 0;

/* Returns the same id whenever the same text is asked for: the first URI gets 1, the next 2, and
   the first again 1. The text is copied because the caller's string may not last. Id 0 means
   failure in LV2, and is returned once 64 URIs are stored. */
static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;
    for (int i = 0; i < uriCount; ++i)
        if (strcmp (uris[i], uri) == 0)
            return (LV2_URID) (i + 1);
    if (uriCount == 64)
        return 0;
    uris[uriCount] = strdup (uri);
    return (LV2_URID) ++uriCount;
}

/* Our own tool's WAV: find the "data" chunk and read 32-bit floats. */
static float* readWav (const char* path, long* frames)
{
    FILE* f = fopen (path, "rb");
    if (! f)
        return NULL;
    fseek (f, 0, SEEK_END);
    long size = ftell (f);
    fseek (f, 0, SEEK_SET);
    unsigned char* bytes = malloc ((size_t) size);
    if (fread (bytes, 1, (size_t) size, f) != (size_t) size)
    {
        fclose (f);
        return NULL;
    }
    fclose (f);
    /* The first chunk starts after the 12 bytes of "RIFF", size and "WAVE". Each chunk has a
       4-byte name and a 4-byte little-endian length before its data. */
    for (long i = 12; i + 8 <= size;)
    {
        unsigned int length = bytes[i + 4] | bytes[i + 5] << 8 | bytes[i + 6] << 16 | (unsigned) bytes[i + 7] << 24;
        /* Four bytes make one sample, so 2048 bytes give 512 frames. The format chunk is not
           consulted: the file has to be mono 32-bit float. The caller owns the returned array. */
        if (memcmp (bytes + i, "data", 4) == 0)
        {
            *frames = (long) (length / 4);
            float* out = malloc (length);
            memcpy (out, bytes + i + 8, length);
            free (bytes);
            return out;
        }
        /* Chunks are padded to an even size: one of 5 bytes moves on by 8 + 5 + 1 = 14. */
        i += 8 + length + (length & 1);
    }
    free (bytes);
    return NULL;
}

/* Not inlined: the one function whose cost is counted. */
__attribute__ ((noinline)) void runBlock (LilvInstance* instance, uint32_t frames)
{
    lilv_instance_run (instance, frames);
}

int main (int argc, char** argv)
{
    const char* uri = argc > 2 ? argv[2] : "http://gareus.org/oss/lv2/fat1";
    long frames = 0;
    float* input = argc > 1 ? readWav (argv[1], &frames) : NULL;
    /* A missing argument and an unreadable file both end here. */
    if (! input)
    {
        fprintf (stderr, "usage: %s IN.wav [PLUGIN_URI]\n", argv[0]);
        return 2;
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* pluginUri = lilv_new_uri (world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    if (! plugin)
    {
        fprintf (stderr, "plugin %s not found\n", uri);
        return 1;
    }

    LV2_URID_Map mapper = { NULL, map };
    LV2_Feature mapFeature = { LV2_URID__map, &mapper };
    const LV2_Feature* features[] = { &mapFeature, NULL };
    LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
    if (! instance)
    {
        fprintf (stderr, "could not instantiate\n");
        return 1;
    }

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

    const uint32_t ports = lilv_plugin_get_num_ports (plugin);
    float* controls = calloc (ports, sizeof (float));
    float* mins = calloc (ports, sizeof (float));
    float* maxs = calloc (ports, sizeof (float));
    /* The defaults land in `controls`, so the plugin is timed at its own default settings. */
    lilv_plugin_get_port_ranges_float (plugin, mins, maxs, controls);
    static float inBuf[BLOCK], outBuf[BLOCK];
    /* The spare bytes give the sequence room behind its header. Every atom port is connected to
       this one buffer. */
    struct
    {
        LV2_Atom_Sequence seq;
        uint8_t pad[256];
    } midi;

    for (uint32_t p = 0; p < ports; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        if (lilv_port_is_a (plugin, port, audioClass))
            lilv_instance_connect_port (instance, p, lilv_port_is_a (plugin, port, inputClass) ? inBuf : outBuf);
        else if (lilv_port_is_a (plugin, port, atomClass))
            lilv_instance_connect_port (instance, p, &midi);
        else
        {
            /* Only NaN differs from itself; lilv reports NaN for a port without a default. */
            if (controls[p] != controls[p])
                controls[p] = 0.0f;
            lilv_instance_connect_port (instance, p, &controls[p]);
        }
    }

    lilv_instance_activate (instance);
    double seconds = 0.0, inPower = 0.0, outPower = 0.0;
    for (long start = 0; start + BLOCK <= frames; start += BLOCK)
    {
        memcpy (inBuf, input + start, sizeof inBuf);
        /* The size counts the body alone, with no events after it, so the plugin sees an empty
           sequence. It is refilled for each block in case the plugin wrote to it. */
        midi.seq.atom.size = sizeof (LV2_Atom_Sequence_Body);
        midi.seq.atom.type = map (NULL, LV2_ATOM__Sequence);
        midi.seq.body.unit = 0;
        midi.seq.body.pad = 0;
        struct timespec t0, t1;
        /* Only the plugin's run is between the two clock readings; copying and level sums stay
           outside. */
        clock_gettime (CLOCK_MONOTONIC, &t0);
        runBlock (instance, BLOCK);
        clock_gettime (CLOCK_MONOTONIC, &t1);
        /* The nanosecond difference may be negative: from 1.9 s to 2.1 s it is 1 - 0.8 = 0.2 s. */
        seconds += (double) (t1.tv_sec - t0.tv_sec) + 1e-9 * (double) (t1.tv_nsec - t0.tv_nsec);
        for (int i = 0; i < BLOCK; ++i)
        {
            inPower += (double) inBuf[i] * inBuf[i];
            outPower += (double) outBuf[i] * outBuf[i];
        }
    }
    lilv_instance_deactivate (instance);
    /* The root of the power ratio is the RMS level ratio: 1.00 means equal loudness, and near 0
       shows that the plugin passed no sound. Silent input prints 0.00 instead of dividing by zero. */
    printf ("%s %7.2f ms per second of audio (output/input level %.2f)\n", uri, 1000.0 * seconds / ((double) frames / 48000.0),
            inPower > 0.0 ? sqrt (outPower / inPower) : 0.0);
    lilv_instance_free (instance);
    lilv_world_free (world);
    return 0;
}
