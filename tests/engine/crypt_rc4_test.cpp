// RC4: the key streams of RC4 test vectors (RFC 6229) for 40- to 128-bit
// keys at offsets up to 4096, and the RC4 stream filter fed through the
// framework in every split, on its own and behind a filter stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt_test_util.h"
#include "filter_driver.h"

using crypttest::FromHex;
using crypttest::Hex;

namespace {

// The offsets come in pairs 16 bytes apart, so each pair covers 32 consecutive key stream bytes.
// The last window ends at 4096 + 16 = 4112.
constexpr size_t kOffsets[18] = {0, 16, 240, 256, 496, 512, 752, 768, 1008, 1024,
                                 1520, 1536, 2032, 2048, 3056, 3072, 4080, 4096};

// RFC 6229: 16 key stream bytes at each offset above, per key.
const struct {
    // The key as hex text, decoded with FromHex. The keys here are 5, 7, 8, 10 and 16 bytes long.
    const char* key;
    // stream[k] is the 16 bytes at kOffsets[k] as 32 lowercase hex digits, the same form Hex
    // produces.
    const char* stream[18];
} kVectors[] = {
    {"0102030405",
     {
      "b2396305f03dc027ccc3524a0a1118a8", "6982944f18fc82d589c403a47a0d0919", "28cb1132c96ce286421dcaadb8b69eae",
      "1cfcf62b03eddb641d77dfcf7f8d8c93", "42b7d0cdd918a8a33dd51781c81f4041", "6459844432a7da923cfb3eb4980661f6",
      "ec10327bde2beefd18f9277680457e22", "eb62638d4f0ba1fe9fca20e05bf8ff2b", "45129048e6a0ed0b56b490338f078da5",
      "30abbcc7c20b01609f23ee2d5f6bb7df", "3294f744d8f9790507e70f62e5bbceea", "d8729db41882259bee4f825325f5a130",
      "1eb14a0c13b3bf47fa2a0ba93ad45b8b", "cc582f8ba9f265e2b1be9112e975d2d7", "f2e30f9bd102ecbf75aaade9bc35c43c",
      "ec0e11c479dc329dc8da7968fe965681", "068326a2118416d21f9d04b2cd1ca050", "ff25b58995996707e51fbdf08b34d875",
     }},
    {"01020304050607",
     {
      "293f02d47f37c9b633f2af5285feb46b", "e620f1390d19bd84e2e0fd752031afc1", "914f02531c9218810df60f67e338154c",
      "d0fdb583073ce85ab83917740ec011d5", "75f81411e871cffa70b90c74c592e454", "0bb87202938dad609e87a5a1b079e5e4",
      "c2911246b612e7e7b903dfeda1dad866", "32828f91502b6291368de8081de36fc2", "f3b9a7e3b297bf9ad804512f9063eff1",
      "8ecb67a9ba1f55a5a067e2b026a3676f", "d2aa902bd42d0d7cfd340cd45810529f", "78b272c96e42eab4c60bd914e39d06e3",
      "f4332fd31a079396ee3cee3f2a4ff049", "05459781d41fda7f30c1be7e1246c623", "adfd3868b8e51485d5e610017e3dd609",
      "ad26581c0c5be45f4cea01db2f3805d5", "f3172ceffc3b3d997c85ccd5af1a950c", "e74b0b9731227fd37c0ec08a47ddd8b8",
     }},
    {"0102030405060708",
     {
      "97ab8a1bf0afb96132f2f67258da15a8", "8263efdb45c4a18684ef87e6b19e5b09", "9636ebc9841926f4f7d1f362bddf6e18",
      "d0a990ff2c05fef5b90373c9ff4b870a", "73239f1db7f41d80b643c0c52518ec63", "163b319923a6bdb4527c626126703c0f",
      "49d6c8af0f97144a87df21d91472f966", "44173a103b6616c5d5ad1cee40c863d0", "273c9c4b27f322e4e716ef53a47de7a4",
      "c6d0e7b226259fa9023490b26167ad1d", "1fe8986713f07c3d9ae1c163ff8cf9d3", "8369e1a965610be887fbd0c79162aafb",
      "0a0127abb44484b9fbef5abcae1b579f", "c2cdadc6402e8ee866e1f37bdb47e42c", "26b51ea37df8e1d6f76fc3b66a7429b3",
      "bc7683205d4f443dc1f29dda3315c87b", "d5fa5a3469d29aaaf83d23589db8c85b", "3fb46e2c8f0f068edce8cdcd7dfc5862",
     }},
    {"0102030405060708090a",
     {
      "ede3b04643e586cc907dc21851709902", "03516ba78f413beb223aa5d4d2df6711", "3cfd6cb58ee0fdde640176ad0000044d",
      "48532b21fb6079c9114c0ffd9c04a1ad", "3e8cea98017109979084b1ef92f99d86", "e20fb49bdb337ee48b8d8dc0f4afeffe",
      "5c2521eacd7966f15e056544bea0d315", "e067a7031931a246a6c3875d2f678acb", "a64f70af88ae56b6f87581c0e23e6b08",
      "f449031de312814ec6f319291f4a0516", "bdae85924b3cb1d0a2e33a30c6d79599", "8a0feddbac865a09bcd127fb562ed60a",
      "b55a0a5b51a12a8be34899c3e047511a", "d9a09cea3ce75fe39698070317a71339", "552225ed1177f44584ac8cfa6c4eb5fc",
      "7e82cbabfc95381b080998442129c2f8", "1f135ed14ce60a91369d2322bef25e3c", "08b6be45124a43e2eb77953f84dc8553",
     }},
    {"0102030405060708090a0b0c0d0e0f10",
     {
      "9ac7cc9a609d1ef7b2932899cde41b97", "5248c4959014126a6e8a84f11d1a9e1c", "065902e4b620f6cc36c8589f66432f2b",
      "d39d566bc6bce3010768151549f3873f", "b6d1e6c4a5e4771cad79538df295fb11", "c68c1d5c559a974123df1dbc52a43b89",
      "c5ecf88de897fd57fed301701b82a259", "eccbe13de1fcc91c11a0b26c0bc8fa4d", "e7a72574f8782ae26aabcf9ebcd66065",
      "bdf0324e6083dcc6d3cedd3ca8c53c16", "b40110c4190b5622a96116b0017ed297", "ffa0b514647ec04f6306b892ae661181",
      "d03d1bc03cd33d70dff9fa5d71963ebd", "8a44126411eaa78bd51e8d87a8879bf5", "fabeb76028ade2d0e48722e46c4615a3",
      "c05d88abd50357f935a63c59ee537623", "ff38265c1642c1abe8d3c2fe5e572bf8", "a36a4c301ae8ac13610ccbc12256cacc",
     }},
    {"833222772a",
     {
      "80ad97bdc973df8a2e879e92a497efda", "20f060c2f2e5126501d3d4fea10d5fc0", "faa148e99046181fec6b2085f3b20ed9",
      "f0daf5bab3d596839857846f73fbfe5a", "1c7e2fc4639232fe297584b296996bc8", "3db9b249406cc8edffac55ccd322ba12",
      "e4f9f7e0066154bbd125b745569bc897", "75d5ef262b44c41a9cf63ae14568e1b9", "6da453dbf81e82334a3d8866cb50a1e3",
      "7828d074119cab5c22b294d7a9bfa0bb", "adb89cea9a15fbe617295bd04b8ca05c", "6251d87fd4aaae9a7e4ad5c217d3f300",
      "e7119bd6dd9b22afe8f89585432881e2", "785b60fd7ec4e9fcb6545f350d660fab", "afecc037fdb7b0838eb3d70bcd268382",
      "dbc1a7b49d57358cc9fa6d61d73b7cf0", "6349d126a37afcba89794f9804914fdc", "bf42c3018c2f7c66bfde524975768115",
     }},
    {"ebb46227c6cc8b37641910833222772a",
     {
      "720c94b63edf44e131d950ca211a5a30", "c366fdeacf9ca80436be7c358424d20b", "b3394a40aabf75cba42282ef25a0059f",
      "4847d81da4942dbc249defc48c922b9f", "08128c469f275342adda202b2b58da95", "970dacef40ad98723bac5d6955b81761",
      "3cb89993b07b0ced93de13d2a11013ac", "ef2d676f1545c2c13dc680a02f4adbfe", "b60595514f24bc9fe522a6cad7393644",
      "b515a8c5011754f59003058bdb81514e", "3c70047e8cbc038e3b9820db601da495", "1175da6ee756de46a53e2b075660b770",
      "00a542bba02111cc2c65b38ebdba587e", "5865fdbb5b48064104e830b380f2aede", "34b21ad2ad44e999db2d7f0863f0d9b6",
      "84a9218fc36e8a5f2ccfbeae53a27d25", "a2221a11b833ccb498a59540f0545f4a", "5bbeb4787d59e5373fdbea6c6f75c29b",
     }},
};

// Encrypting zero bytes yields the key stream itself, since XOR with zero leaves each stream byte
// unchanged. Source and destination are the same buffer, so Kx_RC4Crypt must work in place.
std::string KeyStream(const std::string& key, size_t length)
{
    Kx_RC4Context rc4;
    Kx_RC4Init(&rc4, key.data(), key.size());
    std::string stream(length, '\0');
    Kx_RC4Crypt(&rc4, stream.data(), stream.data(), length);
    return stream;
}

// A fresh context per call starts the key stream at offset 0 every time. This is why a second
// Crypt with the same key undoes the first.
std::string Crypt(const std::string& key, const std::string& input)
{
    Kx_RC4Context rc4;
    Kx_RC4Init(&rc4, key.data(), key.size());
    std::string output(input.size(), '\0');
    Kx_RC4Crypt(&rc4, output.data(), input.data(), input.size());
    return output;
}

// Returns a maker instead of a filter so each run can build a new filter with fresh state. The key
// is captured by value so the maker outlives its argument. A null return from Kx_NewRC4Filter
// counts as success; otherwise a failure is recorded and the maker returns whatever `filter`
// holds.
filtertest::FilterMaker RC4Maker(const std::string& key)
{
    return [key] {
        Kx_Filter* filter = nullptr;
        EXPECT_EQ(Kx_NewRC4Filter(&filter, reinterpret_cast<const unsigned char*>(key.data()),
                                  static_cast<int>(key.size())),
                  nullptr);
        return filter;
    };
}

}  // namespace

