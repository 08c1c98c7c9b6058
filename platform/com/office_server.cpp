// The office automation servers. Nothing runs between calls: an instance
// is only state (visible, quit), and each PrintOut runs one bounded
// LibreOffice of its own, so Quit has no process to end and no instance
// can leave one behind.
#include "office_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <lumetra_office.h>

#include "dispatch_object.h"

namespace lumetra::com::detail {

namespace {

struct ApplicationState {
    explicit ApplicationState(const OfficeModel& m) : model(m) {}
    const OfficeModel& model;
    bool visible = true;
    bool quit = false;
};
using State = std::shared_ptr<ApplicationState>;

// After Quit the instance is gone: every call on any of its objects fails
// as a call to an ended server does.
HRESULT CheckRunning(const State& state) { return state->quit ? RPC_E_DISCONNECTED : S_OK; }

class OfficeDocument : public DispatchObject {
public:
    OfficeDocument(State state, std::string path) : state_(std::move(state)), path_(std::move(path)) {}

protected:
    HRESULT Dispatch(Call& call) override {
        if (HRESULT hr = CheckRunning(state_); FAILED(hr))
            return hr;
        if (call.member() != state_->model.printOut)
            return DISP_E_MEMBERNOTFOUND;
        return PrintOut(call);
    }

private:
    HRESULT PrintOut(Call& call) {
        const OfficeModel& m = state_->model;
        if (HRESULT hr = call.CheckMethod(m.printOutArgs); FAILED(hr))
            return hr;
        bool toFile = true;
        if (m.printToFileArg && !call.Missing(m.printToFileArg)) {
            if (HRESULT hr = call.Boolean(m.printToFileArg, &toFile); FAILED(hr))
                return hr;
        } else if (m.printToFileArg) {
            toFile = false;
        }
        if (!toFile || call.Missing(m.outputFileArg))
            return call.Raise(m.progId, "Printing on a printer is not offered here: name an output file.");
        std::string output;
        if (HRESULT hr = call.Path(m.outputFileArg, &output); FAILED(hr))
            return hr;
        int result = LumetraPrintDocumentToPostScript(path_.c_str(), output.c_str(), 0);
        if (result != LUMETRA_PRINT_OK)
            return call.Raise(m.progId, std::string("The document could not be printed: ") +
                                            LumetraPrintResultText(result));
        return S_OK;
    }

    State state_;
    std::string path_;
};

bool IsReadableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// An empty file holds no document: LibreOffice would make a blank page of
// it, which would pass for a converted document.
bool IsEmptyFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size == 0;
}

class OfficeCollection : public DispatchObject {
public:
    explicit OfficeCollection(State state) : state_(std::move(state)) {}

protected:
    HRESULT Dispatch(Call& call) override {
        if (HRESULT hr = CheckRunning(state_); FAILED(hr))
            return hr;
        const OfficeModel& m = state_->model;
        if (call.member() != m.open)
            return DISP_E_MEMBERNOTFOUND;
        if (HRESULT hr = call.CheckMethod(m.openArgs); FAILED(hr))
            return hr;
        std::string path;
        if (HRESULT hr = call.Path(1, &path); FAILED(hr))
            return hr;
        if (!IsReadableFile(path))
            return call.Raise(m.progId, "The file could not be found or read: " + path);
        if (IsEmptyFile(path))
            return call.Raise(m.progId, "The file is empty: " + path);
        call.ReturnObject(new OfficeDocument(state_, path));
        return S_OK;
    }

private:
    State state_;
};

class OfficeApplication : public DispatchObject {
public:
    explicit OfficeApplication(const OfficeModel& model) : state_(std::make_shared<ApplicationState>(model)) {}

protected:
    HRESULT Dispatch(Call& call) override {
        if (HRESULT hr = CheckRunning(state_); FAILED(hr))
            return hr;
        const OfficeModel& m = state_->model;
        if (call.member() == m.visible)
            return Visible(call);
        if (call.member() == m.collection) {
            if (HRESULT hr = call.CheckGet(); FAILED(hr))
                return hr;
            if (call.WantsResult())
                call.ReturnObject(new OfficeCollection(state_));
            return S_OK;
        }
        if (call.member() == m.quit) {
            if (HRESULT hr = call.CheckMethod(m.quitArgs); FAILED(hr))
                return hr;
            state_->quit = true;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    HRESULT Visible(Call& call) {
        if (call.IsPut()) {
            if (HRESULT hr = call.CheckPut(); FAILED(hr))
                return hr;
            return call.PutBoolean(&state_->visible);
        }
        if (HRESULT hr = call.CheckGet(); FAILED(hr))
            return hr;
        call.ReturnBoolean(state_->visible);
        return S_OK;
    }

    State state_;
};

}  // namespace

// Word: Application.Visible 23, .Documents 6, .Quit 1105 (SaveChanges,
// OriginalFormat, RouteDocument); Documents.Open 15 (FileName first, up to
// 16 arguments); Document.PrintOut 444 (18 arguments, OutputFileName 4th).
const OfficeModel kWordModel = {"Word.Application", 23, 6, 1105, 3, 15, 16, 444, 18, 4, 0};

// Excel: Application.Visible 558, .Workbooks 572, .Quit 302; Workbooks.Open
// 682 (Filename first, up to 15 arguments); Workbook.PrintOut 1772 (From,
// To, Copies, Preview, ActivePrinter, PrintToFile, Collate, PrToFileName,
// IgnorePrintAreas): a file only with PrintToFile true.
const OfficeModel kExcelModel = {"Excel.Application", 558, 572, 302, 0, 682, 15, 1772, 9, 8, 6};

HRESULT CreateOfficeApplication(const OfficeModel& model, IUnknown** object) {
    *object = nullptr;
    if (!LumetraOfficeInstalled())
        return CO_E_SERVER_EXEC_FAILURE;
    *object = new OfficeApplication(model);
    return S_OK;
}

}  // namespace lumetra::com::detail
