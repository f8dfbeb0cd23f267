#pragma once
// Scene-object templates of the background, read from the built-in resources
// ("GameRes/GameBg/<name>", a JSON scene description) and instantiated with
// the engine. Main thread only.

#include <string>

#include "platform/engine/SceneObject.h"

namespace Main::GameBg {

class BgTemplate {
public:
    BgTemplate() = delete;
    static inline const std::string Folder = "GameRes/GameBg/";

    // True when the built-in resources hold a template at that path.
    static bool Exists(const std::string& path);
    // A new instance of the template at path (without extension, under the
    // built-in resources); null when there is none. A template that cannot be
    // read or built writes "Failed to load scene template '<path>': <why>"
    // as an error line and gives null.
    static manna::engine::SceneObject* Instantiate(const std::string& path,
                                                   manna::engine::SceneObject* parent = nullptr);
};

}  // namespace Main::GameBg
