#include "boot/ProcedureDownloadFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "boot/LaunchWatch.h"
#include "boot/ProcedureDownloadOver.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/engine/Engine.h"
#include "platform/framework/ByteLengthText.h"
#include "platform/framework/Log.h"

namespace GameMain::Procedure {

namespace {

using manna::framework::Log;

// Fixed decimals of the value's exact binary expansion, a tie rounded away
// from zero, as the shell's number formatting does ("0.25" with one decimal is
// "0.3").
std::string FixedAwayFromZero(double value, int decimals) {
    // Infinity and NaN print without a decimal point, which the digit handling below relies on.
    if (!std::isfinite(value))
        return fmt::format("{:.{}f}", value, decimals);
    // The 60 extra digits push the formatter's own rounding far behind the digit that decides
    // here.
    std::string exact = fmt::format("{:.{}f}", std::fabs(value), decimals + 60);
    const size_t point = exact.find('.');
    const size_t keep = point + 1 + decimals;
    // This is the first dropped digit. For 0.25 with one decimal, point is 1 and keep is 3, so the
    // '5' there turns "0.2" into "0.3".
    const bool roundUp = exact[keep] >= '5';
    exact.resize(decimals == 0 ? point : keep);
    if (roundUp) {
        // Carries leftwards through nines and past the point: 9.96 with one decimal is cut to
        // "9.9", becomes "0.0", and the insert below makes it "10.0".
        int i = static_cast<int>(exact.size()) - 1;
        for (; i >= 0; --i) {
            if (exact[i] == '.')
                continue;
            if (exact[i] == '9') {
                exact[i] = '0';
                continue;
            }
            ++exact[i];
            break;
        }
        if (i < 0)
            exact.insert(exact.begin(), '1');
    }
    // A value that rounds to zero loses its sign, so -0.04 with one decimal gives "0.0".
    const bool negative = std::signbit(value) && exact.find_first_not_of("0.") != std::string::npos;
    return negative ? "-" + exact : exact;
}

// A float truncated toward zero into int32, held inside the range.
int32_t TruncateToInt32(float value) {
    // NaN fails both range comparisons below and would otherwise reach the cast, where the result
    // is undefined.
    if (std::isnan(value))
        return 0;
    // As a float this literal is 2147483648, one past the int32 maximum, so the test needs >=. The
    // next lower float, 2147483520, still fits.
    if (value >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Counts 1048576 bytes to the megabyte, so 1572864 bytes give "1.5".
std::string MegabyteText(int64_t bytes) {
    const float megabytes = static_cast<float>(bytes) * (1.0f / 1048576.0f);
    return FixedAwayFromZero(megabytes, 1);
}

}  // namespace

void ProcedureDownloadFile::OnEnter(ProcedureOwner& procedureOwner) {
    Log::Info("开始下载更新文件！");
    _procedureOwner = &procedureOwner;
    // Not a launch yet: a download stopped or failed says nothing of the release.
    if (auto* resources = manna::assets::ResourceModule::Current())
        resources->CancelLaunch();
    manna::engine::Engine::Require().scheduler().Spawn(BeginDownload(),
                                                       "ProcedureDownloadFile.BeginDownload");
}

manna::tasks::Task<void> ProcedureDownloadFile::BeginDownload() {
    auto* resources = manna::assets::ResourceModule::Current();
    if (!resources)
        co_return;
    _downloader = resources->currentDownloader();
    if (!_downloader)
        co_return;
    _downloader->SetOnDownloadErrorCallback(
        [this](const std::string& fileName, const std::string& error) {
            OnDownloadErrorCallback(fileName, error);
        });
    _downloader->SetOnDownloadProgressCallback(
        [this](int32_t totalCount, int32_t currentCount, int64_t totalBytes, int64_t currentBytes) {
            OnDownloadProgressCallback(totalCount, currentCount, totalBytes, currentBytes);
        });
    _downloader->BeginDownload();
    co_await *_downloader;
    bool goOn = _downloader->status() == manna::assets::OperationStatus::Succeeded;
    // Behind boot.playCachedWhenUpdateFails: the verified version is played.
    if (!goOn) {
        const std::string error = _downloader->error();
        _recovering = true;
        goOn = co_await manna::boot::PlayCachedInstead(error);
        _recovering = false;
    }
    if (goOn)
        ChangeState<ProcedureDownloadOver>(*_procedureOwner);
}

// Averages the sampled rates instead of dividing all bytes by all time. Samples of 1000 and then
// 3000 new bytes, each over 0.1 s, give 10000 and 30000, so the result is 20000 bytes per second.
float ProcedureDownloadFile::CurrentSpeed() {
    const auto& time = manna::engine::Engine::Require().time();
    // The floor of 0.01 s avoids dividing by zero on a frame of no length.
    const float dt = std::max(time.deltaTime, 0.01f);
    const float current =
        _downloader ? static_cast<float>(_downloader->currentDownloadBytes()) : 0.0f;
    _totalSpeed += (current - _lastUpdateDownloadedSize) / dt;
    _speedSampleCount += 1;
    _lastUpdateDownloadedSize = current;
    return _totalSpeed / static_cast<float>(_speedSampleCount);
}

void ProcedureDownloadFile::OnDownloadProgressCallback(int32_t totalDownloadCount,
                                                       int32_t currentDownloadCount,
                                                       int64_t totalDownloadBytes,
                                                       int64_t currentDownloadBytes) {
    const std::string currentMb = MegabyteText(currentDownloadBytes);
    const std::string totalMb = MegabyteText(totalDownloadBytes);
    const float speed = CurrentSpeed();
    const std::string speedText = manna::framework::ByteLengthText(TruncateToInt32(speed));
    const float progress = _downloader ? _downloader->progress() * 100.0f : 0.0f;
    const std::string progressText =
        fmt::format("正在更新，已更新 {0}/{1} ({2}%)", currentDownloadCount, totalDownloadCount,
                    FixedAwayFromZero(progress, 2));
    const std::string sizeText = fmt::format("已更新大小 {0}MB/{1}MB", currentMb, totalMb);
    const std::string remaining =
        GetRemainingTime(totalDownloadBytes, currentDownloadBytes, CurrentSpeed());
    const std::string speedLine = fmt::format("当前网速 {0}/s，剩余时间 {1}", speedText, remaining);
    Log::Info(progressText + " " + sizeText + " " + speedLine);
}

std::string ProcedureDownloadFile::GetRemainingTime(int64_t totalBytes, int64_t currentBytes,
                                                    float speed) {
    // Stays 0 when the speed is zero or negative, which shows as "00:00" and avoids the division.
    int32_t seconds = 0;
    if (speed > 0)
        seconds = TruncateToInt32(static_cast<float>(totalBytes - currentBytes) / speed);
    // Minutes and seconds components of the duration; whole hours are not shown.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(seconds));
    // 7500 bytes left at 100 per second are 75 seconds, shown as "01:15"; 3725 seconds show as
    // "02:05".
    return fmt::format("{:02}:{:02}", (magnitude / 60) % 60, magnitude % 60);
}

}  // namespace GameMain::Procedure
