// Shared by the COM tests: a platform root of the test's own, and an
// automation object that records the calls it receives.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <lumetra_com.h>

#include "test_support.h"

// Every test runs with a fresh platform root and COM initialised.
class ComTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LUMETRA_PLATFORM_ROOT", root_.path().c_str(), 1);
        unsetenv("LUMETRA_OFFICE_PROGRAM");
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        CoUninitialize();
        unsetenv("LUMETRA_OFFICE_PROGRAM");
    }
    testsupport::TempDir root_;
};

inline std::string Narrow(BSTR b) { return lumetra::com::BstrToUtf8(b); }

// Records every Invoke: the member, the flags, copies of the by-value
// arguments (last first, as they arrive) and the by-reference pointers.
// Answers with `result` (copied into the caller's result) or with `failure`
// and, for DISP_E_EXCEPTION, the texts below.
class RecordingDispatch : public IDispatch {
public:
    struct Received {
        DISPID member = 0;
        WORD flags = 0;
        std::vector<VARIANT> args;     // rgvarg order, by-value copies
        std::vector<DISPID> named;
        bool resultWanted = false;
    };

    RecordingDispatch() { VariantInit(&result); }
    ~RecordingDispatch() {
        for (Received& r : calls)
            for (VARIANT& v : r.args)
                VariantClear(&v);
        VariantClear(&result);
    }
    RecordingDispatch(const RecordingDispatch&) = delete;
    RecordingDispatch& operator=(const RecordingDispatch&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            AddRef();
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }  // lives on the test's stack

    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* pResult,
                   EXCEPINFO* info, UINT*) override {
        Received r;
        r.member = member;
        r.flags = flags;
        r.resultWanted = pResult != nullptr;
        for (UINT i = 0; i < params->cArgs; ++i) {
            VARIANT copy;
            VariantInit(&copy);
            VariantCopy(&copy, &params->rgvarg[i]);
            r.args.push_back(copy);
        }
        for (UINT i = 0; i < params->cNamedArgs; ++i)
            r.named.push_back(params->rgdispidNamedArgs[i]);
        calls.push_back(r);
        if (failure == DISP_E_EXCEPTION && info) {
            info->bstrSource = lumetra::com::AllocBstr(source);
            info->bstrDescription = lumetra::com::AllocBstr(description);
            info->wCode = code;
            info->scode = scode;
        }
        if (FAILED(failure))
            return failure;
        if (pResult)
            VariantCopy(pResult, &result);
        return S_OK;
    }

    ULONG references = 1;
    std::vector<Received> calls;
    VARIANT result;
    HRESULT failure = S_OK;
    std::string source, description;
    WORD code = 0;
    SCODE scode = 0;
};
