#include "engine_test_util.h"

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

std::string TakeMessage(Kx_Error* error)
{
    if (!error)
        return "(none)";
    std::string message = error->message;
    Kx_DropError(error);
    return message;
}

}  // namespace enginetest
