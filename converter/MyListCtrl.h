// The job list: documents dropped from the file manager become rows (path
// with the document's icon, and its status); a context menu deletes them; an
// empty list shows how to use the program.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include "resource.h"

class CMyListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CMyListCtrl)

public:
    CMyListCtrl();
    virtual ~CMyListCtrl();

    // Status of a document that was added and not converted yet.
    static const char kStatusWaiting[];

    // The text painted while the list is empty.
    static const char kUsageText[];

    // Stores the extension of `path` (from its last dot on, dot included)
    // in `ext`, its ASCII letters lowered, and returns its length; 0 when
    // the path has none. `ext` holds 32 characters; a longer extension is
    // not stored (and matches nothing), its length is still returned.
    static int GetLowerExtension(const char* path, char ext[32]);

    // True for the document types the program converts.
    static bool IsAcceptedExtension(const char* lowerExt);

protected:
    CImageList m_imageList;       // the rows' small icons; only grows
    bool m_bImageListAttached = false;

    afx_msg void OnDropFiles(HDROP hDropInfo);
    afx_msg void OnPaint();
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    afx_msg void OnDeleteSelected();
    afx_msg void OnDeleteAll();

    DECLARE_MESSAGE_MAP()
};
