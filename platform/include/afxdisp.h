// MFC's automation header. The COM piece of the platform layer adds its
// classes (COleDispatchDriver, COleVariant, the exceptions) here.
#pragma once

#include "afxwin.h"

// Initialises OLE for the program; TRUE on success.
BOOL AfxOleInit();
