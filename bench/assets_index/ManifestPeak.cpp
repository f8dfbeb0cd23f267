// Peak resident memory of one manifest read: assets_manifest_peak
// manna|simdjson|nlohmann FILE. A program of its own, so that the figure is
// not inflated by the benchmark program's other code and data.

#include <cstdio>
#include <filesystem>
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

int Peak(const std::string& which, const std::string& file) {
    std::string bytes(std::filesystem::file_size(file), '\0');
    std::ifstream(file, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const long before = PeakRssKiB();
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here
    size_t n = 0;
    if (which == "manna")
        n = bench::MannaParse(bytes);
    if (which == "simdjson")
        n = bench::SimdjsonAddressIndex(bytes);
    if (which == "nlohmann")
        n = bench::NlohmannDom(bytes);
    std::printf(
        "%s: %zu assets, input %.1f MiB, peak resident %.1f MiB (before parsing %.1f MiB)\n",
        which.c_str(), n, bytes.size() / 1048576.0, PeakRssKiB() / 1024.0, before / 1024.0);
    return n == static_cast<size_t>(bench::kAssets) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: assets_manifest_peak manna|simdjson|nlohmann FILE\n");
        return 2;
    }
    return Peak(argv[1], argv[2]);
}
