// Every reader of outside JSON refuses nesting past the shared bound with an
// error naming it, and accepts nesting up to the bound.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ads/AdBase.h"
#include "background/BgTemplate.h"
#include "boot/UpdateData.h"
#include "bridge/AndroidAppBase.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/ContentLayout.h"
#include "platform/assets/format/Manifest.h"
#include "platform/core/Errors.h"
#include "platform/core/JsonDepth.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Settings.h"
#include "platform/skeleton/SkeletonData.h"
#include "platform/ui/Package.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using manna::core::CheckJsonDepth;
using manna::core::kJsonDepthLimit;

// `levels` arrays nested in one another.
std::string Nested(size_t levels) {
    // Nested(2) gives "[[]]": the innermost array is empty, so the depth equals `levels` exactly.
    return std::string(levels, '[') + std::string(levels, ']');
}

// The reader's error for a text, or "" when it accepts it.
template <typename Error, typename Read>
std::string ErrorOf(Read read) {
    // Only `Error` is caught. A reader that throws an unrelated type fails the test instead of
    // passing its message off as a refusal.
    try {
        read();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

// Stops inside the open "bundles" array, so each user has to close it: at once with "]", or after
// adding a bundle object.
const std::string kManifestHead =
    R"({"formatVersion": 2, "package": "P", "version": "1.0.0", "sequence": 1,)"
    R"( "expires": "2100-01-01T00:00:00Z", "assets": [], "bundles": [)";

// One row for each reader under test. `wrap` builds a document with the value inside it, and
// `read` turns the reader's own way of failing, exception or log line, into a string that is empty
// on success.
struct Reader {
    const char* name;
    // Has to match the brackets `wrap` leaves open around the value, since the test subtracts it
    // to land exactly on the bound. A bundle member sits in 3: the root object, the "bundles"
    // array and the bundle object.
    size_t wrapperLevels;                                 // how deep `wrap` puts its value
    std::function<std::string(const std::string&)> wrap;  // a document around a value
    std::function<std::string(const std::string&)> read;  // the error for a document
};

// Every line logged, run together.
std::string Joined(const manna::testing::LogCapture& logged) {
    std::string out;
    for (const auto& text : logged.Texts())
        out += text;
    return out;
}

std::string ReadUiPackage(const std::string& text) {
    manna::engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    const auto loader = [&](const std::string&, const std::string&, manna::ui::PackageFileType,
                            manna::ui::DestroyMethod&) {
        return std::optional<manna::ui::PackageFile>(manna::ui::PackageFile{text, nullptr});
    };
    const bool added = manna::ui::Package::AddPackage("Deep", loader) != nullptr;
    manna::ui::Package::RemoveAllPackages();
    return added ? std::string() : Joined(logged);
}

std::string ReadSceneTemplate(const manna::testing::TempDir& dir, const std::string& text) {
    using Main::GameBg::BgTemplate;
    const auto file = dir.path() / (BgTemplate::Folder + "Deep.scene");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
    manna::engine::EngineParams params;
    params.resourcesFolder = dir.path().string();
    manna::engine::Engine engine(params);
    manna::testing::LogCapture logged(engine.log());
    return BgTemplate::Instantiate(BgTemplate::Folder + "Deep") ? std::string() : Joined(logged);
}

// The "components" array is closed before the value starts, so only the outer object counts and
// rows using this have one wrapper level.
const std::string Member(const std::string& value) {
    return R"({"name": "x", "components": [], "member": )" + value + "}";
}

// Several rows capture `dir` by reference, so it has to outlive the returned vector.
std::vector<Reader> Readers(const manna::testing::TempDir& dir) {
    using namespace manna;
    return {
        {"manifest, top level", 1,
         [](const std::string& v) { return kManifestHead + R"(], "member": )" + v + "}"; },
         [](const std::string& t) {
             return ErrorOf<assets::PackageFormatError>([&] { assets::Manifest::Parse(t); });
         }},
        {"manifest, in a bundle", 3,
         [](const std::string& v) {
             return kManifestHead + R"({"name": "b", "file": "b.bundle", "size": 1, "sha256": ")" +
                    std::string(64, 'a') + R"(", "member": )" + v + "}]}";
         },
         [](const std::string& t) {
             return ErrorOf<assets::PackageFormatError>([&] { assets::Manifest::Parse(t); });
         }},
        // Long enough to be parsed on several threads, the member in one asset.
        {"manifest, split parse", 3,
         [](const std::string& v) {
             std::string text =
                 R"({"formatVersion": 2, "package": "P", "version": "1.0.0", "sequence": 1,)"
                 R"( "expires": "2100-01-01T00:00:00Z",)"
                 R"( "bundles": [{"name": "b", "file": "b.bundle", "size": 1, "sha256": ")" +
                 std::string(64, 'a') + R"("}], "assets": [)";
             // With 200 filler characters in each of 5000 assets, the text passes a million
             // characters. The member goes into asset 2500, so the deep part lies in the middle,
             // away from both ends. Each asset's closing brace is appended after the format call,
             // which leaves room for the member before it.
             for (int i = 0; i < 5000; ++i)
                 text += (i ? "," : "") +
                         fmt::format(
                             R"({{"address": "a/{}", "bundle": 0, "kind": "text", "note": "{}")", i,
                             std::string(200, 'x')) +
                         (i == 2500 ? R"(, "member": )" + v : std::string()) + "}";
             return text + "]}";
         },
         [](const std::string& t) {
             return ErrorOf<assets::PackageFormatError>(
                 [&] { assets::Manifest::ParseExpected(t, "", ""); });
         }},
        {"update data", 1, Member,
         [](const std::string& t) {
             return ErrorOf<Main::UpdateDataError>([&] { Main::UpdateData::FromJson(t); });
         }},
        {"settings", 1, Member,
         [](const std::string& t) {
             return ErrorOf<framework::SettingsError>(
                 [&] { framework::Settings::Parse(t, "deep.json"); });
         }},
        {"UI package description", 1, Member, ReadUiPackage},
        {"skeleton data", 1, Member,
         [&dir](const std::string& t) {
             const std::string file = dir.Write("skeleton.json", t);
             return ErrorOf<skeleton::SkeletonDataError>(
                 [&] { skeleton::SkeletonData::Load(file); });
         }},
        {"scene template", 1, Member,
         [&dir](const std::string& t) { return ReadSceneTemplate(dir, t); }},
        {"package.json", 1, Member,
         [&dir](const std::string& t) {
             dir.Write("package.json", t);
             return ErrorOf<assets::PackageFormatError>(
                 [&] { assets::ContentLayout::Read(dir.path()); });
         }},
        {"active record", 1, Member,
         [](const std::string& t) {
             return ErrorOf<assets::CacheError>([&] { assets::ActiveRecord::Parse(t, "active"); });
         }},
        {"bridge descriptor", 1, Member,
         [](const std::string& t) {
             return ErrorOf<core::ShellError>(
                 [&] { MobileApp::AndroidAppBase::ParseDescriptor(t); });
         }},
        {"reward payload", 1, Member,
         [](const std::string& t) {
             return ErrorOf<core::ArgumentError>([&] { MobileApp::ReadRewardEcpm(t); });
         }},
    };
}