TEST(RC4, Rfc6229KeyStreams)
{
    for (const auto& vector : kVectors) {
        SCOPED_TRACE(vector.key);
        const std::string key = FromHex(vector.key);
        // 4112 bytes reach the end of the last 16-byte window at offset 4096.
        const std::string stream = KeyStream(key, 4112);
        for (size_t k = 0; k < 18; ++k)
            EXPECT_EQ(Hex(stream.substr(kOffsets[k], 16)), vector.stream[k]) << "offset " << kOffsets[k];
    }
}

// The state carries over between calls: pieces of any size give the same
// stream, also when encrypting in place.
TEST(RC4, PiecesContinueTheKeyStream)
{
    // This is the 16-byte key 0102…10.
    const std::string key = FromHex(kVectors[4].key);
    const std::string whole = KeyStream(key, 4112);
    // 15, 16 and 17 straddle the 16-byte window size, and 255 and 256 straddle the size of the RC4
    // permutation. 1000 leaves a short last piece: four full pieces, then 112 bytes.
    for (size_t piece : {1, 15, 16, 17, 255, 256, 1000}) {
        Kx_RC4Context rc4;
        Kx_RC4Init(&rc4, key.data(), key.size());
        std::string stream(4112, '\0');
        for (size_t at = 0; at < stream.size(); at += piece)
            Kx_RC4Crypt(&rc4, &stream[at], &stream[at], std::min(piece, stream.size() - at));
        EXPECT_EQ(stream, whole) << "pieces of " << piece;
    }
}

