// The live download bar: what one line says, and how it shares the terminal
// with the log's lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/DownloadProgressBar.h"

namespace manna::app {
namespace {

// Guards against a bar that overflows its line (the terminal would wrap it and
// every redraw would leave a line behind), miscounts, or divides by a zero
// total or speed.
TEST(DownloadProgressBar, RenderFitsAndSaysFilesBytesSpeedAndTimeLeft) {
    struct Case {
        DownloadCounts counts;
        double speed;
        int width;
        std::string says;
    };
    const Case cases[] = {
        {{1, 4, 1048576, 4194304},
         1048576,
         100,
         " 25%  1/4 files  1.0/4.0 MB  1.0 MB/s  00:03 left"},
        {{0, 3, 0, 2097152}, 0, 80, "  0%  0/3 files  0.0/2.0 MB  -- MB/s  --:-- left"},
        {{2, 2, 5, 5}, 0, 80, "100%  2/2 files  0.0/0.0 MB  -- MB/s  00:00 left"},
        {{0, 0, 0, 0}, 0, 80, "  0%  0/0 files"},
        {{1, 9, 10, 3600 * 100 + 10}, 100, 60, "1:00:00 left"},
        {{1, 4, 1048576, 4194304}, 1048576, 20, "25%  1/4 files"},
    };
    for (const auto& c : cases) {
        const std::string bar = DownloadProgressBar::Render(c.counts, c.speed, c.width);
        EXPECT_NE(bar.find(c.says), std::string::npos) << bar;
        EXPECT_LT(static_cast<int>(bar.size()), std::max(c.width, 40)) << bar;
        EXPECT_EQ(bar.find_first_of("\r\n\033"), std::string::npos) << bar;
    }
    const std::string half = DownloadProgressBar::Render({1, 2, 50, 100}, 10, 80);
    const auto open = half.find('['), close = half.find(']');
    const std::string filled = half.substr(open + 1, close - open - 1);
    EXPECT_EQ(std::count(filled.begin(), filled.end(), '#'), static_cast<long>(filled.size() / 2));
}

// Guards against log lines drawn over the bar or left with bar fragments,
// redraws faster than a terminal needs, and a final state that is lost.
TEST(DownloadProgressBar, LinesGoAboveTheBarWhichRedrawsInPlace) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        DownloadProgressBar bar(out, 80);
        bar.PrintAbove([&] { std::fputs("before\n", out); });
        bar.Update({0, 2, 0, 100}, 0.0);
        bar.Update({0, 2, 10, 100}, 0.05);  // too soon: not drawn
        bar.PrintAbove([&] { std::fputs("a log line\n", out); });
        bar.Update({2, 2, 100, 100}, 0.06);  // the last file: drawn at once
        bar.Finish();
        bar.PrintAbove([&] { std::fputs("after\n", out); });
        bar.Update({2, 2, 100, 100}, 1.0);  // finished: no bar again
    }
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    const std::string erase = "\r\033[K";
    const std::string first = erase + DownloadProgressBar::Render({0, 2, 0, 100}, 0, 80);
    const std::string again = erase + DownloadProgressBar::Render({0, 2, 10, 100}, 200, 80);
    const std::string last = erase + DownloadProgressBar::Render({2, 2, 100, 100}, 100 / 0.06, 80);
    EXPECT_EQ(text, "before\n" + first + erase + "a log line\n" + again + last + "\nafter\n");
}

}  // namespace
}  // namespace manna::app
