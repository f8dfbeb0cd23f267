#include "platform/ui/SvgSnapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/core/Text.h"
#include "platform/core/TextFile.h"
#include "platform/engine/Engine.h"
#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Root.h"
#include "platform/ui/TextField.h"

namespace manna::ui {

namespace {

// Six significant digits keep the markup short: 0.5 stays "0.5", 1234567 becomes "1.23457e+06".
std::string Num(float v) {
    return fmt::format("{:.6g}", v);
}

// Builds one line such as "shows: hero | idle t=1.250 loop | skeleton alpha 1 | slot alpha min
// 0.4". The result is empty only when the graph has no wrapper, which tells the caller to draw no
// second caption. The slot figure is the raw minimum, not multiplied by the skeleton's alpha as in
// ShownAlpha.
std::string DescribeWrapped(const Graph& graph) {
    const auto* wrapper = graph.nativeObject();
    if (!wrapper)
        return {};
    auto* object = wrapper->wrapTarget();
    if (!object)
        return "shows: (destroyed object)";
    std::string text = "shows: " + object->name();
    if (!object->activeInHierarchy())
        text += " (inactive)";
    if (auto* skeleton = object->GetComponentInChildren<skeleton::SkeletonAnimation>()) {
        const auto entry = skeleton->state().GetCurrent(0);
        if (entry) {
            text +=
                fmt::format(" | {} t={:.3f}{}{}", entry->animationName(), entry->AnimationTime(),
                            entry->loop() ? " loop" : "", entry->reverse() ? " reverse" : "");
        } else {
            text += " | (no animation)";
        }
        text += " | skeleton alpha " + Num(skeleton->skeleton().a());
        const auto& slots = skeleton->skeleton().slots();
        if (!slots.empty()) {
            float lowest = slots.front().color.a;
            for (const auto& s : slots)
                lowest = std::min(lowest, s.color.a);
            text += " | slot alpha min " + Num(lowest);
        }
    }
    return text;
}

// An image's own colour replaces the one read through the graph. The result goes straight into an
// attribute, hence the escaping, and an empty colour leaves just the outline.
std::string FillOf(UiObject& node) {
    std::string color;
    if (auto* graph = node.AsGraph())
        color = graph->color();
    if (auto* image = dynamic_cast<Image*>(&node))
        color = image->color();
    return color.empty() ? "none" : core::EscapeXml(color);
}

// The alpha of the skeleton a placeholder shows (its own and its slots'
// lowest), so fades show in the picture; 1 when it shows none.
float ShownAlpha(UiObject& node) {
    auto* graph = node.AsGraph();
    auto* object = graph && graph->nativeObject() ? graph->nativeObject()->wrapTarget() : nullptr;
    auto* skeleton =
        object ? object->GetComponentInChildren<skeleton::SkeletonAnimation>() : nullptr;
    if (!skeleton)
        return 1.0f;
    float alpha = skeleton->skeleton().a();
    // Slot alpha multiplies the skeleton's: 0.5 with a lowest slot of 0.4 gives 0.2, which Render
    // turns into a fill opacity of 0.04.
    for (const auto& slot : skeleton->skeleton().slots())
        alpha = std::min(alpha, skeleton->skeleton().a() * slot.color.a);
    return alpha;
}

// Captions of boxes that share a corner are staggered by the node's place
// among its siblings, so stacked layers stay readable.
// Boxes first, captions in a second pass over the same transforms, so no
// layer hides the text of the one below it.
enum class Pass { Boxes, Captions };

void Render(UiObject& node, std::string& out, int depth, size_t place, Pass pass) {
    // Returning before the group opens skips the whole subtree and keeps the tags balanced.
    if (!node.IsShown())
        return;
    const float w = node.width(), h = node.height();
    const float px = node.pivotX() * w, py = node.pivotY() * h;
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    // Steps of 50 that wrap after 16 siblings: place 3 gives 180 + 150 = 330, and place 16 is back
    // at 180.
    const int captionY = 180 + static_cast<int>(place % 16) * 50;
    // SVG applies the list from right to left: move the pivot to the origin, scale, rotate, move
    // it back, then place the node. With width 100, pivot 0.5, scale 2 and x 10, the left edge
    // goes 0, -50, -100, -50, -40. The caption pass must use the same transform to line up with
    // its boxes, but keeps opacity at 1 so the text of faded nodes stays readable.
    out += fmt::format(
        "{}<g transform=\"translate({} {}) translate({} {}) rotate({}) scale({} {}) "
        "translate({} {})\" opacity=\"{}\">\n",
        indent, Num(node.x()), Num(node.y()), Num(px), Num(py), Num(node.rotation()),
        Num(node.scaleX()), Num(node.scaleY()), Num(-px), Num(-py),
        Num(pass == Pass::Boxes ? node.alpha() : 1.0f));
    if (pass == Pass::Boxes)
        out += fmt::format(
            "{}  <rect width=\"{}\" height=\"{}\" fill=\"{}\" fill-opacity=\"{}\" stroke=\"#333\" "
            "stroke-width=\"2\" vector-effect=\"non-scaling-stroke\"/>\n",
            indent, Num(w), Num(h), FillOf(node), Num(0.2f * ShownAlpha(node)));
    if (pass == Pass::Captions) {
        std::string caption =
            fmt::format("{} [{}] alpha {} scale {}x{}", node.name(), node.kind(), Num(node.alpha()),
                        Num(node.scaleX()), Num(node.scaleY()));
        if (auto* text = node.AsTextField())
            caption += " \"" + text->text() + "\"";
        if (auto* label = node.AsLabel(); label && !label->title().empty())
            caption += " \"" + label->title() + "\"";
        // RenderSvg starts at depth 2, so this picks the root's direct children. Their captions
        // sit at the top edge, whatever their place, and the deeper ones start at 180, below them.
        const bool isRootChild = depth <= 2;
        const int y = isRootChild ? 24 : captionY;
        out += fmt::format(
            "{}  <text x=\"8\" y=\"{}\" font-family=\"sans-serif\" font-size=\"20\">{}</text>\n",
            indent, y, core::EscapeXml(caption));
        if (auto* graph = node.AsGraph()) {
            const std::string shows = DescribeWrapped(*graph);
            if (!shows.empty())
                out += fmt::format(
                    "{}  <text x=\"8\" y=\"{}\" font-family=\"sans-serif\" font-size=\"18\" "
                    "fill=\"#036\">{}</text>\n",
                    indent, y + 22, core::EscapeXml(shows));
        }
    }
    if (auto* com = node.AsCom())
        for (size_t i = 0; i < com->children().size(); ++i)
            Render(*com->children()[i], out, depth + 1, i, pass);
    out += indent + "</g>\n";
}

}  // namespace

std::string RenderSvg() {
    // Fetching the root also refreshes it, so its scale matches the screen size read next. The
    // root gets no box or caption of its own; its scale becomes the outer group, which maps UI
    // units to pixels.
    Root& root = Root::Instance();
    const auto* engine = engine::Engine::Current();
    const int32_t w = engine ? engine->screenWidth() : 0;
    const int32_t h = engine ? engine->screenHeight() : 0;
    std::string out = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"0 0 {} "
        "{}\">\n",
        w, h, w, h);
    out += fmt::format("  <rect width=\"{}\" height=\"{}\" fill=\"#f4f1ea\"/>\n", w, h);
    if (engine)
        out += fmt::format("  <!-- scaled time {:.3f} s, frame {} -->\n", engine->time().time,
                           engine->time().frameCount);
    out +=
        fmt::format("  <g transform=\"scale({} {})\">\n", Num(root.scaleX()), Num(root.scaleY()));
    // The pass is the outer loop, so every box of every subtree comes before the first caption;
    // later SVG elements paint over earlier ones.
    for (Pass pass : {Pass::Boxes, Pass::Captions})
        for (size_t i = 0; i < root.children().size(); ++i)
            Render(*root.children()[i], out, 2, i, pass);
    out += "  </g>\n</svg>\n";
    return out;
}

