#pragma once
// What the consent dialogs need of the UI toolkit, kept to the calls they
// make. AttDialogToolkit is the real one; tests install their own with
// AttTrack::SetDialogUi.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Main {

// One dialog component created from a UI package.
class IAttDialog {
public:
    virtual ~IAttDialog() = default;
    virtual void SetSize(float width, float height) = 0;
    // Keeps the dialog's size tied to the UI root's size.
    virtual void RelateSizeToRoot() = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual void AddToRoot() = 0;
    virtual void Center() = 0;
    virtual void SetSortingOrder(int32_t order) = 0;
    // Called once when the dialog is disposed.
    virtual void OnDisposed(std::function<void()> callback) = 0;
    virtual bool IsDisposed() const = 0;
    virtual void Dispose() = 0;
};

class IAttDialogUi {
public:
    virtual ~IAttDialogUi() = default;
    // A new component of the package, or null when it cannot be made.
    virtual std::shared_ptr<IAttDialog> CreateObject(const std::string& package,
                                                     const std::string& component) = 0;
    virtual float RootWidth() const = 0;
    virtual float RootHeight() const = 0;
    virtual bool IsPackageLoaded(const std::string& package) const = 0;
    // Unloads the package's assets, then removes the package.
    virtual void UnloadAndRemovePackage(const std::string& package) = 0;
};

}  // namespace Main
