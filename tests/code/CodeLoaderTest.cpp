#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/assets/module/Asset.h"
#include "platform/code/CodeLoader.h"
#include "platform/engine/Engine.h"
#include "support/Files.h"
#include "support/LogCapture.h"

using namespace manna;
using code::CodeLoader;
using code::LoadMetadataResult;
using code::MetadataMode;

namespace {

class LinkedProbe : public engine::Component {};

void LinkedEntry(code::ModuleRegistrar* registrar) {
    registrar->SetName("LinkedLogic");
    registrar->RegisterComponent<LinkedProbe>("LinkedLogic.Probe");
}

}  // namespace

MANNA_LINKED_MODULE(LinkedEntry)

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
    const std::string bytes = manna::testing::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// Bytes as the asset layer hands them to the loaders once it has checked them
// against their SHA-256; the asset keeps the buffer.
struct Checked {
    assets::AssetPtr asset;
    operator const code::VerifiedBytes&() const { return *asset->verified(); }
};
Checked Verified(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto storage = assets::AssetBytes::Take(bytes.size());
    std::copy(bytes.begin(), bytes.end(), storage.get());
    const auto digest =
        assets::Sha256::Of({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return {assets::AssetCheck::FromBundle(name, assets::AddressIndex::Hash(name),
                                           assets::AssetKind::Bytes, std::move(storage),
                                           bytes.size(), &digest, "Test")};
}

std::vector<uint8_t> Blob(const std::string& text) {
    return {text.begin(), text.end()};
}

struct LogCapture {
    engine::Engine engine;
    manna::testing::LogCapture logged;
    LogCapture() { logged.Attach(engine.log()); }
};

}  // namespace

// Loading from bytes must open the module, run its entry, and make its types
// creatable by name; a type it did not register is not found in it.
TEST(CodeLoader, LoadsModuleFromBytesAndRegistersItsTypes) {
    LogCapture log;
    const auto bytes = ReadFile(TEST_MODULE_A);
    const auto& assembly = CodeLoader::LoadAssembly(Verified("TestLogicA.dll", bytes));
    EXPECT_EQ(assembly.GetName(), "TestLogicA");
    ASSERT_TRUE(assembly.GetType("TestLogicA.Probe"));
    EXPECT_FALSE(assembly.GetType("LinkedLogic.Probe"));
    EXPECT_FALSE(assembly.GetType("Probe"));

    auto* object = log.engine.CreateObject("Holder");
    ASSERT_NE(object->AddComponent("TestLogicA.Probe"), nullptr);
    EXPECT_EQ(log.logged.Texts(), std::vector<std::string>{"TestLogicA probe awake"});
}

// Two modules loaded one after the other must stay distinct: the loader may
// not hand back the first module for the second one's bytes.
TEST(CodeLoader, TwoModulesLoadAsDistinctAssemblies) {
    LogCapture log;
    const auto a = ReadFile(TEST_MODULE_A);
    const auto b = ReadFile(TEST_MODULE_B);
    const auto& first = CodeLoader::LoadAssembly(Verified("TestLogicA.dll", a));
    const auto& second = CodeLoader::LoadAssembly(Verified("TestLogicB.dll", b));
    EXPECT_EQ(first.GetName(), "TestLogicA");
    EXPECT_EQ(second.GetName(), "TestLogicB");
    EXPECT_TRUE(second.GetType("TestLogicB.Probe"));
    EXPECT_TRUE(engine::ComponentTypes::Instance().Has("TestLogicA.Probe"));
    EXPECT_TRUE(engine::ComponentTypes::Instance().Has("TestLogicB.Probe"));
}

// Two modules that both define "GameMgr" must each make their own: the first
// one's type may not create the second one's component (a process-wide
// registry where the last module loaded wins did), and the clash must be
// warned about, naming both modules.
TEST(CodeLoader, SameTypeNameInTwoModulesStaysPerModule) {
    LogCapture log;
    const auto a = ReadFile(TEST_MODULE_A);
    const auto b = ReadFile(TEST_MODULE_B);
    const auto& first = CodeLoader::LoadAssembly(Verified("TestLogicA.dll", a));
    CodeLoader::LoadAssembly(Verified("TestLogicB.dll", b));
    ASSERT_EQ(log.logged.Texts().size(), 1u);
    EXPECT_EQ(
        log.logged.Texts()[0].rfind("Component type 'GameMgr' is registered by module 'TestLogicA' "
                                    "and again by module 'TestLogicB'",
                                    0),
        0u)
        << log.logged.Texts()[0];

    const auto type = first.GetType("GameMgr");
    ASSERT_TRUE(type);
    ASSERT_NE(log.engine.CreateObject("GameMgr")->AddComponent(type->Create()), nullptr);
    EXPECT_EQ(log.logged.Texts().back(), "TestLogicA probe awake");
}

// Bytes that are not known to come from a verified bundle, or are no usable
// module, must be refused with an error naming the module, and register nothing.
TEST(CodeLoader, RefusesUnverifiedOrUnusableBytes) {
    const auto good = ReadFile(TEST_MODULE_A);
    auto wrongClass = good;
    wrongClass[4] = 1;  // EI_CLASS: a 32-bit image
    auto cut = good;
    cut.resize(100);
    const auto noEntry = ReadFile(NO_ENTRY_MODULE);
    const std::vector<uint8_t> text = Blob(std::string(200, 'x'));
    // (Bytes nobody checked cannot even be handed over: the loader takes
    // only VerifiedBytes.)
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {"Text.dll", text, "Failed to load module 'Text.dll': not a shared library"},
        {"Class.dll", wrongClass, "Failed to load module 'Class.dll': "},
        {"Cut.dll", cut, "Failed to load module 'Cut.dll': "},
        {"Plain.dll", noEntry,
         "Failed to load module 'Plain.dll': it exports no 'manna_module_entry'"},
    };
    for (const auto& c : cases) {
        try {
            CodeLoader::LoadAssembly(Verified(c.name, c.bytes));
            ADD_FAILURE() << c.name << " loaded";
        } catch (const code::CodeLoadError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
        }
    }
    EXPECT_FALSE(engine::ComponentTypes::Instance().Has("TestLogicA.Probe"));
    for (const auto* a : CodeLoader::GetAssemblies())
        EXPECT_TRUE(a->linked()) << a->GetName();
}