bool WriteSvgSnapshot(const std::string& path, std::string& error) {
    return core::WriteTextFile(path, RenderSvg(), error);
}

// Splits at the first colon, so the path may contain more of them: "2.5:out.svg" gives 2.5 and
// "out.svg". Both sides must be non-empty. The outputs are assigned only once everything has
// passed, so a failure leaves seconds and path untouched.
bool ParseSnapshotOption(const std::string& text, double& seconds, std::string& path,
                         std::string& error) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        error = "expected SECONDS:FILE.svg, got '" + text + "'";
        return false;
    }
    const std::string number = text.substr(0, colon);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The end check refuses trailing text such as "2s", and the negated comparison refuses NaN as
    // well as negative numbers.
    if (ec != std::errc() || end != number.data() + number.size() || !(value >= 0)) {
        error = "'" + number + "' is not a number of seconds";
        return false;
    }
    seconds = value;
    path = text.substr(colon + 1);
    return true;
}

std::shared_ptr<const SnapshotOutcome> ScheduleSnapshot(engine::Engine& engine, double seconds,
                                                        std::string path) {
    auto done = std::make_shared<bool>(false);
    auto written = std::make_shared<SnapshotOutcome>();
    auto hookId = std::make_shared<int>(0);
    engine::Engine* e = &engine;
    *hookId = engine.AddFrameHook(engine::FramePhase::Animation, [e, seconds, path, done, written,
                                                                  hookId] {
        if (*done || e->time().time + 1e-9 < seconds)
            return;
        *done = true;
        e->RemoveFrameHook(*hookId);
        // A hook added now runs last in this pass, after tweens and skeletons.
        auto writerId = std::make_shared<int>(0);
        *writerId = e->AddFrameHook(engine::FramePhase::Animation, [e, path, written, writerId] {
            e->RemoveFrameHook(*writerId);
            std::string error;
            written->written = WriteSvgSnapshot(path, error);
            written->reached = true;
            if (written->written)
                e->log().Write(
                    engine::LogType::Log,
                    fmt::format("Snapshot at {:.3f} s written to '{}'", e->time().time, path));
            else
                // A warning: the picture is the caller's, not the boot's, so a boot
                // watcher must not take it for a failed step; the caller reads the outcome.
                e->log().Write(engine::LogType::Warning,
                               "Failed to write snapshot '" + path + "': " + error);
        });
    });
    return written;
}

}  // namespace manna::ui
