#pragma once
// Creates the downloader of the bundles the active manifest needs and the
// cache lacks (after a half-second wait). Nothing missing: on to
// ProcedureDownloadOver. Files missing: with the update-data switch on, the
// update data decides whether ProcedureDownloadFile starts; otherwise, or when
// it says no, the boot stays here.

#include <cstdint>
#include <optional>
#include <string>

#include "boot/ProcedureBase.h"
#include "boot/UpdateData.h"
#include "platform/assets/module/ResourceDownloaderOperation.h"
#include "platform/tasks/Task.h"

namespace GameMain::Procedure {

class ProcedureCreateDownloader : public ProcedureBase {
public:
    static constexpr int32_t MaxTryCount = 3;

    bool UseNativeDialog() const override { return useNativeDialog_; }

    void OnEnter(ProcedureOwner& procedureOwner) override;
    // Files are missing and no download starts: the update data is switched
    // off, or its decision says not to start.
    std::optional<std::string> WaitReason() const override;

    int32_t curTryCount() const { return _curTryCount; }
    const std::optional<manna::assets::ResourceDownloaderOperation>& downloader() const {
        return _downloader;
    }

private:
    manna::tasks::Task<void> CreateDownloader();
    manna::tasks::Task<void> RequestUpdateData();
    void ShowUpdateType(const Main::UpdateData& data);
    void StartDownFile();

    bool useNativeDialog_ = false;  // stored, never set
    int32_t _curTryCount = 0;       // never reset
    ProcedureOwner* _procedureOwner = nullptr;
    std::optional<manna::assets::ResourceDownloaderOperation> _downloader;
    std::optional<Main::UpdateData> _decidedOn;  // the update data that said no
};

}  // namespace GameMain::Procedure
