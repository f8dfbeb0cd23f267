#include "app/RunTerminal.h"

#include <cstdio>

#include "app/DownloadProgressBar.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/engine/Engine.h"

namespace manna::app {

namespace {
framework::LogLevel LevelOf(engine::LogType type) {
    return type == engine::LogType::Log       ? framework::LogLevel::Info
           : type == engine::LogType::Warning ? framework::LogLevel::Warning
                                              : framework::LogLevel::Fatal;
}
}  // namespace

std::function<void(engine::LogType, const std::string&)> RunTerminal::FilteredSink(
    framework::LogLevel shown) {
    return [shown, print = engine::EngineLog::TerminalSink()](engine::LogType type,
                                                              const std::string& message) {
        if (LevelOf(type) >= shown)
            print(type, message);
    };
}

RunTerminal::RunTerminal(engine::Engine& engine, bool live, framework::LogLevel shown)
    : engine_(engine), shown_(shown) {
    if (live) {
        bar_ = std::make_unique<DownloadProgressBar>(stdout, DownloadProgressBar::TerminalWidth());
        hookId_ = engine_.AddFrameHook(engine::FramePhase::Animation, [this] { Poll(); });
    }
    engine_.log().SetSink([this, print = engine::EngineLog::TerminalSink()](
                              engine::LogType type, const std::string& message) {
        if (!Shows(LevelOf(type)))
            return;
        if (!bar_)
            return print(type, message);
        Refresh();
        bar_->PrintAbove([&] { print(type, message); });
    });
}

RunTerminal::~RunTerminal() {
    engine_.log().SetSink(engine::EngineLog::TerminalSink());
    if (!bar_)
        return;
    engine_.RemoveFrameHook(hookId_);
    bar_->Finish();
}

void RunTerminal::Line(const std::string& text) {
    if (!Shows(framework::LogLevel::Info))
        return;
    const auto print = [&] {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    };
    if (!bar_)
        return print();
    Refresh();
    bar_->PrintAbove(print);
}

void RunTerminal::Refresh() {
    // A download on a fast link ends, and the boot moves on, inside one frame
    // before the frame's own poll: lines of the main thread bring the bar up to
    // date first, so it never shows a finished download as still running.
    if (engine_.IsMainThread())
        Poll();
}

void RunTerminal::Finish() {
    if (bar_)
        bar_->Finish();
}

void RunTerminal::Poll() {
    auto* resources = assets::ResourceModule::Current();
    const auto downloader = resources ? resources->currentDownloader() : std::nullopt;
    if (downloadEnded_ || !downloader || !downloader->IsBegun() ||
        downloader->totalDownloadCount() == 0)
        return;
    bar_->Update({downloader->currentDownloadCount(), downloader->totalDownloadCount(),
                  downloader->currentDownloadBytes(), downloader->totalDownloadBytes()},
                 engine_.time().unscaledTime);
    if (downloader->IsDone()) {
        downloadEnded_ = true;
        bar_->Finish();
    }
}

}  // namespace manna::app
