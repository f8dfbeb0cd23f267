#include "boot/ProcedureCreateDownloader.h"
