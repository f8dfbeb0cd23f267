/*
 * Ties the text names used in settings to the C++ types of the boot procedures. The names appear
 * twice, once in the ordered list and once in the registrations, and both must agree to the
 * letter. BootRuntime takes the list as the default for "procedures.types" and looks up each entry
 * in the registry, so a name that is listed but not registered stops the start with a
 * SettingsError.
 */
#include "boot/BootProcedures.h"

#include "boot/ProcedureCreateDownloader.h"
#include "boot/ProcedureDownloadFile.h"
#include "boot/ProcedureDownloadOver.h"
#include "boot/ProcedureInitPackage.h"
#include "boot/ProcedureInitResources.h"
#include "boot/ProcedureLaunch.h"
#include "boot/ProcedureLoadAssembly.h"
#include "boot/ProcedurePreload.h"
#include "boot/ProcedureSplash.h"
#include "boot/ProcedureStartGame.h"
#include "boot/ProcedureUpdateManifest.h"
#include "boot/ProcedureUpdateVersion.h"

namespace GameMain::Procedure {

namespace {
// Nothing ties T to the text at compile time, so a mismatched pair would still build and file a
// type under another's name.
template <typename T>
void Register(const std::string& name) {
    manna::framework::ProcedureTypes::Instance().Register<T>(name);
}
}  // namespace

const std::vector<std::string>& BootProcedureNames() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = {
        "GameMain.Procedure.ProcedureLaunch",
        "GameMain.Procedure.ProcedureSplash",
        "GameMain.Procedure.ProcedureInitPackage",
        "GameMain.Procedure.ProcedureUpdateVersion",
        "GameMain.Procedure.ProcedureUpdateManifest",
        "GameMain.Procedure.ProcedureCreateDownloader",
        "GameMain.Procedure.ProcedureDownloadFile",
        "GameMain.Procedure.ProcedureDownloadOver",
        "GameMain.Procedure.ProcedureInitResources",
        "GameMain.Procedure.ProcedurePreload",
        "GameMain.Procedure.ProcedureLoadAssembly",
        "GameMain.Procedure.ProcedureStartGame",
    };
    return names;
}

// Has to run before BootRuntime::ProceduresFrom, which refuses any name the registry lacks.
void RegisterBootProcedures() {
    Register<ProcedureLaunch>("GameMain.Procedure.ProcedureLaunch");
    Register<ProcedureSplash>("GameMain.Procedure.ProcedureSplash");
    Register<ProcedureInitPackage>("GameMain.Procedure.ProcedureInitPackage");
    Register<ProcedureUpdateVersion>("GameMain.Procedure.ProcedureUpdateVersion");
    Register<ProcedureUpdateManifest>("GameMain.Procedure.ProcedureUpdateManifest");
    Register<ProcedureCreateDownloader>("GameMain.Procedure.ProcedureCreateDownloader");
    Register<ProcedureDownloadFile>("GameMain.Procedure.ProcedureDownloadFile");
    Register<ProcedureDownloadOver>("GameMain.Procedure.ProcedureDownloadOver");
    Register<ProcedureInitResources>("GameMain.Procedure.ProcedureInitResources");
    Register<ProcedurePreload>("GameMain.Procedure.ProcedurePreload");
    Register<ProcedureLoadAssembly>("GameMain.Procedure.ProcedureLoadAssembly");
    Register<ProcedureStartGame>("GameMain.Procedure.ProcedureStartGame");
}

}  // namespace GameMain::Procedure
