/*
 * Does its set-up once in OnEnter and keeps OnUpdate to the state change, so the stage and both
 * objects are in place before ProcedureSplash is requested.
 */
#include "boot/ProcedureLaunch.h"

#include "background/GameBgPanel.h"
#include "boot/ProcedureSplash.h"
#include "boot/StageHelper.h"
#include "device/FirebaseStartup.h"
#include "platform/engine/Engine.h"

namespace GameMain::Procedure {

void ProcedureLaunch::OnEnter(ProcedureOwner& procedureOwner) {
    ProcedureBase::OnEnter(procedureOwner);
    Main::StageHelper::SetStage();
    auto& engine = manna::engine::Engine::Require();
    engine.CreateObject("GameBgPanel")->AddComponent<View::UI::Panel::Bg::GameBgPanel>();
    auto* firebase = engine.CreateObject("Firebase");
    firebase->AddComponent<Main::FirebaseStartup>();
    // Marks the Firebase object to survive scene loads; the background panel gets no such mark in
    // this method.
    engine.DontDestroyOnLoad(firebase);
}

void ProcedureLaunch::OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                               float realElapseSeconds) {
    ProcedureBase::OnUpdate(procedureOwner, elapseSeconds, realElapseSeconds);
    ChangeState<ProcedureSplash>(procedureOwner);
}

}  // namespace GameMain::Procedure
