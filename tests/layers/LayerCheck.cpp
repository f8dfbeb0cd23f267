#include "layers/LayerCheck.h"

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace manna::layers {

namespace fs = std::filesystem;

namespace {

struct Part {
    std::string folder;   // under src/, e.g. "platform/core"
    std::string library;  // its CMake target, e.g. "manna_core"
    size_t layer = 0;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Part> ReadParts(const fs::path& file) {
    const auto json = nlohmann::json::parse(ReadFile(file));
    std::vector<Part> parts;
    const auto& layers = json.at("layers");
    for (size_t layer = 0; layer < layers.size(); ++layer)
        for (const auto& part : layers[layer].at("parts"))
            parts.push_back({part.at("folder").get<std::string>(),
                             part.value("library", std::string()), layer});
    return parts;
}

// The part whose folder holds `path` (relative to src/); the deepest wins.
const Part* PartOf(const std::vector<Part>& parts, const std::string& path) {
    const Part* found = nullptr;
    for (const auto& part : parts)
        if (path.rfind(part.folder + "/", 0) == 0 &&
            (!found || part.folder.size() > found->folder.size()))
            found = &part;
    return found;
}

const Part* PartByLibrary(const std::vector<Part>& parts, const std::string& library) {
    for (const auto& part : parts)
        if (!part.library.empty() && part.library == library)
            return &part;
    return nullptr;
}

bool IsSource(const fs::path& path) {
    const auto ext = path.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".in";
}

void CheckIncludes(const fs::path& src, const std::vector<Part>& parts,
                   std::vector<std::string>& problems) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::map<std::string, bool> unowned;  // folders reported once each
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || !IsSource(entry.path()))
            continue;
        const std::string file = fs::relative(entry.path(), src).generic_string();
        const Part* from = PartOf(parts, file);
        if (!from) {
            const std::string folder = fs::path(file).parent_path().generic_string();
            if (!unowned[folder])
                problems.push_back("src/" + folder + ": no part in tools/layers.json owns it");
            unowned[folder] = true;
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, kInclude))
                continue;
            const std::string target = match[1];
            // A name not under src/ is the file's neighbour, or generated
            // (platform/core/Version.h), or outside the project.
            const Part* to = fs::exists(src / target) ? PartOf(parts, target) : nullptr;
            if (!to || to == from)
                continue;
            const std::string where = "src/" + file + ":" + std::to_string(number) + ": ";
            if (to->layer > from->layer)
                problems.push_back(where + "upward include of " + target + " (" + from->folder +
                                   " is below " + to->folder + ")");
            else if (to->layer == from->layer)
                problems.push_back(where + "include of " + target + " from a sibling part (" +
                                   from->folder + " and " + to->folder + " share a layer)");
        }
    }
}

void CheckReadmes(const fs::path& src, const std::vector<Part>& parts,
                  std::vector<std::string>& problems) {
    for (const auto& part : parts)
        if (!fs::exists(src / part.folder / "README.md"))
            problems.push_back("src/" + part.folder + ": no README.md");
}

// The words after DEPENDS in a manna_subsystem(...) call, up to the next
// keyword or the closing parenthesis.
std::optional<std::pair<std::string, std::vector<std::string>>> SubsystemCall(
    const std::string& cmake) {
    const auto at = cmake.find("manna_subsystem(");
    if (at == std::string::npos)
        return std::nullopt;
    const auto end = cmake.find(')', at);
    std::istringstream words(cmake.substr(at + 16, end - at - 16));
    std::string name, word;
    words >> name;
    std::vector<std::string> depends;
    bool inDepends = false;
    while (words >> word) {
        if (word == "DEPENDS" || word == "SOURCES" || word == "EXTERNAL")
            inDepends = word == "DEPENDS";
        else if (inDepends)
            depends.push_back(word);
    }
    return std::make_pair("manna_" + name, depends);
}

void CheckLinkOrder(const fs::path& root, const std::vector<Part>& parts,
                    std::vector<std::string>& problems) {
    for (const auto& part : parts) {
        const fs::path cmake = root / "src" / part.folder / "CMakeLists.txt";
        if (!fs::exists(cmake))
            continue;
        const auto call = SubsystemCall(ReadFile(cmake));
        if (!call)
            continue;
        for (const auto& library : call->second) {
            const Part* to = PartByLibrary(parts, library);
            if (to && to->layer >= part.layer)
                problems.push_back("src/" + part.folder + "/CMakeLists.txt: " + call->first +
                                   " depends on " + library + ", which is not below it");
        }
    }
    // The subsystem folders in the order libmanna links them.
    const std::string top = ReadFile(root / "CMakeLists.txt");
    const auto begin = top.find("set(MANNA_SUBSYSTEMS");
    if (begin == std::string::npos)
        return;
    std::istringstream words(top.substr(begin + 20, top.find(')', begin) - begin - 20));
    std::string word;
    const Part* previous = nullptr;
    while (words >> word) {
        if (word.rfind("src/", 0) != 0)
            continue;
        const Part* part = PartOf(parts, word.substr(4) + "/");
        if (!part)
            continue;
        if (previous && part->layer < previous->layer)
            problems.push_back("CMakeLists.txt: MANNA_SUBSYSTEMS lists " + word + " after src/" +
                               previous->folder + ", which is above it");
        previous = part;
    }
}

}  // namespace

std::vector<std::string> CheckLayers(const fs::path& root) {
    const auto parts = ReadParts(root / "tools" / "layers.json");
    std::vector<std::string> problems;
    CheckIncludes(root / "src", parts, problems);
    CheckReadmes(root / "src", parts, problems);
    CheckLinkOrder(root, parts, problems);
    return problems;
}

}  // namespace manna::layers
