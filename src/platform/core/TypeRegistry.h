#pragma once
// A process-wide registry of constructible types by full name, so that
// configuration and loaded code modules can name the types they want
// ("GameMain.Procedure.ProcedureLaunch", "GameMgr"). Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace manna::core {

template <typename Base>
class TypeRegistry {
public:
    using Factory = std::function<std::unique_ptr<Base>()>;

    static TypeRegistry& Instance() {
        static TypeRegistry registry;
        return registry;
    }

    // Registers (or replaces) a type under its full name.
    void Register(const std::string& name, Factory factory) {
        factories_[name] = std::move(factory);
    }

    template <typename T>
    void Register(const std::string& name) {
        Register(name, [] { return std::make_unique<T>(); });
    }

    void Unregister(const std::string& name) { factories_.erase(name); }
    bool Has(const std::string& name) const { return factories_.count(name) != 0; }

    // A new instance, or null when no type has that name.
    std::unique_ptr<Base> Create(const std::string& name) const {
        auto it = factories_.find(name);
        return it == factories_.end() ? nullptr : it->second();
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& [name, _] : factories_)
            names.push_back(name);
        return names;
    }

private:
    std::map<std::string, Factory> factories_;
};

}  // namespace manna::core
