#pragma once
// The crash-reporting layer. Started by creating the default application
// instance (App::DefaultInstance). Once started, each report is appended as
// one JSON line to "<reportsFolder>/reports.jsonl" and, when an endpoint is
// configured, POSTed to it as JSON on the reporter's own sender thread, so a
// slow or dead endpoint never holds up the frame. Storage and send failures are
// logged once each as warnings (never errors, so they cannot be forwarded back
// into the reporter) and never raised. Before start, reports are dropped.
//
// Main thread, except the sender. Process-wide state.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace manna::crash {

struct CrashParams {
    std::string reportsFolder;     // empty: reports are not stored
    std::string endpoint;          // empty: reports are not sent
    int32_t dependencyStatus = 0;  // what the dependency check answers
    double sendTimeoutSeconds = 10;
};

// One report as stored and sent.
struct Report {
    double time = 0;  // UTC seconds
    bool fatal = false;
    std::string type;  // the exception's kind
    std::string message;
};

// The exception object a non-fatal report carries.
class ReportedException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reporter's default application instance: creating it starts the layer.
class App {
public:
    static App& DefaultInstance();

private:
    App();
};

class Reporter {
public:
    Reporter() = delete;

    static void Configure(CrashParams params);
    static const CrashParams& Params();
    static bool IsStarted();

    // Uncaught exceptions end the process with a fatal report when on.
    static void SetReportUncaughtExceptionsAsFatal(bool value);
    static bool ReportUncaughtExceptionsAsFatal();

    // Records a non-fatal report of the exception's message.
    static void RecordException(const std::exception& exception);
    static void RecordFatal(const std::string& type, const std::string& message);
    // A report of the given kind (the shell's own findings: a failed release,
    // a native crash of the last launch).
    static void RecordReport(const std::string& type, const std::string& message, bool fatal);

    // Called on the main thread with every report recorded (tooling, tests).
    // What it raises propagates to the caller of RecordException.
    static void SetObserver(std::function<void(const Report&)> observer);
    // Blocks until every queued send finished (tests, shutdown).
    static void FlushSends();
    // Back to the unstarted state with default parameters; joins the sender.
    static void Reset();

private:
    friend class App;
    static void Start();
};

}  // namespace manna::crash
