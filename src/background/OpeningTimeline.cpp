#include "background/OpeningTimeline.h"

#include <fmt/format.h>

#include <algorithm>

#include "background/GameBgPanel.h"
#include "platform/core/Text.h"
#include "platform/core/TextFile.h"
#include "platform/engine/Engine.h"
#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/ui/Graph.h"
#include "platform/ui/ObjectWrapper.h"

namespace Main::GameBg {

namespace {

using manna::engine::Engine;
using View::UI::Panel::Bg::GameBgPanel;

constexpr int kWidth = 1280, kPlotLeft = 180, kPlotRight = 1250;
constexpr int kTop = 80, kLaneHeight = 56, kBarHeight = 20, kCurveHeight = 22;

// The alpha a viewer sees: the skeleton's own and its lowest slot's, or the
// placeholder's visibility for an element without a skeleton.
float ShownAlpha(manna::ui::UiObject& node, manna::skeleton::SkeletonAnimation* skeleton) {
    if (!node.IsShown())
        return 0.0f;
    if (!skeleton)
        return node.alpha();
    // The faintest slot stands for the whole skeleton: with an own alpha of 0.5 and slots at 1 and
    // 0.4 the result is 0.5 * 0.4 = 0.2, then scaled by the placeholder's alpha. Without slots the
    // skeleton's own alpha remains.
    const float own = skeleton->skeleton().a();
    float alpha = own;
    for (const auto& slot : skeleton->skeleton().slots())
        alpha = std::min(alpha, own * slot.color.a);
    return alpha * node.alpha();
}

// A fill per animation name, stable across runs.
std::string ColourOf(const std::string& animation) {
    static constexpr const char* kColours[] = {"#7fb3d5", "#f5b041", "#82e0aa", "#c39bd3",
                                               "#f1948a", "#76d7c4", "#f7dc6f", "#aeb6bf"};
    if (animation == "come")
        return "#f5b041";
    if (animation == "idle")
        return "#82e0aa";
    // Unsigned arithmetic wraps on overflow, so a name of any length is fine, and the cast keeps
    // bytes above 127 independent of the platform's char sign.
    size_t hash = 0;
    for (char c : animation)
        hash = hash * 31 + static_cast<unsigned char>(c);
    return kColours[hash % std::size(kColours)];
}

// One bar of the chart; both times are seconds since the recorder was created.
struct Run {
    std::string animation;
    double start, end;
};

// Runs of one animation name; a run ends where the next sample begins.
std::vector<Run> Runs(const std::vector<OpeningTimeline::Sample>& samples, double until) {
    std::vector<Run> runs;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Samples "come" at 0 and 0.5 and "idle" at 1, with until at 1.5, give "come" from 0 to 1
        // and "idle" from 1 to 1.5. The last sample has no successor, so it ends at until.
        const double end = i + 1 < samples.size() ? samples[i + 1].time : until;
        if (!runs.empty() && runs.back().animation == samples[i].animation)
            runs.back().end = end;
        else
            runs.push_back({samples[i].animation, samples[i].time, end});
    }
    // Empty runs are dropped only after merging: they keep two runs of the same animation apart
    // when nothing played between them.
    std::erase_if(runs, [](const Run& r) { return r.animation.empty(); });
    return runs;
}

}  // namespace

OpeningTimeline::OpeningTimeline(Engine& engine, double seconds, std::string path)
    : engine_(engine), seconds_(seconds), path_(std::move(path)), start_(engine.time().time) {
    // The hook captures this, so it must be gone before the object is; that is also why the class
    // cannot be copied.
    hookId_ = engine_.AddFrameHook(manna::engine::FramePhase::Animation, [this] { Record(); });
}

OpeningTimeline::~OpeningTimeline() {
    // A completed recording has already removed its hook in Record.
    if (!complete_)
        engine_.RemoveFrameHook(hookId_);
}

