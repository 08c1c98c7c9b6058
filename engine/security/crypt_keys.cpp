// Key derivation of the standard security handler, revisions 2 and 3: the
// file key, the /O and /U entries, the password checks and the per-object key.
#include <algorithm>
#include <cstring>

#include "kx_crypt.h"
#include "kx_object.h"

namespace {

// The padding string that fills every password up to 32 bytes.
constexpr unsigned char kPadding[Kx_CryptEntrySize] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

// The first min(length, 32) password bytes, then the start of the padding.
void PadPassword(const unsigned char* password, int length, unsigned char padded[Kx_CryptEntrySize])
{
    // Negative lengths count as 0 and long ones stop at 32: length 5 keeps 5 password bytes then
    // the first 27 padding bytes; length 40 keeps 32 and no padding.
    const int used = std::clamp(length, 0, static_cast<int>(Kx_CryptEntrySize));
    if (used > 0)
        std::memcpy(padded, password, static_cast<size_t>(used));
    std::memcpy(padded + used, kPadding, Kx_CryptEntrySize - static_cast<size_t>(used));
}

// The file key length n, kept within 5 to 16 whatever the record says.
int KeyBytes(const Kx_Crypt* crypt)
{
    // A recorded 2 becomes 5, and anything above Kx_CryptKeySize becomes Kx_CryptKeySize.
    return std::clamp(static_cast<int>(crypt->keyLength), 5, static_cast<int>(Kx_CryptKeySize));
}

bool Revision3(const Kx_Crypt* crypt)
{
    // Revisions 3 and above take the 50 extra MD5 rounds and the 19 extra RC4 passes.
    return crypt->R >= 3;
}

// One fresh RC4 key stream over a buffer, in place.
void RC4Once(const unsigned char* key, int keyLength, unsigned char* buffer, size_t length)
{
    Kx_RC4Context rc4;
    Kx_RC4Init(&rc4, key, static_cast<size_t>(keyLength));
    Kx_RC4Crypt(&rc4, buffer, buffer, length);
}

// RC4 under the n-byte key with every byte XORed with `round`.
void RC4Round(const unsigned char* baseKey, int n, int round, unsigned char* buffer, size_t length)
{
    unsigned char key[Kx_CryptKeySize];
    // Round 0 leaves the key unchanged, making a round-0 call the same as RC4Once.
    for (int k = 0; k < n; ++k)
        key[k] = static_cast<unsigned char>(baseKey[k] ^ round);
    RC4Once(key, n, buffer, length);
}

// MD5 of a padded password; for revision 3 hashed 50 times more. The first
// n bytes are the RC4 key that encrypts O (algorithms 3 and 7).
void OwnerKey(const Kx_Crypt* crypt, const unsigned char* password, int length, unsigned char key[Kx_CryptKeySize])
{
    unsigned char padded[Kx_CryptEntrySize];
    PadPassword(password, length, padded);
    Kx_MD5Context md5;
    Kx_MD5Init(&md5);
    Kx_MD5Update(&md5, padded, sizeof padded);
    Kx_MD5Final(&md5, key);
    if (Revision3(crypt))
        Kx_HashRounds(key, KeyBytes(crypt));
}

const unsigned char* Bytes(const char* text)
{
    // A null password is the empty string, and Length gives it 0.
    return reinterpret_cast<const unsigned char*>(text ? text : "");
}

int Length(const char* text)
{
    return text ? static_cast<int>(std::min(std::strlen(text), size_t{Kx_CryptEntrySize})) : 0;
}

}  // namespace

void Kx_HashRounds(unsigned char key[Kx_CryptKeySize], int n)
{
    // Each round hashes only the first n bytes yet rewrites all 16, so the later steps here read
    // just the first n.
    for (int round = 0; round < 50; ++round) {
        Kx_MD5Context md5;
        Kx_MD5Init(&md5);
        Kx_MD5Update(&md5, key, static_cast<size_t>(n));
        Kx_MD5Final(&md5, key);
    }
}

void Kx_RC4Passes(const unsigned char* baseKey, int n, unsigned char* buffer, size_t length)
{
    // With the pass under the unchanged key before it, O and U get 20 passes, rounds 0 to 19;
    // Kx_CheckOwnerPassword undoes them in reverse.
    for (int round = 1; round <= 19; ++round)
        RC4Round(baseKey, n, round, buffer, length);
}

void Kx_ComputeFileKey(Kx_Crypt* crypt, const unsigned char* password, int length)
{
    unsigned char padded[Kx_CryptEntrySize];
    PadPassword(password, length, padded);
    // The signed P is taken as its two's-complement bits and hashed low byte first.
    const auto permissions = static_cast<uint32_t>(crypt->P);
    const unsigned char permissionBytes[4] = {
        static_cast<unsigned char>(permissions), static_cast<unsigned char>(permissions >> 8),
        static_cast<unsigned char>(permissions >> 16), static_cast<unsigned char>(permissions >> 24)};

    Kx_MD5Context md5;
    Kx_MD5Init(&md5);
    Kx_MD5Update(&md5, padded, sizeof padded);
    Kx_MD5Update(&md5, crypt->O, sizeof crypt->O);
    Kx_MD5Update(&md5, permissionBytes, sizeof permissionBytes);
    Kx_MD5Update(&md5, Kx_ToStringBytes(crypt->id), Kx_ToStringLength(crypt->id));
    // crypt->key is written in full; later steps use its first KeyBytes bytes.
    Kx_MD5Final(&md5, crypt->key);
    if (Revision3(crypt))
        Kx_HashRounds(crypt->key, KeyBytes(crypt));
}