TEST(RC4, IsItsOwnInverse)
{
    const std::string key = "Key";
    const std::string plain = enginetest::Pattern(3000);
    const std::string cipher = Crypt(key, plain);
    // Without this check, a Crypt that returned its input unchanged would also pass the round trip
    // below.
    EXPECT_NE(cipher, plain);
    EXPECT_EQ(Crypt(key, cipher), plain);
    // The classic "Key" / "Plaintext" example.
    EXPECT_EQ(Hex(Crypt("Key", "Plaintext")), "bbf316e8d940af0ad3");
}

TEST(RC4Filter, AnySplitEqualsOnePass)
{
    // A 40-bit and a 128-bit key.
    for (const std::string& key : {FromHex("0102030405"), FromHex(kVectors[4].key)}) {
        // Size 0 checks that the filter finishes without input and writes nothing.
        for (size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{5000}}) {
            SCOPED_TRACE(size);
            const std::string input = filtertest::NoiseBytes(size, 7);
            // However the input is split, the output must equal one Crypt pass from the start of
            // the key stream, so the filter's state must carry over between calls.
            const filtertest::RunResult result = filtertest::Decode(RC4Maker(key), input);
            EXPECT_TRUE(result.done);
            // Every input byte must be consumed; RC4 neither holds bytes back nor stops early.
            EXPECT_EQ(result.unread, 0u);
            EXPECT_EQ(result.output, Crypt(key, input));
        }
    }
}

