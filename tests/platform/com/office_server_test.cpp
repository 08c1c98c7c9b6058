// The Word.Application and Excel.Application servers: what each member
// accepts and how a wrong call is answered. Nothing here prints (the
// printing itself is tested end to end with LibreOffice by the converter's
// tests).
#include <algorithm>

#include "com_test_support.h"

using lumetra::com::AllocBstr;

namespace {

// Builds a VT_BSTR argument whose string the variant owns, so the VariantClear at the end of
// Invoke frees it.
VARIANT Text(const std::string& s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = AllocBstr(s);
    return v;
}
// A VT_I2 argument, with nothing to free; the tests pass it as the Visible value and as the first
// PrintOut argument.
VARIANT Short(short n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = n;
    return v;
}
// VT_ERROR with DISP_E_PARAMNOTFOUND is the automation form of an omitted optional argument;
// Open's required file name must refuse it, while PrintOut treats it as absent.
VARIANT Missing() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// One Invoke with the arguments in their natural order (first first).
struct Answer {
    HRESULT hr = S_OK;
    VARIANT result;
    std::string description;
    // Starts at UINT -1, so a test can tell an index the server wrote from one it left alone.
    UINT argErr = static_cast<UINT>(-1);
    Answer() { VariantInit(&result); }
    ~Answer() { VariantClear(&result); }
    // Copying is deleted because the destructor clears `result`; two copies would clear the same
    // variant twice.
    Answer(const Answer&) = delete;
    // A borrowed pointer: the destructor releases it, so a caller that keeps the object must
    // AddRef it first, as Collection and Open do.
    IDispatch* Object() const { return result.vt == VT_DISPATCH ? result.pdispVal : nullptr; }
};

// IDispatch takes rgvarg last argument first, so the list is reversed, and argErr then counts from
// the end: of {a, b}, `a` is index 1. With `named`, the single argument is named
// DISPID_PROPERTYPUT, which a property put needs. Every argument is cleared afterwards, so the
// caller hands over any string or reference it puts in.
void Invoke(IDispatch* object, DISPID member, WORD flags, std::vector<VARIANT> args, Answer* answer,
            bool named = false) {
    std::reverse(args.begin(), args.end());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.data(), named ? &put : nullptr, static_cast<UINT>(args.size()), named ? 1u : 0u};
    // Zeroed so that the three strings stay null when the server fills none, and the SysFreeString
    // calls below do nothing.
    EXCEPINFO info{};
    answer->hr = object->Invoke(member, IID_NULL, 0, flags, &params, &answer->result, &info, &answer->argErr);
    answer->description = Narrow(info.bstrDescription);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    for (VARIANT& v : args)
        VariantClear(&v);
}

// Member DISPIDs of one server. printOutArgs is the number of positional PrintOut arguments, and
// outputArg is the 1-based position of the output file among them. printToFileArg counts here only
// as zero or nonzero: zero skips the check of a file name given without the switch.
struct ServerCase {
    const char* progId;
    DISPID visible, collection, quit, open, printOut;
    UINT printOutArgs, outputArg, printToFileArg;
};
const ServerCase kWord = {"Word.Application", 23, 6, 1105, 15, 444, 18, 4, 0};
const ServerCase kExcel = {"Excel.Application", 558, 572, 302, 682, 1772, 8, 8, 6};

