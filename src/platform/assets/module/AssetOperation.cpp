#include "platform/assets/module/AssetOperation.h"

namespace manna::assets {

AsyncOperation::AsyncOperation() : done_(std::make_shared<State>()) {}

OperationStatus AsyncOperation::status() const {
    return done_->status;
}
const std::string& AsyncOperation::error() const {
    return done_->error.message;
}
const OperationError* AsyncOperation::failure() const {
    return done_->status == OperationStatus::Failed ? &done_->error : nullptr;
}

std::string ToString(OperationErrorKind kind) {
    switch (kind) {
        case OperationErrorKind::NotReady:
            return "NotReady";
        case OperationErrorKind::Request:
            return "Request";
        case OperationErrorKind::Refused:
            return "Refused";
        case OperationErrorKind::Content:
            return "Content";
        case OperationErrorKind::Cache:
            return "Cache";
        case OperationErrorKind::Download:
            return "Download";
    }
    return std::to_string(static_cast<int32_t>(kind));
}
bool AsyncOperation::IsDone() const {
    return done_->done.Done();
}
float AsyncOperation::progress() const {
    return done_->progress;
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

void AsyncOperation::Fail(OperationError error) const {
    if (IsDone())
        return;
    done_->status = OperationStatus::Failed;
    done_->error = std::move(error);
    done_->progress = 1;
    done_->done.Resolve({});
}

}  // namespace manna::assets
