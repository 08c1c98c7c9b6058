// Helpers of the tests of printing through LibreOffice: documents made at
// test time, outside tools that judge PDF files, a stand-in office program
// and checks that no process was left running.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace officetest {

// The Latin and Korean words every test document holds.
inline const char kLatinWords[] = "Lumetra printing test";
inline const char kKoreanWords[] = "안녕하세요 한국어 문서";

// Makes a document of this kind ("docx", "xlsx", "pptx", "rtf", "hwp") in
// `dir` holding both kinds of words; returns its path. The Office formats
// are written by LibreOffice (with `profile` as its profile folder).
std::string MakeDocument(const std::string& kind, const std::string& dir,
                         const std::string& profile);

// LibreOffice's own PDF export of the document into `dir`; its path, or
// empty when none was written.
std::string ExportPdfWithLibreOffice(const std::string& document, const std::string& dir,
                                     const std::string& profile);

// Ghostscript (pdfwrite, -dSAFER) turns PostScript into PDF; false when it
// fails.
bool GhostscriptToPdf(const std::string& postscript, const std::string& pdf);

// pdftotext's text of the PDF, and pdfinfo's page count (-1 on failure).
std::string PdfText(const std::string& pdf);
int PdfPageCount(const std::string& pdf);

// The mean absolute difference (0..255) of the two PDFs' pages rendered in
// grey at a low resolution; -1 when they cannot be compared (page count or
// size differ, rendering failed).
double PageDifference(const std::string& pdfA, const std::string& pdfB, const std::string& dir);

// Processes whose command line mentions `text` (other than this one).
std::vector<int> ProcessesMentioning(const std::string& text);

// True once the process has ended (gone or a zombie), waiting up to 3 s.
bool ProcessEnds(int pid);

// Writes the stand-in office program into `dir` and returns its path. What
// it does is chosen by the environment variable FAKE_OFFICE_MODE:
//   hang     starts a background sleep, then sleeps itself (both pids are
//            appended to $FAKE_OFFICE_PIDS);
//   nothing  exits 0 having written nothing (as for a document it cannot load);
//   partial  writes the start of a PDF only;
//   pdf      copies $FAKE_OFFICE_PDF into the output folder and exits,
//            leaving a background sleep running (its pid in $FAKE_OFFICE_PIDS).
// When $FAKE_OFFICE_ARGS is set it writes its arguments there, each ended
// by a NUL.
std::string WriteFakeOffice(const std::string& dir);

// Makes the stand-in (written into `dir`) the office program the printing
// library runs, doing `mode`, with its pids listed in dir/pids and
// dir/small.pdf as its PDF; ForgetFakeOffice undoes it and returns the pids
// it started.
void UseFakeOffice(const std::string& dir, const char* mode);
std::vector<int> ForgetFakeOffice(const std::string& dir);

// A one-page PDF with the words "Fake office page", made by Ghostscript.
std::string MakeSmallPdf(const std::string& dir);

// The pids listed (one a line) in the file.
std::vector<int> ReadPids(const std::string& path);

}  // namespace officetest
