// Printing one document to PostScript: the dispatch by the document's
// extension, the five print routes, the capture handshake with the port
// monitor and the end-marker check of the temporary file.
//
// Everything here runs on the user-interface thread inside the conversion
// run and blocks while it waits: for a presentation up to about 181 seconds
// without a capture file and 1,200 seconds with one that stays locked, and
// without limit for the HWP viewer and the shell's "print" program.
#pragma once

#include "ConvertJob.h"
#include "OfficeAutomation.h"

// The WIN.INI [windows] "device" entry as SelectProductPrinter found it.
extern char g_savedDevice[1024];

// Has the document's own application print job.sourcePath into
// job.tempPath (route by extension, see PrintRoutes.cpp), then checks the
// temporary file: 1 when it holds "%%EOF", -2 otherwise. The temporary
// file is left in place whatever the result.
int PrintDocumentToPostScript(ConvertJob job);

// 1 when the file at `path` contains "%%EOF" anywhere (read in blocks of
// 65,535 bytes; a marker split across two blocks counts), -2 when it does
// not, or cannot be opened or read.
int CheckPostScriptEndMarker(const char* path);

// The three port routes: the document is printed on the product's printer,
// its job is captured by the port monitor and the capture file is moved to
// job.tempPath. Each returns 1; only the temporary file tells the outcome.
int PrintViaPrintTo(ConvertJob job);     // presentations: shell verb "printto"
int PrintViaHwpViewer(ConvertJob job);   // HWP with a viewer: "<viewer>" /pt "<document>"
int PrintViaHwpShell(ConvertJob job);    // HWP without a viewer: shell verb "print"

// The capture file: "<Windows folder>/temp.ps" in a buffer of 512 characters.
void GetCapturePath(char* capturePath);
// Announces a capture into capturePath: writes "Ask Name" 0, "Tick Count"
// (now) and "PSFileName" under the product's key, in that order, creating
// the key when it is missing. Nothing is written when the key can be
// neither opened nor created.
void BeginPortCapture(const char* capturePath);
// Ends the capture: "Ask Name" 1.
void EndPortCapture();

// Starts the verb "printto" on the document for the printer "Lumetra" and
// waits until the capture file appears and its writer lets it go, then at
// most 10 seconds for the printing program. Gives up (terminating the
// program) after 181 seconds without a capture file or 1,200 rounds in all.
void ShellPrintToAndWait(const char* documentPath, const char* capturePath);
// Starts the verb "print" on the document and waits for the program to end.
void ShellPrintAndWait(const char* documentPath);

// Makes the printer "Lumetra" WIN.INI's default printer (when [devices]
// lists it), saving the entry it replaces in g_savedDevice.
void SelectProductPrinter();
// Writes g_savedDevice back as the default printer and tells every window.
void RestoreDefaultPrinter();
// True when something exists at `path`.
bool FileExists(const char* path);

// Makes `device` ("<printer>,<spooler>,<port>") WIN.INI's default printer,
// flushes the profile and tells every top-level window, waiting for each.
void WriteDefaultDevice(const char* device);

// Starts the command line (program and arguments, split by the command-line
// rules) and waits for it to end. 0 when the process cannot be created,
// non-zero otherwise.
int RunAndWait(char* commandLine);