TEST(RC4Filter, ThroughAReadStream)
{
    const std::string key = FromHex("0102030405060708090a");
    const std::string input = enginetest::Pattern(100000);
    Kx_Filter* filter = RC4Maker(key)();
    ASSERT_NE(filter, nullptr);
    Kx_Stream* source = enginetest::OpenReadBytes(input);
    Kx_Stream* stream = nullptr;
    ASSERT_EQ(Kx_OpenFilter(&stream, filter, source, Kx_ModeRead), nullptr);
    // The filter and source are dropped before any read. The test relies on the opened stream
    // keeping what it needs of both.
    Kx_DropFilter(filter);
    Kx_DropStream(source);

    // Small reads first, then the rest at once.
    std::string output(10, '\0');
    // Reads of 3 and then 7 bytes make the filter hand out part of its output and resume at the
    // right key stream position.
    ASSERT_EQ(Kx_Read(stream, output.data(), 3), 3);
    ASSERT_EQ(Kx_Read(stream, output.data() + 3, 7), 7);
    Kx_Buffer* rest = nullptr;
    // Kx_ReadAll returns the length of the remaining data, here 100000 − 10 = 99990 bytes, and a
    // buffer whose rp points at its first byte.
    const int restLength = Kx_ReadAll(&rest, stream);
    ASSERT_EQ(restLength, static_cast<int>(input.size() - 10));
    output.append(reinterpret_cast<const char*>(rest->rp), static_cast<size_t>(restLength));
    Kx_DropBuffer(rest);
    Kx_DropStream(stream);
    EXPECT_EQ(output, Crypt(key, input));
}

// The object's filter and the object's strings share one key stream start.
TEST(RC4Filter, CryptFilterMatchesObjectStrings)
{
    // The key bytes are k × 11: 0, 11, …, 165. The object key length matches the full 16 bytes.
    Kx_Crypt crypt{};
    crypt.R = 3;
    crypt.keyLength = 16;
    crypt.objectKeyLength = 16;
    for (int k = 0; k < 16; ++k)
        crypt.key[k] = static_cast<unsigned char>(k * 11);
    const std::string text = "stream and string alike";

    Kx_Filter* filter = nullptr;
    // The same two numbers, 12 and 3, go to Kx_CryptObject below, so both paths must start the
    // same key stream.
    ASSERT_EQ(Kx_NewCryptFilter(&filter, &crypt, 12, 3), nullptr);
    const filtertest::RunResult result = filtertest::Feed(filter, text, 5, 4);
    Kx_DropFilter(filter);

    Kx_Object* string = new Kx_String(text.data(), static_cast<uint32_t>(text.size()));
    // Encrypts the string object in place; its bytes are read back after the call.
    Kx_CryptObject(&crypt, string, 12, 3);
    EXPECT_EQ(result.output, crypttest::StringBytes(string));
    // Rules out both paths passing the text through unchanged, which would also make them equal.
    EXPECT_NE(result.output, text);
    Kx_DropObject(string);
}
