#include "platform/code/CodeLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/core/Text.h"
#include "platform/engine/Engine.h"

namespace manna::code {

namespace {

struct LoaderState {
    std::vector<std::unique_ptr<Assembly>> assemblies;
    std::map<std::string, std::string> typeOwners;  // full type name -> module name
    std::set<std::string> knownAot;
    std::set<std::string> metadata;
    int moduleCounter = 0;
    CodeLoader::MappedObserver mapped;
};

LoaderState& State() {
    // Built on first use, so registration works even during static initialisation.
    static LoaderState state;
    return state;
}

void Warn(const std::string& text) {
    // With no engine running the warning is dropped.
    if (auto* engine = engine::Engine::Current())
        engine->log().Write(engine::LogType::Warning, text);
}

// The executable segments of the object handle names.
void TellMapped(void* handle, const std::string& name) {
    auto& observer = State().mapped;
    struct link_map* map = nullptr;
    if (!observer || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return;
    struct Search {
        ElfW(Addr) base;
        std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    } search{map->l_addr, {}};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_addr != s->base)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X))
                    s->ranges.emplace_back(info->dlpi_addr + ph.p_vaddr,
                                           info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
            }
            return 1;
        },
        &search);
    for (const auto& [begin, end] : search.ranges)
        observer(name, begin, end);
}

[[noreturn]] void Fail(const VerifiedBytes& module, const std::string& why) {
    throw CodeLoadError(fmt::format("Failed to load module '{}': {}", module.name(), why));
}

// The in-memory file stays open for the life of the process: dlopen identifies
// an already-open module by its path, so a reused descriptor number would hand
// back the wrong module. It is sealed before dlopen, so nothing (not even
// another process opening /proc/<pid>/fd/N) can change the bytes the caller
// verified between the write and the load.
int WriteToMemoryFile(const VerifiedBytes& module) {
    const int fd = memfd_create(module.name().empty() ? "module" : module.name().c_str(),
                                MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        Fail(module, fmt::format("cannot create an in-memory file: {}", std::strerror(errno)));
    size_t written = 0;
    while (written < module.bytes().size()) {
        const ssize_t n =
            write(fd, module.bytes().data() + written, module.bytes().size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            close(fd);
            Fail(module, "cannot write the in-memory file: " + why);
        }
        written += static_cast<size_t>(n);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        const std::string why = std::strerror(errno);
        close(fd);
        Fail(module, "cannot seal the in-memory file: " + why);
    }
    return fd;
}

bool LooksLikeSharedLibrary(std::span<const uint8_t> bytes) {
    static const uint8_t kMagic[] = {0x7f, 'E', 'L', 'F'};
    // The size is tested first so that memcmp does not read past a short buffer.
    return bytes.size() >= 64 && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

}  // namespace

// The object a module's entry function talks to. It files each component type in the module's own
// Assembly and in the process-wide registry.
class AssemblyRegistrar : public ModuleRegistrar {
public:
    explicit AssemblyRegistrar(Assembly& assembly) : assembly_(assembly) {}
    void SetName(const std::string& name) override {
        // An empty name keeps the fallback given when the Assembly was made. A module should set
        // its name before registering types, because typeOwners records the name in force at that
        // moment.
        if (!name.empty())
            assembly_.name_ = name;
    }
    void RegisterComponent(const std::string& fullName, ComponentFactory factory) override {
        if (fullName.empty() || !factory)
            return;
        // A repeat under the same module name passes silently; only a different owner causes the
        // warning. Either way the latest module becomes the owner.
        auto& owners = State().typeOwners;
        if (auto it = owners.find(fullName); it != owners.end() && it->second != assembly_.name_)
            Warn(
                fmt::format("Component type '{}' is registered by module '{}' and again by "
                            "module '{}'; each module's entry is made from its own type, lookups "
                            "by name alone (scene templates) now get the one of '{}'",
                            fullName, it->second, assembly_.name_, assembly_.name_));
        owners[fullName] = assembly_.name_;
        // Must come before the move below, which leaves factory unusable.
        engine::ComponentTypes::Instance().Register(fullName, factory);
        // Checked before the map entry is made, so registering a type twice replaces its factory
        // but lists its name once.
        if (!assembly_.factories_.count(fullName))
            assembly_.typeNames_.push_back(fullName);
        assembly_.factories_[fullName] = std::move(factory);
    }

private:
    Assembly& assembly_;
};

std::unique_ptr<engine::Component> Assembly::CreateComponent(const std::string& fullName) const {
    auto it = factories_.find(fullName);
    return it == factories_.end() ? nullptr : it->second();
}

std::unique_ptr<engine::Component> Type::Create() const {
    return assembly ? assembly->CreateComponent(fullName) : nullptr;
}

std::optional<Type> Assembly::GetType(const std::string& fullName) const {
    // The result points to this assembly, so it is usable only while the assembly lives.
    for (const auto& name : typeNames_)
        if (name == fullName)
            return Type{name, this};
    return std::nullopt;
}

std::string ToString(MetadataMode mode) {
    switch (mode) {
        case MetadataMode::Consistent:
            return "Consistent";
        case MetadataMode::SuperSet:
            return "SuperSet";
    }
    // An enum can hold a number outside its named values, for instance after a cast; such a mode
    // is shown as that number.
    return std::to_string(static_cast<int32_t>(mode));
}

std::string ToString(LoadMetadataResult result) {
    switch (result) {
        case LoadMetadataResult::OK:
            return "OK";
        case LoadMetadataResult::BadImageFormat:
            return "BadImageFormat";
        case LoadMetadataResult::UnknownAssembly:
            return "UnknownAssembly";
        case LoadMetadataResult::AlreadyLoaded:
            return "AlreadyLoaded";
        case LoadMetadataResult::InvalidMode:
            return "InvalidMode";
    }
    return std::to_string(static_cast<int32_t>(result));
}

// Runs the entry, then takes ownership. The registrar lives only for this call, so a module must
// not keep the pointer. The assembly joins the list after its entry returns, so GetAssemblies
// called from inside the entry does not show it yet.
Assembly& CodeLoader::Adopt(std::unique_ptr<Assembly> assembly, ModuleEntry entry) {
    AssemblyRegistrar registrar(*assembly);
    entry(&registrar);
    auto& state = State();
    state.assemblies.push_back(std::move(assembly));
    return *state.assemblies.back();
}

bool RegisterLinkedModule(ModuleEntry entry) {
    if (!entry)
        return false;
    auto& state = State();
    // A placeholder such as "LinkedModule1", used until the entry sets a name; the counter keeps
    // placeholders distinct.
    auto assembly = std::make_unique<Assembly>(fmt::format("LinkedModule{}", ++state.moduleCounter),
                                               "linked", true);
    CodeLoader::Adopt(std::move(assembly), entry);
    return true;
}

const Assembly& CodeLoader::LoadAssembly(const VerifiedBytes& module) {
    if (!LooksLikeSharedLibrary(module.bytes()))
        Fail(module, "not a shared library");

    const int fd = WriteToMemoryFile(module);
    const std::string path = fmt::format("/proc/self/fd/{}", fd);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        close(fd);
        Fail(module, why ? why : "dlopen failed");
    }
    TellMapped(handle, module.name());
    auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, kModuleEntrySymbol));
    if (!entry) {
        // The module's static initialisers have run already; it stays mapped
        // but none of its types are registered.
        Fail(module, fmt::format("it exports no '{}'", kModuleEntrySymbol));
    }
    std::string fallbackName = module.name();
    if (core::EndsWith(fallbackName, ".dll"))
        fallbackName.resize(fallbackName.size() - 4);
    auto assembly = std::make_unique<Assembly>(fallbackName, module.name(), false);
    return Adopt(std::move(assembly), entry);
}

