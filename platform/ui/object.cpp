// Run-time class information, exceptions, command targets and the message
// map look-up.
#include <cstring>

#include "ui_internal.h"

// ---- CRuntimeClass / CObject -------------------------------------------------

const CRuntimeClass CObject::classCObject = {"CObject", (int)sizeof(CObject), 0xFFFF, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

// Walks this object's class chain through RUNTIME_CLASS entries.
BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

// Classes without a factory give nullptr.
CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Compares by identity up the base chain, so a class counts as derived from itself.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == pBaseClass)
            return TRUE;
    return FALSE;
}

// ---- Exceptions ------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CUserException, CException)

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    // The base exception has no message: it reports zero help context, an empty buffer and FALSE.
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (lpszError && nMaxError > 0)
        lpszError[0] = '\0';
    return FALSE;
}

void CException::Delete() {
    // An exception with m_bAutoDelete unset survives Delete and stays with its creator.
    if (m_bAutoDelete)
        delete this;
}

// Thrown by pointer; the catcher receives a CUserException* and releases it with Delete.
void AfxThrowUserException() { throw new CUserException; }

// ---- Command targets -------------------------------------------------------------

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // Only the end entry and no base map, so this map ends DispatchToMap's climb.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

namespace lumetra_ui {
namespace {

bool Matches(const AFX_MSGMAP_ENTRY& e, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (e.nMessage != msg)
        return false;
    // Command and notify entries match an inclusive id range and a notification code. An entry for
    // ids 100 to 105 with code 0 matches MAKEWPARAM(103, 0). Any other message matches by message
    // alone.
    if (msg == WM_COMMAND) {
        UINT id = LOWORD(wParam), code = HIWORD(wParam);
        return e.nCode == code && id >= e.nID && id <= e.nLastID;
    }
    if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (!hdr)
            return false;
        // The sending control's id is cut to 16 bits before the range test.
        UINT id = static_cast<WORD>(hdr->idFrom);
        return e.nCode == hdr->code && id >= e.nID && id <= e.nLastID;
    }
    return true;
}

// Calls the handler with its own signature.
void Invoke(CCmdTarget* t, const AFX_MSGMAP_ENTRY& e, WPARAM wParam, LPARAM lParam, LRESULT* result) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wcast-function-type"
    // Each signature casts pfn back to the handler's real type before the call. An unknown
    // signature calls nothing, yet DispatchToMap still reports the message as handled.
    switch (e.nSig) {
    case AfxSig_vv:
        (t->*e.pfn)();
        break;
    case AfxSig_vwl:
        (t->*reinterpret_cast<void (CCmdTarget::*)(UINT, LPARAM)>(e.pfn))(static_cast<UINT>(wParam), lParam);
        break;
    case AfxSig_hv:
        *result = reinterpret_cast<LRESULT>((t->*reinterpret_cast<HCURSOR (CCmdTarget::*)()>(e.pfn))());
        break;
    case AfxSig_vHDROP:
        (t->*reinterpret_cast<void (CCmdTarget::*)(HDROP)>(e.pfn))(reinterpret_cast<HDROP>(wParam));
        break;
    case AfxSig_vWp:
        (t->*reinterpret_cast<void (CCmdTarget::*)(CWnd*, CPoint)>(e.pfn))(
            CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), CPoint(lParam));
        break;
    case AfxSig_vNMHDRpl:
        (t->*reinterpret_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e.pfn))(reinterpret_cast<NMHDR*>(lParam),
                                                                             result);
        break;
    case AfxSig_lwl:
        *result = (t->*reinterpret_cast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(e.pfn))(wParam, lParam);
        break;
    case AfxSig_vs:
        (t->*reinterpret_cast<void (CCmdTarget::*)(LPCTSTR)>(e.pfn))(reinterpret_cast<LPCTSTR>(lParam));
        break;
    default:
        break;
    }
#pragma GCC diagnostic pop
}

}  // namespace

bool DispatchToMap(CCmdTarget* target, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The object's own map is searched first, then each base map, and the first matching entry
    // wins, so derived entries override base ones. A null result pointer discards the handler's
    // result.
    for (const AFX_MSGMAP* map = WndAccess::MessageMap(target); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        // Each entry table must end with an AfxSig_end entry.
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            if (Matches(*e, msg, wParam, lParam)) {
                LRESULT ignored = 0;
                Invoke(target, *e, wParam, lParam, result ? result : &ignored);
                return true;
            }
        }
    }
    return false;
}

}  // namespace lumetra_ui

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void*, void*) {
    // Only the message maps are consulted; the extra and handler-info arguments are ignored. nCode
    // travels in the high word.
    return lumetra_ui::DispatchToMap(this, WM_COMMAND, MAKEWPARAM(nID, nCode), 0, nullptr);
}