class OfficeServerTest : public ComTest, public ::testing::WithParamInterface<ServerCase> {
protected:
    // The servers are registered first because CLSIDFromProgID resolves a progId only once it is
    // registered. The document name mixes Korean, a blank and `$(x)`, which a shell would expand,
    // so a server that passes it on through a shell could not open it.
    void SetUp() override {
        ComTest::SetUp();
        ASSERT_EQ(S_OK, lumetra::com::RegisterAutomationServers());
        CLSID clsid;
        std::u16string progId = lumetra::com::Utf8ToUtf16(GetParam().progId);
        ASSERT_EQ(S_OK, CLSIDFromProgID(progId.c_str(), &clsid));
        void* object = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, &object));
        app_ = static_cast<IDispatch*>(object);
        document_ = root_.file("문서 $(x).txt");
        testsupport::WriteFile(document_, "text\n");
    }
    // A failed ASSERT in SetUp returns early and can leave app_ null, hence the check.
    void TearDown() override {
        if (app_)
            app_->Release();
        ComTest::TearDown();
    }
    // The collection object (a reference of the caller's).
    IDispatch* Collection() {
        // The property get returns the collection inside `a`, which releases it at the end of
        // scope; the AddRef gives the caller its own reference, which it must Release. On failure
        // this records a non-fatal failure and returns null.
        Answer a;
        Invoke(app_, GetParam().collection, DISPATCH_PROPERTYGET, {}, &a);
        EXPECT_EQ(S_OK, a.hr);
        IDispatch* c = a.Object();
        if (c)
            c->AddRef();
        return c;
    }
    IDispatch* Open(IDispatch* collection) {
        Answer a;
        // Opens document_ and hands back a reference the caller owns, in the same way as
        // Collection.
        Invoke(collection, GetParam().open, DISPATCH_METHOD, {Text(document_)}, &a);
        EXPECT_EQ(S_OK, a.hr) << a.description;
        IDispatch* d = a.Object();
        if (d)
            d->AddRef();
        return d;
    }
    IDispatch* app_ = nullptr;
    std::string document_;
};

}  // namespace

TEST_P(OfficeServerTest, VisibilityIsAPropertyWithItsValueNamed) {
    const ServerCase& s = GetParam();
    Answer a;
    // A put of a short, read back as VT_BOOL, shows that the server converts the value to the
    // property's type.
    Invoke(app_, s.visible, DISPATCH_PROPERTYPUT, {Short(0)}, &a, true);
    EXPECT_EQ(S_OK, a.hr);
    Answer get;
    Invoke(app_, s.visible, DISPATCH_PROPERTYGET, {}, &get);
    EXPECT_EQ(VT_BOOL, get.result.vt);
    EXPECT_EQ(VARIANT_FALSE, get.result.boolVal);

    Answer unnamed;
    // The same put without the named DISPID_PROPERTYPUT is refused rather than taken positionally.
    Invoke(app_, s.visible, DISPATCH_PROPERTYPUT, {Short(1)}, &unnamed);
    EXPECT_EQ(DISP_E_PARAMNOTFOUND, unnamed.hr);
    Answer method;
    Invoke(app_, s.visible, DISPATCH_METHOD, {}, &method);
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, method.hr);
    Answer unknown;
    Invoke(app_, 4242, DISPATCH_METHOD, {}, &unknown);
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, unknown.hr);

    // Any riid other than IID_NULL is refused. The call passes null result, exception and argErr
    // pointers, so the server must answer without writing through them.
    DISPPARAMS none{};
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, app_->Invoke(s.visible, other, 0, DISPATCH_PROPERTYGET, &none, nullptr,
                                                    nullptr, nullptr));
}

TEST_P(OfficeServerTest, OpenChecksItsFileName) {
    const ServerCase& s = GetParam();
    IDispatch* collection = Collection();
    ASSERT_NE(nullptr, collection);

    Answer absent;
    // A missing file is an exception whose description names the file.
    Invoke(collection, s.open, DISPATCH_METHOD, {Text(root_.file("absent.doc"))}, &absent);
    EXPECT_EQ(DISP_E_EXCEPTION, absent.hr);
    EXPECT_NE(std::string::npos, absent.description.find("absent.doc")) << absent.description;

    // A zero-byte file is refused as well, with "empty" in the description.
    testsupport::WriteFile(root_.file("empty.docx"), "");
    Answer empty;
    Invoke(collection, s.open, DISPATCH_METHOD, {Text(root_.file("empty.docx"))}, &empty);
    EXPECT_EQ(DISP_E_EXCEPTION, empty.hr);
    EXPECT_NE(std::string::npos, empty.description.find("empty")) << empty.description;

    Answer folder;
    Invoke(collection, s.open, DISPATCH_METHOD, {Text(root_.path())}, &folder);
    EXPECT_EQ(DISP_E_EXCEPTION, folder.hr);

    Answer noName;
    // An omitted file name is a missing required argument, not an exception.
    Invoke(collection, s.open, DISPATCH_METHOD, {Missing()}, &noName);
    EXPECT_EQ(DISP_E_PARAMNOTOPTIONAL, noName.hr);

    // The object argument holds its own reference, because the VariantClear in Invoke will release
    // one.
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = collection;
    collection->AddRef();
    Answer wrongType;
    Invoke(collection, s.open, DISPATCH_METHOD, {object, Missing()}, &wrongType);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, wrongType.hr);
    // Reversal puts the first of the two arguments at rgvarg index 1.
    EXPECT_EQ(1u, wrongType.argErr) << "rgvarg index of the first argument";

    // A NUL inside the name would name another file.
    Answer cut;
    // The length-taking constructor keeps the NUL. The BSTR carries its length, so the name goes
    // past the point where a C string would end, and it is refused as the only argument, at index
    // 0.
    Invoke(collection, s.open, DISPATCH_METHOD, {Text(document_ + std::string("\0.evil", 6))}, &cut);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, cut.hr);
    EXPECT_EQ(0u, cut.argErr);

    // Twenty arguments are more than Open takes, so the count itself is refused.
    std::vector<VARIANT> tooMany;
    for (int i = 0; i < 20; ++i)
        tooMany.push_back(Missing());
    Answer many;
    Invoke(collection, s.open, DISPATCH_METHOD, tooMany, &many);
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, many.hr);

    // The file name by reference, as a VARIANT pointer passes it.
    VARIANT path = Text(document_);
    // VariantClear on a VT_BYREF variant leaves the referenced variant alone, hence the separate
    // VariantClear of `path` after the call.
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &path;
    Answer byRef;
    Invoke(collection, s.open, DISPATCH_METHOD, {ref}, &byRef);
    EXPECT_EQ(S_OK, byRef.hr) << byRef.description;
    EXPECT_NE(nullptr, byRef.Object());
    VariantClear(&path);
    collection->Release();
}

