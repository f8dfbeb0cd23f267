#pragma once
// The consent dialogs' seam (IAttDialogUi) over the UI toolkit: components of
// registered UI packages, placed under the UI root. AttTrack uses it unless a
// test installs another. Main thread only.

#include "device/AttDialogUi.h"

namespace Main {

class AttDialogToolkit : public IAttDialogUi {
public:
    std::shared_ptr<IAttDialog> CreateObject(const std::string& package,
                                             const std::string& component) override;
    float RootWidth() const override;
    float RootHeight() const override;
    bool IsPackageLoaded(const std::string& package) const override;
    void UnloadAndRemovePackage(const std::string& package) override;
};

}  // namespace Main
