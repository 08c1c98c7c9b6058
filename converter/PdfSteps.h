// The two steps after Ghostscript: the product's mark on every page of a
// job's PDF, and, when a password is set, the PDF written again under the
// standard security handler. Each step reads `inputPath` and writes
// `outputPath` (always another file) through one engine document of its own,
// which is gone again when the step returns.
//
// Result: 0 on success; otherwise the document API's negative result code
// (-1 other, -2 ioerror, -3 syntax or range, -4 font, -5 password,
// -6 unsupported encryption, -7 permission), or -1 when an exception ended
// the step. A failed step leaves nothing at `outputPath` (the engine's save
// replaces the target only when it has been written whole).
#pragma once

// Stamps "mark.gif" of the Ghostscript library folder at the bottom right of
// every page (half a point per pixel, 20 points from the right and bottom
// edges, full opacity) and saves the result.
int StampMark(const char* inputPath, const char* outputPath);

// Saves an encrypted copy: RC4 with a 128-bit key (revision 3), the open
// password as user password, the modify password as owner password and the
// permission word as /P.
int EncryptPdf(const char* inputPath, const char* outputPath, const char* openPassword,
               const char* modifyPassword, int permissions);
