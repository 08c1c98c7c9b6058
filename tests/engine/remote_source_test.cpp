// The remote object source against an object server on the loopback
// address: a document whose local file holds only its skeleton gets its
// objects from the server, and hostile replies end the request cleanly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kx_document.h"
#include "kx_object.h"
#include "kx_remote.h"
#include "kx_xref.h"
#include "load_fixtures.h"
#include "test_support.h"

namespace {

// Writes the value as four little-endian bytes through its unsigned form, so −5 becomes FB FF FF
// FF.
std::string LE32(int32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char(uint32_t(value) >> (8 * i));
    return bytes;
}

// The inverse of LE32. It is used to pick integer fields out of the request bytes.
int32_t ReadLE32(const unsigned char* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Sizes the buffer with compressBound, then shrinks it to the byte count compress writes back.
std::string Compress(const std::string& data)
{
    uLongf size = compressBound(uLong(data.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
    packed.resize(size);
    return packed;
}

// One object as the server sends it: its bytes and where they belong.
struct Piece {
    // offset is where the object's bytes start in the full document file.
    int32_t num;
    int32_t offset;
    std::string bytes;
};

// A 16-byte head of length, offset, number and a zero word, followed by the bytes. Single-object
// replies and page-tree block entries both use this layout.
std::string Entry(const Piece& piece)
{
    return LE32(int32_t(piece.bytes.size())) + LE32(piece.offset) + LE32(piece.num) + LE32(0) +
           piece.bytes;
}

// The entries are concatenated and compressed as one stream. The 12-byte head gives the entry
// count, the compressed length and the uncompressed length. An empty list still carries a
// compressed empty stream.
std::string PageTreeBlock(const std::vector<Piece>& pieces)
{
    std::string data;
    for (const Piece& piece : pieces) data += Entry(piece);
    std::string packed = Compress(data);
    return LE32(int32_t(pieces.size())) + LE32(int32_t(packed.size())) + LE32(int32_t(data.size())) +
           packed;
}

// An object server on 127.0.0.1 for one connection. `answer` is given each
// request's code, number and generation and returns the reply's bytes; a
// reply containing `kHangUp` at its end is sent without it and the
// connection is then closed.
class ObjectServer {
public:
    using Answer = std::function<std::string(int code, int num, int gen)>;
    // Begins with a control byte, so it is unlikely to end an ordinary reply.
    static constexpr const char* kHangUp = "\x01HANGUP";

    // The address is zeroed, so the port is 0 and the system picks a free one. getsockname then
    // reads it back. This must happen before the thread starts and before Connect uses port_.
    explicit ObjectServer(Answer answer) : answer_(std::move(answer))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Serve runs on its own thread, so the test's requests and the server's replies can be in
        // flight at the same time.
        thread_ = std::thread([this] { Serve(); });
    }

    ~ObjectServer()
    {
        // Shutting the listener down makes an accept still waiting in Serve return, so the join
        // cannot block on a connection that never came.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }

    // A client socket connected to the server.
    int Connect(bool nonBlocking = false)
    {
        // With nonBlocking, O_NONBLOCK is set only after the connect succeeds. The later reads and
        // writes made through this socket may then find no data ready.
        int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (nonBlocking) fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
        return client;
    }

    // Counts complete 144-byte requests. It is atomic because the server thread increments it
    // while the test reads it.
    int requests() const { return requests_; }
    // Serve reads this before each reply, so it must be set before the first request is sent.
    int delayMilliseconds = 0;

private:
    void Serve()
    {
        // Only one connection is accepted. If accept fails, for example after the destructor shuts
        // the listener, the thread ends.
        int peer = accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        unsigned char request[144];
        // The loop ends when the peer closes or a request arrives short. The code is read at byte
        // 0, the number at 8 and the generation at 12.
        while (ReadFull(peer, request, sizeof request)) {
            ++requests_;
            std::string reply = answer_(ReadLE32(request), ReadLE32(request + 8), ReadLE32(request + 12));
            if (delayMilliseconds) usleep(delayMilliseconds * 1000);
            const std::string hangUp = kHangUp;
            // The marker is matched only at the end of the reply, and it is stripped before
            // sending.
            bool closeAfter = reply.size() >= hangUp.size() &&
                              reply.compare(reply.size() - hangUp.size(), hangUp.size(), hangUp) == 0;
            if (closeAfter) reply.resize(reply.size() - hangUp.size());
            // An empty reply sends nothing and the loop waits for the next request. MSG_NOSIGNAL
            // turns a send to a closed peer into an error return instead of a signal.
            if (!reply.empty() && send(peer, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
            if (closeAfter) break;
        }
        close(peer);
    }

    // recv may return fewer bytes than asked for, so it is called until count bytes arrive. End of
    // stream or an error returns false.
    static bool ReadFull(int fd, unsigned char* buffer, size_t count)
    {
        while (count > 0) {
            ssize_t got = recv(fd, buffer, count, 0);
            if (got <= 0) return false;
            buffer += got;
            count -= size_t(got);
        }
        return true;
    }

    Answer answer_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// The small document: catalog 1, pages 2, page 3, content 4, info 5, with
// each object's exact bytes and offset.
struct Fixture {
    // The complete document file that the skeletons are made from and that the final file contents
    // are compared with.
    std::string bytes;
    std::map<int, Piece> pieces;

    Fixture()
    {
        loadtest::PdfWriter writer = loadtest::SmallDocument();
        // Writes a classic table of 6 entries, 0 through 5, whose trailer names object 1 as the
        // root.
        writer.StartXref(writer.ClassicAll(6, "/Root 1 0 R"));
        bytes = writer.bytes;
        for (const auto& [num, offset] : writer.offsets) {
            // Each piece runs from its offset through the end of "endobj", six characters, so it
            // is the object's exact text.
            size_t end = bytes.find("endobj", size_t(offset)) + 6;
            pieces[num] = Piece{num, offset, bytes.substr(size_t(offset), end - size_t(offset))};
        }
    }

    // The file with the listed objects blanked out: the table and trailer
    // stay, so the table loads, but those objects must come from the server.
    std::string Skeleton(const std::set<int>& blanked) const
    {
        std::string skeleton = bytes;
        for (int num : blanked) {
            const Piece& piece = pieces.at(num);
            // The bytes are overwritten with the same number of spaces, so every offset in the
            // table still points where it did.
            skeleton.replace(size_t(piece.offset), piece.bytes.size(), piece.bytes.size(), ' ');
        }
        return skeleton;
    }

    std::string ObjectReply(int num) const
    {
        auto it = pieces.find(num);
        // An unknown number gets a head with length 0 and that number, and no bytes.
        if (it == pieces.end()) return LE32(0) + LE32(0) + LE32(num) + LE32(0);
        return Entry(it->second);
    }
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the printed form of object num, generation 0, or "error: " plus the message. Comparing
// the texts of two tables therefore also compares their failures.
std::string ObjectText(Kx_Xref* xref, int num)
{
    Kx_Object* object = nullptr;
    Kx_Error* error = Kx_LoadObject(&object, xref, num, 0);
    if (error) return "error: " + loadtest::Take(error);
    Kx_Buffer* text = nullptr;
    std::string printed;
    Kx_Stream* stream = nullptr;
    Kx_NewBuffer(&text, 256);
    Kx_OpenBuffer(&stream, text, Kx_ModeWrite);
    Kx_WriteObjectText(stream, object, 1);
    Kx_DropError(Kx_CloseStream(stream));
    Kx_DropStream(stream);
    // The printed text is the bytes written to the buffer, from base up to the write pointer.
    printed.assign(reinterpret_cast<char*>(text->base), size_t(text->wp - text->base));
    Kx_DropBuffer(text);
    Kx_DropObject(object);
    return printed;
}

class RemoteSourceTest : public ::testing::Test {
protected:
    // dir_ is declared before localPath_, so the directory exists when the path is built from it.
    testsupport::TempDir dir_;
    Fixture fixture_;
    std::string localPath_ = dir_.path() + "/local.pdf";

    // A table over the skeleton file with a source connected to `server`.
    loadtest::Loaded OpenRemote(ObjectServer& server, const std::set<int>& blanked,
                                bool nonBlocking = false)
    {
        // The skeleton is written first, so the table loads from a file whose blanked objects hold
        // only spaces.
        WriteFile(localPath_, fixture_.Skeleton(blanked));
        loadtest::Loaded loaded = loadtest::LoadPath(localPath_);
        EXPECT_EQ(loaded.error, "");
        // The source receives a freshly connected socket and the local file's path, which is where
        // fetched objects are written.
        Kx_Error* error = Kx_ActivateRemoteSource(loaded.xref.get(), server.Connect(nonBlocking), localPath_.c_str());
        EXPECT_EQ(loadtest::Take(error), "");
        return loaded;
    }
};

TEST_F(RemoteSourceTest, ObjectsFetchedOnDemandEqualTheDocumentsOwn)
{
    // Only code 3 gets an object. Any other request gets an empty reply, which sends nothing.
    ObjectServer server([&](int code, int num, int) { return code == 3 ? fixture_.ObjectReply(num) : ""; });
    // The catalog stays: the table's load checks that /Root is where the
    // table says.
    loadtest::Loaded remote = OpenRemote(server, {2, 3, 4, 5});
    loadtest::Loaded original = loadtest::LoadBytes(fixture_.bytes);
    for (int num = 1; num <= 5; ++num)
        EXPECT_EQ(ObjectText(remote.xref.get(), num), ObjectText(original.xref.get(), num)) << num;
    // The catalog is still in the skeleton, yet five requests are expected, one for each object
    // read from the remote table.
    EXPECT_EQ(server.requests(), 5);
    // What arrived is in the local file where it belongs.
    remote.xref.reset();
    // Dropping the table releases the source. Every fetched object was written at its own offset,
    // so the file matches the full document.
    EXPECT_EQ(ReadFile(localPath_), fixture_.bytes);
}

TEST_F(RemoteSourceTest, PageTreeArrivesBeforeThePageListIsBuilt)
{
    ObjectServer server([&](int code, int num, int) {
        // Code 4 answers with a block holding objects 2 and 3, followed by an empty block. All
        // other requests are served one object at a time.
        if (code == 4)
            return PageTreeBlock({fixture_.pieces.at(2), fixture_.pieces.at(3)}) + PageTreeBlock({});
        return fixture_.ObjectReply(num);
    });
    WriteFile(localPath_, fixture_.Skeleton({2, 3, 4}));
    Kx_Document document;
    ASSERT_EQ(document.Open(localPath_.c_str(), -1, ""), 0);
    ASSERT_EQ(loadtest::Take(Kx_ActivateRemoteSource(document.xref, server.Connect(), localPath_.c_str())), "");
    ASSERT_EQ(document.LoadPages(), 0);
    EXPECT_EQ(document.GetPageCount(), 1);
    // The page tree's objects are recorded: asking for them sends nothing.
    int before = server.requests();
    // GetObject returns 1 for an object already recorded. Here the page tree's block had already
    // recorded objects 2 and 3.
    EXPECT_EQ(document.xref->remote->GetObject(2, 0), 1);
    EXPECT_EQ(document.xref->remote->GetObject(3, 0), 1);
    EXPECT_EQ(server.requests(), before);
    loadtest::Loaded original = loadtest::LoadBytes(fixture_.bytes);
    EXPECT_EQ(ObjectText(document.xref, 4), ObjectText(original.xref.get(), 4));
}

TEST_F(RemoteSourceTest, ReplyNamingAnotherObjectRecordsThatOne)
{
    ObjectServer server([&](int, int, int) { return fixture_.ObjectReply(4); });
    loadtest::Loaded remote = OpenRemote(server, {});
    Kx_RemoteSource* source = remote.xref->remote;
    EXPECT_EQ(source->GetObject(3, 0), 0);
    // The reply was for object 4, so object 4 is recorded. The return is 0 even though object 3,
    // which was asked for, stays unrecorded.
    EXPECT_EQ(source->loaded[4], 1);
    EXPECT_EQ(source->loaded[3], 0);
}

TEST_F(RemoteSourceTest, NonBlockingSocketWaitsForASlowServer)
{
    ObjectServer server([&](int, int num, int) { return fixture_.ObjectReply(num); });
    // Each reply is held back, so reads on the non-blocking socket find nothing at first. The
    // fetch must wait and still succeed.
    server.delayMilliseconds = 200;
    loadtest::Loaded remote = OpenRemote(server, {4}, /*nonBlocking=*/true);
    EXPECT_EQ(remote.xref->remote->GetObject(4, 0), 0);
    EXPECT_EQ(remote.xref->remote->loaded[4], 1);
}

TEST_F(RemoteSourceTest, ServerClosingMidReplyFailsTheRequest)
{
    ObjectServer server([&](int, int num, int) {
        std::string reply = fixture_.ObjectReply(num);
        return reply.substr(0, reply.size() / 2) + ObjectServer::kHangUp;
    });
    loadtest::Loaded remote = OpenRemote(server, {});
    testing::internal::CaptureStdout();
    EXPECT_EQ(remote.xref->remote->GetObject(4, 0), -1);
    // The source reports the closed connection on standard output. The capture checks the message
    // and keeps it out of the test log.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Connection Closed!"), std::string::npos);
    EXPECT_EQ(remote.xref->remote->loaded[4], 0);
}

// Two blocks with no entries are a complete reply. The request succeeds and no byte of the file
// changes.
TEST_F(RemoteSourceTest, EmptyPageTreeBlocksWriteNothing)
{
    ObjectServer server([&](int, int, int) { return PageTreeBlock({}) + PageTreeBlock({}); });
    loadtest::Loaded remote = OpenRemote(server, {});
    EXPECT_EQ(remote.xref->remote->GetPageTree(), 0);
    remote.xref.reset();
    EXPECT_EQ(ReadFile(localPath_), fixture_.bytes);
}

// Hostile replies: each request fails, nothing is recorded, and nothing is
// written outside what the reply may name.
struct HostileCase {
    // name becomes the test's suffix. pageTree chooses between a page-tree request and a request
    // for object 4.
    const char* name;
    bool pageTree;
    std::function<std::string(const Fixture&)> reply;
};

class HostileReplyTest : public RemoteSourceTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileReplyTest, FailsCleanly)
{
    const HostileCase& hostile = GetParam();
    // The hang-up marker closes the connection after the hostile bytes, so no later data can
    // complete the reply.
    ObjectServer server([&](int, int, int) { return hostile.reply(fixture_) + ObjectServer::kHangUp; });
    loadtest::Loaded remote = OpenRemote(server, {});
    Kx_RemoteSource* source = remote.xref->remote;
    testing::internal::CaptureStdout();
    int result = hostile.pageTree ? source->GetPageTree() : source->GetObject(4, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    // Objects 0 through 7 cover the fixture's five objects and the numbers near them.
    for (int num = 0; num < 8; ++num) EXPECT_EQ(source->loaded[num], 0) << num;
    remote.xref.reset();
    EXPECT_EQ(ReadFile(localPath_), fixture_.bytes);
}

// An object head with no bytes after it. The length, offset and number can be set to values no
// well-formed reply uses.
std::string ObjectHead(int32_t length, int32_t offset, int32_t num)
{
    return LE32(length) + LE32(offset) + LE32(num) + LE32(0);
}

// A block head with no compressed data after it. Its counts and sizes can be set to any value.
std::string BlockHead(int32_t count, int32_t packed, int32_t unpacked)
{
    return LE32(count) + LE32(packed) + LE32(unpacked);
}

// The first seven cases attack a single-object reply and the rest attack the page-tree blocks. For
// example, an offset of INT32_MAX − 4 plus a length of 16 passes the int32 range.
const HostileCase kHostileCases[] = {
    {"LengthPastTheDataSent", false, [](const Fixture&) { return ObjectHead(1000, 10, 4) + "short"; }},
    {"NegativeLength", false, [](const Fixture&) { return ObjectHead(-5, 10, 4); }},
    {"NegativeObjectNumber", false, [](const Fixture&) { return ObjectHead(3, 10, -4) + "abc"; }},
    {"NegativeOffset", false, [](const Fixture&) { return ObjectHead(3, -10, 4) + "abc"; }},
    {"OffsetPlusLengthOverflows", false, [](const Fixture&) { return ObjectHead(16, INT32_MAX - 4, 4) + std::string(16, 'x'); }},
    {"HugeAnnouncedLength", false, [](const Fixture&) { return ObjectHead(INT32_MAX, 0, 4); }},
    {"HeaderCutShort", false, [](const Fixture&) { return std::string("\x05\x00\x00", 3); }},
    {"BrokenCompressedData", true, [](const Fixture&) { return BlockHead(1, 8, 40) + "garbage!"; }},
    {"UncompressedSizeNotAsPromised", true, [](const Fixture& f) {
         std::string data = Entry(f.pieces.at(2));
         std::string packed = Compress(data);
         return BlockHead(1, int32_t(packed.size()), int32_t(data.size()) + 100) + packed;
     }},
    {"NegativeEntryCount", true, [](const Fixture&) { return BlockHead(-1, 0, 0); }},
    {"NegativeCompressedLength", true, [](const Fixture&) { return BlockHead(1, -8, 40); }},
    {"EntryWithNegativeOffset", true, [](const Fixture&) {
         std::string data = ObjectHead(3, -100, 2) + "abc";
         std::string packed = Compress(data);
         return BlockHead(1, int32_t(packed.size()), int32_t(data.size())) + packed;
     }},
    {"CompressedLengthFarBeyondItsData", true, [](const Fixture&) { return BlockHead(1, 1 << 20, 16); }},
    {"SecondBlockMissing", true, [](const Fixture&) { return PageTreeBlock({}); }},
};

INSTANTIATE_TEST_SUITE_P(Replies, HostileReplyTest, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The second entry claims 500 bytes where only 3 remain in the block. The entries before it still
// count, and the request succeeds.
TEST_F(RemoteSourceTest, EntryRunningPastTheBlockEndsIt)
{
    // The first entry is whole, the second claims more bytes than remain.
    ObjectServer server([&](int, int, int) {
        std::string data = Entry(fixture_.pieces.at(2)) + ObjectHead(500, 0, 3) + "cut";
        std::string packed = Compress(data);
        return BlockHead(2, int32_t(packed.size()), int32_t(data.size())) + packed + PageTreeBlock({});
    });
    loadtest::Loaded remote = OpenRemote(server, {2});
    Kx_RemoteSource* source = remote.xref->remote;
    EXPECT_EQ(source->GetPageTree(), 0);
    // Object 2 is recorded from the whole first entry. Object 3 is not recorded from the cut one.
    EXPECT_EQ(source->loaded[2], 1);
    EXPECT_EQ(source->loaded[3], 0);
}

// Unlike an entry that runs short, an entry with a negative offset fails the whole request. Object
// 2, written before it, stays recorded and stays in the file.
TEST_F(RemoteSourceTest, PageTreeEntriesReachTheFileBeforeARejectedOne)
{
    // A whole entry for object 2, then one the checks reject.
    const Piece& pages = fixture_.pieces.at(2);
    ObjectServer server([&](int, int, int) {
        std::string data = Entry(pages) + ObjectHead(3, -100, 3) + "abc";
        std::string packed = Compress(data);
        return BlockHead(2, int32_t(packed.size()), int32_t(data.size())) + packed + PageTreeBlock({});
    });
    loadtest::Loaded remote = OpenRemote(server, {2});
    Kx_RemoteSource* source = remote.xref->remote;
    EXPECT_EQ(source->GetPageTree(), -1);
    EXPECT_EQ(source->loaded[2], 1);
    EXPECT_EQ(source->loaded[3], 0);
    // Read while the source still holds the file: what is recorded is there.
    EXPECT_EQ(ReadFile(localPath_).substr(size_t(pages.offset), pages.bytes.size()), pages.bytes);
}

// A reply that fails while more of it is still on its way: the next load
// must not take those bytes for its own reply. The source is dropped and
// every object comes from the local file.
struct OutOfStepCase {
    // pageTree chooses the request. reply builds the failing part, which Leftover follows in the
    // same reply.
    const char* name;
    bool pageTree;
    std::function<std::string(const Fixture&)> reply;
};

class OutOfStepTest : public RemoteSourceTest, public ::testing::WithParamInterface<OutOfStepCase> {};

// What follows the failed part: a well-formed reply that would put junk over
// the catalog and record object 2.
std::string Leftover(const Fixture& f)
{
    // The entry uses the catalog's offset with number 2, so applying it would change both the
    // catalog's bytes and object 2's record.
    return Entry(Piece{2, f.pieces.at(1).offset, "JUNK"});
}

TEST_P(OutOfStepTest, LaterLoadsComeFromTheLocalFile)
{
    const OutOfStepCase& step = GetParam();
    ObjectServer server([&](int, int, int) { return step.reply(fixture_) + Leftover(fixture_); });
    loadtest::Loaded remote = OpenRemote(server, {});
    Kx_RemoteSource* source = remote.xref->remote;
    testing::internal::CaptureStdout();
    EXPECT_EQ(step.pageTree ? source->GetPageTree() : source->GetObject(4, 0), -1);
    testing::internal::GetCapturedStdout();
    // After the failure the source is inactive, so the Leftover bytes still waiting on the socket
    // are never read.
    EXPECT_EQ(source->active, 0);

    loadtest::Loaded original = loadtest::LoadBytes(fixture_.bytes);
    for (int num = 1; num <= 5; ++num)
        EXPECT_EQ(ObjectText(remote.xref.get(), num), ObjectText(original.xref.get(), num)) << num;
    // Only the failing request reached the server. The five objects compared afterwards all came
    // from the local file, which is complete here.
    EXPECT_EQ(server.requests(), 1);
    for (int num = 0; num < 8; ++num) EXPECT_EQ(source->loaded[num], 0) << num;
    remote.xref.reset();
    EXPECT_EQ(ReadFile(localPath_), fixture_.bytes);
}

const OutOfStepCase kOutOfStepCases[] = {
    {"NegativeLength", false, [](const Fixture&) { return ObjectHead(-5, 10, 4); }},
    {"OffsetPlusLengthOverflows", false,
     [](const Fixture&) { return ObjectHead(16, INT32_MAX - 4, 4) + std::string(16, 'x'); }},
    {"RejectedPageTreeEntry", true, [](const Fixture&) {
         std::string data = ObjectHead(3, -100, 2) + "abc";
         std::string packed = Compress(data);
         return BlockHead(1, int32_t(packed.size()), int32_t(data.size())) + packed + PageTreeBlock({});
     }},
    {"BrokenFirstBlock", true, [](const Fixture&) { return BlockHead(1, 8, 40) + "garbage!" + PageTreeBlock({}); }},
};

// Each case's name becomes the test's suffix, as for the hostile replies.
INSTANTIATE_TEST_SUITE_P(Replies, OutOfStepTest, ::testing::ValuesIn(kOutOfStepCases),
                         [](const ::testing::TestParamInfo<OutOfStepCase>& info) { return info.param.name; });

TEST_F(RemoteSourceTest, InactiveTableLoadsWithoutASource)
{
    loadtest::Loaded loaded = loadtest::LoadBytes(fixture_.bytes);
    // Only Kx_ActivateRemoteSource attaches a source. A table loaded straight from bytes has none,
    // and its objects load from the bytes.
    EXPECT_EQ(loaded.xref->remote, nullptr);
    EXPECT_NE(ObjectText(loaded.xref.get(), 1).find("/Pages"), std::string::npos);
}

}  // namespace
