#include "boot/ProcedureInitPackage.h"
