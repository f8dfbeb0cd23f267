#include "boot/BootMonitor.h"

#include "boot/ProcedureBase.h"
#include "platform/framework/ProcedureFsm.h"

namespace manna::boot {

namespace {

constexpr const char* kEntryObject = "GameMgr";

const framework::ProcedureFsm* Machine() {
    auto* module = framework::ProcedureComponent::Inst();
    return module ? &module->fsm() : nullptr;
}

std::string CurrentName() {
    const auto* fsm = Machine();
    return fsm ? fsm->CurrentName() : std::string();
}

// "GameMain.Procedure.ProcedureLaunch" -> "ProcedureLaunch."
std::string FlowPrefix(const std::string& fullName) {
    // Without a dot, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    return fullName.substr(fullName.rfind('.') + 1) + ".";
}

}  // namespace

BootMonitor::BootMonitor(engine::Engine& engine) : engine_(engine) {
    engine_.log().logMessageReceived().Add({this, &BootMonitor::OnLog});
}

BootMonitor::~BootMonitor() {
    engine_.log().logMessageReceived().Remove({this, &BootMonitor::OnLog});
}

bool BootMonitor::GameStarted() const {
    const auto* entry = engine_.Find(kEntryObject);
    return entry && !entry->components().empty();
}

void BootMonitor::OnLog(const std::string& message, const std::string&, engine::LogType type) {
    if (type != engine::LogType::Error && type != engine::LogType::Exception)
        return;
    const std::string procedure = CurrentName();
    if (procedure.empty() || failure_ || GameStarted())
        return;
    if (!candidate_ || candidate_->procedure != procedure)
        candidate_ = Failure{procedure, message};
}

bool BootMonitor::Settled() const {
    const std::string name = CurrentName();
    if (name.empty() || engine_.scheduler().HasFlow(FlowPrefix(name)))
        return false;
    const auto* fsm = Machine();
    const auto* procedure =
        fsm ? dynamic_cast<const GameMain::Procedure::ProcedureBase*>(fsm->CurrentProcedure())
            : nullptr;
    return !procedure || !procedure->Recovering();
}

void BootMonitor::Update() {
    if (failure_ || !candidate_)
        return;
    if (candidate_->procedure != CurrentName()) {
        candidate_.reset();  // the boot went on after all
        return;
    }
    // The moved-from candidate_ still counts as engaged, but once failure_ is set both OnLog and
    // Update return before reading it.
    if (Settled())
        failure_ = std::move(candidate_);
}

std::optional<std::string> BootMonitor::WaitReason() const {
    const auto* fsm = Machine();
    if (failure_ || !fsm || !Settled())
        return std::nullopt;
    // The cast yields null for a procedure not derived from ProcedureBase, which then has no
    // reason to give.
    const auto* procedure =
        dynamic_cast<const GameMain::Procedure::ProcedureBase*>(fsm->CurrentProcedure());
    return procedure ? procedure->WaitReason() : std::nullopt;
}

}  // namespace manna::boot
