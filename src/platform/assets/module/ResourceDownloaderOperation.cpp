#include "platform/assets/module/ResourceDownloaderOperation.h"

namespace manna::assets {

ResourceDownloaderOperation::ResourceDownloaderOperation() : state_(std::make_shared<State>()) {}

void ResourceDownloaderOperation::BeginDownload() const {
    if (state_->begun || IsDone())
        return;
    state_->begun = true;
    if (state_->totalCount == 0 || !state_->driver.begin) {
        Succeed();
        return;
    }
    state_->driver.begin(*this);
}

void ResourceDownloaderOperation::SetTotals(int32_t count, int64_t bytes) const {
    state_->totalCount = count;
    state_->totalBytes = bytes;
}

void ResourceDownloaderOperation::ReportProgress(int32_t currentCount, int64_t currentBytes) const {
    state_->currentCount = currentCount;
    state_->currentBytes = currentBytes;
    if (state_->totalBytes > 0)
        SetProgress(static_cast<float>(static_cast<double>(currentBytes) /
                                       static_cast<double>(state_->totalBytes)));
    if (state_->onProgress)
        state_->onProgress(state_->totalCount, currentCount, state_->totalBytes, currentBytes);
}

void ResourceDownloaderOperation::ReportError(const std::string& fileName,
                                              const std::string& error) const {
    if (state_->onError)
        state_->onError(fileName, error);
}

}  // namespace manna::assets
