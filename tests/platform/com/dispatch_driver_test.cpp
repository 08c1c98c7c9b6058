// COleDispatchDriver: the arguments an object receives from InvokeHelper,
// the results it hands back, the exceptions a failed call throws, and the
// object's references.
#include <afxdisp.h>

#include "com_test_support.h"

namespace {

// Runs `call` and returns the exception it threw (deleted), or a null
// record when it threw none.
struct Thrown {
    // ole is set for a COleException and dispatch for a COleDispatchException. Only the dispatch
    // kind fills code, description and source.
    bool ole = false;
    bool dispatch = false;
    SCODE sc = 0;
    WORD code = 0;
    CString description, source;
};

// The exceptions are thrown as pointers. Each caught one is deleted after its fields are copied,
// and any other exception type passes through uncaught.
template <class F>
Thrown Catch(F call) {
    Thrown t;
    try {
        call();
    } catch (COleDispatchException* e) {
        t.dispatch = true;
        t.code = e->m_wCode;
        t.sc = e->m_scError;
        t.description = e->m_strDescription;
        t.source = e->m_strSource;
        e->Delete();
    } catch (COleException* e) {
        t.ole = true;
        t.sc = e->m_sc;
        e->Delete();
    }
    return t;
}

}  // namespace

// The seven arguments arrive in reverse order, so rgvarg[6] is the first one. VTS_VARIANT passes
// byValue's contents as a copy, while VTS_PVARIANT passes the caller's own VARIANT address.
TEST(DispatchDriver, ArgumentsArriveLastFirstWithTheirTypes) {
    RecordingDispatch object;
    COleDispatchDriver driver(&object, FALSE);

    VARIANT byValue;
    VariantInit(&byValue);
    byValue.vt = VT_ERROR;
    byValue.scode = DISP_E_PARAMNOTFOUND;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_I2;
    byRef.iVal = 1;
    // The VTS_ codes are listed in the same order as the variable arguments that follow in the
    // call.
    static BYTE parms[] = VTS_BSTR VTS_BOOL VTS_I2 VTS_I4 VTS_VARIANT VTS_PVARIANT VTS_BOOL;
    driver.InvokeHelper(0x2aa, DISPATCH_METHOD, VT_EMPTY, NULL, parms, "/tmp/보고서 \"1\".xlsx", TRUE, 7,
                        100000L, &byValue, &byRef, FALSE);

    ASSERT_EQ(1u, object.calls.size());
    const auto& c = object.calls[0];
    EXPECT_EQ(0x2aa, c.member);
    EXPECT_EQ(DISPATCH_METHOD, c.flags);
    EXPECT_FALSE(c.resultWanted);
    EXPECT_TRUE(c.named.empty());
    ASSERT_EQ(7u, c.args.size());
    // rgvarg[6] is the first argument.
    EXPECT_EQ(VT_BSTR, c.args[6].vt);
    EXPECT_EQ("/tmp/보고서 \"1\".xlsx", Narrow(c.args[6].bstrVal));
    EXPECT_EQ(VT_BOOL, c.args[5].vt);
    EXPECT_EQ(VARIANT_TRUE, c.args[5].boolVal);
    EXPECT_EQ(VT_I2, c.args[4].vt);
    EXPECT_EQ(7, c.args[4].iVal);
    EXPECT_EQ(VT_I4, c.args[3].vt);
    EXPECT_EQ(100000, c.args[3].lVal);
    EXPECT_EQ(VT_ERROR, c.args[2].vt);
    EXPECT_EQ(DISP_E_PARAMNOTFOUND, c.args[2].scode);
    EXPECT_EQ(VT_VARIANT | VT_BYREF, c.args[1].vt);
    EXPECT_EQ(&byRef, c.args[1].pvarVal) << "by reference: the caller's own VARIANT";
    EXPECT_EQ(VT_BOOL, c.args[0].vt);
    EXPECT_EQ(VARIANT_FALSE, c.args[0].boolVal);
}

// A property put passes its value as one named argument whose id is DISPID_PROPERTYPUT.
TEST(DispatchDriver, PropertyPutNamesItsValue) {
    RecordingDispatch object;
    COleDispatchDriver driver(&object, FALSE);
    static BYTE parms[] = VTS_BOOL;
    driver.InvokeHelper(0x17, DISPATCH_PROPERTYPUT, VT_EMPTY, NULL, parms, FALSE);
    ASSERT_EQ(1u, object.calls.size());
    EXPECT_EQ(DISPATCH_PROPERTYPUT, object.calls[0].flags);
    ASSERT_EQ(1u, object.calls[0].named.size());
    EXPECT_EQ(DISPID_PROPERTYPUT, object.calls[0].named[0]);
    ASSERT_EQ(1u, object.calls[0].args.size());
    EXPECT_EQ(VARIANT_FALSE, object.calls[0].args[0].boolVal);
}

