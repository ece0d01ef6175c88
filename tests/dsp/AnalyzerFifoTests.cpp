// The analyser feed: capacity and whole-block drops, and the read side's wrap.

#include "dsp/AnalyzerFifo.h"

#include <gtest/gtest.h>

#include <vector>

using vyr_dsp::AnalyzerFifo;

namespace
{
void pushBlock (AnalyzerFifo& fifo, int blockIndex)
{
    for (int i = 0; i < AnalyzerFifo::blockSize; ++i)
        fifo.push ((float) (blockIndex * AnalyzerFifo::blockSize + i), -(float) blockIndex);
}
} // namespace

TEST (AnalyzerFifo, FillsTo127BlocksAndDropsWholeBlocks)
{
    AnalyzerFifo fifo;
    for (int b = 0; b < 200; ++b)
        pushBlock (fifo, b);
    EXPECT_EQ (fifo.getNumReady(), 32512);

    std::vector<float> a (40000), b (40000);
    ASSERT_EQ (fifo.read (a.data(), b.data(), 40000), 32512);
    for (int i = 0; i < 32512; ++i)
    {
        ASSERT_EQ (a[(size_t) i], (float) i);
        ASSERT_EQ (b[(size_t) i], -(float) (i / 256));
    }
    EXPECT_EQ (fifo.read (a.data(), b.data(), 10), 0);

    // The next block that fits is the next one pushed, not one of the dropped ones.
    pushBlock (fifo, 500);
    ASSERT_EQ (fifo.read (a.data(), b.data(), 1000), 256);
    EXPECT_EQ (a[0], 500.0f * 256.0f);
    EXPECT_EQ (b[255], -500.0f);

    // A partial pair block waits until it is complete.
    for (int i = 0; i < 255; ++i)
        fifo.push (1.0f, 1.0f);
    EXPECT_EQ (fifo.getNumReady(), 0);
    fifo.push (1.0f, 1.0f);
    EXPECT_EQ (fifo.getNumReady(), 256);
}

TEST (AnalyzerFifo, ReadsAcrossTheEndOfTheRingInOrder)
{
    AnalyzerFifo fifo;
    std::vector<float> a (32768), b (32768);
    int next = 0;
    for (int round = 0; round < 5; ++round)
    {
        for (int k = 0; k < 100; ++k)
            pushBlock (fifo, round * 100 + k);
        int got = 0;
        while (true)
        {
            const int n = fifo.read (a.data(), b.data(), 777);
            if (n == 0)
                break;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (a[(size_t) i], (float) (next + i));
            next += n;
            got += n;
        }
        EXPECT_EQ (got, 25600);
    }
}

