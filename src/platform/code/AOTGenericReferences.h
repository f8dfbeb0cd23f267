#pragma once
// The ahead-of-time modules of the shell that supplementary metadata may be
// written for, as the build records them. Nothing reads the list at run time;
// it documents which metadata blobs a package may carry.

#include <array>
#include <string_view>

class AOTGenericReferences {
public:
    AOTGenericReferences() = delete;

    static constexpr std::array<std::string_view, 11> PatchedAOTAssemblyList = {
        "manna_core.dll",      "manna_threads.dll", "manna_tasks.dll", "manna_engine.dll",
        "manna_framework.dll", "manna_assets.dll",  "manna_code.dll",  "manna_ui.dll",
        "manna_skeleton.dll",  "manna_tween.dll",   "GameMain.dll",
    };
};