// The object answers VT_I2 42 each time. Asked as I4 it reads 42, as BOOL it reads true because it
// is nonzero, and as BSTR it reads "42".
TEST(DispatchDriver, ResultsAreConvertedToTheAskedType) {
    RecordingDispatch object, child;
    COleDispatchDriver driver(&object, FALSE);

    object.result.vt = VT_I2;
    object.result.iVal = 42;
    long number = 0;
    driver.InvokeHelper(1, DISPATCH_PROPERTYGET, VT_I4, &number, NULL);
    EXPECT_EQ(42, number);
    EXPECT_TRUE(object.calls.back().resultWanted);

    BOOL flag = FALSE;
    driver.InvokeHelper(1, DISPATCH_PROPERTYGET, VT_BOOL, &flag, NULL);
    EXPECT_TRUE(flag);

    CString text;
    driver.InvokeHelper(1, DISPATCH_PROPERTYGET, VT_BSTR, &text, NULL);
    EXPECT_EQ(CString("42"), text);

    VariantClear(&object.result);
    object.result.vt = VT_DISPATCH;
    object.result.pdispVal = &child;
    // child starts with 1 reference, gains one for being held in object.result (2), and gains one
    // more for the pointer returned to the caller (3).
    child.AddRef();
    LPDISPATCH got = nullptr;
    driver.InvokeHelper(6, DISPATCH_PROPERTYGET, VT_DISPATCH, &got, NULL);
    EXPECT_EQ(&child, got);
    EXPECT_EQ(3u, child.references) << "one reference for the caller";
    {
        COleDispatchDriver attached;
        attached.AttachDispatch(got);
    }
    EXPECT_EQ(2u, child.references) << "released with its wrapper";

    // A result that cannot become the asked type.
    Thrown t = Catch([&] { driver.InvokeHelper(6, DISPATCH_PROPERTYGET, VT_I4, &number, NULL); });
    EXPECT_TRUE(t.ole);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, t.sc);
    // Clearing the result drops object.result's reference, which leaves child with its original
    // one.
    VariantClear(&object.result);
    EXPECT_EQ(1u, child.references);
}

// A plain failed HRESULT throws a COleException carrying that code. DISP_E_EXCEPTION instead
// throws a COleDispatchException filled from the EXCEPINFO the object wrote.
TEST(DispatchDriver, FailuresThrowAsMfcDoes) {
    RecordingDispatch object;
    COleDispatchDriver driver(&object, FALSE);

    object.failure = DISP_E_MEMBERNOTFOUND;
    Thrown plain = Catch([&] { driver.InvokeHelper(99, DISPATCH_METHOD, VT_EMPTY, NULL, NULL); });
    EXPECT_TRUE(plain.ole);
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, plain.sc);

    object.failure = DISP_E_EXCEPTION;
    object.source = "Word.Application";
    object.description = "문서를 열 수 없습니다.";
    object.scode = E_FAIL;
    Thrown raised = Catch([&] { driver.InvokeHelper(15, DISPATCH_METHOD, VT_EMPTY, NULL, NULL); });
    EXPECT_TRUE(raised.dispatch);
    EXPECT_EQ(0, raised.code);
    EXPECT_EQ(E_FAIL, raised.sc);
    EXPECT_EQ(CString("문서를 열 수 없습니다."), raised.description);
    EXPECT_EQ(CString("Word.Application"), raised.source);

    // A nonzero wCode from the object reaches the exception's m_wCode.
    object.code = 1066;
    Thrown coded = Catch([&] { driver.InvokeHelper(15, DISPATCH_METHOD, VT_EMPTY, NULL, NULL); });
    EXPECT_TRUE(coded.dispatch);
    EXPECT_EQ(1066, coded.code);

    // An unknown parameter code is refused before any call.
    object.failure = S_OK;
    // The call count taken before the call shows afterwards that no Invoke was made.
    const size_t before = object.calls.size();
    static BYTE bad[] = "\x7F";
    Thrown refused = Catch([&] { driver.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, NULL, bad, 1); });
    EXPECT_TRUE(refused.ole);
    EXPECT_EQ(DISP_E_BADVARTYPE, refused.sc);
    EXPECT_EQ(before, object.calls.size());

    // A driver without an object makes no call and throws nothing.
    COleDispatchDriver empty;
    // A driver with no dispatch pointer returns without calling anything or throwing.
    Thrown none = Catch([&] { empty.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, NULL, NULL); });
    EXPECT_FALSE(none.ole || none.dispatch);
}

