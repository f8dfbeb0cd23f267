#include "platform/crash/CrashReporter.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/core/UrlText.h"
#include "platform/crash/ReportSender.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Engine.h"

namespace manna::crash {

namespace {

struct State {
    CrashParams params;
    bool started = false;
    bool fatalOnUncaught = false;
    // The two warned flags limit each kind of warning to one until Reset.
    bool storeWarned = false;
    bool sendWarned = false;
    std::function<void(const Report&)> observer;
    std::unique_ptr<ReportSender> sender;
    // Also tells whether OnTerminate is installed: null means it has not replaced a handler.
    std::terminate_handler previousTerminate = nullptr;
};

State& S() {
    static State state;
    return state;
}

void Warn(const std::string& message) {
    if (auto* engine = engine::Engine::Current())
        engine->log().Write(engine::LogType::Warning, message);
    else
        std::fprintf(stderr, "[Warning] %s\n", core::RedactUrls(message).c_str());
}

std::string ReportsFile() {
    return (std::filesystem::path(S().params.reportsFolder) / "reports.jsonl").string();
}

std::string Line(const Report& report) {
    // The ordered type keeps the keys in the order written here. The indent of -1 below and JSON's
    // escaping of line breaks keep a report on one line, as the stored file needs.
    nlohmann::ordered_json json;
    json["time"] = report.time;
    json["fatal"] = report.fatal;
    json["type"] = report.type;
    json["message"] = report.message;
    // Log text may hold any bytes; a report must never fail on them.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Store(const std::string& line) {
    auto& s = S();
    // An empty folder turns storing off; sending is not affected.
    if (s.params.reportsFolder.empty())
        return;
    std::error_code ec;
    // The error code is not examined, because a folder that could not be made shows up as a failed
    // open below.
    std::filesystem::create_directories(s.params.reportsFolder, ec);
    std::ofstream out(ReportsFile(), std::ios::app | std::ios::binary);
    out << line << '\n';
    // Flushing here brings a write failure into the stream state before the test, and gets the
    // line out of the process's buffer before a crash goes on.
    out.flush();
    if (out)
        return;
    if (!s.storeWarned)
        Warn(fmt::format("Failed to store crash report in '{}': the folder is not writable",
                         s.params.reportsFolder));
    s.storeWarned = true;
}

void LogSendFailure() {
    auto& s = S();
    if (!s.sender || s.sendWarned)
        return;
    if (auto failure = s.sender->TakeFailure()) {
        s.sendWarned = true;
        Warn(fmt::format("Failed to send crash report to '{}': {}",
                         core::RedactUrl(s.params.endpoint), core::RedactUrls(*failure)));
    }
}

void Record(Report report) {
    auto& s = S();
    if (!s.started)
        return;
    report.time = engine::WallClockSeconds();
    // Secrets in URLs (user information, query values) never leave in a report.
    report.type = core::RedactUrls(report.type);
    report.message = core::RedactUrls(report.message);
    const std::string line = Line(report);
    Store(line);
    // What the player had set is made durable: after a fatal report before
    // the process ends, otherwise on the store's worker.
    if (auto* engine = engine::Engine::CurrentOnThisThread()) {
        if (report.fatal)
            engine->keyValueStore().Save();
        else
            engine->keyValueStore().SaveInBackground();
    }
    if (s.sender)
        s.sender->Queue(line);
    LogSendFailure();
    if (s.observer)
        s.observer(report);
}

std::string CurrentExceptionText() {
    // An exception_ptr can be read only by rethrowing it; catching it here keeps it from leaving
    // the terminate handler.
    try {
        if (auto error = std::current_exception())
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
    return "terminate called without an active exception";
}

[[noreturn]] void OnTerminate() {
    auto& s = S();
    // The handler stays installed when the flag is switched off again, so the flag is checked at
    // the time of the crash.
    if (s.started && s.fatalOnUncaught) {
        Reporter::RecordFatal("UncaughtException", CurrentExceptionText());
        if (s.sender)
            s.sender->Flush();
    }
    if (s.previousTerminate)
        s.previousTerminate();
    // A terminate handler must not return, so this covers a missing previous handler and one that
    // comes back.
    std::abort();
}

}  // namespace

App::App() {
    Reporter::Start();
}

App& App::DefaultInstance() {
    // The first call starts the reporter through the constructor, and the Start below then returns
    // at once.
    static App app;
    Reporter::Start();  // again after a Reset
    return app;
}

void Reporter::Configure(CrashParams params) {
    // After Start a new reportsFolder still takes effect, as Store reads it each time, but a new
    // endpoint does not reach the existing sender.
    S().params = std::move(params);
}
const CrashParams& Reporter::Params() {
    return S().params;
}
bool Reporter::IsStarted() {
    return S().started;
}

void Reporter::Start() {
    auto& s = S();
    if (s.started)
        return;
    s.started = true;
    // Without an endpoint there is no sender, and the code that uses it checks for null.
    if (!s.params.endpoint.empty())
        s.sender = std::make_unique<ReportSender>(s.params.endpoint, s.params.sendTimeoutSeconds);
    // Send failures surface on the main thread, in the frame after they happen.
    if (auto* engine = engine::Engine::Current())
        engine->AddFrameHook(engine::FramePhase::Timers, [] { LogSendFailure(); });
}

void Reporter::SetReportUncaughtExceptionsAsFatal(bool value) {
    auto& s = S();
    s.fatalOnUncaught = value;
    // Installed once only: a second set_terminate would return OnTerminate as the previous
    // handler, and it would then call itself without end.
    if (value && !s.previousTerminate)
        s.previousTerminate = std::set_terminate(OnTerminate);
}

bool Reporter::ReportUncaughtExceptionsAsFatal() {
    return S().fatalOnUncaught;
}

void Reporter::RecordException(const std::exception& exception) {
    Record(Report{0, false, "ReportedException", exception.what()});
}

void Reporter::RecordFatal(const std::string& type, const std::string& message) {
    Record(Report{0, true, type, message});
}

void Reporter::RecordReport(const std::string& type, const std::string& message, bool fatal) {
    Record(Report{0, fatal, type, message});
}

void Reporter::SetObserver(std::function<void(const Report&)> observer) {
    S().observer = std::move(observer);
}

void Reporter::FlushSends() {
    auto& s = S();
    if (s.sender)
        s.sender->Flush();
    // Reports a failure from this flush now instead of in a later frame.
    LogSendFailure();
}

void Reporter::Reset() {
    auto& s = S();
    s.sender.reset();
    // Must come before the state is cleared, which would lose the saved handler.
    if (s.previousTerminate)
        std::set_terminate(s.previousTerminate);
    s = State{};
}

}  // namespace manna::crash
