// The standard security handler: RC4 encryption with MD5 key derivation,
// revisions 2 and 3 (/V 1 and 2). The handler record, its construction from a
// file's /Encrypt dictionary or from passwords, password checks, per-object
// keys, string encryption of an object tree, the RC4 stream filter, and the
// MD5 (RFC 1321) and RC4 primitives, which are the engine's own code.
//
// Fallible operations return an error record (nullptr on success) and hand
// results out through out-parameters. The cryptographic operations cannot
// fail and return nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kx_base.h"
#include "kx_stream.h"

class Kx_Object;
struct Kx_Xref;

// ---------------------------------------------------------------------------
// MD5 (RFC 1321)

struct Kx_MD5Context {
    uint32_t state[4];        // A, B, C, D
    uint32_t count[2];        // bits hashed so far, low word first
    unsigned char block[64];  // input not yet hashed
};

void Kx_MD5Init(Kx_MD5Context* context);
void Kx_MD5Update(Kx_MD5Context* context, const void* bytes, size_t length);
// Writes the 16-byte digest and clears the context.
void Kx_MD5Final(Kx_MD5Context* context, unsigned char digest[16]);
// One compression step over a 64-byte block.
void Kx_MD5Transform(uint32_t state[4], const unsigned char block[64]);

// ---------------------------------------------------------------------------
// RC4

struct Kx_RC4Context {
    uint32_t i;
    uint32_t j;
    unsigned char S[256];
};

// Keys the context with `length` bytes of `key` (1 to 256 bytes count; a key
// of length 0 is taken as one zero byte).
void Kx_RC4Init(Kx_RC4Context* context, const void* key, size_t length);
// XORs the key stream over `length` bytes; destination may equal source.
void Kx_RC4Crypt(Kx_RC4Context* context, void* destination, const void* source, size_t length);

// ---------------------------------------------------------------------------
// The handler record

enum { Kx_CryptKeySize = 16, Kx_CryptEntrySize = 32 };

struct Kx_Crypt {
    unsigned char O[Kx_CryptEntrySize];  // the /O entry
    unsigned char U[Kx_CryptEntrySize];  // the /U entry
    int32_t P;                           // the permission word /P (not enforced)
    int32_t R;                           // revision, 2 or 3
    int32_t keyLength;                   // file key length n in bytes, 5 to 16
    Kx_Object* encryptDict;              // kept: the /Encrypt dictionary read or made
    Kx_Object* id;                       // kept: the first /ID string; nullptr reads as empty
    unsigned char key[Kx_CryptKeySize];  // the file key; its first n bytes count
    int32_t objectKeyLength;             // min(n + 5, 16): bytes of an object key used
};

// Builds a read handler from a file's /Encrypt dictionary and the trailer's
// /ID value. `context` is ignored. The key is zero until Kx_Authenticate.
// *out receives a handler only on success. Errors:
//  - "unsupported encryption: ..." when /V is missing or not 1 or 2, or /Filter
//    names a handler other than /Standard: the file cannot be read;
//  - "corrupt encryption dictionary" when the dictionary is not a dictionary,
//    /O or /U is not a 32-byte string, /P is not a number, /Length gives a key
//    outside 5 to 16 bytes, /R is not 3 (or 2 with a 40-bit key), or /ID is
//    present but not an array of two items whose first is a string (an
//    absent or null /ID counts as an empty ID string);
//  - Kx_OutOfMemory.
Kx_Error* Kx_ReadCrypt(Kx_Crypt** out, void* context, Kx_Object* encryptDict, Kx_Object* id);

// Makes a handler for writing: `keyBits` / 8 bytes of key, clamped to 5..16
// (revision 2 for 5 bytes, else 3), O and U from the passwords (NUL-terminated;
// nullptr reads as empty; an empty owner password means the user password),
// the file key of the user password, and the encryption dictionary
// << /Filter /Standard /V /R /O /U /P /Length >> built with `xref` (may be
// nullptr). `id` is the document's /ID array; its first item must be a
// string ("typecheck: document ID is not a string" otherwise). *out receives
// the handler only on success.
Kx_Error* Kx_NewCrypt(Kx_Crypt** out, Kx_Xref* xref, const char* userPassword, const char* ownerPassword,
                      int32_t permissions, int keyBits, Kx_Object* id);

// Releases encryptDict and id, wipes the key material and frees the record.
// nullptr is harmless.
void Kx_DropCrypt(Kx_Crypt* crypt);

// Tries `password` (NUL-terminated) as the user password, then as the owner
// password. *owner becomes 0 for a user match (and on failure), 1 for an owner
// match. "invalid password" when neither matches. Afterwards crypt->key holds
// the file key of the last candidate tried: the document's key on success.
Kx_Error* Kx_Authenticate(Kx_Crypt* crypt, const char* password, int* owner);

// The user and owner password checks (algorithms 6 and 7) over `length`
// bytes (only the first 32 count). "invalid password" on mismatch. Both leave
// the candidate's file key in crypt->key and crypt->U unchanged.
Kx_Error* Kx_CheckUserPassword(Kx_Crypt* crypt, const unsigned char* password, int length);
Kx_Error* Kx_CheckOwnerPassword(Kx_Crypt* crypt, const unsigned char* password, int length);

// Algorithm 2: crypt->key from a password, O, P and the ID string.
void Kx_ComputeFileKey(Kx_Crypt* crypt, const unsigned char* password, int length);
// Algorithm 3: crypt->O from the owner (or, when empty, the user) password.
void Kx_ComputeO(Kx_Crypt* crypt, const char* ownerPassword, const char* userPassword);
// Algorithms 4 and 5: crypt->U, and crypt->key as the file key of `password`.
void Kx_ComputeU(Kx_Crypt* crypt, const unsigned char* password, int length);

// Algorithm 1: the key of object (number, generation) into key[0..16), of
// which the first crypt->objectKeyLength bytes are used.
void Kx_ObjectKey(const Kx_Crypt* crypt, int number, int generation, unsigned char key[Kx_CryptKeySize]);

// Encrypts or decrypts (the same operation) every string inside `object` in
// place under the key of (number, generation), each string with a fresh key
// stream: array items and dictionary values (not keys) at any depth;
// references are not followed; other objects are left alone.
void Kx_CryptObject(const Kx_Crypt* crypt, Kx_Object* object, int number, int generation);

// ---------------------------------------------------------------------------
// The RC4 stream filter (filt_arc4.cpp)

// An RC4 filter under the key of object (number, generation).
Kx_Error* Kx_NewCryptFilter(Kx_Filter** out, const Kx_Crypt* crypt, int number, int generation);
// Keys `context` as that filter's: for passing small data through the key
// stream without a filter.
void Kx_InitObjectRC4(Kx_RC4Context* context, const Kx_Crypt* crypt, int number, int generation);
// An RC4 filter keyed with `length` bytes of `key`. *out is nullptr and
// Kx_OutOfMemory is returned when the record cannot be allocated.
Kx_Error* Kx_NewRC4Filter(Kx_Filter** out, const unsigned char* key, int length);
// Moves min(unread input, free output) bytes through the key stream.
Kx_Error* Kx_ProcessRC4(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out);

// ---------------------------------------------------------------------------
// Revision-3 helpers

// 50 times: key[0..16) becomes the MD5 digest of its own first n bytes.
void Kx_HashRounds(unsigned char key[Kx_CryptKeySize], int n);
// For i = 1 to 19: RC4 under the n-byte base key with every byte XORed with i
// runs over buffer[0..length) in place.
void Kx_RC4Passes(const unsigned char* baseKey, int n, unsigned char* buffer, size_t length);
