// The document's life outside opening and saving: construction, the page
// list and its records, Close, and the mapping of error records to the
// result codes of the API.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "document_internal.h"
#include "kx_document.h"
#include "kx_geometry.h"
#include "kx_remote.h"

namespace {

// An empty prefix matches every text.
bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

unsigned Kx_TickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds and nanoseconds are combined in 64 bits. The cast then keeps the low 32 bits, so
    // the count wraps after 2^32 ms.
    return static_cast<unsigned>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                                 static_cast<unsigned long long>(now.tv_nsec) / 1000000u);
}

void Kx_DrawResourceName(char* name)
{
    static const char kLetters[] = "PQLAMZNXKOISWEDCVFRTGBHJYU";
    // Each letter is rand() % 26 into the 26-letter table, so the names follow whatever seed srand
    // was last given.
    for (int i = 0; i < Kx_StampNameSize - 1; ++i) name[i] = kLetters[std::rand() % 26];
    name[Kx_StampNameSize - 1] = '\0';
}

void Kx_RequireVersion(Kx_Xref* xref, double version)
{
    // This only ever raises the version, so 1.3 becomes 1.4 while 1.7 stays. The negated test also
    // replaces a version that compares false, such as NaN.
    if (xref && !(xref->version >= version)) xref->version = version;
}

// This consumes the error. The first row whose prefix starts the message decides the code, any
// other message gives Kx_ResultError, and no error gives Kx_ResultOk.
int ErrorToResultCode(Kx_Error* error)
{
    if (!error) return Kx_ResultOk;
    struct Row {
        const char* prefix;
        int code;
    };
    static const Row kRows[] = {
        {"ioerror", Kx_ResultIoError},
        {"rangecheck", Kx_ResultSyntax},
        {"Syntax Error", Kx_ResultSyntax},
        {"freetype", Kx_ResultFont},
        {"fontconfig", Kx_ResultFont},
        {"invalid password", Kx_ResultPassword},
        {"unsupported encryption", Kx_ResultUnsupportedEncryption},
        {"permission denied", Kx_ResultPermission},
    };
    int code = Kx_ResultError;
    for (const Row& row : kRows) {
        if (StartsWith(error->message, row.prefix)) {
            code = row.code;
            break;
        }
    }
    Kx_DropError(error);
    return code;
}

Kx_Document::Kx_Document() : xref(nullptr), pagetree(nullptr), id(nullptr), crypt(nullptr), pages(nullptr), count(0)
{
    Kx_InitFonts();
    std::srand(Kx_TickCount());
}

Kx_Document::~Kx_Document()
{
    Close();
    Kx_DropError(Kx_DropFreeType());
}

// Nothing is stored in the document until every record is filled, so a failed allocation leaves no
// half-loaded page list. With zero pages, `pages` stays null.
int Kx_Document::LoadPages()
{
    if (!xref) return Kx_ResultError;
    if (pagetree) return Kx_ResultOk;

    Kx_FetchRemotePageTree(xref);
    Kx_PageTree* tree = nullptr;
    if (Kx_Error* error = Kx_LoadPageTree(&tree, xref)) return ErrorToResultCode(error);

    Kx_PageRecord* records = nullptr;
    if (tree->count > 0) {
        records = new (std::nothrow) Kx_PageRecord[tree->count]();
        if (!records) {
            Kx_DropPageTree(tree);
            return ErrorToResultCode(Kx_OutOfMemory);
        }
    }
    for (int i = 0; i < tree->count; ++i) {
        records[i].page = Kx_GetPage(tree, i);
        records[i].ref = Kx_GetPageRef(tree, i);
        records[i].xref = xref;
    }
    pagetree = tree;
    pages = records;
    count = tree->count;
    return Kx_ResultOk;
}

int Kx_Document::GetPageCount()
{
    if (!pagetree) {
        // A nonzero result code from LoadPages is returned in place of the count.
        if (const int code = LoadPages()) return code;
    }
    return count;
}

Kx_PageRecord* Kx_Document::GetPage(int index)
{
    // The caller must ensure the pages are loaded and that 0 <= index < count.
    return &pages[index];
}

void Kx_Document::CloseTable()
{
    if (!xref) return;
    // The table's own handler is the table's; the table does not release it.
    if (crypt == xref->crypt) crypt = nullptr;
    Kx_DropCrypt(xref->crypt);
    xref->crypt = nullptr;
    Kx_CloseXref(xref);
    xref = nullptr;
}

int Kx_Document::Close()
{
    // The table must close first: it nulls `crypt` when that handler is the table's own, so that
    // Kx_DropCrypt below releases only a separately made handler.
    CloseTable();
    Kx_DropCrypt(crypt);  // made by SetEncryption, when there is one
    crypt = nullptr;
    if (id) Kx_DropObject(id);
    id = nullptr;
    Kx_DropPageTree(pagetree);
    pagetree = nullptr;
    delete[] pages;
    pages = nullptr;
    count = 0;
    return Kx_ResultOk;
}
