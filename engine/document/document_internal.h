// Helpers shared by the document API's source files.
#pragma once

#include "kx_document.h"

// Milliseconds since the system started (the monotonic clock): the seed of
// the process-wide pseudo-random generator.
unsigned Kx_TickCount();

// Fills name[0 .. Kx_StampNameSize) with 12 capital letters drawn from the
// process-wide pseudo-random generator (rand) and a NUL.
void Kx_DrawResourceName(char* name);

// Raises the table's version to `version` when it is lower: features such as
// soft masks and /ca need a reader of that version.
void Kx_RequireVersion(Kx_Xref* xref, double version);

// A fresh /ID array of two equal 16-byte strings, unique to this call: the
// MD5 digest of the wall and monotonic clocks, the process, a per-process
// counter, `path` (the file, or the buffer's address when length is not -1)
// and the file's size.
Kx_Error* Kx_MakeFreshId(Kx_Object** out, const char* path, int length);