// The count starts at 1. AddRef plus AttachDispatch makes 2, and the copy constructor and the
// assignment add one each. Both are released when the inner block ends. The borrowing driver's
// ReleaseDispatch only clears its pointer, DetachDispatch hands the pointer over without a
// release, and the explicit Release returns the count to 1.
TEST(DispatchDriver, ReferencesFollowAttachCopyAndRelease) {
    RecordingDispatch object;
    {
        COleDispatchDriver owner;
        object.AddRef();
        owner.AttachDispatch(&object);  // auto release
        EXPECT_EQ(2u, object.references);
        {
            COleDispatchDriver copy(owner);
            EXPECT_EQ(3u, object.references);
            COleDispatchDriver assigned;
            assigned = copy;
            EXPECT_EQ(4u, object.references);
        }
        EXPECT_EQ(2u, object.references);
        COleDispatchDriver borrowed(&object, FALSE);
        borrowed.ReleaseDispatch();
        EXPECT_EQ(2u, object.references) << "not released: no auto release";
        EXPECT_EQ(nullptr, borrowed.m_lpDispatch);
        LPDISPATCH taken = owner.DetachDispatch();
        EXPECT_EQ(&object, taken);
        EXPECT_EQ(nullptr, owner.m_lpDispatch);
        taken->Release();
    }
    EXPECT_EQ(1u, object.references);
}

// A COleVariant owns its BSTR: a copy gets its own string, assignment replaces the value, and
// Clear empties it. A VT_BOOL built from 5 becomes VARIANT_TRUE, and a null text becomes an empty
// BSTR.
TEST(OleVariant, OwnsItsValue) {
    COleVariant path("/tmp/발표 자료.pptx");
    EXPECT_EQ(VT_BSTR, path.vt);
    EXPECT_EQ("/tmp/발표 자료.pptx", Narrow(path.bstrVal));
    COleVariant copy(path);
    EXPECT_NE(path.bstrVal, copy.bstrVal);
    copy = "other";
    EXPECT_EQ("other", Narrow(copy.bstrVal));
    path.Clear();
    EXPECT_EQ(VT_EMPTY, path.vt);

    COleVariant missing(static_cast<long>(DISP_E_PARAMNOTFOUND), VT_ERROR);
    EXPECT_EQ(VT_ERROR, missing.vt);
    EXPECT_EQ(DISP_E_PARAMNOTFOUND, missing.scode);
    COleVariant yes(static_cast<short>(5), VT_BOOL);
    EXPECT_EQ(VARIANT_TRUE, yes.boolVal);
    COleVariant one(static_cast<short>(1));
    EXPECT_EQ(VT_I2, one.vt);
    COleVariant nothing(static_cast<LPCTSTR>(nullptr));
    EXPECT_EQ(VT_BSTR, nothing.vt);
    EXPECT_EQ(0u, SysStringLen(nothing.bstrVal));
}

// Before registration CreateDispatch fails with CO_E_CLASSSTRING, and it also fails when no error
// record is passed. Once it succeeds, the driver auto-releases its object. A missing office
// program gives CO_E_SERVER_EXEC_FAILURE, with a message that includes the code in hex.
TEST_F(ComTest, CreateDispatchByProgId) {
    COleDispatchDriver app;
    COleException error;
    EXPECT_FALSE(app.CreateDispatch("Word.Application", &error));
    EXPECT_EQ(CO_E_CLASSSTRING, error.m_sc);
    EXPECT_FALSE(app.CreateDispatch("Word.Application")) << "no error record asked for";

    ASSERT_EQ(S_OK, lumetra::com::RegisterAutomationServers());
    ASSERT_TRUE(app.CreateDispatch("Word.Application", &error));
    EXPECT_NE(nullptr, app.m_lpDispatch);
    EXPECT_TRUE(app.m_bAutoRelease);

    setenv("LUMETRA_OFFICE_PROGRAM", root_.file("no-such-office").c_str(), 1);
    COleDispatchDriver second;
    EXPECT_FALSE(second.CreateDispatch("Excel.Application", &error));
    EXPECT_EQ(CO_E_SERVER_EXEC_FAILURE, error.m_sc);
    char message[128];
    EXPECT_TRUE(error.GetErrorMessage(message, sizeof message));
    EXPECT_STREQ("Server execution failed. (0x80080005)", message);
}
