#pragma once
// A chart of the background's first seconds, as SVG a person can open: one
// lane per element the panel shows (each placeholder of its component that
// shows a scene object, in the package's order), with the animation playing
// on track 0 as labelled bars and the shown alpha as a curve, and a marker
// where the opening ends (IsPlayEnd). Recorded frame by frame at the end of
// each frame's animation pass, in scaled time. Main thread only; the engine
// must outlive the recorder.
//
// SVG shape, for readers and tests: <g class="lane" data-name="book1"> per
// lane, holding <rect class="bar" data-animation="come" data-start="0.000"
// data-end="1.233"/> per run of one animation and <polyline class="alpha"
// points="x,y ..."/>; <line class="opening-end" data-time="3.000"/> when the
// opening ended within the chart.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace manna::engine {
class Engine;
}

namespace Main::GameBg {

class OpeningTimeline {
public:
    struct Sample {
        double time = 0;
        std::string animation;  // empty: none playing
        float alpha = 0;        // 0 while the element is hidden
    };
    struct Lane {
        std::string name;
        std::vector<Sample> samples;
    };

    // Records the first `seconds` of scaled time from now on; when they are
    // recorded, writes the chart to path (when not empty) and logs
    // "Timeline of the first <s> s written to '<path>'" or the error.
    OpeningTimeline(manna::engine::Engine& engine, double seconds, std::string path = {});
    ~OpeningTimeline();
    OpeningTimeline(const OpeningTimeline&) = delete;
    OpeningTimeline& operator=(const OpeningTimeline&) = delete;

    bool complete() const { return complete_; }
    bool written() const { return written_; }
    // The complete chart could not be written to the path given at construction.
    bool writeFailed() const { return writeFailed_; }
    double seconds() const { return seconds_; }
    double recordedUntil() const { return recordedUntil_; }
    const std::vector<Lane>& lanes() const { return lanes_; }
    // Scaled time of the first frame at which IsPlayEnd was true.
    const std::optional<double>& openingEnd() const { return openingEnd_; }

    std::string RenderSvg() const;
    // Writes what is recorded so far; false with the reason in error.
    bool Write(const std::string& path, std::string& error);

private:
    void Record();
    Lane& LaneNamed(const std::string& name);

    manna::engine::Engine& engine_;
    double seconds_;
    std::string path_;
    double start_ = 0;
    double recordedUntil_ = 0;
    int hookId_ = 0;
    bool complete_ = false, written_ = false, writeFailed_ = false;
    std::vector<Lane> lanes_;
    std::optional<double> openingEnd_;
};

}  // namespace Main::GameBg
