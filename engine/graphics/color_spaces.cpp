// The five static colour-space records and the colour-management hooks.
#include "kx_color.h"

namespace {

Kx_CalGray g_gray = {
    {-1, "DeviceGray", 1, Kx_ConvertPixmap, Kx_ConvertDeviceColor, Kx_GrayToXYZ, Kx_XYZToGray, nullptr},
    {1, 1, 1},
    {0, 0, 0},
    1,
};

Kx_CalRGB g_rgb = {
    {-1, "DeviceRGB", 3, Kx_ConvertPixmap, Kx_ConvertDeviceColor, Kx_RGBToXYZ, Kx_XYZToRGB, nullptr},
    {1, 1, 1},
    {0, 0, 0},
    {1, 1, 1},
    // With a unit white point and identity matrices the XYZ of the device
    // spaces is numerically their linear RGB, so conversions through XYZ
    // between device spaces agree with the direct formulas.
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
};

Kx_ColorSpace g_cmyk = {-1, "DeviceCMYK", 4, Kx_ConvertPixmap, Kx_ConvertDeviceColor,
                        Kx_CMYKToXYZ, Kx_XYZToCMYK, nullptr};

Kx_LabSpace g_lab = {
    {-1, "Lab", 3, Kx_ConvertPixmap, Kx_ConvertColor, Kx_LabToXYZ, Kx_XYZToLab, nullptr},
    {1, 1, 1},
    {0, 0, 0},
    {-100, 100, -100, 100},
};

Kx_ColorSpace g_pattern = {-1, "Pattern", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

Kx_ColorSpace* const Kx_DeviceGray = &g_gray.header;
Kx_ColorSpace* const Kx_DeviceRGB = &g_rgb.header;
Kx_ColorSpace* const Kx_DeviceCMYK = &g_cmyk;
Kx_ColorSpace* const Kx_DeviceLab = &g_lab.header;
Kx_ColorSpace* const Kx_DevicePattern = &g_pattern;

Kx_PixmapHookFn Kx_PixmapHook = nullptr;
Kx_ColorHookFn Kx_ColorHook = nullptr;
void* Kx_HookContext = nullptr;
