/*
 * Turns the dialog seam's calls into calls on UI nodes. CreateObject asks the package registry for
 * a node and wraps it in a ToolkitDialog, and from then on each dialog call goes straight to that
 * node. Size and package queries go to the shared root and the registry, so the toolkit object
 * itself holds no state.
 */
#include "device/AttDialogToolkit.h"

#include "platform/ui/Package.h"
#include "platform/ui/Root.h"
#include "platform/ui/UiObject.h"

namespace Main {

namespace {

class ToolkitDialog : public IAttDialog {
public:
    explicit ToolkitDialog(manna::ui::UiObjectPtr node) : node_(std::move(node)) {}
    void SetSize(float width, float height) override { node_->SetSize(width, height); }
    void RelateSizeToRoot() override {
        node_->AddRelation(&manna::ui::Root::Instance(), manna::ui::RelationType::Size);
    }
    void SetName(const std::string& name) override { node_->SetName(name); }
    void AddToRoot() override { manna::ui::Root::Instance().AddChild(node_); }
    void Center() override { node_->Center(); }
    void SetSortingOrder(int32_t order) override { node_->SetSortingOrder(order); }
    void OnDisposed(std::function<void()> callback) override {
        node_->onDisposed.Add(std::move(callback));
    }
    bool IsDisposed() const override { return node_->isDisposed(); }
    void Dispose() override { node_->Dispose(); }

private:
    manna::ui::UiObjectPtr node_;
};

}  // namespace

std::shared_ptr<IAttDialog> AttDialogToolkit::CreateObject(const std::string& package,
                                                           const std::string& component) {
    auto node = manna::ui::Package::CreateObject(package, component);
    // The wrapper uses node_ without a check, so a failed creation must end here as null for the
    // caller to test.
    if (!node)
        return nullptr;
    return std::make_shared<ToolkitDialog>(std::move(node));
}

float AttDialogToolkit::RootWidth() const {
    return manna::ui::Root::Instance().width();
}
float AttDialogToolkit::RootHeight() const {
    return manna::ui::Root::Instance().height();
}

bool AttDialogToolkit::IsPackageLoaded(const std::string& package) const {
    return manna::ui::Package::GetByName(package) != nullptr;
}

void AttDialogToolkit::UnloadAndRemovePackage(const std::string& package) {
    // Assets are unloaded while the package can still be found by name. When it is not found, this
    // step is skipped but RemovePackage is still called.
    if (auto* loaded = manna::ui::Package::GetByName(package))
        loaded->UnloadAssets();
    manna::ui::Package::RemovePackage(package);
}

}  // namespace Main
