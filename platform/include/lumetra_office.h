// Printing office documents to PostScript through LibreOffice.
//
// This is the one way the platform's automation servers (Word.Application,
// Excel.Application) and the printing program behind the shell's "print"
// and "printto" verbs (lumetra-print) turn a document into PostScript.
//
// Each call runs one headless LibreOffice of its own, with a fresh private
// profile folder and a fresh output folder, both removed before the call
// returns. LibreOffice lays the document out into PDF; the PostScript
// stored is a level 3 program, ending in "%%EOF", that carries this PDF and
// has Ghostscript's PDF interpreter run it. This way the PDF that
// Ghostscript makes from it keeps the document's text (fonts with their
// Unicode meaning), Korean included, which LibreOffice's own PostScript
// printer loses. It is meant for Ghostscript (the converter's only reader
// of it), not for other PostScript printers. The process is started from
// an argument vector, never through a shell, in a process group of its own;
// when the run outlasts the timeout the whole group is killed. No process
// started by a call outlives it. Calls may run at the same time from several
// threads or processes.
//
// LibreOffice reads .doc/.docx/.rtf/.odt, .xls/.xlsx/.ods, .ppt/.pptx/.odp
// and HWP 2.x/3.0 documents (not the newer HWP formats). A .docx, .xlsx,
// .pptx or .hwp document is read as that format only (so that, say, random
// bytes under such a name fail instead of printing as text); other names
// are left to LibreOffice's detection. An empty file is not printed. It is found as
// /usr/bin/soffice, /usr/bin/libreoffice, or soffice/libreoffice on PATH.
// (Tests may name another program in the environment variable
// LUMETRA_OFFICE_PROGRAM; nothing in production sets it.)
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Results of LumetraPrintDocumentToPostScript.
enum {
    LUMETRA_PRINT_OK = 0,
    // LibreOffice is not installed (no program found to run).
    LUMETRA_PRINT_NO_OFFICE = 1,
    // A null or empty path, or the document does not exist / is not a
    // regular file that can be read.
    LUMETRA_PRINT_BAD_ARGUMENT = 2,
    // LibreOffice ran but wrote no complete output (typically: it could not
    // load the document, which it reports with exit status 0).
    LUMETRA_PRINT_NOT_PRINTED = 3,
    // LibreOffice did not finish within the timeout; it was killed.
    LUMETRA_PRINT_TIMED_OUT = 4,
    // The temporary folders, the process start or the final move failed.
    LUMETRA_PRINT_SYSTEM_ERROR = 5
};

// The timeout used when a call passes 0: five minutes.
#define LUMETRA_PRINT_DEFAULT_TIMEOUT_MS 300000u

// Prints the document at documentPath to PostScript (as above, ending in
// "%%EOF") and stores it at postscriptPath, replacing a file
// already there. On success the whole file appears at once (written beside
// it and renamed, or copied when it lies on another file system); on any
// failure postscriptPath is left untouched (a file already there stays).
// The paths are used as given, whatever characters they hold; a relative
// path is taken from the current directory.
//
// timeoutMs bounds LibreOffice's run (0: LUMETRA_PRINT_DEFAULT_TIMEOUT_MS).
// Returns one of the LUMETRA_PRINT_* results; never throws.
int LumetraPrintDocumentToPostScript(const char* documentPath, const char* postscriptPath,
                                     unsigned timeoutMs);

// An English sentence describing a LUMETRA_PRINT_* result (a static
// string; "unknown result" for other values).
const char* LumetraPrintResultText(int result);

// 1 when a LibreOffice program to run is found (see above), 0 otherwise.
// The product set-up registers the automation servers only when it is.
int LumetraOfficeInstalled(void);

#ifdef __cplusplus
}
#endif

// The printing program behind the shell verbs, built as lumetra-print
// (platform/office, installed beside the other programs):
//
//   lumetra-print print <document>
//       prints to WIN.INI's default printer ([windows] "device", the
//       printer name before the first comma);
//   lumetra-print printto <document> <printer> <driver> <port>
//       prints to the named printer (driver and port are accepted as the
//       verb passes them; the spooler knows the printer's own).
//
// Either way the document is printed through LumetraPrintDocumentToPostScript
// and the PostScript is sent as one job through the platform spooler, so it
// reaches the printer's port monitor. The document path is one argument,
// used unchanged. When the printing step fails, the printer still gets a
// job, one without data, so that the port monitor ends its output at once.
// Exit status 0 when the job was delivered, otherwise 1 + the
// LUMETRA_PRINT_* result of the printing step, or 10 for a bad command
// line, 11 when the printer is unknown or the spooler fails.
