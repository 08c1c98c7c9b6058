// MFC's extensions header: everything our programs need is in afxwin.h,
// afxcmn.h and afxdlgs.h.
#pragma once

#include "afxwin.h"
#include "afxcmn.h"
#include "afxdlgs.h"
