#include "boot/ProcedureInitResources.h"
