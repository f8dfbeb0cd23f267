#pragma once
// The tracking-consent step of the start-up. When created it installs its two
// hooks on the background panel's instance (which must exist by then): the
// guide action (nothing to show on Android) and the completion query, then
// marks the step complete, so the panel's start-up play is never held back by
// consent on Android. The consent-dialog operations are kept for platforms
// that ask; nothing in this build opens them. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/AttDialogUi.h"
#include "device/EAttStatus.h"
#include "platform/engine/Component.h"

namespace Main {

class AttTrack : public manna::engine::Component {
public:
    static constexpr const char* PKG_NAME_ATT = "Att";
    static constexpr const char* COMP_TIP_DIALOG = "AttpopGod";
    static constexpr const char* COMP_INDUCE_DIALOG = "att";
    static constexpr int32_t kDialogSortingOrder = 100001;

    // What the dialogs are made with (process-wide): the UI toolkit unless
    // replaced; null shows nothing.
    static void SetDialogUi(std::shared_ptr<IAttDialogUi> ui);

    EAttStatus currentStatus = EAttStatus::LowIos14OrWrongPlatform;
    bool isFinish = false;
    bool isShowAttDialog = false;
    bool isShowInduce = false;
    bool isRequestEnable = false;
    int32_t requestTimerKey = -1;
    std::shared_ptr<IAttDialog> induceDialog;

    bool IsAttComplete() const { return isFinish; }
    void TryShowAttDialog() {}
    void ShowAttTipDialog() {}
    void CheckRequstTrack() {}
    void RequestTrackingAuthorization() {}

    void ShowAttInduceDialog();
    void SetDialogFullCenter(IAttDialog& dialog, const std::string& name,
                             std::function<void()> onDisposed);
    void OnViewDisposed();
    void OnTrackingAuthorizationStatus(EAttStatus status);

protected:
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace Main
