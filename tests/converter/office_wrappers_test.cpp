// The six dispatch wrappers of the Word and Excel routes: each operation
// reaches its dispatch identifier with its invoke kind and its arguments in
// the object model's order.
#include <functional>

#include "ExcelAutomation.h"
#include "WordAutomation.h"
#include "../platform/com/com_test_support.h"

namespace {

// One row of the table: the dispatch identifier, invoke flags, argument count and result request
// that the recording object must see, and a lambda that wraps that object in the class under test,
// makes exactly one call and then detaches it.
struct WrapperCase {
    const char* name;
    DISPID member;
    WORD flags;
    size_t args;
    bool result;
    VARTYPE argType;  // the type of every argument but a first VT_BSTR (VT_EMPTY: none)
    // Receives the recording object and the 18-entry values array; rows that need no arguments
    // ignore the array.
    std::function<void(LPDISPATCH, VARIANT*)> call;
};

// Returns its argument unchanged; the Word Quit row passes its three pointers into values through
// it.
VARIANT* V(VARIANT* v) { return v; }

}  // namespace

// Each row is run against a fresh RecordingDispatch, and the single call it records is checked
// against the row's member, flags, result request and arguments.
TEST(OfficeWrappers, EachOperationReachesItsMember) {
    const WrapperCase cases[] = {
        {"Word SetVisible", 23, DISPATCH_PROPERTYPUT, 1, false, VT_BOOL,
         [](LPDISPATCH d, VARIANT*) { CWordApplication a(d); a.SetVisible(FALSE); a.DetachDispatch(); }},
        {"Word GetDocuments", 6, DISPATCH_PROPERTYGET, 0, true, VT_EMPTY,
         [](LPDISPATCH d, VARIANT*) { CWordApplication a(d); a.GetDocuments(); a.DetachDispatch(); }},
        {"Word Quit", 1105, DISPATCH_METHOD, 3, false, VT_VARIANT | VT_BYREF,
         [](LPDISPATCH d, VARIANT* v) { CWordApplication a(d); a.Quit(V(v), V(v + 1), V(v + 2)); a.DetachDispatch(); }},
        {"Word Documents.Open", 15, DISPATCH_METHOD, 12, true, VT_VARIANT | VT_BYREF,
         [](LPDISPATCH d, VARIANT* v) {
             // Open gets values[0] to values[11] as pointers, so argument n must point at values[n
             // - 1].
             CWordDocuments a(d);
             a.Open(v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7, v + 8, v + 9, v + 10, v + 11);
             a.DetachDispatch();
         }},
        {"Word Document.PrintOut", 444, DISPATCH_METHOD, 18, false, VT_VARIANT | VT_BYREF,
         [](LPDISPATCH d, VARIANT* v) {
             CWordDocument a(d);
             a.PrintOut(v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7, v + 8, v + 9, v + 10, v + 11, v + 12,
                        v + 13, v + 14, v + 15, v + 16, v + 17);
             a.DetachDispatch();
         }},
        {"Excel SetVisible", 558, DISPATCH_PROPERTYPUT, 1, false, VT_BOOL,
         [](LPDISPATCH d, VARIANT*) { CExcelApplication a(d); a.SetVisible(FALSE); a.DetachDispatch(); }},
        {"Excel GetWorkbooks", 572, DISPATCH_PROPERTYGET, 0, true, VT_EMPTY,
         [](LPDISPATCH d, VARIANT*) { CExcelApplication a(d); a.GetWorkbooks(); a.DetachDispatch(); }},
        {"Excel Quit", 302, DISPATCH_METHOD, 0, false, VT_EMPTY,
         [](LPDISPATCH d, VARIANT*) { CExcelApplication a(d); a.Quit(); a.DetachDispatch(); }},
        {"Excel Workbooks.Open", 682, DISPATCH_METHOD, 13, true, VT_I2,
         [](LPDISPATCH d, VARIANT* v) {
             CExcelWorkbooks a(d);
             // The path goes in as a string and arrives as the VT_BSTR first argument, so v[0] is
             // unused; v[1] to v[12] are passed by value, and argument n holds n (argument 2 is
             // v[1], which holds 2).
             a.Open("/tmp/표 1.xlsx", v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
             a.DetachDispatch();
         }},
        {"Excel Workbook.PrintOut", 1772, DISPATCH_METHOD, 8, false, VT_I2,
         [](LPDISPATCH d, VARIANT* v) {
             CExcelWorkbook a(d);
             // v[0] to v[7] become arguments 1 to 8, each a VT_I2 copy holding its own position.
             a.PrintOut(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
             a.DetachDispatch();
         }},
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDispatch object;
        // Preset for every row, so the property gets and Open calls that return an object receive
        // a null one.
        object.result.vt = VT_DISPATCH;  // a null object for the calls that return one
        object.result.pdispVal = nullptr;
        // Eighteen values is the largest argument count in the table, Word's PrintOut.
        VARIANT values[18];
        for (int i = 0; i < 18; ++i) {
            VariantInit(&values[i]);
            values[i].vt = VT_I2;
            values[i].iVal = static_cast<SHORT>(i + 1);  // argument i + 1 holds i + 1
        }
        c.call(&object, values);
        // Each wrapper must make exactly one invocation.
        ASSERT_EQ(1u, object.calls.size());
        const RecordingDispatch::Received& r = object.calls[0];
        EXPECT_EQ(c.member, r.member);
        EXPECT_EQ(c.flags, r.flags);
        EXPECT_EQ(c.result, r.resultWanted);
        ASSERT_EQ(c.args, r.args.size());
        for (size_t position = 1; position <= c.args; ++position) {
            // Invoke's argument array holds the arguments last first, so position 1 is the final
            // entry; with 12 arguments it is r.args[11].
            const VARIANT& arg = r.args[c.args - position];
            // The Excel Workbooks.Open row is the only one whose first argument is a string rather
            // than argType; the path is narrowed back before comparing.
            if (c.member == 682 && position == 1) {
                EXPECT_EQ(VT_BSTR, arg.vt);
                EXPECT_EQ("/tmp/표 1.xlsx", Narrow(arg.bstrVal));
                continue;
            }
            EXPECT_EQ(c.argType, arg.vt) << "argument " << position;
            // By-reference rows must hand over the caller's own VARIANT, so the pointer itself is
            // compared.
            if (c.argType == (VT_VARIANT | VT_BYREF)) {
                EXPECT_EQ(&values[position - 1], arg.pvarVal) << "argument " << position;
            } else if (c.argType == VT_I2) {
                EXPECT_EQ(static_cast<SHORT>(position), arg.iVal) << "argument " << position;
            } else if (c.argType == VT_BOOL) {
                // SetVisible(FALSE) must arrive as VARIANT_FALSE.
                EXPECT_EQ(VARIANT_FALSE, arg.boolVal);
            }
        }
        // After DetachDispatch the object's reference count must be back to one.
        EXPECT_EQ(1u, object.references) << "the wrappers gave the object back";
    }
}
