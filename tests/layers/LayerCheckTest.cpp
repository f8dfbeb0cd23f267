#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layers/LayerCheck.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using manna::layers::CheckLayers;

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

// A small tree of three layers: low < mid < high, with two siblings in mid.
struct Tree {
    manna::testing::TempDir dir;
    Tree() {
        Write("tools/layers.json", R"({"layers": [
            {"name": "low", "parts": [{"folder": "low", "library": "manna_low"}]},
            {"name": "mid", "parts": [{"folder": "mid/a", "library": "manna_a"},
                                      {"folder": "mid/b", "library": "manna_b"}]},
            {"name": "high", "parts": [{"folder": "high", "library": "manna_high"}]}]})");
        Write("CMakeLists.txt", "set(MANNA_SUBSYSTEMS\n  src/low\n  src/mid/a\n  src/mid/b\n)\n");
        for (const char* part : {"low", "mid/a", "mid/b", "high"})
            Write(std::string("src/") + part + "/README.md", "# part\n");
        Write("src/low/Low.h", "#pragma once\n#include <vector>\n");
        Write("src/mid/a/A.h", "#pragma once\n#include \"low/Low.h\"\n#include \"A2.h\"\n");
        Write("src/mid/a/A2.h", "#pragma once\n");
        Write("src/mid/b/B.cpp", "#include \"low/Low.h\"\n#include \"platform/Made.h\"\n");
        Write("src/high/High.cpp", "#include \"mid/a/A.h\"\n#include \"mid/b/B.cpp\"\n");
        Write("src/mid/a/CMakeLists.txt",
              "manna_subsystem(a\n  DEPENDS manna_low\n  EXTERNAL x)\n");
    }
    void Write(const std::string& name, const std::string& text) const {
        const fs::path path = dir.path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

}  // namespace

TEST(LayerCheck, TheSourceTreeKeepsItsLayers) {
    const auto problems = CheckLayers(MANNA_SOURCE_DIR);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST(LayerCheck, ATreeThatKeepsItsLayersPasses) {
    Tree tree;
    const auto problems = CheckLayers(tree.dir.path());
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// Each fault is injected alone into the tree above, which passes as it is.
TEST(LayerCheck, EachBreakOfTheLayersIsReported) {
    struct Case {
        const char* name;
        const char* file;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"upward include", "src/low/Low.cpp", "#include \"high/High.cpp\"\n",
         "src/low/Low.cpp:1: upward include of high/High.cpp (low is below high)"},
        {"upward include after other lines", "src/mid/a/A.cpp",
         "// one\n  #  include \"low/Low.h\"\n#include \"high/High.cpp\"\n",
         "src/mid/a/A.cpp:3: upward include of high/High.cpp"},
        {"sibling include", "src/mid/b/B.h", "#include \"mid/a/A.h\"\n",
         "src/mid/b/B.h:1: include of mid/a/A.h from a sibling part"},
        {"folder no part owns", "src/stray/S.cpp", "\n", "src/stray: no part"},
        {"part without a README", "src/mid/b/README.md", "", ""},
        {"library depending upward", "src/low/CMakeLists.txt",
         "manna_subsystem(low DEPENDS manna_a)\n",
         "src/low/CMakeLists.txt: manna_low depends on manna_a, which is not below it"},
        {"library depending on a sibling", "src/mid/b/CMakeLists.txt",
         "manna_subsystem(b DEPENDS manna_low manna_a)\n", "manna_b depends on manna_a"},
        {"link line out of order", "CMakeLists.txt",
         "set(MANNA_SUBSYSTEMS\n  src/mid/a\n  src/low\n)\n",
         "MANNA_SUBSYSTEMS lists src/low after src/mid/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        if (std::string(c.file).ends_with("README.md"))
            fs::remove(tree.dir.path() / c.file);
        else
            tree.Write(c.file, c.text);
        const auto problems = CheckLayers(tree.dir.path());
        const std::string expected = *c.expected ? c.expected : "src/mid/b: no README.md";
        ASSERT_EQ(problems.size(), 1u) << Joined(problems);
        EXPECT_NE(problems[0].find(expected), std::string::npos) << problems[0];
    }
}
