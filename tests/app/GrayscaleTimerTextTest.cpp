/*
 * Checks that grayscaleTimerText shows an elapsed duration as unpadded minutes, seconds and
 * milliseconds, dropping whole hours and showing a negative duration as zero.
 */
#include "app/FormGrayScale.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(GrayscaleTimerText, SplitsIntoMinutesSecondsAndMillisecondsWithoutPadding)
{
    const struct {
        std::chrono::milliseconds elapsed;
        const char* text;
    } cases[] = {
        {0ms, "Grayscale Timer: 0 min 0 sec 0 msec"},
        {7ms, "Grayscale Timer: 0 min 0 sec 7 msec"},
        {1005ms, "Grayscale Timer: 0 min 1 sec 5 msec"},
        {59999ms, "Grayscale Timer: 0 min 59 sec 999 msec"},
        {60000ms, "Grayscale Timer: 1 min 0 sec 0 msec"},
        // Hours and days are not shown.
        {1h + 2min + 3004ms, "Grayscale Timer: 2 min 3 sec 4 msec"},
        {24h + 59min + 59999ms, "Grayscale Timer: 59 min 59 sec 999 msec"},
        {-5ms, "Grayscale Timer: 0 min 0 sec 0 msec"},
    };
    for (const auto& c : cases) {
        // The trace names a failing case by its millisecond count: 1h + 2min + 3004ms is 3723004,
        // which shows as 2 min 3 sec 4 msec.
        SCOPED_TRACE(c.elapsed.count());
        EXPECT_EQ(grayscaleTimerText(c.elapsed), c.text);
    }
}
