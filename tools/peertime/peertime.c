/* peertime: times a peer plug-in (LV2 through lilv, or LADSPA) on a 48 kHz 32-bit float WAV
   (mono or stereo) in 512-frame blocks, and prints milliseconds of run() per second of audio.

     peertime lv2 PLUGIN_URI IN.wav [SYMBOL=VALUE ...]
     peertime ladspa LIBRARY.so LABEL IN.wav [PORT_NAME_OR_INDEX=VALUE ...]

   Audio inputs take the file's channels in order (a mono plug-in gets the left channel, a
   plug-in with more inputs than the file has channels gets silence on the rest, e.g. a
   sidechain); control inputs start at their defaults. Every run() goes through runBlock, so
   callgrind can count just those instructions (--toggle-collect=runBlock). Built by compare.sh. */
#include <dlfcn.h>
#include <ladspa.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define BLOCK 512
#define RATE 48000.0
/* Audio ports beyond this many in one direction are connected to scratch instead of a buffer of
   their own. */
#define MAX_AUDIO 16

/* ------------------------------------------------------------------ input file */
static float* channel[2];
/* Counted per channel, so one second of audio is 48000 here whether the file is mono or stereo. */
static long frames = 0;
static int fileChannels = 0;

/* Our own tool's WAV: the "fmt " chunk's channel count and the "data" chunk as floats. */
static int readWav (const char* path)
{
    FILE* f = fopen (path, "rb");
    if (! f)
        return 0;
    fseek (f, 0, SEEK_END);
    long size = ftell (f);
    fseek (f, 0, SEEK_SET);
    unsigned char* bytes = malloc ((size_t) size);
    if (fread (bytes, 1, (size_t) size, f) != (size_t) size)
    {
        fclose (f);
        free (bytes);
        return 0;
    }
    fclose (f);
    /* Chunks start after the 12-byte RIFF/WAVE header. The loop condition keeps the 8-byte chunk
       header inside the buffer before its id and length are read. */
    for (long i = 12; i + 8 <= size;)
    {
        /* Little-endian length. The cast on the top byte keeps its shift by 24 out of a signed
           int's sign bit. */
        unsigned int length = bytes[i + 4] | bytes[i + 5] << 8 | bytes[i + 6] << 16 | (unsigned) bytes[i + 7] << 24;
        if (memcmp (bytes + i, "fmt ", 4) == 0)
            fileChannels = bytes[i + 10] | bytes[i + 11] << 8;
        /* fileChannels starts at 0, so a data chunk is taken only once a "fmt " chunk has set it
           to 1 or 2. The length test keeps the copy below inside the bytes that were read. */
        if (memcmp (bytes + i, "data", 4) == 0 && fileChannels >= 1 && fileChannels <= 2 && i + 8 + (long) length <= size)
        {
            const float* data = (const float*) (bytes + i + 8);
            /* Four bytes per sample: 384000 bytes of stereo give 384000 / 4 / 2 = 48000 frames. */
            frames = (long) (length / 4 / (unsigned) fileChannels);
            for (int c = 0; c < 2; ++c)
                channel[c] = malloc (sizeof (float) * (size_t) frames);
            /* Both channels are filled whatever the file holds: a mono file is copied into each.
               fillBlock can therefore read channel[1] without asking for the channel count. */
            for (long n = 0; n < frames; ++n)
                for (int c = 0; c < 2; ++c)
                    channel[c][n] = data[n * fileChannels + (c < fileChannels ? c : 0)];
            free (bytes);
            return 1;
        }
        /* RIFF pads chunks to an even length, so a chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
           Without the pad byte, the ids after an odd chunk would be read one byte off. */
        i += 8 + length + (length & 1);
    }
    free (bytes);
    return 0;
}

static float inBuf[MAX_AUDIO][BLOCK], outBuf[MAX_AUDIO][BLOCK], scratch[BLOCK];
/* Raised while the ports are connected and read by fillBlock and blockPower. Both start at 0 and
   are not reset, which fits one plug-in per process. */
