#pragma once
// A picture of what the UI shows, as SVG a person can open: every shown node
// as a box with its name, kind, alpha and scale, nested as on screen (pivot,
// scale, rotation, alpha), in screen pixels; placeholders also say which
// scene object they show and what its skeleton plays. Main thread only.

#include <memory>
#include <string>

namespace manna::engine {
class Engine;
}

namespace manna::ui {

class UiObject;

// The SVG of the UI root of the running engine.
std::string RenderSvg();
// Writes RenderSvg() to path; false with the reason in error on failure.
bool WriteSvgSnapshot(const std::string& path, std::string& error);

// Parses "SECONDS:FILE.svg" (seconds of scaled time, >= 0); false with the
// reason in error.
bool ParseSnapshotOption(const std::string& text, double& seconds, std::string& path,
                         std::string& error);
// Writes the picture at the end of the first frame whose scaled time reaches
// seconds, then logs "Snapshot at <t> s written to '<path>'" (or the error).
// The returned outcome says whether that moment came and the picture was written.
struct SnapshotOutcome {
    bool reached = false;  // the moment came and the picture was tried
    bool written = false;
};
std::shared_ptr<const SnapshotOutcome> ScheduleSnapshot(engine::Engine& engine, double seconds,
                                                        std::string path);

}  // namespace manna::ui
