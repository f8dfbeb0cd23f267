#include "app/RunTerminal.h"

#include <cstdio>

#include "app/DownloadProgressBar.h"
#include "platform/assets/ResourceModule.h"
#include "platform/engine/Engine.h"

namespace manna::app {

RunTerminal::RunTerminal(engine::Engine& engine, bool live) : engine_(engine) {
    if (!live)
        return;
    bar_ = std::make_unique<DownloadProgressBar>(stdout, DownloadProgressBar::TerminalWidth());
    engine_.log().SetSink([bar = bar_.get(), print = engine::EngineLog::TerminalSink()](
                              engine::LogType type, const std::string& message) {
        bar->PrintAbove([&] { print(type, message); });
    });
    hookId_ = engine_.AddFrameHook(engine::FramePhase::Animation, [this] { Poll(); });
}

RunTerminal::~RunTerminal() {
    if (!bar_)
        return;
    engine_.RemoveFrameHook(hookId_);
    engine_.log().SetSink(engine::EngineLog::TerminalSink());
    bar_->Finish();
}

void RunTerminal::Line(const std::string& text) {
    const auto print = [&] {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    };
    if (bar_)
        bar_->PrintAbove(print);
    else
        print();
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