static int numIn = 0, numOut = 0;

/* For example, 0.05 seconds spent on 480000 frames (10 seconds of audio) prints 5.00 ms. The
   square root turns the power ratio into an amplitude ratio, and silent input prints 0.00 instead
   of dividing by zero. */
static void report (const char* name, double seconds, double inPower, double outPower)
{
    printf ("%s %7.2f ms per second of audio (output/input level %.2f)\n", name, 1000.0 * seconds / ((double) frames / RATE),
            inPower > 0.0 ? sqrt (outPower / inPower) : 0.0);
}

/* The nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s is 1 - 0.8 =
   0.2 s. */
static double elapsed (const struct timespec* t0, const struct timespec* t1)
{
    return (double) (t1->tv_sec - t0->tv_sec) + 1e-9 * (double) (t1->tv_nsec - t0->tv_nsec);
}

/* The caller must keep start + BLOCK within frames, as nothing is checked here. Power is averaged
   over the one or two channels fed from the file, so mono and stereo plug-ins give comparable
   sums; the silent inputs beyond them add nothing. */
static void fillBlock (long start, double* inPower)
{
    for (int c = 0; c < numIn; ++c)
        for (int i = 0; i < BLOCK; ++i)
        {
            inBuf[c][i] = c < 2 ? channel[c][start + i] : 0.0f;
            if (c < 2)
                *inPower += (double) inBuf[c][i] * inBuf[c][i] / (numIn < 2 ? 1 : 2);
        }
}

/* Weighted like fillBlock, so the channel count does not shift the level. A constant 0.5 into one
   input gives 512 * 0.25 = 128; the same 0.5 on two outputs gives 2 * 128 / 2 = 128, a level of
   1.00. */
static double blockPower (void)
{
    double p = 0.0;
    for (int c = 0; c < numOut && c < 2; ++c)
        for (int i = 0; i < BLOCK; ++i)
            p += (double) outBuf[c][i] * outBuf[c][i] / (numOut < 2 ? 1 : 2);
    return p;
}

/* ------------------------------------------------------------------ LV2 */
static char* uris[256];
static int uriCount = 0;

/* An id is the table index plus one, because LV2 reserves 0 for "no id": the first URI gets 1. A
   URI seen before gets its old id back, which lets plug-ins compare ids instead of strings. */
static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;
    for (int i = 0; i < uriCount; ++i)
        if (strcmp (uris[i], uri) == 0)
            return (LV2_URID) (i + 1);
    /* A full table answers 0, which is how LV2 reports that a URI could not be mapped. */
    if (uriCount == 256)
        return 0;
    /* The table keeps its own copy, so an entry stays valid for unmap after the caller's string is
       gone. */
    uris[uriCount] = strdup (uri);
    return (LV2_URID) ++uriCount;
}

/* Inverse of map: id 1 is uris[0]. Zero and ids not yet handed out give NULL. */
static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    (void) handle;
    return urid >= 1 && (int) urid <= uriCount ? uris[urid - 1] : NULL;
}

/* Messages are dropped, but the feature is still offered so that a plug-in which requires a log
   can be instantiated. */
static int logPrintf (LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...)
{
    (void) handle, (void) type, (void) fmt;
    return 0;
}

static int logVPrintf (LV2_Log_Handle handle, LV2_URID type, const char* fmt, va_list ap)
{
    (void) handle, (void) type, (void) fmt, (void) ap;
    return 0;
}

/* The worker runs its job at once, in the caller's thread: timing counts it as the plug-in's. */
static const LV2_Worker_Interface* worker = NULL;
/* Set together with worker once the instance exists. Until then worker is NULL, and a job
   scheduled during instantiation gets an error. */
static LV2_Handle workerHandle = NULL;

/* Hands the result straight to the plug-in's work_response, with no queue between, so it arrives
   before schedule returns. */
static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    (void) handle;
    return worker && worker->work_response ? worker->work_response (workerHandle, size, data) : LV2_WORKER_ERR_UNKNOWN;
}

