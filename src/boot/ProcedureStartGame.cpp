#include "boot/ProcedureStartGame.h"