std::vector<const Assembly*> CodeLoader::GetAssemblies() {
    // Two passes put linked modules before loaded ones, each group in the order it was added.
    std::vector<const Assembly*> out;
    auto& state = State();
    for (const auto& a : state.assemblies)
        if (a->linked())
            out.push_back(a.get());
    for (const auto& a : state.assemblies)
        if (!a->linked())
            out.push_back(a.get());
    return out;
}

void CodeLoader::SetMappedObserver(MappedObserver observer) {
    State().mapped = std::move(observer);
}

void CodeLoader::SetKnownAotAssemblies(std::set<std::string> names) {
    // Replaces the whole set. It affects later Consistent loads only; metadata already recorded
    // stays.
    State().knownAot = std::move(names);
}

bool CodeLoader::HasMetadata(const std::string& assemblyName) {
    return State().metadata.count(assemblyName) != 0;
}

LoadMetadataResult CodeLoader::LoadMetadataForAOTAssembly(const VerifiedBytes& blob,
                                                          MetadataMode mode) {
    const std::span<const uint8_t> bytes = blob.bytes();
    if (mode != MetadataMode::Consistent && mode != MetadataMode::SuperSet)
        return LoadMetadataResult::InvalidMode;
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::string line;
    if (!std::getline(in, line) || line != "MANNA-AOT-METADATA 1")
        return LoadMetadataResult::BadImageFormat;
    std::string assembly;
    bool sawAssembly = false;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line.rfind("assembly: ", 0) == 0 && !sawAssembly) {
            assembly = line.substr(10);
            sawAssembly = true;
        } else if (line.rfind("type: ", 0) != 0 || line.size() == 6) {
            return LoadMetadataResult::BadImageFormat;
        }
    }
    if (assembly.empty())
        return LoadMetadataResult::BadImageFormat;
    auto& state = State();
    if (mode == MetadataMode::Consistent && state.knownAot.count(assembly) == 0)
        return LoadMetadataResult::UnknownAssembly;
    if (!state.metadata.insert(assembly).second)
        return LoadMetadataResult::AlreadyLoaded;
    return LoadMetadataResult::OK;
}

}  // namespace manna::code
