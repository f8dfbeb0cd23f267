// manna verify, inspect and diff on package folders made by the real packer,
// run as a publisher runs them.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/assets/tools/Packer.h"
#include "platform/assets/trust/Signature.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace manna::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs the command-line tool against package folders packed on the spot and judges it by exit
// status and printed text. PublishedGame packs two versions under a key of its own and remembers
// the bundle files of each, so expectations are computed from the packer's results instead of
// being fixed in the tests. The tests pass its folder and public key to Manna(), then look for
// fragments with Has(), count lines with Lines() or parse the JSON form. The expected statuses are
// 0 for success, 1 for problems found in a folder and 2 for input the tool cannot work with.
struct Run {
    int status;
    std::string out;
};

// The arguments are appended as they stand, so a caller must quote a value that holds spaces or
// line breaks, as the PEM cases do.
Run Manna(const std::string& args) {
    auto result = testing::RunCommandLine(std::string(MANNA_CLI) + " " + args);
    return {result.exitCode, result.output};
}

// Counts line ends, so a last line without '\n' is not counted: "a\nb" gives 1.
size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two versions of package "Game" in <tmp>/out: 1.0.1 (current) changes the
// config bundle and keeps the code bundle of 1.0.0.
struct PublishedGame {
    // The order matters: b.json changes between the two Pack calls and the code input does not, so
    // the versions share the code bundle and differ in config. That makes three bundle files, 2 +
    // 2 - 1, which is the count the verify tests expect. The members are declared further down but
    // are already initialised when this body runs.
    PublishedGame() {
        dir_.Write("keys/game.pub", key_.Public().Pem());
        dir_.Write("content/package.json", R"({"bundles": [
            {"name": "code", "include": ["Code/*.dll"]},
            {"name": "config", "include": ["Config/*.json"], "tags": ["PRELOAD"]}]})");
        dir_.Write("content/Code/GameLogic.dll", std::string(3000, 'c'));
        dir_.Write("content/Config/a.json", R"({"a": 1})");
        dir_.Write("content/Config/b.json", R"({"b": 1})");
        Pack("1.0.0");
        dir_.Write("content/Config/b.json", R"({"b": 2, "more": true})");
        Pack("1.0.1");
    }

    // Both versions go to the same output folder and are signed with the same key, so one public
    // key verifies them all. Packing a version again through here would replace its entry in
    // bundles_.
    void Pack(const std::string& version) {
        assets::PackOptions options{dir_.path() / "content", "Game", version, dir_.path() / "out"};
        const auto result = assets::Pack(options, key_);
        bundles_[version] = result.bundleFiles;
    }

    // The package's own folder, where manifests, signatures and bundles lie; Out() is its parent,
    // the folder usually given to the tool.
    fs::path Game() const { return dir_.path() / "out" / "Game"; }
    std::string Out() const { return dir_.File("out"); }
    std::string Hex() const { return key_.Public().Hex(); }

    testing::TempDir dir_;
    assets::PrivateKey key_ = assets::PrivateKey::Generate();
    // The order follows package.json, so index 0 is the code bundle and index 1 the config bundle.
    std::map<std::string, std::vector<std::string>> bundles_;  // version -> files, code first
};

// The folder setup is a plain struct of its own so that a test can also create further copies
// inside a loop. GoogleTest builds a new fixture object for each test, so no test sees another's
// changes.
class PublisherTools : public ::testing::Test, public PublishedGame {};

// Guards against a verifier that refuses good folders, or reads only one of
// the key forms a publisher has at hand.
TEST_F(PublisherTools, VerifyAcceptsAGoodFolderWithEveryKeyForm) {
    const std::string pem = key_.Public().Pem();
    // The PEM text with its line breaks turned into spaces, as when a key is pasted onto one line.
    std::string oneLine = pem;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    for (const std::string& key :
         {Hex(), dir_.File("keys/game.pub"), "'" + pem + "'", "'" + oneLine + "'"}) {
        const auto run = Manna("verify " + Out() + " --public-key " + key);
        EXPECT_EQ(run.status, 0) << key << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, "1 package, 2 versions, 3 bundles: no problems")) << run.out;
    }
    // One package's own folder is a package folder too.
    for (const std::string& folder : {Game().string(), Game().string() + "/"}) {
        // With a trailing slash, std::filesystem gives the path an empty filename(), so both
        // spellings are tried.
        const auto run = Manna("verify " + folder + " --public-key " + Hex());
        EXPECT_EQ(run.status, 0) << folder << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, "1 package, 2 versions, 3 bundles: no problems")) << run.out;
    }
}

