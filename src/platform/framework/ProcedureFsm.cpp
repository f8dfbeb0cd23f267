#include "platform/framework/ProcedureFsm.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/engine/Engine.h"

namespace manna::framework {

namespace {
ProcedureComponent* g_procedureComponent = nullptr;

// The full name a procedure is configured by ("GameMain.Procedure.ProcedureLaunch")
// for a C++ type, whose own name is mangled.
std::string FullNameOf(std::type_index type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    for (size_t at; (at = name.find("::")) != std::string::npos;)
        name.replace(at, 2, ".");
    return name;
}
}  // namespace

ProcedureFsm::~ProcedureFsm() {
    Shutdown();
}

void ProcedureFsm::Initialize(const std::vector<std::string>& typeNames,
                              const std::string& entranceTypeName) {
    if (std::find(typeNames.begin(), typeNames.end(), entranceTypeName) == typeNames.end())
        throw std::invalid_argument(
            fmt::format("Entrance procedure '{}' is not in the procedure list", entranceTypeName));
    for (const auto& name : typeNames) {
        auto state = ProcedureTypes::Instance().Create(name);
        if (!state)
            throw std::invalid_argument(fmt::format("Unknown procedure type '{}'", name));
        states_.push_back({name, std::move(state)});
    }
    // A separate pass, so each OnInit can already find the other procedures through GetProcedure.
    for (auto& e : states_)
        e.state->OnInit(*this);
    for (auto& e : states_)
        if (e.name == entranceTypeName)
            Enter(e);
}

void ProcedureFsm::Update(float elapseSeconds, float realElapseSeconds) {
    if (current_)
        current_->OnUpdate(*this, elapseSeconds, realElapseSeconds);
}

void ProcedureFsm::Shutdown() {
    if (current_)
        current_->OnLeave(*this, true);
    // Cleared before the OnDestroy calls, which then see no current procedure. A second Shutdown
    // finds nothing left to do, so the destructor may follow the component's OnDestroy.
    current_ = nullptr;
    currentEntry_ = nullptr;
    for (auto& e : states_)
        e.state->OnDestroy(*this);
    states_.clear();
}

ProcedureFsm::Entry* ProcedureFsm::FindEntry(std::type_index type) {
    for (auto& e : states_)
        if (std::type_index(typeid(*e.state)) == type)
            return &e;
    return nullptr;
}

void ProcedureFsm::ChangeState(std::type_index target) {
    Entry* entry = FindEntry(target);
    if (!entry)
        throw std::invalid_argument(
            fmt::format("Procedure '{}' is not configured", FullNameOf(target)));
    if (current_)
        current_->OnLeave(*this, false);
    Enter(*entry);
}

void ProcedureFsm::Enter(Entry& entry) {
    // State and history are set before OnEnter because OnEnter may itself call ChangeState; the
    // nested call then leaves the right procedure and the history keeps its order.
    currentEntry_ = &entry;
    current_ = entry.state.get();
    history_.push_back(entry.name);
    if (enterObserver_)
        enterObserver_(entry.name);
    current_->OnEnter(*this);
}

const std::string& ProcedureFsm::CurrentName() const {
    static const std::string none;
    return currentEntry_ ? currentEntry_->name : none;
}

ProcedureComponent* ProcedureComponent::Inst() {
    return g_procedureComponent;
}

void ProcedureComponent::Awake() {
    g_procedureComponent = this;
}

void ProcedureComponent::Start() {
    fsm_.Initialize(typeNames_, entrance_);
}

void ProcedureComponent::Update() {
    const auto& t = engine::Engine::Require().time();
    fsm_.Update(t.deltaTime, t.unscaledDeltaTime);
}

void ProcedureComponent::OnDestroy() {
    fsm_.Shutdown();
    // A component that awoke later has replaced the pointer, and its entry must survive this one's
    // end.
    if (g_procedureComponent == this)
        g_procedureComponent = nullptr;
}

}  // namespace manna::framework