// Lanes keep the order in which their names first appear. The reference is good only until another
// lane is added, since that may move the vector's elements.
OpeningTimeline::Lane& OpeningTimeline::LaneNamed(const std::string& name) {
    for (auto& lane : lanes_)
        if (lane.name == name)
            return lane;
    lanes_.push_back({name, {}});
    return lanes_.back();
}

void OpeningTimeline::Record() {
    const double t = engine_.time().time - start_;
    recordedUntil_ = std::min(t, seconds_);
    auto* panel = GameBgPanel::Inst();
    if (panel && panel->SelfNode) {
        for (const auto& child : panel->SelfNode->children()) {
            auto* graph = child->AsGraph();
            auto* wrapper = graph ? graph->nativeObject() : nullptr;
            auto* object = wrapper ? wrapper->wrapTarget() : nullptr;
            if (!object)
                continue;
            auto* skeleton = object->GetComponentInChildren<manna::skeleton::SkeletonAnimation>();
            Sample sample{t, {}, ShownAlpha(*child, skeleton)};
            if (skeleton)
                if (const auto entry = skeleton->state().GetCurrent(0))
                    sample.animation = entry->animationName();
            LaneNamed(child->name()).samples.push_back(std::move(sample));
        }
        if (panel->IsPlayEnd && !openingEnd_)
            openingEnd_ = t;
    }
    if (t + 1e-9 < seconds_)
        return;
    complete_ = true;
    engine_.RemoveFrameHook(hookId_);
    if (path_.empty())
        return;
    std::string error;
    if (Write(path_, error))
        engine_.log().Write(
            manna::engine::LogType::Log,
            fmt::format("Timeline of the first {:.3f} s written to '{}'", seconds_, path_));
    else {
        writeFailed_ = true;
        // A warning: the picture is the caller's, not the boot's, so a boot
        // watcher must not take it for a failed step; the caller reads the outcome.
        engine_.log().Write(manna::engine::LogType::Warning,
                            "Failed to write timeline '" + path_ + "': " + error);
    }
}

