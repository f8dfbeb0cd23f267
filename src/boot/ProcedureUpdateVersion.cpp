#include "boot/ProcedureUpdateVersion.h"
