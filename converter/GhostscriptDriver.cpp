#include "GhostscriptDriver.h"

void* g_gsInstance = nullptr;
