#pragma once
// Runs the resource module's current downloader, writing a progress line for
// every progress report (counts, sizes, mean speed and time left, computed in
// 32-bit float), and hands over to ProcedureDownloadOver when it succeeds. A
// failed download leaves the boot here without a message of its own.

#include <cstdint>
#include <optional>
#include <string>

#include "boot/ProcedureBase.h"
#include "platform/assets/module/ResourceDownloaderOperation.h"
#include "platform/tasks/Task.h"

namespace GameMain::Procedure {

class ProcedureDownloadFile : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return useNativeDialog_; }

    void OnEnter(ProcedureOwner& procedureOwner) override;

    // The downloader the speed samples read; BeginDownload takes the resource
    // module's current one.
    void SetDownloader(manna::assets::ResourceDownloaderOperation downloader) {
        _downloader = std::move(downloader);
    }

    // Takes one speed sample of the current downloader and returns the mean
    // of all samples so far, in bytes per second.
    float CurrentSpeed();

    void OnDownloadProgressCallback(int32_t totalDownloadCount, int32_t currentDownloadCount,
                                    int64_t totalDownloadBytes, int64_t currentDownloadBytes);
    void OnDownloadErrorCallback(const std::string& fileName, const std::string& error) {}

    // Time left as "mm:ss" (hours are dropped); "00:00" when speed is not positive.
    static std::string GetRemainingTime(int64_t totalBytes, int64_t currentBytes, float speed);

private:
    manna::tasks::Task<void> BeginDownload();

    bool useNativeDialog_ = false;  // stored, never set
    ProcedureOwner* _procedureOwner = nullptr;
    std::optional<manna::assets::ResourceDownloaderOperation> _downloader;
    // Never reset: the procedure is entered once per run.
    float _lastUpdateDownloadedSize = 0;
    float _totalSpeed = 0;
    int32_t _speedSampleCount = 0;
};

}  // namespace GameMain::Procedure
