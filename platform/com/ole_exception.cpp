// The exceptions of MFC's automation classes.
#include <afxdisp.h>

#include <cstdio>
#include <cstring>

// Maps automation failures to MFC exception objects. The two AfxThrow functions throw
// heap-allocated COleException or COleDispatchException pointers. COleException::Process reduces
// any caught exception to an SCODE. Both GetErrorMessage overrides write their text through
// CopyMessage, which bounds it to the caller's buffer.
IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

namespace {

BOOL CopyMessage(const CString& text, LPTSTR lpszError, UINT nMaxError) {
    // Without a buffer or without room there is nothing to write. snprintf cuts longer text to
    // nMaxError - 1 characters and still ends it with a NUL, and a cut copy still reports TRUE.
    if (!lpszError || nMaxError == 0)
        return FALSE;
    snprintf(lpszError, nMaxError, "%s", text.GetString());
    return TRUE;
}

const char* DescribeScode(SCODE sc) {
    switch (sc) {
    case CO_E_CLASSSTRING: return "Invalid class string.";
    case REGDB_E_CLASSNOTREG: return "Class not registered.";
    case CO_E_NOTINITIALIZED: return "CoInitialize has not been called.";
    case CO_E_SERVER_EXEC_FAILURE: return "Server execution failed.";
    case RPC_E_DISCONNECTED: return "The object invoked has disconnected from its clients.";
    case DISP_E_MEMBERNOTFOUND: return "Member not found.";
    case DISP_E_PARAMNOTFOUND: return "Parameter not found.";
    case DISP_E_TYPEMISMATCH: return "Type mismatch.";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters.";
    case DISP_E_PARAMNOTOPTIONAL: return "Parameter not optional.";
    case DISP_E_NONAMEDARGS: return "Does not support named arguments.";
    case E_OUTOFMEMORY: return "Out of memory.";
    case E_NOINTERFACE: return "No such interface supported.";
    // Any SCODE not listed here, success codes included, gets this generic text.
    default: return "Unspecified error.";
    }
}

}  // namespace

SCODE COleException::Process(const CException* pAnyException) {
    if (const COleException* ole = dynamic_cast<const COleException*>(pAnyException))
        return ole->m_sc;
    if (const COleDispatchException* disp = dynamic_cast<const COleDispatchException*>(pAnyException))
        return disp->m_scError ? disp->m_scError : E_UNEXPECTED;
    return E_UNEXPECTED;
}

BOOL COleException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext)
        *pnHelpContext = 0;
    CString text;
    // For E_OUTOFMEMORY this gives "Out of memory. (0x8007000E)"; the help context is always 0.
    text.Format("%s (0x%08X)", DescribeScode(m_sc), static_cast<unsigned>(m_sc));
    return CopyMessage(text, lpszError, nMaxError);
}

COleDispatchException::COleDispatchException(LPCTSTR lpszDescription, UINT nHelpID, WORD wCode)
    : m_wCode(wCode), m_scError(0), m_dwHelpContext(nHelpID), m_strDescription(lpszDescription) {}

BOOL COleDispatchException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext)
        *pnHelpContext = m_dwHelpContext;
    return CopyMessage(m_strDescription, lpszError, nMaxError);
}

void AfxThrowOleException(SCODE sc) {
    // The exception is thrown by pointer, so the catch site takes ownership of the object.
    COleException* e = new COleException;
    e->m_sc = sc;
    throw e;
}

void AfxThrowOleDispatchException(WORD wCode, LPCTSTR lpszDescription, UINT nHelpID) {
    throw new COleDispatchException(lpszDescription, nHelpID, wCode);
}