std::string OpeningTimeline::RenderSvg() const {
    // A length of zero or less would make the time scale divide by zero or run backwards.
    const double span = seconds_ > 0 ? seconds_ : 1;
    const auto x = [span](double t) {
        // Clamping keeps the final sample, which may lie past the span, inside the plot.
        return kPlotLeft + std::clamp(t / span, 0.0, 1.0) * (kPlotRight - kPlotLeft);
    };
    // Three lanes give 80 + 3 * 56 + 40 = 288; the last 40 units hold the caption about the
    // opening's end.
    const int height = kTop + static_cast<int>(lanes_.size()) * kLaneHeight + 40;
    std::string out = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
        "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\">\n"
        "  <rect width=\"{0}\" height=\"{1}\" fill=\"#fbfaf6\"/>\n"
        "  <text x=\"10\" y=\"28\" font-size=\"20\">The opening, first {2:.3f} s of scaled time"
        "{3}</text>\n",
        kWidth, height, seconds_,
        recordedUntil_ + 1e-9 < seconds_ ? fmt::format(" (recorded {:.3f} s)", recordedUntil_)
                                         : "");
    // Time axis: a tick every half second.
    for (int i = 0; i * 0.5 <= span + 1e-9; ++i) {
        // With a span of 3 s the tick for 1 s falls at 180 + 1070 / 3 = 536.7.
        const double px = x(i * 0.5);
        out += fmt::format(
            "  <line x1=\"{0:.1f}\" y1=\"{1}\" x2=\"{0:.1f}\" y2=\"{2}\" stroke=\"#ddd\"/>\n"
            "  <text x=\"{0:.1f}\" y=\"{3}\" font-size=\"12\" text-anchor=\"middle\">{4:g} s"
            "</text>\n",
            px, kTop - 8, height - 30, kTop - 14, i * 0.5);
    }
    for (size_t i = 0; i < lanes_.size(); ++i) {
        const Lane& lane = lanes_[i];
        const int y = kTop + static_cast<int>(i) * kLaneHeight;
        out += fmt::format("  <g class=\"lane\" data-name=\"{}\">\n",
                           manna::core::EscapeXml(lane.name));
        if (i % 2 == 0)
            out += fmt::format(
                "    <rect x=\"0\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#f1eee4\"/>\n", y,
                kWidth, kLaneHeight);
        out += fmt::format("    <text x=\"10\" y=\"{}\" font-size=\"15\">{}</text>\n", y + 32,
                           manna::core::EscapeXml(lane.name));
        for (const Run& run : Runs(lane.samples, recordedUntil_)) {
            // At least one unit wide, so a run that starts on the last sample can still be seen.
            const double left = x(run.start), width = std::max(1.0, x(run.end) - left);
            out += fmt::format(
                "    <rect class=\"bar\" data-animation=\"{0}\" data-start=\"{1:.3f}\" "
                "data-end=\"{2:.3f}\" x=\"{3:.1f}\" y=\"{4}\" width=\"{5:.1f}\" height=\"{6}\" "
                "fill=\"{7}\" stroke=\"#555\" stroke-width=\"0.5\"/>\n"
                "    <text x=\"{8:.1f}\" y=\"{9}\" font-size=\"12\">{0}</text>\n",
                manna::core::EscapeXml(run.animation), run.start, run.end, left, y + 4, width,
                kBarHeight, ColourOf(run.animation), left + 4, y + 18);
        }
        std::string points;
        // SVG y grows downwards, so alpha is subtracted from the base: in the first lane the base
        // is 80 + 56 - 6 = 130, and alpha 0.5 is drawn at 119.
        const int base = y + kLaneHeight - 6;
        for (size_t s = 0; s < lane.samples.size(); ++s) {
            const auto& sample = lane.samples[s];
            // Drops the inner points of flat stretches. For alphas 0, 0, 0, 1 the second is left
            // out, but the third stays; without it the line would slope up from the first sample
            // instead of rising at the last step. The first two tests also guard the neighbour
            // accesses that follow.
            const bool changes = s == 0 || s + 1 == lane.samples.size() ||
                                 sample.alpha != lane.samples[s - 1].alpha ||
                                 sample.alpha != lane.samples[s + 1].alpha;
            if (changes)
                points += fmt::format("{}{:.1f},{:.1f}", points.empty() ? "" : " ", x(sample.time),
                                      base - sample.alpha * kCurveHeight);
        }
        out += fmt::format(
            "    <line x1=\"{0}\" y1=\"{1}\" x2=\"{2}\" y2=\"{1}\" stroke=\"#bbb\"/>\n"
            "    <polyline class=\"alpha\" points=\"{3}\" fill=\"none\" stroke=\"#1f4e79\" "
            "stroke-width=\"1.5\"/>\n  </g>\n",
            kPlotLeft, base, kPlotRight, points);
    }
    if (openingEnd_) {
        const double px = x(*openingEnd_);
        out += fmt::format(
            "  <line class=\"opening-end\" data-time=\"{0:.3f}\" x1=\"{1:.1f}\" y1=\"{2}\" "
            "x2=\"{1:.1f}\" y2=\"{3}\" stroke=\"#c0392b\" stroke-width=\"2\" "
            "stroke-dasharray=\"6 4\"/>\n"
            "  <text x=\"{1:.1f}\" y=\"{4}\" font-size=\"14\" fill=\"#c0392b\" "
            "text-anchor=\"middle\">opening ends at {0:.3f} s</text>\n",
            *openingEnd_, px, kTop - 4, height - 24, height - 8);
    } else {
        out += fmt::format(
            "  <text x=\"{}\" y=\"{}\" font-size=\"14\" fill=\"#c0392b\">the opening had not "
            "ended by {:.3f} s</text>\n",
            kPlotLeft, height - 8, recordedUntil_);
    }
    out += "</svg>\n";
    return out;
}

bool OpeningTimeline::Write(const std::string& path, std::string& error) {
    if (!manna::core::WriteTextFile(path, RenderSvg(), error))
        return false;
    // Stays true once any write has succeeded, even if a later one fails.
    written_ = true;
    return true;
}

}  // namespace Main::GameBg
