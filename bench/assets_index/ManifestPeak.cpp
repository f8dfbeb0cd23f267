// Peak resident memory of one manifest read: assets_manifest_peak
// manna|simdjson FILE. A program of its own, so that the figure is not
// inflated by the benchmark program's other code and data. "manna" is the
// boot's read (several threads); "simdjson" the baseline of ManifestParsers.h.

#include <cstdio>
#include <fstream>
#include <string>

#include "ManifestParsers.h"

namespace {

long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: assets_manifest_peak manna|simdjson FILE\n");
        return 2;
    }
    const std::string which = argv[1];
    auto loaded = simdjson::padded_string::load(argv[2]);
    if (loaded.error()) {
        std::fprintf(stderr, "assets_manifest_peak: cannot read %s\n", argv[2]);
        return 1;
    }
    const simdjson::padded_string bytes = std::move(loaded).value_unsafe();
    const long before = PeakRssKiB();
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here
    size_t n = 0;
    if (which == "manna")
        n = bench::MannaParse(bytes);
    else if (which == "simdjson")
        n = bench::SimdjsonFullIndex(bytes);
    const double peak = PeakRssKiB() / 1024.0;
    const double size = bytes.size() / 1048576.0;
    std::printf(
        "  %-8s %zu assets, manifest %.1f MiB: peak resident %.1f MiB (%.2fx the "
        "manifest; before parsing %.1f MiB)\n",
        which.c_str(), n, size, peak, peak / size, before / 1024.0);
    return n > 0 ? 0 : 1;
}