TEST_P(OfficeServerTest, PrintOutNeedsAnOutputFile) {
    const ServerCase& s = GetParam();
    IDispatch* collection = Collection();
    ASSERT_NE(nullptr, collection);
    IDispatch* document = Open(collection);
    ASSERT_NE(nullptr, document);

    Answer noFile;
    // Only the first argument is given, and no output file: printing is refused with "output file"
    // in the description.
    Invoke(document, s.printOut, DISPATCH_METHOD, {Short(0)}, &noFile);
    EXPECT_EQ(DISP_E_EXCEPTION, noFile.hr);
    EXPECT_NE(std::string::npos, noFile.description.find("output file")) << noFile.description;

    if (s.printToFileArg) {
        // A file name without the print-to-file switch would go to a printer.
        std::vector<VARIANT> args;
        // Fills every position with Missing() except the output file; no out.ps may appear, so the
        // refusal comes before anything is written.
        for (UINT i = 1; i <= s.printOutArgs; ++i)
            args.push_back(i == s.outputArg ? Text(root_.file("out.ps")) : Missing());
        Answer withoutSwitch;
        Invoke(document, s.printOut, DISPATCH_METHOD, args, &withoutSwitch);
        EXPECT_EQ(DISP_E_EXCEPTION, withoutSwitch.hr);
        EXPECT_FALSE(testsupport::FileExists(root_.file("out.ps")));
    }

    // After Quit the instance is gone for all its objects.
    Answer quit;
    // After Quit, every call on the instance's objects, Quit included, answers RPC_E_DISCONNECTED.
    // The references are still held and are released at the end.
    Invoke(app_, s.quit, DISPATCH_METHOD, {}, &quit);
    EXPECT_EQ(S_OK, quit.hr);
    Answer afterQuit;
    Invoke(document, s.printOut, DISPATCH_METHOD, {}, &afterQuit);
    EXPECT_EQ(RPC_E_DISCONNECTED, afterQuit.hr);
    Answer openAfterQuit;
    Invoke(collection, s.open, DISPATCH_METHOD, {Text(document_)}, &openAfterQuit);
    EXPECT_EQ(RPC_E_DISCONNECTED, openAfterQuit.hr);
    Answer quitAgain;
    Invoke(app_, s.quit, DISPATCH_METHOD, {}, &quitAgain);
    EXPECT_EQ(RPC_E_DISCONNECTED, quitAgain.hr);
    document->Release();
    collection->Release();
}

// Each test name ends with the progId's text before its first dot.
INSTANTIATE_TEST_SUITE_P(Servers, OfficeServerTest, ::testing::Values(kWord, kExcel),
                         [](const auto& info) { std::string name = info.param.progId;
                             return name.substr(0, name.find('.')); });
