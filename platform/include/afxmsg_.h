// Message maps as MFC has them: each class that handles messages declares
// DECLARE_MESSAGE_MAP() and lists its handlers between BEGIN_MESSAGE_MAP and
// END_MESSAGE_MAP. A message not found in a class's map is looked up in its
// base class's map, and finally gets the window's default handling.
#pragma once

#include <type_traits>

#include "windef.h"

class CCmdTarget;
class CWnd;
class CPoint;
typedef void (CCmdTarget::*AFX_PMSG)(void);

// How a handler is called (its signature).
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSig_vv,        // void (void): commands, control notifications, WM_PAINT, ...
    AfxSig_vwl,       // void (UINT, LPARAM): WM_SYSCOMMAND
    AfxSig_hv,        // HCURSOR (void): WM_QUERYDRAGICON
    AfxSig_vHDROP,    // void (HDROP): WM_DROPFILES
    AfxSig_vWp,       // void (CWnd*, CPoint): WM_CONTEXTMENU
    AfxSig_vNMHDRpl,  // void (NMHDR*, LRESULT*): WM_NOTIFY
    AfxSig_lwl,       // LRESULT (WPARAM, LPARAM): ON_MESSAGE
    AfxSig_vs,        // void (LPCTSTR): WM_WININICHANGE
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;   // window message
    UINT nCode;      // control code or WM_NOTIFY code
    UINT nID;        // control id (0 for window messages)
    UINT nLastID;    // last id of a range
    UINT_PTR nSig;   // AfxSig
    AFX_PMSG pfn;    // the handler
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace lumetra_afx {
// Stores a handler of any signature of a CCmdTarget-derived class.
template <class R, class C, class... A>
AFX_PMSG Pmsg(R (C::*pfn)(A...)) {
    static_assert(std::is_base_of_v<CCmdTarget, C>, "handlers belong to a CCmdTarget class");
    // Stored as one type and cast back to its own signature when called
    // (see AfxSig), which is well defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wcast-function-type"
    return reinterpret_cast<AFX_PMSG>(static_cast<R (CCmdTarget::*)(A...)>(pfn));
#pragma GCC diagnostic pop
}
}  // namespace lumetra_afx

#define afx_msg
#define PASCAL

#define DECLARE_MESSAGE_MAP()                              \
protected:                                                 \
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();   \
    virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                  \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }          \
    const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                                   \
        typedef theClass ThisClass;                                                            \
        typedef baseClass TheBaseClass;                                                        \
        (void)sizeof(ThisClass*);                                                              \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                      \
    { 0, 0, 0, 0, AfxSig_end, (AFX_PMSG)0 }                                                    \
    };                                                                                         \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                        \
    }

// Commands (menus, accelerators) and control notifications, sent as
// WM_COMMAND with the id in the low and the code in the high word of wParam.
#define ON_COMMAND(id, memberFxn) \
    { WM_COMMAND, 0, (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_vv, lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(void)>(memberFxn)) },
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                          \
    { WM_COMMAND, (UINT)(WORD)(wNotifyCode), (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_vv, \
      lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(void)>(memberFxn)) },
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)

// Notifications of common controls: void memberFxn(NMHDR*, LRESULT*).
#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                              \
    { WM_NOTIFY, (UINT)(wNotifyCode), (UINT)(WORD)(id), (UINT)(WORD)(id), AfxSig_vNMHDRpl, \
      lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(NMHDR*, LRESULT*)>(memberFxn)) },

// Any message: LRESULT memberFxn(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn) \
    { (UINT)(message), 0, 0, 0, AfxSig_lwl, lumetra_afx::Pmsg(static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(memberFxn)) },

// Window messages with their standard handlers.
#define ON_WM_PAINT() \
    { WM_PAINT, 0, 0, 0, AfxSig_vv, lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(void)>(&ThisClass::OnPaint)) },
#define ON_WM_DESTROY() \
    { WM_DESTROY, 0, 0, 0, AfxSig_vv, lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(void)>(&ThisClass::OnDestroy)) },
#define ON_WM_CLOSE() \
    { WM_CLOSE, 0, 0, 0, AfxSig_vv, lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(void)>(&ThisClass::OnClose)) },
#define ON_WM_SYSCOMMAND()          \
    { WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, \
      lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(UINT, LPARAM)>(&ThisClass::OnSysCommand)) },
#define ON_WM_QUERYDRAGICON()           \
    { WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, \
      lumetra_afx::Pmsg(static_cast<HCURSOR (ThisClass::*)(void)>(&ThisClass::OnQueryDragIcon)) },
#define ON_WM_DROPFILES()                  \
    { WM_DROPFILES, 0, 0, 0, AfxSig_vHDROP, \
      lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(HDROP)>(&ThisClass::OnDropFiles)) },
#define ON_WM_CONTEXTMENU()              \
    { WM_CONTEXTMENU, 0, 0, 0, AfxSig_vWp, \
      lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(CWnd*, CPoint)>(&ThisClass::OnContextMenu)) },
#define ON_WM_WININICHANGE()             \
    { WM_WININICHANGE, 0, 0, 0, AfxSig_vs, \
      lumetra_afx::Pmsg(static_cast<void (ThisClass::*)(LPCTSTR)>(&ThisClass::OnWinIniChange)) },