// A module linked into the executable must be found among the loaded
// assemblies, before any loaded from bytes, with its types registered.
TEST(CodeLoader, LinkedModulesComeFirstAmongLoadedAssemblies) {
    const auto bytes = ReadFile(TEST_MODULE_B);
    CodeLoader::LoadAssembly(Verified("TestLogicB.dll", bytes));
    const auto all = CodeLoader::GetAssemblies();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->GetName(), "LinkedLogic");
    EXPECT_TRUE(all[0]->linked());
    EXPECT_TRUE(all[0]->GetType("LinkedLogic.Probe"));
    EXPECT_EQ(all[1]->GetName(), "TestLogicB");
}

// Metadata blobs must be accepted or refused with the right named code, and a
// refusal must not record the module as supplemented.
TEST(CodeLoader, MetadataResultCodes) {
    CodeLoader::SetKnownAotAssemblies({"GameMain.dll"});
    const std::string header = "MANNA-AOT-METADATA 1\n";
    struct Case {
        std::string blob;
        MetadataMode mode;
        std::string expected;
    } cases[] = {
        {header + "assembly: GameMain.dll\ntype: Main.UpdateData\n", MetadataMode::Consistent,
         "OK"},
        {header + "assembly: GameMain.dll\n", MetadataMode::SuperSet, "AlreadyLoaded"},
        {header + "assembly: Other.dll\n", MetadataMode::Consistent, "UnknownAssembly"},
        {header + "assembly: Other.dll\n", MetadataMode::SuperSet, "OK"},
        {"MANNA-AOT-METADATA 2\nassembly: X.dll\n", MetadataMode::SuperSet, "BadImageFormat"},
        {header + "type: A\n", MetadataMode::SuperSet, "BadImageFormat"},
        {header + "assembly: Y.dll\nbogus\n", MetadataMode::SuperSet, "BadImageFormat"},
        {"", MetadataMode::SuperSet, "BadImageFormat"},
        {header + "assembly: Z.dll\n", static_cast<MetadataMode>(9), "InvalidMode"},
    };
    for (const auto& c : cases) {
        const auto bytes = Blob(c.blob);
        EXPECT_EQ(code::ToString(CodeLoader::LoadMetadataForAOTAssembly(
                      Verified("GameMain.dll.meta", bytes), c.mode)),
                  c.expected)
            << c.blob;
    }
    EXPECT_TRUE(CodeLoader::HasMetadata("Other.dll"));
    EXPECT_FALSE(CodeLoader::HasMetadata("Y.dll"));
    EXPECT_EQ(code::ToString(static_cast<LoadMetadataResult>(42)), "42");
    EXPECT_EQ(code::ToString(MetadataMode::SuperSet), "SuperSet");
}
