// qmkey IN.wav: times the Queen Mary key detector (Debian's libqm-dsp, GetKeyMode) over a 48 kHz
// 32-bit float WAV, fed as its own key-detector plug-in feeds it: overlapping blocks of the
// detector's block size every hop size, the mono mix of the file's channels. Prints milliseconds of
// process() per second of audio and the key it ended on. Built by compare.sh for its "qmkey" rows.
#include <dsp/keydetection/GetKeyMode.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Our own tool's WAV: the "fmt " chunk's channel count and the "data" chunk as floats, mixed to mono.
bool readWav (const char* path, std::vector<double>& mono)
{
    FILE* f = std::fopen (path, "rb");
    if (f == nullptr)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (size_t n; (n = std::fread (chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert (bytes.end(), chunk, chunk + n);
    std::fclose (f);
    int channels = 0;
    for (size_t i = 12; i + 8 <= bytes.size();)
    {
        const unsigned length = bytes[i + 4] | bytes[i + 5] << 8 | bytes[i + 6] << 16 | (unsigned) bytes[i + 7] << 24;
        if (std::memcmp (&bytes[i], "fmt ", 4) == 0)
            channels = bytes[i + 10] | bytes[i + 11] << 8;
        if (std::memcmp (&bytes[i], "data", 4) == 0 && channels > 0 && i + 8 + length <= bytes.size())
        {
            const auto frames = length / 4 / (unsigned) channels;
            mono.resize (frames);
            for (unsigned n = 0; n < frames; ++n)
            {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c)
                {
                    float v;
                    std::memcpy (&v, &bytes[i + 8 + 4 * (n * (unsigned) channels + (unsigned) c)], 4);
                    sum += v;
                }
                mono[n] = sum / channels;
            }
            return true;
        }
        i += 8 + length + (length & 1);
    }
    return false;
}
} // namespace

// Not inlined: the one function whose cost is counted (callgrind --toggle-collect=runBlock).
__attribute__ ((noinline)) int runBlock (GetKeyMode& detector, double* block)
{
    return detector.process (block);
}

int main (int argc, char** argv)
{
    std::vector<double> input;
    if (argc < 2 || ! readWav (argv[1], input))
    {
        std::fprintf (stderr, "usage: %s IN.wav (48 kHz 32-bit float)\n", argv[0]);
        return 2;
    }
    // The settings of the detector's own plug-in: 440 Hz tuning, averages of 10.
    GetKeyMode detector (48000, 440.0f, 10.0, 10.0);
    const size_t blockSize = detector.getBlockSize(), hop = detector.getHopSize();
    std::vector<double> block (blockSize);
    double seconds = 0.0;
    int key = 0;
    for (size_t start = 0; start + blockSize <= input.size(); start += hop)
    {
        std::copy (input.begin() + (long) start, input.begin() + (long) (start + blockSize), block.begin());
        const auto t0 = std::chrono::steady_clock::now();
        key = runBlock (detector, block.data());
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
    std::printf ("qm-dsp key detector %7.2f ms per second of audio (key %d, block %zu, hop %zu)\n",
                 1000.0 * seconds / ((double) input.size() / 48000.0), key, blockSize, hop);
    return 0;
}
