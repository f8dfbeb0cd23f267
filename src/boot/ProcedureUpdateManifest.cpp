#include "boot/ProcedureUpdateManifest.h"
