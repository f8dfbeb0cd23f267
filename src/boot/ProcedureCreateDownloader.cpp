#include "boot/ProcedureCreateDownloader.h"

#include <fmt/format.h>

#include <exception>

#include "boot/ProcedureDownloadFile.h"
#include "boot/ProcedureDownloadOver.h"
#include "boot/UpdateDataRequest.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/core/UrlText.h"
#include "platform/engine/Engine.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"

namespace GameMain::Procedure {

namespace {

using manna::framework::Log;

// The record of a response body; a body that yields none is as much a failure
// here as a malformed one, since there is nothing to decide on.
Main::UpdateData RequireUpdateData(const std::string& text) {
    auto data = Main::UpdateData::FromJson(text);
    if (!data)
        throw Main::UpdateDataError("UpdateData: the response is empty");
    return *data;
}

}  // namespace

void ProcedureCreateDownloader::OnEnter(ProcedureOwner& procedureOwner) {
    _procedureOwner = &procedureOwner;
    Log::Info("创建补丁下载器");
    // The version to launch is active: its attempt is written from here, off
    // the main thread, so the game logic's start never waits for the fsyncs
    // (a download that follows cancels it).
    if (auto* resources = manna::assets::ResourceModule::Current())
        resources->BeginLaunch();
    manna::engine::Engine::Require().scheduler().Spawn(
        CreateDownloader(), "ProcedureCreateDownloader.CreateDownloader");
}

manna::tasks::Task<void> ProcedureCreateDownloader::CreateDownloader() {
    co_await manna::tasks::Delay{0.5f};
    // Made on a worker: checking the cache for thousands of bundles and
    // building their records would hold up a frame.
    _downloader = co_await Resources().PrepareResourceDownloader("");
    const int32_t count = _downloader->totalDownloadCount();
    if (count == 0) {
        Log::Info("Not found any download files !");
        ChangeState<ProcedureDownloadOver>(*_procedureOwner);
        co_return;
    }
    Log::Info(fmt::format("Found total {0} files that need download ！", count));
    if (Main::UpdateDataEnabled())
        manna::engine::Engine::Require().scheduler().Spawn(
            RequestUpdateData(), "ProcedureCreateDownloader.RequestUpdateData");
}

// A failed request or an unusable body ends this flow with its error, which the
// scheduler reports as unhandled; the boot stays here.
manna::tasks::Task<void> ProcedureCreateDownloader::RequestUpdateData() {
    Log::Warning("On RequestVersion");
    _curTryCount += 1;
    if (_curTryCount > MaxTryCount)
        co_return;
    const auto url = Main::UpdateDataUrl();
    if (!url || url->empty())
        co_return;
    Log::Info("RequestUpdateData, proxy:" + manna::core::RedactUrl(*url));
    const std::string text =
        co_await manna::framework::HttpClient::GetText(*url, Main::kUpdateDataTimeoutSeconds);
    Main::UpdateData data;
    try {
        data = RequireUpdateData(text);
    } catch (const std::exception& e) {
        Log::Fatal(e.what());
        throw;
    }
    ShowUpdateType(data);
}

void ProcedureCreateDownloader::ShowUpdateType(const Main::UpdateData& data) {
    if (Main::ShouldStartDownload(data))
        StartDownFile();
    else
        _decidedOn = data;
}

std::optional<std::string> ProcedureCreateDownloader::WaitReason() const {
    if (!_downloader || _downloader->totalDownloadCount() == 0)
        return std::nullopt;
    const int32_t count = _downloader->totalDownloadCount();
    if (!Main::UpdateDataEnabled())
        return fmt::format(
            "{} files to download, but the update data is switched off "
            "(updateData.enabled), so no download starts",
            count);
    if (_decidedOn)
        return fmt::format(
            "{} files to download, but the update data says not to start (UpdateType {}, "
            "UpdateStyle {}, UpdateNotice {})",
            count, Main::ToString(_decidedOn->UpdateType), Main::ToString(_decidedOn->UpdateStyle),
            Main::ToString(_decidedOn->UpdateNotice));
    return std::nullopt;
}

void ProcedureCreateDownloader::StartDownFile() {
    ChangeState<ProcedureDownloadFile>(*_procedureOwner);
}

}  // namespace GameMain::Procedure
