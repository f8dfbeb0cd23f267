#include "boot/ProcedureLoadAssembly.h"
