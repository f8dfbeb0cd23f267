#include "boot/ProcedurePreload.h"