// Guards against a reader that recurses (or lets a parser, a copy or a dump
// recurse) as deep as the input goes: 200,000 levels overflowed the stack.
TEST(JsonDepthTest, EveryReaderRefusesNestingPastTheBoundAndAcceptsItUpToTheBound) {
    // Declared before the readers are built, because their lambdas refer to it.
    manna::testing::TempDir dir;
    const std::string limitText = std::to_string(kJsonDepthLimit) + " levels";
    for (const auto& reader : Readers(dir)) {
        SCOPED_TRACE(reader.name);
        EXPECT_NE(reader.read(reader.wrap(Nested(200000))).find(limitText), std::string::npos);
        // One level too many in total. If the bound were 100, a row with 3 wrapper levels would
        // get 100 + 1 - 3 = 98 arrays, and 98 + 3 = 101.
        EXPECT_NE(reader.read(reader.wrap(Nested(kJsonDepthLimit + 1 - reader.wrapperLevels)))
                      .find(limitText),
                  std::string::npos);
        // Exactly at the bound. Only a complaint about nesting fails here, because these documents
        // may still be refused for other reasons, such as missing fields.
        EXPECT_EQ(reader.read(reader.wrap(Nested(kJsonDepthLimit - reader.wrapperLevels)))
                      .find("nesting"),
                  std::string::npos);
    }
}

// Guards against a count fooled by brackets and quotes inside strings, which
// would let a deep text through or refuse a flat one.
TEST(JsonDepthTest, CountsBracketsOutsideStringsOnly) {
    const std::string deep = Nested(kJsonDepthLimit + 1);
    // In the escaped-quote row the string ends at the third quote mark, so the deep arrays after
    // it count; in the backslash row it ends at the second. The stray-closer row would catch an
    // unsigned count that wraps below zero. In the last row "{" replaces the first "[", which
    // keeps the depth at the bound plus one.
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {Nested(kJsonDepthLimit), false},
        {deep, true},
        {"[\"" + deep + "\"]", false},      // brackets inside a string
        {"[\"\\\"\"," + deep + "]", true},  // an escaped quote ends no string
        {"[\"\\\\\"," + deep + "]", true},  // an escaped backslash, then the end
        {std::string(100, ']') + Nested(kJsonDepthLimit), false},  // stray closers count nothing
        {"{\"a\":" + deep.substr(1), true},                        // objects and arrays alike
    };
    for (const auto& c : cases) {
        // The texts run to many brackets, so the trace shows only the first 40 characters.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(CheckJsonDepth(c.text).has_value(), c.refused);
    }
}

}  // namespace