// Guards against a verifier that misses what would make a player's shell
// refuse the folder, or that runs problems together on one line.
TEST_F(PublisherTools, VerifyNamesEachProblemOnItsOwnLine) {
    struct Case {
        const char* what;
        std::function<void(PublishedGame&)> spoil;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"tampered bundle",
         [](PublishedGame& f) {
             const auto file = f.Game() / f.bundles_["1.0.0"][0];
             std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
             io.seekp(-1, std::ios::end);
             io.put('X');
         },
         // The code bundle is shared: both versions using it are named.
         {"(code of Game 1.0.0, 1.0.1): SHA-256 is "}},
        {"truncated bundle",
         [](PublishedGame& f) { fs::resize_file(f.Game() / f.bundles_["1.0.1"][1], 10); },
         {"(config of Game 1.0.1): size is 10 bytes, the manifest says "}},
        {"missing bundle",
         [](PublishedGame& f) { fs::remove(f.Game() / f.bundles_["1.0.0"][1]); },
         {"(config of Game 1.0.0): missing"}},
        {"missing signature",
         [](PublishedGame& f) { fs::remove(f.Game() / "Game_1.0.0.manifest.sig"); },
         {"Failed to load manifest 'Game_1.0.0.manifest': signature file "
          "'Game_1.0.0.manifest.sig' is missing"}},
        {"manifest changed after signing",
         [](PublishedGame& f) {
             std::ofstream(f.Game() / "Game_1.0.1.manifest", std::ios::app) << " ";
         },
         {"Failed to load manifest 'Game_1.0.1.manifest': signature does not match"}},
        {"expired manifest",
         [](PublishedGame& f) {
             assets::PackOptions options{f.dir_.path() / "content", "Game", "1.0.1",
                                         f.dir_.path() / "out"};
             options.expiresAt = static_cast<int64_t>(std::time(nullptr)) - 60;
             assets::Pack(options, f.key_);
         },
         {"Manifest 'Game_1.0.1.manifest': expired at "}},
        {"version file naming no manifest",
         [](PublishedGame& f) { f.dir_.Write("out/Game/Game.version", "2.0\n"); },
         {"Version file 'Game.version': names version '2.0', which has no manifest"}},
    };
    for (const auto& c : cases) {
        PublishedGame fixture;
        c.spoil(fixture);
        const auto run = Manna("verify " + fixture.Out() + " --public-key " + fixture.Hex());
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out;
        for (const auto& line : c.lines)
            EXPECT_TRUE(Has(run.out, line)) << c.what << "\n" << run.out;
        // The problem lines, then the summary.
        EXPECT_EQ(Lines(run.out), c.lines.size() + 1) << c.what << "\n" << run.out;
    }
}

