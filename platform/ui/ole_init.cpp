// OLE start-up of a program. The automation objects themselves belong to
// the COM piece; initialising needs nothing of this platform.
#include <afxdisp.h>

BOOL AfxOleInit() { return TRUE; }
