// OLE start-up of a program.
#include <afxdisp.h>

BOOL AfxOleInit() { return SUCCEEDED(OleInitialize(NULL)) ? TRUE : FALSE; }
