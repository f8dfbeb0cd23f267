// A UI package description on arbitrary bytes: adding it yields a package or
// none (with an error line), never an exception; every component of an added
// package can be created, and nesting never recurses without end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    manna::ui::PackageLoader loader =
        [bytes](const std::string& name, const std::string&, manna::ui::PackageFileType type,
                manna::ui::DestroyMethod& method) -> std::optional<manna::ui::PackageFile> {
        method = manna::ui::DestroyMethod::Custom;
        if (type != manna::ui::PackageFileType::Description)
            return std::nullopt;
        return manna::ui::PackageFile{*bytes, bytes};
    };
    if (auto* package = manna::ui::Package::AddPackage("Fuzz", loader)) {
        for (const auto& name : package->componentNames())
            if (auto node = package->CreateObject(name))
                node->Dispose();
    }
    manna::ui::Package::RemoveAllPackages();
    return 0;
}
