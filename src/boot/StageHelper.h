#pragma once
// Prepares the UI stage for the 1080 x 1920 portrait design. The "Stage
// Camera" object must exist (the start scene provides it).

namespace Main {

class StageHelper {
public:
    StageHelper() = delete;
    static void SetStage();
};

}  // namespace Main
