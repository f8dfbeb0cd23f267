#pragma once
// Every line an engine's log writes, kept in order with its type instead of
// printed: the one log sink of the tests. Lines may come from any thread. The
// lines are shared with the sink, so the capture and the engine may go in
// either order.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/EngineLog.h"

namespace manna::testing {

class LogCapture {
public:
    struct Line {
        engine::LogType type;
        std::string text;
        double time = 0;  // from the clock given, 0 without one
    };

    LogCapture() = default;  // captures nothing until Attach
    // Takes over the log's sink. `clock`, when given, stamps each line
    // (called on the writing thread). Attached to several logs (one engine
    // after another), the capture keeps all their lines in one list.
    explicit LogCapture(engine::EngineLog& log, std::function<double()> clock = {}) {
        Attach(log, std::move(clock));
    }
    void Attach(engine::EngineLog& log, std::function<double()> clock = {}) {
        log.SetSink([shared = shared_, clock = std::move(clock)](engine::LogType type,
                                                                 const std::string& text) {
            const double time = clock ? clock() : 0;
            std::lock_guard lock(shared->mutex);
            shared->lines.push_back({type, text, time});
        });
    }

    std::vector<Line> Lines() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->lines;
    }
    // Every line's text, in order.
    std::vector<std::string> Texts() const {
        return Select([](const Line&) { return true; });
    }
    // The texts of the lines of one type, in order.
    std::vector<std::string> Texts(engine::LogType type) const {
        return Select([type](const Line& l) { return l.type == type; });
    }
    // Every line's type, in order.
    std::vector<engine::LogType> Types() const {
        std::vector<engine::LogType> out;
        for (const auto& line : Lines())
            out.push_back(line.type);
        return out;
    }
    // Every line as "Type:text" (engine::ToString's names).
    std::vector<std::string> Typed() const {
        std::vector<std::string> out;
        for (const auto& line : Lines())
            out.push_back(std::string(engine::ToString(line.type)) + ":" + line.text);
        return out;
    }
    // Whether any line's text contains `part`.
    bool Contains(std::string_view part) const {
        const auto lines = Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const Line& l) { return l.text.find(part) != std::string::npos; });
    }
    void Clear() {
        std::lock_guard lock(shared_->mutex);
        shared_->lines.clear();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<Line> lines;
    };

    template <typename Keep>
    std::vector<std::string> Select(Keep keep) const {
        std::vector<std::string> out;
        for (const auto& line : Lines())
            if (keep(line))
                out.push_back(line.text);
        return out;
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace manna::testing
