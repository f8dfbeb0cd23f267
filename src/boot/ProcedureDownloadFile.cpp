#include "boot/ProcedureDownloadFile.h"