/* A job scheduled inside run() finishes before run() goes on, so its cost lands between the two
   clock readings. A plug-in without a worker interface gets an error status. */
static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
{
    (void) handle;
    return worker && worker->work ? worker->work (workerHandle, respond, NULL, size, data) : LV2_WORKER_ERR_UNKNOWN;
}

/* Not inlined: the one function whose cost is counted. */
__attribute__ ((noinline)) void runBlock (void (*run) (void*, unsigned long), void* instance, unsigned long n)
{
    run (instance, n);
}

/* Gives lilv's run call the signature runBlock expects, so both plug-in formats go through that
   one counted function. */
static void runLv2Instance (void* instance, unsigned long n)
{
    lilv_instance_run ((LilvInstance*) instance, (uint32_t) n);
}

/* Finds the plug-in, instantiates it with the host features, connects every port, checks the
   assignments and then runs whole blocks. The result becomes the exit code: 1 when the plug-in
   cannot be found or set up, 2 for an assignment that matches no port. */
static int timeLv2 (const char* uri, int argc, char** argv)
{
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* pluginUri = lilv_new_uri (world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    if (! plugin)
    {
        fprintf (stderr, "LV2 plugin %s not found\n", uri);
        return 1;
    }

    LV2_URID_Map mapper = { NULL, map };
    LV2_URID_Unmap unmapper = { NULL, unmap };
    LV2_Log_Log logger = { NULL, logPrintf, logVPrintf };
    LV2_Worker_Schedule scheduler = { NULL, schedule };
    /* The options and features below point at these locals, so they must live as long as the
       instance does. */
    const int32_t blockLength = BLOCK;
    const float rate = (float) RATE;
    const LV2_URID intType = map (NULL, LV2_ATOM__Int), floatType = map (NULL, LV2_ATOM__Float);
    /* Minimum, maximum and nominal length are all BLOCK because no other length is ever passed to
       run. The zeroed last entry ends the list. */
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map (NULL, LV2_BUF_SIZE__maxBlockLength), sizeof blockLength, intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (NULL, LV2_BUF_SIZE__minBlockLength), sizeof blockLength, intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (NULL, LV2_BUF_SIZE__nominalBlockLength), sizeof blockLength, intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (NULL, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof rate, floatType, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    LV2_Feature features[] = {
        { LV2_URID__map, &mapper },
        { LV2_URID__unmap, &unmapper },
        { LV2_LOG__log, &logger },
        { LV2_WORKER__schedule, &scheduler },
        { LV2_OPTIONS__options, options },
        { LV2_BUF_SIZE__boundedBlockLength, NULL },
    };
    /* The list must end in NULL. A feature added to the array above reaches the plug-in only if it
       is listed here too. */
    const LV2_Feature* featureList[] = { &features[0], &features[1], &features[2], &features[3], &features[4], &features[5], NULL };
    LilvInstance* instance = lilv_plugin_instantiate (plugin, RATE, featureList);
    if (! instance)
    {
        fprintf (stderr, "could not instantiate %s\n", uri);
        return 1;
    }
    /* NULL when the plug-in has no worker; schedule and respond test for that. */
    worker = (const LV2_Worker_Interface*) lilv_instance_get_extension_data (instance, LV2_WORKER__interface);
    workerHandle = lilv_instance_get_handle (instance);

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

    const uint32_t ports = lilv_plugin_get_num_ports (plugin);
    float* controls = calloc (ports, sizeof (float));
    float* mins = calloc (ports, sizeof (float));
    float* maxs = calloc (ports, sizeof (float));
    /* Fills controls with the defaults. A value the plug-in does not state comes back as NaN,
       which the port loop replaces. */
    lilv_plugin_get_port_ranges_float (plugin, mins, maxs, controls);
    /* An atom port needs one block of memory: the sequence header with room for events right
       behind it. */
    struct
    {
        LV2_Atom_Sequence seq;
        uint8_t pad[8192];
    } atomIn[8], atomOut[8];
    int numAtomIn = 0, numAtomOut = 0;

    for (uint32_t p = 0; p < ports; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const int isInput = lilv_port_is_a (plugin, port, inputClass);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            /* Counting up while connecting makes port order the channel order: the first audio
               input reads inBuf[0], the second inBuf[1]. */
            if (isInput ? numIn == MAX_AUDIO : numOut == MAX_AUDIO)
                lilv_instance_connect_port (instance, p, scratch);
            else
                lilv_instance_connect_port (instance, p, isInput ? inBuf[numIn++] : outBuf[numOut++]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            if ((isInput ? numAtomIn : numAtomOut) == 8)
            {
                fprintf (stderr, "too many atom ports\n");
                return 1;
            }
            lilv_instance_connect_port (instance, p, isInput ? (void*) &atomIn[numAtomIn++] : (void*) &atomOut[numAtomOut++]);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            /* Only NaN differs from itself, so this catches a missing default. The minimum stands
               in for it, or 0 if that is missing as well. */
            if (controls[p] != controls[p])
                controls[p] = mins[p] == mins[p] ? mins[p] : 0.0f;
            const char* symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            /* Lengths are compared before the text, so "gain=1" does not set a port called
               "gain_out". If a symbol is given twice, the last value wins. */
            for (int a = 0; a < argc; ++a)
            {
                const char* eq = strchr (argv[a], '=');
                if (eq && (size_t) (eq - argv[a]) == strlen (symbol) && strncmp (argv[a], symbol, strlen (symbol)) == 0)
                    controls[p] = (float) atof (eq + 1);
            }
            /* The plug-in keeps this address and reads the value during run, so the controls array
               must not move or be freed before the last block. */
            lilv_instance_connect_port (instance, p, &controls[p]);
        }
        else
            lilv_instance_connect_port (instance, p, scratch); /* CV and others: silence */
    }
    /* A second pass catches misspelt symbols, which would otherwise time the plug-in at its
       defaults unnoticed. An argument without "=" skips the search and is refused too. */
    for (int a = 0; a < argc; ++a)
    {
        const char* eq = strchr (argv[a], '=');
        int found = 0;
        for (uint32_t p = 0; eq && p < ports; ++p)
        {
            const char* symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, p)));
            found |= (size_t) (eq - argv[a]) == strlen (symbol) && strncmp (argv[a], symbol, strlen (symbol)) == 0;
        }
        if (! found)
        {
            fprintf (stderr, "%s has no control port %s\n", uri, argv[a]);
            return 2;
        }
    }

    /* Activation has to come before the first run. */
    lilv_instance_activate (instance);
    const LV2_URID sequenceType = map (NULL, LV2_ATOM__Sequence), chunkType = map (NULL, LV2_ATOM__Chunk);
    double seconds = 0.0, inPower = 0.0, outPower = 0.0;
    /* A partial last block is left out: 1300 frames run as blocks at 0 and 512, and the last 276
       are not used. */
    for (long start = 0; start + BLOCK <= frames; start += BLOCK)
    {
        fillBlock (start, &inPower);
        for (int a = 0; a < numAtomIn; ++a)
        {
            /* An empty event sequence: the size counts the body header but not the atom header,
               and no events follow. */
            atomIn[a].seq.atom.size = sizeof (LV2_Atom_Sequence_Body);
            atomIn[a].seq.atom.type = sequenceType;
            atomIn[a].seq.body.unit = 0;
            atomIn[a].seq.body.pad = 0;
        }
        for (int a = 0; a < numAtomOut; ++a)
        {
            /* Before run, an output atom's size tells the plug-in how much room it has. The
               plug-in overwrites size and type with what it wrote, so both are set again for each
               block. */
            atomOut[a].seq.atom.size = sizeof atomOut[a].pad;
            atomOut[a].seq.atom.type = chunkType;
        }
        struct timespec t0, t1;
        /* The clock readings enclose only the run, leaving the buffer filling and the power sums
           out of the time. */
        clock_gettime (CLOCK_MONOTONIC, &t0);
        runBlock (runLv2Instance, instance, BLOCK);
        clock_gettime (CLOCK_MONOTONIC, &t1);
        seconds += elapsed (&t0, &t1);
        outPower += blockPower();
    }
    lilv_instance_deactivate (instance);
    report (lilv_node_as_string (lilv_plugin_get_name (plugin)), seconds, inPower, outPower);
    lilv_instance_free (instance);
    lilv_world_free (world);
    return 0;
}

