// The program's pictures, drawn by code: the banner above the job list and
// the program icon.
#pragma once

#include <QImage>

// Both give a null picture when the program runs without a GUI application
// (no display): their text cannot be drawn then.

// The banner: 512 x 100 pixels, 24 bits per pixel.
QImage DrawBannerPicture();

// The program icon: 32 x 32 pixels, 32 bits per pixel (with alpha).
QImage DrawProgramIcon();
