#pragma once
// Prepares the UI stage for the 1080 x 1920 portrait design on the "Stage
// Camera" object of the start scene; without that object it logs an error and
// changes nothing.

namespace Main {

class StageHelper {
public:
    StageHelper() = delete;
    static void SetStage();
};

}  // namespace Main
