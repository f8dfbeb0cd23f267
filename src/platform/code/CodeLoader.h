#pragma once
// The run-time code loader. Main thread only.
//
// LoadAssembly opens a game-logic module from its bytes: they are written to an
// in-memory file and opened with dlopen of /proc/self/fd/N, then the module's
// entry (Module.h) registers its types. It takes only VerifiedBytes, which
// the asset layer makes once it has checked that very buffer against a signed
// manifest; a file that is no shared library, a failed dlopen or a missing
// entry raises CodeLoadError naming the module, and nothing of it runs.
//
// LoadMetadataForAOTAssembly takes a supplementary metadata blob (VerifiedBytes
// too) for one of the shell's ahead-of-time modules and answers with a result code (never throws).
// A blob is UTF-8 text:
//   MANNA-AOT-METADATA 1
//   assembly: GameMain.dll
//   type: <full type name>        (any number of these)

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/code/Assembly.h"
#include "platform/code/Module.h"
#include "platform/code/VerifiedBytes.h"

namespace manna::code {

class CodeLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How metadata relates to the ahead-of-time module it supplements: Consistent
// requires one of the known ahead-of-time modules, SuperSet accepts any.
enum class MetadataMode : int32_t { Consistent = 0, SuperSet = 1 };
std::string ToString(MetadataMode mode);  // member name or decimal number

enum class LoadMetadataResult : int32_t {
    OK = 0,
    BadImageFormat = 1,   // not a metadata blob, or malformed
    UnknownAssembly = 2,  // Consistent mode, and no known ahead-of-time module has that name
    AlreadyLoaded = 3,    // metadata for that module was loaded before
    InvalidMode = 4,
};
std::string ToString(LoadMetadataResult result);  // member name or decimal number

class CodeLoader {
public:
    CodeLoader() = delete;

    // The loader's name, as the boot log shows it.
    static const char* Name() { return "MannaCode"; }

    static const Assembly& LoadAssembly(const VerifiedBytes& module);

    static LoadMetadataResult LoadMetadataForAOTAssembly(const VerifiedBytes& blob,
                                                         MetadataMode mode);
    // Ahead-of-time module names that Consistent mode accepts.
    static void SetKnownAotAssemblies(std::set<std::string> names);
    static bool HasMetadata(const std::string& assemblyName);

    // Every assembly in load order: linked modules first (registered at
    // start-up), then those loaded from bytes.
    static std::vector<const Assembly*> GetAssemblies();

    // Called with each executable range of a module opened from bytes, after
    // it is mapped and before its entry runs (a crash handler tells module
    // code by them). Main thread.
    using MappedObserver =
        std::function<void(const std::string& name, uintptr_t begin, uintptr_t end)>;
    static void SetMappedObserver(MappedObserver observer);

private:
    friend bool RegisterLinkedModule(ModuleEntry entry);
    static Assembly& Adopt(std::unique_ptr<Assembly> assembly, ModuleEntry entry);
};

}  // namespace manna::code
