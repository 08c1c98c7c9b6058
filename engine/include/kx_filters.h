// The engine's stream filters: Flate (decode and encode), ASCIIHex, ASCII85,
// run-length, the length-limiting null filter, the TIFF/PNG predictor, LZW and
// the pipeline that joins two filters into one.
//
// Every constructor here follows the filter framework of kx_stream.h: it
// returns nullptr and puts a new filter (reference count 1) in its first
// argument, or returns an error record (Kx_OutOfMemory when the record cannot
// be allocated) and hands out no filter. The caller owns the filter and
// releases it with Kx_DropFilter. Each process operation moves bytes from the
// input buffer's unread part to the output buffer's free part and answers
// Kx_IoNeedIn, Kx_IoNeedOut, Kx_IoDone or a new error record ("ioerror: ...");
// bytes it cannot use yet always stay in the input, so every Kx_IoNeedIn or
// Kx_IoNeedOut may be followed by a call with more input or more room.
//
// Parameter dictionaries may be nullptr (all defaults). Numbers are read with
// Kx_ToInt and flags with Kx_ToBool, so a value of the wrong type reads as 0.
#pragma once

#include "kx_base.h"
#include "kx_stream.h"

class Kx_Dict;
struct Kx_Xref;

// ---------------------------------------------------------------------------
// Flate (zlib). zlib's memory comes from Kx_GetMemoryContext().

// FlateDecode. /ZIP true: raw deflate data (no zlib header or checksum).
// Corrupt data fails with "ioerror: inflate: <zlib's text>"; data that ends
// early is not an error: the filter answers Kx_IoDone with what it decoded.
// Bytes after the end of the deflate stream stay unread in the input.
Kx_Error* Kx_NewFlateDec(Kx_Filter** filter, Kx_Dict* params);

// Flate encoder. /Effort: zlib level 0..9, -1 (default) for zlib's default;
// another level fails with "ioerror: deflateInit: ...". /ZIP true: raw
// deflate output. The data is finished when the input's end of data is set.
Kx_Error* Kx_NewFlateEnc(Kx_Filter** filter, Kx_Dict* params);

Kx_Error* Kx_ProcessFlateDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
Kx_Error* Kx_ProcessFlateEnc(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
void Kx_DropFlateDec(Kx_Filter* filter);
void Kx_DropFlateEnc(Kx_Filter* filter);

// zlib's allocation callback: `opaque` is the Kx_MemoryContext whose allocate
// operation serves count * size bytes (nullptr when that product overflows).
void* Kx_ZlibAlloc(void* opaque, unsigned count, unsigned size);

// ---------------------------------------------------------------------------
// ASCII, run-length and null filters. The ASCII and run-length decoders take
// no parameters; the dictionary the factory passes is ignored.

// White space for the ASCII filters: NUL, BS, TAB, LF, FF, CR, space and DEL
// (not VT). 1 or 0.
int Kx_IsFilterSpace(int byte);

// ASCIIHexDecode: pairs of hexadecimal digits up to '>' (an odd last digit is
// the high half of a byte). Other bytes fail with "ioerror: bad data in ahxd".
Kx_Error* Kx_NewAHxDec(Kx_Filter** filter, Kx_Dict* params = nullptr);
Kx_Error* Kx_ProcessAHxDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);

// ASCII85Decode: groups of five base-85 digits, 'z' for four zero bytes, up
// to the end sign "~>". Errors: "ioerror: bad data in A85Dec: ...",
// "ioerror: bad eod marker in A85Dec", "ioerror: partial final byte in A85Dec".
Kx_Error* Kx_NewA85Dec(Kx_Filter** filter, Kx_Dict* params = nullptr);
Kx_Error* Kx_ProcessA85Dec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);

// RunLengthDecode: length byte n < 128 copies n + 1 bytes, n > 128 repeats the
// next byte 257 - n times, 128 ends the data. A run cut off by the end of the
// input is dropped and the filter is done. A run is written whole, so the
// output needs room for up to 128 bytes.
Kx_Error* Kx_NewRLDec(Kx_Filter** filter, Kx_Dict* params = nullptr);
Kx_Error* Kx_ProcessRLDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);

