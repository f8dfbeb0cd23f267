/*
 * Connects the consent step to the background panel and runs the life of the induce dialog. Awake
 * gives the panel two callbacks bound to this component, and OnDestroy takes them back. Showing
 * the dialog sets isShowAttDialog; its disposal leads to OnViewDisposed, which drops the UI
 * package and clears the flag so that a dialog can open again.
 */
#include "device/AttTrack.h"

#include "background/GameBgPanel.h"
#include "device/AttDialogToolkit.h"

namespace Main {

namespace {
std::shared_ptr<IAttDialogUi> g_ui = std::make_shared<AttDialogToolkit>();
}

void AttTrack::SetDialogUi(std::shared_ptr<IAttDialogUi> ui) {
    g_ui = std::move(ui);
}

void AttTrack::Awake() {
    if (auto* panel = View::UI::Panel::Bg::GameBgPanel::Inst()) {
        panel->TryShowAttGuideAction = [this] { TryShowAttDialog(); };
        panel->IsAttComplete = [this] { return IsAttComplete(); };
    }
    isFinish = true;
}

void AttTrack::OnDestroy() {
    // The panel outlives the step; it must not call into a destroyed component.
    if (auto* panel = View::UI::Panel::Bg::GameBgPanel::Inst()) {
        panel->TryShowAttGuideAction = nullptr;
        panel->IsAttComplete = nullptr;
    }
}

void AttTrack::ShowAttInduceDialog() {
    // isShowInduce starts false, so nothing opens until it is set; isShowAttDialog keeps a second
    // dialog from opening over the first.
    if (!isShowInduce || isShowAttDialog || !g_ui)
        return;
    auto dialog = g_ui->CreateObject(PKG_NAME_ATT, COMP_INDUCE_DIALOG);
    if (!dialog)
        return;
    // Set only after creation succeeded, so a failed attempt leaves the way open for another.
    isShowAttDialog = true;
    induceDialog = dialog;
    SetDialogFullCenter(*dialog, "att_induce_dialog", [this] { OnViewDisposed(); });
}

void AttTrack::SetDialogFullCenter(IAttDialog& dialog, const std::string& name,
                                   std::function<void()> onDisposed) {
    if (g_ui)
        dialog.SetSize(g_ui->RootWidth(), g_ui->RootHeight());
    dialog.RelateSizeToRoot();
    dialog.SetName(name);
    dialog.AddToRoot();
    dialog.Center();
    dialog.SetSortingOrder(kDialogSortingOrder);
    if (onDisposed)
        dialog.OnDisposed(std::move(onDisposed));
}

void AttTrack::OnViewDisposed() {
    if (g_ui && g_ui->IsPackageLoaded(PKG_NAME_ATT))
        g_ui->UnloadAndRemovePackage(PKG_NAME_ATT);
    isShowAttDialog = false;
}

void AttTrack::OnTrackingAuthorizationStatus(EAttStatus status) {
    // A dialog that is already disposed is only released. The status is not read: Denied finishes
    // the step just as Authorized does.
    if (induceDialog && !induceDialog->IsDisposed())
        induceDialog->Dispose();
    induceDialog.reset();
    isFinish = true;
}

}  // namespace Main