// Guards against a wrong key passing: every version's signature is refused.
TEST_F(PublisherTools, VerifyWithAnotherKeyRefusesEverySignature) {
    const auto other = assets::PrivateKey::Generate().Public().Hex();
    const auto run = Manna("verify " + Out() + " --public-key " + other);
    EXPECT_EQ(run.status, 1) << run.out;
    // The two messages are matched as one string, which also fixes their order and shows that
    // nothing is printed between them.
    EXPECT_TRUE(Has(run.out,
                    "Failed to load manifest 'Game_1.0.0.manifest': signature does not "
                    "match\nFailed to load manifest 'Game_1.0.1.manifest': signature "
                    "does not match\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, ": 2 problems")) << run.out;
}

// Guards against bad input being taken for a verdict on the folder, crashing,
// or printing more than one line: all of it is exit 2 and one line.
TEST_F(PublisherTools, BadInputIsOneLineAndExitTwo) {
    // This folder exists but holds no package, while "nowhere" is never created; the two must give
    // different messages.
    fs::create_directories(dir_.path() / "empty");
    // A manifest that is a folder cannot be read, whoever runs the test.
    fs::create_directories(dir_.path() / "unreadable/Game/Game_1.0.0.manifest");
    dir_.Write("unreadable/Game/Game.version", "1.0.0\n");
    // Starts with a space so that it can be appended straight to a folder argument.
    const std::string key = " --public-key " + Hex();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"verify " + dir_.File("empty") + key, "is not a package folder"},
        {"verify " + dir_.File("nowhere") + key, "is not a folder"},
        {"verify " + dir_.File("unreadable") + key, "not a regular file"},
        {"verify " + Out() + " --public-key 1234", "give the 64 hex digits"},
        {"verify " + Out(), "--public-key KEY is required"},
        {"verify " + Out() + key + " --colour", "unknown argument '--colour'"},
        {"inspect " + dir_.File("empty"), "is not a package folder"},
        {"inspect " + Out() + " --version 9.9", "has no version '9.9'"},
        {"inspect " + Out() + " --package Other", "no package 'Other'"},
        {"diff " + Out() + " 1.0.0 9.9", "has no version '9.9'"},
        {"diff " + Out() + " 1.0.0", "DIR FROM TO are required"},
        {"diff " + dir_.File("unreadable") + " 1.0.0 1.0.0", "not a regular file"},
    };
    for (const auto& [args, message] : cases) {
        const auto run = Manna(args);
        EXPECT_EQ(run.status, 2) << args << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, message)) << args << "\n" << run.out;
        EXPECT_EQ(Lines(run.out), 1u) << args << "\n" << run.out;
    }
}

// Guards against inspect showing the wrong version, sizes that are not the
// manifest's, or losing assets from the kind and tag groups.
TEST_F(PublisherTools, InspectShowsVersionsBundlesAndAssetGroups) {
    auto run = Manna("inspect " + Out());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "versions: 1.0.0, 1.0.1 (current)")) << run.out;
    EXPECT_TRUE(Has(run.out, "version 1.0.1 (sequence 2, expires ")) << run.out;
    // Matched apart from the start of the same heading because the expiry time between them
    // changes from run to run.
    EXPECT_TRUE(Has(run.out, "): 2 bundles")) << run.out;
    EXPECT_TRUE(Has(run.out, "tag PRELOAD      2: Config/a.json, Config/b.json")) << run.out;

    // Asks for the older version, so that the version shown and the current one differ and cannot
    // be mixed up unnoticed.
    run = Manna("inspect " + Out() + " --version 1.0.0 --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const Json out = Json::parse(run.out);
    const Json& shown = out["packages"][0]["shown"];
    EXPECT_EQ(out["packages"][0]["currentVersion"], "1.0.1");
    EXPECT_EQ(shown["version"], "1.0.0");
    EXPECT_EQ(shown["sequence"], 1);
    ASSERT_EQ(shown["bundles"].size(), 2u);
    const auto& code = shown["bundles"][0];
    EXPECT_EQ(code["file"], bundles_["1.0.0"][0]);
    // Compares the reported size with the file on disk, since the packed size is not known in
    // advance.
    EXPECT_EQ(code["size"].get<int64_t>(),
              static_cast<int64_t>(fs::file_size(Game() / bundles_["1.0.0"][0])));
    EXPECT_EQ(shown["assetsByKind"]["bytes"], Json::array({"Code/GameLogic.dll"}));
    EXPECT_EQ(shown["assetsByKind"]["text"], Json::array({"Config/a.json", "Config/b.json"}));
    EXPECT_EQ(shown["assetsByTag"]["PRELOAD"], Json::array({"Config/a.json", "Config/b.json"}));
}

