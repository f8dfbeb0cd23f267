#pragma once
// Figures of benchmarks that run in rounds: each round measures the path and
// its baseline one after the other, so that a change in the shared machine's
// load weighs on both alike, and the figure of a round is their ratio (or a
// time). A summary gives the minimum, median and maximum over the rounds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Summary {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Summary Summarize(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median =
        n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;  // the middle
    return {values.front(), median, values.back()};
}

// "label: min a / median b / max c unit", with a target check on the median
// when target > 0.
inline void Print(const std::string& label, const std::vector<double>& values, const char* unit,
                  double target = 0) {
    const Summary s = Summarize(values);
    std::printf("  %-44s min %8.3f / median %8.3f / max %8.3f %s", label.c_str(), s.min, s.median,
                s.max, unit);
    if (target > 0)
        std::printf("   (target: median <= %.3g: %s)", target,
                    s.median <= target ? "met" : "NOT met");
    std::printf("\n");
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
