// MD5: the test suite of RFC 1321 (appendix A.5), and input fed in pieces
// across block boundaries against an outside implementation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt_test_util.h"
#include "test_support.h"

using crypttest::Hex;

namespace {

// Hashes the whole input with one Kx_MD5Update call and turns the 16 digest bytes into 32
// lowercase hex digits with Hex, the form the expected strings use.
std::string Digest(const std::string& input)
{
    Kx_MD5Context md5;
    Kx_MD5Init(&md5);
    Kx_MD5Update(&md5, input.data(), input.size());
    unsigned char digest[16];
    Kx_MD5Final(&md5, digest);
    return Hex(digest, sizeof digest);
}

// The digest with the input handed over in pieces of `piece` bytes.
std::string DigestInPieces(const std::string& input, size_t piece)
{
    Kx_MD5Context md5;
    Kx_MD5Init(&md5);
    // The last piece is shorter. For 10 bytes in pieces of 4, the calls take 4, 4 and 2 bytes.
    // Empty input makes no Update call at all, so Final alone must give the empty-string digest.
    for (size_t at = 0; at < input.size(); at += piece)
        Kx_MD5Update(&md5, input.data() + at, std::min(piece, input.size() - at));
    unsigned char digest[16];
    Kx_MD5Final(&md5, digest);
    return Hex(digest, sizeof digest);
}

}  // namespace

TEST(MD5, Rfc1321TestSuite)
{
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Digest(c.input), c.digest);
        // Pieces of one byte send every byte through its own Update call, so the context must
        // build each block one byte at a time and still agree with the single-call digest.
        EXPECT_EQ(DigestInPieces(c.input, 1), c.digest);
    }
}

// Lengths around the padding limits (55, 56, 63, 64 bytes and their
// multiples) decide whether the length fits the last block; pieces that do
// not divide 64 exercise the held-back block.
TEST(MD5, LengthsAndPiecesAgreeWithPython)
{
    // 55 is the longest tail that fits the 0x80 byte and the 8-byte length in one block (55 + 1 +
    // 8 = 64). At 56 that no longer fits and padding needs a second block; 119/120 repeat this one
    // block later.
    const std::vector<size_t> lengths = {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 70001};
    const std::string data = enginetest::Pattern(70001);
    // The script hashes each prefix of the bytes it reads from standard input and prints one
    // digest per line, in the order of `lengths`.
    std::string script = "import hashlib,sys\nd=sys.stdin.buffer.read()\n";
    for (size_t length : lengths)
        script += "print(hashlib.md5(d[:" + std::to_string(length) + "]).hexdigest())\n";
    const testsupport::ProcessResult python = testsupport::RunProcess({"python3", "-c", script}, data);
    ASSERT_EQ(python.exitCode, 0) << python.err;

    std::vector<std::string> expected;
    // Each output line is 32 hex digits plus a newline, hence the stride of 33.
    for (size_t start = 0; start < python.out.size(); start += 33)
        expected.push_back(python.out.substr(start, 32));
    // Checks the line count before `expected[k]` is indexed below.
    ASSERT_EQ(expected.size(), lengths.size());
    for (size_t k = 0; k < lengths.size(); ++k) {
        SCOPED_TRACE(lengths[k]);
        const std::string input = data.substr(0, lengths[k]);
        EXPECT_EQ(Digest(input), expected[k]);
        // Pieces of 7, 63 and 65 don't divide 64, so blocks are completed across calls. 4096
        // exceeds every length but 70001, so most inputs go in one call.
        for (size_t piece : {1, 7, 63, 64, 65, 4096})
            EXPECT_EQ(DigestInPieces(input, piece), expected[k]) << "pieces of " << piece;
    }
}

TEST(MD5, FinalClearsTheContext)
{
    Kx_MD5Context md5;
    Kx_MD5Init(&md5);
    Kx_MD5Update(&md5, "secret", 6);
    unsigned char digest[16];
    Kx_MD5Final(&md5, digest);
    const Kx_MD5Context zero{};
    // Compares the raw bytes of the finished context with a value-initialized one. Final must
    // therefore overwrite every field, including the buffered "secret" bytes.
    EXPECT_EQ(Hex(&md5, sizeof md5), Hex(&zero, sizeof zero));
}