void Kx_ComputeO(Kx_Crypt* crypt, const char* ownerPassword, const char* userPassword)
{
    // A null or empty owner password falls back to the user password.
    const char* owner = ownerPassword && *ownerPassword ? ownerPassword : userPassword;
    unsigned char key[Kx_CryptKeySize];
    OwnerKey(crypt, Bytes(owner), Length(owner), key);

    const int n = KeyBytes(crypt);
    unsigned char entry[Kx_CryptEntrySize];
    PadPassword(Bytes(userPassword), Length(userPassword), entry);
    RC4Once(key, n, entry, sizeof entry);
    if (Revision3(crypt))
        Kx_RC4Passes(key, n, entry, sizeof entry);
    std::memcpy(crypt->O, entry, sizeof entry);
}

void Kx_ComputeU(Kx_Crypt* crypt, const unsigned char* password, int length)
{
    // Sets crypt->key from this password as a side effect, which Kx_CheckUserPassword leaves in
    // place whether or not the password matched.
    Kx_ComputeFileKey(crypt, password, length);
    const int n = KeyBytes(crypt);
    unsigned char entry[Kx_CryptEntrySize];
    if (!Revision3(crypt)) {
        // Revision 2: U is the padding encrypted once under the file key.
        std::memcpy(entry, kPadding, sizeof entry);
        RC4Once(crypt->key, n, entry, sizeof entry);
    } else {
        Kx_MD5Context md5;
        Kx_MD5Init(&md5);
        Kx_MD5Update(&md5, kPadding, sizeof kPadding);
        Kx_MD5Update(&md5, Kx_ToStringBytes(crypt->id), Kx_ToStringLength(crypt->id));
        // Revision 3: a 16-byte MD5 of padding and id gets 20 RC4 passes, and the other 16 bytes
        // are zeroed.
        Kx_MD5Final(&md5, entry);
        RC4Once(crypt->key, n, entry, 16);
        Kx_RC4Passes(crypt->key, n, entry, 16);
        std::memset(entry + 16, 0, 16);
    }
    std::memcpy(crypt->U, entry, sizeof entry);
}

Kx_Error* Kx_CheckUserPassword(Kx_Crypt* crypt, const unsigned char* password, int length)
{
    unsigned char stored[Kx_CryptEntrySize];
    // Saved because Kx_ComputeU overwrites U, and restored below so that any check, passing or
    // failing, leaves U as it was read.
    std::memcpy(stored, crypt->U, sizeof stored);
    Kx_ComputeU(crypt, password, length);
    // Revision 3 leaves the last 16 bytes of U to the writer's choice.
    const size_t compared = Revision3(crypt) ? 16 : Kx_CryptEntrySize;
    const bool match = std::memcmp(crypt->U, stored, compared) == 0;
    std::memcpy(crypt->U, stored, sizeof stored);
    return match ? nullptr : Kx_NewError("invalid password");
}

Kx_Error* Kx_CheckOwnerPassword(Kx_Crypt* crypt, const unsigned char* password, int length)
{
    unsigned char key[Kx_CryptKeySize];
    OwnerKey(crypt, password, length, key);
    const int n = KeyBytes(crypt);

    // Undo algorithm 3: O decrypted is the padded user password.
    unsigned char userPassword[Kx_CryptEntrySize];
    std::memcpy(userPassword, crypt->O, sizeof userPassword);
    if (!Revision3(crypt)) {
        // RC4 is its own inverse, so one pass under the same key decrypts.
        RC4Once(key, n, userPassword, sizeof userPassword);
    } else {
        // Rounds run 19 down to 0, the reverse of the encryption order, round 0 being the plain
        // key.
        for (int round = 19; round >= 0; --round)
            RC4Round(key, n, round, userPassword, sizeof userPassword);
    }
    // The recovered entry is already 32 bytes, so PadPassword adds no padding when it is rechecked
    // as the user password.
    return Kx_CheckUserPassword(crypt, userPassword, Kx_CryptEntrySize);
}

Kx_Error* Kx_Authenticate(Kx_Crypt* crypt, const char* password, int* owner)
{
    int matchedOwner = 0;
    // The user check goes first; a password that passes it reports owner 0 even if it would also
    // pass the owner check.
    Kx_Error* error = Kx_CheckUserPassword(crypt, Bytes(password), Length(password));
    if (error) {
        Kx_DropError(error);
        error = Kx_CheckOwnerPassword(crypt, Bytes(password), Length(password));
        matchedOwner = error ? 0 : 1;
    }
    // owner may be null when the caller does not need it.
    if (owner)
        *owner = matchedOwner;
    return error;
}

void Kx_ObjectKey(const Kx_Crypt* crypt, int number, int generation, unsigned char key[Kx_CryptKeySize])
{
    const auto num = static_cast<uint32_t>(number);
    const auto gen = static_cast<uint32_t>(generation);
    // The low three bytes of the number and the low two of the generation, low byte first: number
    // 0x012345 gives 45 23 01.
    const unsigned char salt[5] = {
        static_cast<unsigned char>(num), static_cast<unsigned char>(num >> 8), static_cast<unsigned char>(num >> 16),
        static_cast<unsigned char>(gen), static_cast<unsigned char>(gen >> 8)};
    Kx_MD5Context md5;
    Kx_MD5Init(&md5);
    // The first n file key bytes, then the salt; MD5 fills all 16 bytes of key.
    Kx_MD5Update(&md5, crypt->key, static_cast<size_t>(KeyBytes(crypt)));
    Kx_MD5Update(&md5, salt, sizeof salt);
    Kx_MD5Final(&md5, key);
}