// Copies at most `length` bytes and is then done, whatever follows in the
// input. A negative length passes nothing.
Kx_Error* Kx_NewNullFilter(Kx_Filter** filter, int length);
Kx_Error* Kx_ProcessNullFilter(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);

// ---------------------------------------------------------------------------
// Predictor: the TIFF predictor 2 and the PNG predictors (10 and above),
// undone (decode) or applied (encode) row by row. Parameters /Predictor (1),
// /Colors (1, at most 32), /BitsPerComponent (8; 1, 2, 4, 8 or 16) and
// /Columns (1, at least 1). Other values fail at construction with
// "rangecheck: ..."; so does a row longer than Kx_MaxPredictorRowBytes or, for
// the PNG predictors, a pixel of more than 32 bytes. Predictor values other
// than 2 and 10 or above copy the data row by row (as 1 does). A trailing
// partial row is dropped. Decoding a PNG row whose tag is above 4 fails with
// "ioerror: bad PNG predictor tag ...".
enum { Kx_MaxPredictorRowBytes = 1 << 26 };

Kx_Error* Kx_NewPredict(Kx_Filter** filter, Kx_Dict* params, int encode);
Kx_Error* Kx_NewPredictDec(Kx_Filter** filter, Kx_Dict* params);
Kx_Error* Kx_ProcessPredict(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
void Kx_DropPredict(Kx_Filter* filter);

// ---------------------------------------------------------------------------
// LZWDecode, codes of 9 to 12 bits, most significant bit first. /EarlyChange
// (1): any non-zero value switches code widths one code early. The data ends
// at the end-of-data code (the whole bytes read ahead are given back to the
// input) or at the end of the input. Once the table holds 4,096 entries no
// more are added and decoding goes on with 12-bit codes. A code that names no
// entry fails with "ioerror: bad code in LZWDecode".
Kx_Error* Kx_NewLZWDec(Kx_Filter** filter, Kx_Dict* params);
Kx_Error* Kx_ProcessLZWDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);

// ---------------------------------------------------------------------------
// Pipeline: `head` reads the pipeline's input into a middle buffer and `tail`
// turns that into the pipeline's output. Both filters are kept (the callers
// drop their own references). The middle buffer starts at 8,192 bytes and
// doubles when the tail cannot progress on a full buffer, up to
// Kx_MaxPipelineBuffer bytes; beyond that the pipeline fails with
// "ioerror: pipeline buffer limit exceeded". Errors of either filter pass
// through unchanged. The head runs ahead of the tail as far as the middle
// buffer allows, so when the head meets bad data after the tail's end (or
// the other way round), which of the two is answered depends on how the
// input arrives.
enum { Kx_PipelineBufferSize = 8192, Kx_MaxPipelineBuffer = 1 << 27 };

