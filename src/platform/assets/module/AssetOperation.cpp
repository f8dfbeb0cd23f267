#include "platform/assets/module/AssetOperation.h"

namespace manna::assets {

AsyncOperation::AsyncOperation() : done_(std::make_shared<State>()) {}

OperationStatus AsyncOperation::status() const {
    return done_->status;
}
const std::string& AsyncOperation::error() const {
    return done_->error;
}
bool AsyncOperation::IsDone() const {
    return done_->done.Done();
}
float AsyncOperation::progress() const {
    return done_->progress;
}

void AsyncOperation::Completed(std::function<void()> fn) const {
    done_->done.Then(std::move(fn));
}

void AsyncOperation::SetProgress(float value) const {
    if (!IsDone())
        done_->progress = value;
}

void AsyncOperation::Succeed() const {
    if (IsDone())
        return;
    done_->status = OperationStatus::Succeeded;
    done_->progress = 1;
    done_->done.Resolve({});
}

void AsyncOperation::Fail(std::string error) const {
    if (IsDone())
        return;
    done_->status = OperationStatus::Failed;
    done_->error = std::move(error);
    done_->progress = 1;
    done_->done.Resolve({});
}

}  // namespace manna::assets