/* ------------------------------------------------------------------ LADSPA */
static const LADSPA_Descriptor* ladspa = NULL;

/* Takes the descriptor from the file-level pointer, which must still point at the plug-in that
   made the instance. */
static void runLadspaInstance (void* instance, unsigned long n)
{
    ladspa->run ((LADSPA_Handle) instance, n);
}

/* Derives a start value from the port's hints. Low, middle and high lie a quarter, half and three
   quarters of the way between the bounds. For 20 to 20000, middle is sqrt (20 * 20000), about 632,
   on a logarithmic port and 10010 on a linear one. Without a default hint the lower bound is used,
   or 0 if there is none. */
static float ladspaDefault (const LADSPA_PortRangeHint* hint)
{
    const LADSPA_PortRangeHintDescriptor d = hint->HintDescriptor;
    const float lo = hint->LowerBound, hi = hint->UpperBound;
    /* Logarithms need positive bounds, so a logarithmic port that starts at 0 falls back to linear
       steps. */
    const int logScale = LADSPA_IS_HINT_LOGARITHMIC (d) && lo > 0.0f && hi > 0.0f;
    float v = 0.0f;
    if (LADSPA_IS_HINT_DEFAULT_MINIMUM (d))
        v = lo;
    else if (LADSPA_IS_HINT_DEFAULT_LOW (d))
        v = logScale ? expf (logf (lo) * 0.75f + logf (hi) * 0.25f) : lo * 0.75f + hi * 0.25f;
    else if (LADSPA_IS_HINT_DEFAULT_MIDDLE (d))
        v = logScale ? sqrtf (lo * hi) : 0.5f * (lo + hi);
    else if (LADSPA_IS_HINT_DEFAULT_HIGH (d))
        v = logScale ? expf (logf (lo) * 0.25f + logf (hi) * 0.75f) : lo * 0.25f + hi * 0.75f;
    else if (LADSPA_IS_HINT_DEFAULT_MAXIMUM (d))
        v = hi;
    else if (LADSPA_IS_HINT_DEFAULT_1 (d))
        v = 1.0f;
    else if (LADSPA_IS_HINT_DEFAULT_100 (d))
        v = 100.0f;
    else if (LADSPA_IS_HINT_DEFAULT_440 (d))
        v = 440.0f;
    else if (LADSPA_IS_HINT_BOUNDED_BELOW (d))
        v = lo;
    /* With this hint the bounds are fractions of the sample rate: an upper bound of 0.5 means
       24000 at 48 kHz. The defaults 1, 100 and 440 are absolute values and stay unscaled. */
    if (LADSPA_IS_HINT_SAMPLE_RATE (d) && ! LADSPA_IS_HINT_DEFAULT_1 (d) && ! LADSPA_IS_HINT_DEFAULT_100 (d)
        && ! LADSPA_IS_HINT_DEFAULT_440 (d))
        v *= (float) RATE;
    return v;
}

