#pragma once
// The procedure state machine: one instance of each configured procedure type,
// made when the module starts; OnInit once each; then the entrance procedure
// is entered. OnUpdate runs once per frame for the current procedure only.
// ChangeState leaves the current procedure and enters the target at once,
// inside the call. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/TypeRegistry.h"
#include "platform/engine/Component.h"

namespace manna::framework {

class ProcedureFsm;
using ProcedureOwner = ProcedureFsm;

// A state of the procedure machine. The base operations do nothing.
class ProcedureState {
public:
    virtual ~ProcedureState() = default;
    virtual void OnInit(ProcedureOwner& owner) {}
    virtual void OnEnter(ProcedureOwner& owner) {}
    virtual void OnUpdate(ProcedureOwner& owner, float elapseSeconds, float realElapseSeconds) {}
    virtual void OnLeave(ProcedureOwner& owner, bool isShutdown) {}
    virtual void OnDestroy(ProcedureOwner& owner) {}

protected:
    // Leaves the current procedure and enters the single instance of T.
    template <typename T>
    void ChangeState(ProcedureOwner& owner);
};

using ProcedureTypes = core::TypeRegistry<ProcedureState>;

class ProcedureFsm {
public:
    ~ProcedureFsm();

    // Builds the machine from full type names registered in ProcedureTypes;
    // an unknown name or an entrance outside the list is an error naming it.
    void Initialize(const std::vector<std::string>& typeNames, const std::string& entranceTypeName);
    void Update(float elapseSeconds, float realElapseSeconds);
    void Shutdown();

    void ChangeState(std::type_index target);
    template <typename T>
    void ChangeState() {
        ChangeState(std::type_index(typeid(T)));
    }

    ProcedureState* CurrentProcedure() const { return current_; }
    template <typename T>
    T* GetProcedure() const {
        for (const auto& e : states_)
            if (auto* t = dynamic_cast<T*>(e.state.get()))
                return t;
        return nullptr;
    }
    // The full name of the current procedure ("" before start).
    const std::string& CurrentName() const;
    // Every procedure entered so far, in order (the boot's path).
    const std::vector<std::string>& History() const { return history_; }
    // Called with the full name of each procedure as it is entered, before its
    // OnEnter runs (so tools can show where the boot is when it logs).
    void SetEnterObserver(std::function<void(const std::string&)> observer) {
        enterObserver_ = std::move(observer);
    }

private:
    struct Entry {
        std::string name;
        std::unique_ptr<ProcedureState> state;
    };
    Entry* FindEntry(std::type_index type);
    void Enter(Entry& entry);

    std::vector<Entry> states_;
    ProcedureState* current_ = nullptr;
    Entry* currentEntry_ = nullptr;
    std::vector<std::string> history_;
    std::function<void(const std::string&)> enterObserver_;
};

template <typename T>
void ProcedureState::ChangeState(ProcedureOwner& owner) {
    owner.ChangeState<T>();
}

// The framework's procedure module as a scene component: it starts the
// machine from its configuration and updates it every frame.
class ProcedureComponent : public engine::Component {
public:
    ProcedureComponent(std::vector<std::string> typeNames, std::string entrance)
        : typeNames_(std::move(typeNames)), entrance_(std::move(entrance)) {}
    // The live procedure module (from its creation until it is destroyed); null when none.
    static ProcedureComponent* Inst();
    ProcedureFsm& fsm() { return fsm_; }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    std::vector<std::string> typeNames_;
    std::string entrance_;
    ProcedureFsm fsm_;
};

}  // namespace manna::framework
