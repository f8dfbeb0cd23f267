#pragma once
// The one family every synchronous call of the asset layer throws: each
// error of the layer (a malformed package file, a cache that cannot be used, a
// refused manifest, a resource module call that fails) derives from AssetError,
// itself rooted in the shell's error base. what() is the message the log shows.

#include <string>

#include "platform/core/Errors.h"

namespace manna::assets {

class AssetError : public core::ShellError {
public:
    explicit AssetError(const std::string& message) : core::ShellError(message) {}
};

}  // namespace manna::assets