Kx_Error* Kx_NewPipeline(Kx_Filter** filter, Kx_Filter* head, Kx_Filter* tail);
Kx_Error* Kx_ProcessPipeline(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
void Kx_DropPipeline(Kx_Filter* filter);

// ---------------------------------------------------------------------------
// CCITTFaxDecode: Group 3 (/K 0 one-dimensional, /K above 0 mixed) and Group 4
// (/K below 0) coded bitmaps, output as rows of (/Columns - 1) / 8 + 1 bytes,
// 0 bits black unless /BlackIs1. Parameters /K (0), /EndOfLine (false),
// /EncodedByteAlign (false), /Columns (1728), /Rows (0), /EndOfBlock (true),
// /BlackIs1 (false). /Columns outside 1 .. Kx_MaxFaxColumns fails at
// construction with "rangecheck: bad Columns in faxd: <n>". The data ends at
// the end-of-block codes, after /Rows rows when /EndOfBlock is false, or at
// the end of the input (a started row is output); the whole bytes read ahead
// then go back to the input. A row waits whole for room in the output. Bad
// codes fail with "ioerror: ... faxd" (rows already output stand). Changing
// elements that a damaged row would put before a0 or past the row end are
// held inside the row.
enum { Kx_MaxFaxColumns = 1 << 20 };

Kx_Error* Kx_NewFaxDec(Kx_Filter** filter, Kx_Dict* params);
Kx_Error* Kx_ProcessFaxDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
void Kx_DropFaxDec(Kx_Filter* filter);

// The first changing element after x (x -1: before the row, whose colour is
// white) whose pixel has `colour` (1 black) in a packed line of w pixels;
// w when there is none.
int Kx_FindChangingElement(const unsigned char* line, int x, int w, int colour);

// ---------------------------------------------------------------------------
// DCTDecode (libjpeg): baseline and progressive JPEG data into rows of 8-bit
// samples as libjpeg gives them by default: grey 1 byte per pixel, YCbCr and
// RGB 3 bytes (red, green, blue), CMYK and YCCK 4 bytes of CMYK. Without an
// Adobe marker /ColorTransform decides: 3 components are YCbCr when it is
// non-zero (absent: 1), else RGB; 4 components are YCCK when it is non-zero
// (absent: 0), else CMYK. A line feed before the start-of-image marker is
// skipped. A row is written only whole, so the output needs room for one.
// Data cut short ends with the rows decoded so far; libjpeg's errors fail
// with "ioerror in dctd: <libjpeg's message>"; its first warning of an image
// is printed on the standard error stream as "ioerror: dct: <message>".
// Bytes after the end-of-image marker stay unread.
Kx_Error* Kx_NewDCTDec(Kx_Filter** filter, Kx_Dict* params);
Kx_Error* Kx_ProcessDCTDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
void Kx_DropDCTDec(Kx_Filter* filter);

// ---------------------------------------------------------------------------
// JPXDecode (OpenJPEG): a JP2 or JPX file (read by the JP2 reader when the
// data begins with the JP2 signature box) or a bare JPEG 2000 code-stream.
// The filter collects its whole input, then writes the whole image at full
// resolution in one step as 8-bit RGB, three bytes per pixel, rows top to
// bottom: grey as three equal bytes, YCbCr and CMYK converted, samples scaled
// to 8 bits, alpha blended onto white. Until the output has room for all of
// width x height x 3 bytes it answers Kx_IoNeedOut. The parameters are not
// used. OpenJPEG's warnings and errors are passed to Kx_Warn as
// "J2KDec: <text>"; data it cannot read fails with "ioerror in jpxd: ...",
// an image needing more than Kx_MaxJPXBytes of decoding memory with
// "rangecheck: ...", and memory failures (and any exception) with
// Kx_OutOfMemory.
enum { Kx_MaxJPXBytes = 1 << 30 };

Kx_Error* Kx_NewJPXDec(Kx_Filter** filter, Kx_Dict* params);
Kx_Error* Kx_ProcessJPXDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
void Kx_DropJPXDec(Kx_Filter* filter);

// ---------------------------------------------------------------------------
// JBIG2Decode through jbig2dec: the whole input is handed to the decoder, and
// once it has ended the first page is output, height * stride bytes, 0 bits
// black. /JBIG2Globals (a reference) names a stream of global segments,
// loaded through `xref` (none: no globals). Data that yields no page answers
// the static Kx_JBIG2PageError. jbig2dec's memory for one filter is held to
// `memoryLimit` bytes; a page beyond it is not decoded (Kx_JBIG2PageError).
enum { Kx_JBIG2MemoryLimit = 1 << 28 };

Kx_Error* Kx_NewJBIG2Dec(Kx_Filter** filter, Kx_Dict* params, Kx_Xref* xref,
                         size_t memoryLimit = Kx_JBIG2MemoryLimit);
Kx_Error* Kx_ProcessJBIG2Dec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);
void Kx_DropJBIG2Dec(Kx_Filter* filter);
