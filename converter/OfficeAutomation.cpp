// The Word and Excel print routes: a hidden application instance per
// document, reached through automation, prints the document into the job's
// temporary file and quits.
//
// A failing automation call throws; each route catches it at its own
// boundary, tells the application to quit and releases it, so that a
// document the application cannot handle fails only its own row and
// leaves no instance behind.
#include "OfficeAutomation.h"

#include "ExcelAutomation.h"
#include "WordAutomation.h"

namespace {

// The three argument values every route passes: true, false and "left
// out". Built before the first call and cleared when the route ends.
struct RouteValues {
    VARIANT one;
    VARIANT zero;
    VARIANT missing;

    RouteValues()
    {
        VariantInit(&one);
        one.vt = VT_I2;
        one.iVal = 1;
        VariantInit(&zero);
        zero.vt = VT_I2;
        zero.iVal = 0;
        VariantInit(&missing);
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
    }
    ~RouteValues()
    {
        VariantClear(&one);
        VariantClear(&zero);
        VariantClear(&missing);
    }
    RouteValues(const RouteValues&) = delete;
    RouteValues& operator=(const RouteValues&) = delete;
};

// Runs one quit call after a failure; a failure of the quit itself (the
// instance may already be gone) changes nothing any more.
template <class QuitCall>
void QuitAfterFailure(QuitCall quit)
{
    try {
        quit();
    } catch (CException* e) {
        e->Delete();
    }
}

}  // namespace

int PrintViaWord(ConvertJob job)
{
    RouteValues v;
    CWordApplication app;
    CWordDocuments docs;
    CWordDocument doc;

    if (!app.CreateDispatch("Word.Application")) {
        AfxMessageBox("MS Word가 시스템에 설치 되어야 합니다.");
        return -1;
    }

    int result = 1;
    try {
        app.SetVisible(FALSE);
        docs.AttachDispatch(app.GetDocuments());
        {
            COleVariant fileName(job.sourcePath.GetString());
            doc.AttachDispatch(docs.Open(&fileName, &v.missing, &v.zero, &v.missing, &v.missing, &v.missing,
                                         &v.missing, &v.missing, &v.missing, &v.missing, &v.missing, &v.one));
        }
        {
            COleVariant outputFileName(job.tempPath.GetString());
            doc.PrintOut(&v.zero, &v.missing, &v.missing, &outputFileName, &v.missing, &v.missing, &v.missing,
                         &v.missing, &v.missing, &v.missing, &v.missing, &v.missing, &v.missing, &v.missing,
                         &v.missing, &v.missing, &v.missing, &v.missing);
        }
        app.Quit(&v.zero, &v.missing, &v.missing);
    } catch (CException* e) {
        e->Delete();
        QuitAfterFailure([&] { app.Quit(&v.zero, &v.missing, &v.missing); });
        result = -1;
    }

    app.ReleaseDispatch();
    doc.ReleaseDispatch();
    docs.ReleaseDispatch();
    return result;
}

int PrintViaExcel(ConvertJob job)
{
    RouteValues v;
    CExcelApplication app;
    CExcelWorkbooks books;
    CExcelWorkbook book;

    if (!app.CreateDispatch("Excel.Application")) {
        AfxMessageBox("MS Excel이 시스템에 설치 되어야 합니다.");
        return -1;
    }

    int result = 1;
    try {
        app.SetVisible(FALSE);
        books.AttachDispatch(app.GetWorkbooks());
        book.AttachDispatch(books.Open(job.sourcePath, v.missing, v.one, v.missing, v.missing, v.missing, v.one,
                                       v.missing, v.missing, v.zero, v.zero, v.missing, v.zero));
        {
            COleVariant prToFileName(job.tempPath.GetString());
            book.PrintOut(v.missing, v.missing, v.missing, v.missing, v.missing, v.one, v.missing,
                          prToFileName);
        }
        app.Quit();
    } catch (CException* e) {
        e->Delete();
        QuitAfterFailure([&] { app.Quit(); });
        result = -1;
    }

    app.ReleaseDispatch();
    book.ReleaseDispatch();
    books.ReleaseDispatch();
    return result;
}
