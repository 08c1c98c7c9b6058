// The engine's base layer: error records, the warning sink, the MULOG trace,
// three small string helpers and the process-wide allocator table.
//
// Calling convention of the whole engine: every operation that can fail
// returns a Kx_Error pointer, nullptr on success, and hands its results back
// through out-parameters. A caller that receives a record owns it: it passes
// it on to its own caller or releases it with Kx_DropError. Static records
// (Kx_OutOfMemory, the filter status records, Kx_JBIG2PageError) are compared
// by address and never freed; dropping them is harmless, so callers need not
// tell the two kinds apart. Exceptions never cross engine interfaces.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define KX_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define KX_PRINTF(fmtIndex, firstArg)
#endif

// ---------------------------------------------------------------------------
// Error records

enum { Kx_ErrorMessageSize = 184, Kx_ErrorNameSize = 32 };

// One error record. `refs` is 1 for a record made by Kx_NewError and -1 for a
// static record, which is never changed or freed. `message` always ends with
// a NUL (at most 183 characters) and begins with a class word that callers map
// to result codes: "ioerror:", "rangecheck:", "typecheck", "Syntax Error".
// The diagnostic fields are filled with "unknown"/0/nullptr and read by nobody.
struct Kx_Error {
    int32_t refs;
    char message[Kx_ErrorMessageSize];
    char function[Kx_ErrorNameSize];
    char file[Kx_ErrorNameSize];
    int32_t line;
    Kx_Error* cause;
};

// Static records, recognised by identity.
extern Kx_Error* const Kx_OutOfMemory;     // "out of memory": any failed allocation
extern Kx_Error* const Kx_IoNeedIn;        // "<ioneedin>": a filter needs more input
extern Kx_Error* const Kx_IoNeedOut;       // "<ioneedout>": a filter's output is full
extern Kx_Error* const Kx_IoDone;          // "<iodone>": a filter has finished
extern Kx_Error* const Kx_JBIG2PageError;  // "page cannot be decode": no JBIG2 page

// A new record (count 1) with the formatted message, cut at 183 characters.
// Never returns nullptr: when the record cannot be allocated the answer is
// Kx_OutOfMemory.
Kx_Error* Kx_NewError(const char* format, ...) KX_PRINTF(1, 2);

// Releases one reference; frees the record at 0. Static records and nullptr
// are left alone.
void Kx_DropError(Kx_Error* error);

// ---------------------------------------------------------------------------
// Warnings

typedef void (*Kx_WarningSinkFn)(const char* text);

// The process-wide sink every warning goes to; Kx_PrintWarning by default.
// (Tests may point it elsewhere for a while; the engine never changes it.)
extern Kx_WarningSinkFn Kx_WarningSink;

// Formats a warning and hands the bare text to Kx_WarningSink. A warning whose
// text cannot be allocated is dropped silently.
void Kx_Warn(const char* format, ...) KX_PRINTF(1, 2);

// The default sink: writes "warning: <text>\n" to the standard error stream.
void Kx_PrintWarning(const char* text);

// ---------------------------------------------------------------------------
// Trace, switched on by the environment variable MULOG (read once, at the
// first trace call). Letters: a all, x xref (0x01), r 0x02, f 0x04, i 0x08,
// s 0x10, p page (0x20). Lines go to standard output as "<name>: " plus two
// blanks per nesting level; a '{' in a format opens a level after the line is
// printed, a '}' closes one before it. A format without a line feed leaves the
// next call on the same line (no prefix).

enum {
    Kx_TraceCategoryXref = 0x01,
    Kx_TraceCategoryPage = 0x20,
    Kx_TraceCategoryAll = 0xFFFF,
};

void Kx_Trace(const char* format, unsigned categories, const char* name, va_list args);
void Kx_TraceXref(const char* format, ...) KX_PRINTF(1, 2);
void Kx_TracePage(const char* format, ...) KX_PRINTF(1, 2);

// ---------------------------------------------------------------------------
// String helpers

// BSD strlcpy: copies at most size - 1 bytes, NUL-terminates whenever size > 0,
// and returns strlen(source).
size_t Kx_StrLCopy(char* destination, const char* source, size_t size);

// BSD strsep: returns the text at *cursor (nullptr when *cursor is nullptr),
// cutting it at the first delimiter (which becomes NUL; the cursor moves past
// it) or, when there is none, setting *cursor to nullptr.
char* Kx_StrSep(char** cursor, const char* delimiters);

// Decimal text to double: optional white space, an optional sign, digits, an
// optional '.' and fraction digits; reading stops at the first other byte
// (no exponent syntax). No digit at all: 0 with errno ERANGE (end = text).
// A value beyond the double range gives +/-infinity, one below it 0, both
// with ERANGE; any number of digits is read without an intermediate overflow.
// *end (when given) points where reading stopped.
double Kx_StrToD(const char* text, char** end);

// The value of a hexadecimal digit (0-9, A-F, a-f), or -1 for any other byte.
int Kx_HexDigitValue(int c);

// ---------------------------------------------------------------------------
// The process-wide allocator table. Its operations ignore the context and use
// the process heap; the Flate filters hand the table to zlib as the opaque
// pointer of its allocation callbacks.
struct Kx_MemoryContext {
    void* (*allocate)(void* context, size_t size);
    void* (*reallocate)(void* context, void* pointer, size_t size);
    void (*free)(void* context, void* pointer);
};

Kx_MemoryContext* Kx_GetMemoryContext();
