/*
 * Provides the engine test helpers: warning capture, a step-counting pass-through filter, a read
 * stream over bytes, a byte pattern and error message extraction. WarningCapture swaps the global
 * Kx_WarningSink for a function that appends to one file-scope vector, and puts back the previous
 * sink when destroyed. Every capture shares that vector, and each constructor clears it. The
 * filter helpers rely on TestFilter starting with its Kx_Filter header, so that a Kx_Filter
 * pointer handed to a step can be cast back. ProcessPassThrough calls CountStep first on every
 * step.
 */
#include "engine_test_util.h"

#include <cstring>

namespace enginetest {
namespace {

std::vector<std::string> g_warnings;
Kx_WarningSinkFn g_previousSink = nullptr;

void CaptureWarning(const char* text)
{
    g_warnings.push_back(text);
}

}  // namespace

WarningCapture::WarningCapture()
{
    g_warnings.clear();
    // The sink found at construction is saved so that the destructor can restore it, whatever it
    // was.
    g_previousSink = Kx_WarningSink;
    Kx_WarningSink = CaptureWarning;
}

WarningCapture::~WarningCapture()
{
    Kx_WarningSink = g_previousSink;
}

const std::vector<std::string>& WarningCapture::warnings() const
{
    return g_warnings;
}

Kx_Error* CountStep(Kx_Filter* filter)
{
    auto* self = reinterpret_cast<TestFilter*>(filter);
    // The count goes up before the comparison, so a cap of N allows N steps and fails on step N+1.
    if (++self->steps > self->stepCap)
        return Kx_NewError("test: step cap reached");
    return nullptr;
}

Kx_Error* ProcessPassThrough(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    if (Kx_Error* error = CountStep(filter))
        return error;
    size_t available = size_t(in->wp - in->rp);
    size_t room = size_t(out->ep - out->wp);
    // The copy is limited both by the unread input (rp to wp) and by the free output space (wp to
    // ep).
    size_t n = available < room ? available : room;
    if (n)
        std::memcpy(out->wp, in->rp, n);
    in->rp += n;
    out->wp += n;
    // Input still left after the copy means the output filled up; otherwise the state of eof
    // decides between finished and wanting more input.
    if (in->rp < in->wp)
        return Kx_IoNeedOut;
    return in->eof ? Kx_IoDone : Kx_IoNeedIn;
}

TestFilter* NewTestFilter(Kx_ProcessFn process, long stepCap)
{
    TestFilter* filter = nullptr;
    // Creation fails with nullptr; only stepCap is set here.
    if (Kx_NewFilterRecord(&filter, process, nullptr))
        return nullptr;
    filter->stepCap = stepCap;
    return filter;
}

Kx_Stream* OpenReadBytes(const std::string& bytes)
{
    Kx_Buffer* buffer = nullptr;
    if (Kx_NewBufferWithData(&buffer, bytes.data(), bytes.size()))
        return nullptr;
    Kx_Stream* stream = nullptr;
    Kx_Error* error = Kx_OpenBuffer(&stream, buffer, Kx_ModeRead);
    // The open error is dropped, so the caller learns of a failure only from the returned stream
    // pointer.
    Kx_DropBuffer(buffer);
    Kx_DropError(error);
    return stream;
}

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string TakeMessage(Kx_Error* error)
{
    if (!error)
        return "(none)";
    // The text is copied before the error is dropped, so the result does not depend on the record.
    std::string message = error->message;
    Kx_DropError(error);
    return message;
}

}  // namespace enginetest
