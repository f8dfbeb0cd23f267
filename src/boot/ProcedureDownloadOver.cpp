#include "boot/ProcedureDownloadOver.h"