static int timeLadspa (const char* library, const char* label, int argc, char** argv)
{
    void* lib = dlopen (library, RTLD_NOW);
    LADSPA_Descriptor_Function descriptorOf = lib ? (LADSPA_Descriptor_Function) dlsym (lib, "ladspa_descriptor") : NULL;
    /* The descriptor function returns NULL past the last plug-in. So ladspa is NULL after this
       loop if the label is unknown, and also if the library or its entry point could not be
       loaded, and one test covers them all. */
    for (unsigned long i = 0; descriptorOf && (ladspa = descriptorOf (i)) != NULL; ++i)
        if (strcmp (ladspa->Label, label) == 0)
            break;
    if (! ladspa)
    {
        fprintf (stderr, "LADSPA plugin %s not found in %s\n", label, library);
        return 1;
    }
    LADSPA_Handle instance = ladspa->instantiate (ladspa, (unsigned long) RATE);
    if (! instance)
    {
        fprintf (stderr, "could not instantiate %s\n", label);
        return 1;
    }
    LADSPA_Data* controls = calloc (ladspa->PortCount, sizeof (LADSPA_Data));
    for (unsigned long p = 0; p < ladspa->PortCount; ++p)
    {
        const LADSPA_PortDescriptor d = ladspa->PortDescriptors[p];
        if (LADSPA_IS_PORT_AUDIO (d))
        {
            const int isInput = LADSPA_IS_PORT_INPUT (d);
            if (isInput ? numIn == MAX_AUDIO : numOut == MAX_AUDIO)
                ladspa->connect_port (instance, p, scratch);
            else
                ladspa->connect_port (instance, p, isInput ? inBuf[numIn++] : outBuf[numOut++]);
            continue;
        }
        /* Control outputs get a cell of their own here as well, since every port needs a valid
           address before run. */
        controls[p] = ladspaDefault (&ladspa->PortRangeHints[p]);
        /* LADSPA port names may contain spaces, so the port's number is accepted in place of the
           name. It is compared as text: "3=0.5" sets port 3, "03=0.5" does not. */
        char index[16];
        snprintf (index, sizeof index, "%lu", p);
        for (int a = 0; a < argc; ++a)
        {
            const char* eq = strchr (argv[a], '=');
            const size_t n = eq ? (size_t) (eq - argv[a]) : 0;
            if (eq && ((n == strlen (ladspa->PortNames[p]) && strncmp (argv[a], ladspa->PortNames[p], n) == 0)
                       || (n == strlen (index) && strncmp (argv[a], index, n) == 0)))
                controls[p] = (float) atof (eq + 1);
        }
        ladspa->connect_port (instance, p, &controls[p]);
    }
    /* LADSPA lets a plug-in leave activate and deactivate NULL, hence the tests here and after the
       loop. */
    if (ladspa->activate)
        ladspa->activate (instance);
    double seconds = 0.0, inPower = 0.0, outPower = 0.0;
    for (long start = 0; start + BLOCK <= frames; start += BLOCK)
    {
        fillBlock (start, &inPower);
        struct timespec t0, t1;
        clock_gettime (CLOCK_MONOTONIC, &t0);
        runBlock (runLadspaInstance, instance, BLOCK);
        clock_gettime (CLOCK_MONOTONIC, &t1);
        seconds += elapsed (&t0, &t1);
        outPower += blockPower();
    }
    if (ladspa->deactivate)
        ladspa->deactivate (instance);
    report (ladspa->Name, seconds, inPower, outPower);
    ladspa->cleanup (instance);
    return 0;
}

int main (int argc, char** argv)
{
    /* The minimum counts include the program name; LADSPA needs one more argument because a
       library can hold several plug-ins, told apart by label. */
    const int isLv2 = argc >= 4 && strcmp (argv[1], "lv2") == 0;
    const int isLadspa = argc >= 5 && strcmp (argv[1], "ladspa") == 0;
    if (! isLv2 && ! isLadspa)
    {
        fprintf (stderr, "usage: %s lv2 PLUGIN_URI IN.wav [SYMBOL=VALUE ...]\n"
                         "       %s ladspa LIBRARY.so LABEL IN.wav [PORT=VALUE ...]\n", argv[0], argv[0]);
        return 2;
    }
    const char* wav = argv[isLv2 ? 3 : 4];
    if (! readWav (wav))
    {
        fprintf (stderr, "could not read %s (48 kHz 32-bit float, mono or stereo)\n", wav);
        return 1;
    }
    /* The fixed arguments are skipped, leaving the assignments: "peertime lv2 URI in.wav gain=0.5"
       has argc 5, so one assignment is passed on, starting at argv + 4. */
    return isLv2 ? timeLv2 (argv[2], argc - 4, argv + 4) : timeLadspa (argv[2], argv[3], argc - 5, argv + 5);
}
