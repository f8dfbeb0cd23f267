#pragma once
// The UI stage's camera: the component on the "Stage Camera" object that
// renders the UI root. The object also carries the ContentScaler. The UI root
// finds the stage through Main(). Main thread only.

#include "platform/engine/Component.h"

namespace manna::ui {

class ContentScaler;

class StageCamera : public engine::Component {
public:
    // The live stage camera, or null.
    static StageCamera* Main();
    // The content scaler beside this camera, or null.
    ContentScaler* scaler() const;

protected:
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace manna::ui