// Guards against a diff that counts kept bundles as downloads, or misses a
// removed one.
TEST_F(PublisherTools, DiffCountsOnlyTheBundlesAPlayerLacks) {
    // The new config bundle is the one file a player on 1.0.0 lacks, so its size is the whole
    // expected download.
    const int64_t changed = static_cast<int64_t>(fs::file_size(Game() / bundles_["1.0.1"][1]));
    auto run = Manna("diff " + Out() + " 1.0.0 1.0.1 --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const Json out = Json::parse(run.out);
    // The sizes are asserted before element 0 is read, because indexing a const JSON array does
    // not check bounds.
    ASSERT_EQ(out["added"].size(), 1u);
    EXPECT_EQ(out["added"][0]["file"], bundles_["1.0.1"][1]);
    ASSERT_EQ(out["removed"].size(), 1u);
    EXPECT_EQ(out["removed"][0]["file"], bundles_["1.0.0"][1]);
    ASSERT_EQ(out["kept"].size(), 1u);
    EXPECT_EQ(out["kept"][0]["file"], bundles_["1.0.0"][0]);
    EXPECT_EQ(out["downloadBytes"].get<int64_t>(), changed);

    // From a version to itself nothing is missing, so the totals must be zero and the run must
    // still succeed.
    run = Manna("diff " + Out() + " 1.0.1 1.0.1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "A player on 1.0.1 downloads 0 files, 0 bytes, to reach 1.0.1"))
        << run.out;
}

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A module-like file of about 100 KB: words and digits, compressible but not
// trivially.
std::string ModuleText(uint32_t seed) {
    std::string out;
    uint32_t x = seed;
    while (out.size() < 100000) {
        x = x * 1664525u + 1013904223u;
        out += "fn" + std::to_string(x % 977) + " ";
    }
    return out;
}

// Guards against patches that diff does not count, verify does not check,
// or a broken one passing: diff takes the patch a player on the old version
// downloads, and verify checks each patch's hash and that it gives its bundle.
TEST_F(PublisherTools, DiffCountsPatchesAndVerifyChecksEachOne) {
    const std::string module = ModuleText(7);
    dir_.Write("content/Code/GameLogic.dll", module);
    Pack("1.0.2");
    std::string changed = module;
    changed.replace(50000, 6, "edited");
    dir_.Write("content/Code/GameLogic.dll", changed);
    Pack("1.0.3");
    const auto manifest = Json::parse(Slurp(Game() / "Game_1.0.3.manifest"));
    const auto& code = manifest["bundles"][0];
    ASSERT_EQ(code["patches"].size(), 1u) << code.dump();
    const auto& patch = code["patches"][0];
    EXPECT_EQ(patch["from"].get<std::string>() + ".bundle", bundles_["1.0.2"][0]);

    auto run = Manna("diff " + Out() + " 1.0.2 1.0.3 --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const Json out = Json::parse(run.out);
    ASSERT_EQ(out["added"].size(), 1u);
    EXPECT_EQ(out["added"][0]["patch"]["file"], patch["file"]);
    EXPECT_EQ(out["downloadBytes"], patch["size"]);
    EXPECT_EQ(out["storedBytes"], code["size"]);
    EXPECT_LT(out["downloadBytes"].get<int64_t>() * 20, code["size"].get<int64_t>());
    run = Manna("inspect " + Out() + " --version 1.0.3");
    EXPECT_TRUE(Has(run.out, patch["file"].get<std::string>())) << run.out;

    run = Manna("verify " + Out() + " --public-key " + Hex());
    EXPECT_EQ(run.status, 0) << run.out;
    const fs::path patchFile = Game() / patch["file"].get<std::string>();
    const std::string good = Slurp(patchFile);
    std::string bad = good;
    bad[bad.size() / 2] ^= 0x11;
    dir_.Write("out/Game/" + patch["file"].get<std::string>(), bad);
    run = Manna("verify " + Out() + " --public-key " + Hex());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, "Patch '" + patch["file"].get<std::string>() + "' (to bundle '" +
                                 code["file"].get<std::string>() + "' of Game 1.0.3): SHA-256 is "))
        << run.out;
    dir_.Write("out/Game/" + patch["file"].get<std::string>(), good);
    fs::remove(Game() / bundles_["1.0.2"][0]);
    run = Manna("verify " + Out() + " --public-key " + Hex());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out,
                    "its old bundle " + patch["from"].get<std::string>() + " is not in the folder"))
        << run.out;
}

}  // namespace
}  // namespace manna::app
