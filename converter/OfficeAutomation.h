// The Word and Excel print routes: each starts a hidden instance of the
// application through automation, opens the job's document, has it print
// PostScript into the job's temporary file and quits the application.
#pragma once

#include "ConvertJob.h"

// Prints a .doc/.docx/.docm/.rtf document through "Word.Application".
// Returns -1 when the application cannot be created (after showing
// "MS Word가 시스템에 설치 되어야 합니다.") and when an automation call
// failed (the application was told to quit and released); 1 otherwise.
// The result says nothing about the output: only the temporary file does.
int PrintViaWord(ConvertJob job);

// Prints a .xls/.xlsx/.xlsm/.xlsb workbook through "Excel.Application".
// Returns -1 when the application cannot be created (after showing
// "MS Excel이 시스템에 설치 되어야 합니다.") and when an automation call
// failed; 1 otherwise.
int PrintViaExcel(ConvertJob job);
