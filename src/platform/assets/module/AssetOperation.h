#pragma once
// Handles of the resource module's asynchronous operations. Copies share one
// state. An operation finishes once, on the main thread inside the frame, with
// status Succeeded or Failed (and an error text); a task awaits it with
// `co_await op` and resumes in the same frame's scheduler pump. Awaiting a
// finished operation does not suspend. Main thread only.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/module/PlayMode.h"
#include "platform/tasks/Completion.h"

namespace manna::assets {

class AsyncOperation {
public:
    AsyncOperation();
    virtual ~AsyncOperation() = default;

    OperationStatus status() const;
    // Empty while running and after success.
    const std::string& error() const;
    bool IsDone() const;
    // 0 to 1; 1 once done.
    float progress() const;

    // Runs fn once the operation is done (at once when it already is).
    void Completed(std::function<void()> fn) const;

    auto operator co_await() const noexcept { return done_->done.operator co_await(); }

    // --- producer side (the resource module) ---
    void SetProgress(float value) const;
    void Succeed() const;
    void Fail(std::string error) const;

private:
    struct State {
        OperationStatus status = OperationStatus::Processing;
        std::string error;
        float progress = 0;
        tasks::Signal done;
    };
    std::shared_ptr<State> done_;
};

// Package initialisation: succeeds once the package is set up for the play
// mode (editor: content folder read; offline: built-in package verified; host:
// the cache opened, with its active manifest if any; web: ready to fetch).
class InitPackageOperation : public AsyncOperation {};

// The server's current version of a package. version() is set on success.
class RequestPackageVersionOperation : public AsyncOperation {
public:
    const std::string& packageVersion() const { return *version_; }
    void SetPackageVersion(std::string v) const { *version_ = std::move(v); }

private:
    std::shared_ptr<std::string> version_ = std::make_shared<std::string>();
};

// Fetches, verifies and activates the manifest of a version. On success the
// manifest is active for loads; SavePackageVersion then records the version
// as the package's local version (done at once when the operation was started
// with autoSaveVersion). SavePackageVersion before success does nothing.
class UpdatePackageManifestOperation : public AsyncOperation {
public:
    void SavePackageVersion() const {
        if (status() == OperationStatus::Succeeded && *save_)
            (*save_)();
    }
    void SetSaveAction(std::function<void()> save) const { *save_ = std::move(save); }
    // Failed because the device's own checks refused the manifest (it would
    // go back, it expired, or its content failed on this device) while a
    // verified version stays active: the error text says which is kept.
    bool keptActive() const { return *kept_; }
    void SetKeptActive() const { *kept_ = true; }

private:
    std::shared_ptr<std::function<void()>> save_ = std::make_shared<std::function<void()>>();
    std::shared_ptr<bool> kept_ = std::make_shared<bool>(false);
};

}  // namespace manna::assets
