// Writing and reading archives: round trips of trees with every encode type,
// the layout checked independently, the golden archive, the re-store of a
// file that did not shrink, and the position, length and lookup rules.
#include "archive/zelka_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "codec/code_context.h"
#include "codec/seal_stream.h"
#include "tests/archive/archive_test_util.h"
#include "tests/support/test_data.h"

namespace {

using namespace archive_test;

const struct {
  const char* word;
  uint32_t type;
} kTypes[] = {{"raw", encodeRaw},
              {"zelka_code", encodeZelkaCode},
              {"bshf_crypt", encodeBshfCrypt},
              {"zelka_crypt", encodeZelkaCrypt},
              {"seal_crypt", encodeSeal},
              {"zelka_seal", encodeZelkaSeal},
              {"zelka2_seal", encodeZelka2Seal}};

const char kNotInLevelFile[] = "\"file\" は現在のディレクトリエントリには存在しません。\n";

// Sizes where the encoders' 16 KiB, the decoders' 64 KiB, the copy chunks
// and the cipher's 32-byte blocks turn over. Odd sizes get data that does not
// compress.
std::vector<Node> BoundaryTree(uint32_t type) {
  const size_t kSizes[] = {0, 1, 31, 32, 33, 16383, 16384, 16385, 65535, 65536, 65537};
  std::vector<Node> root;
  for (size_t size : kSizes) {
    root.push_back(File("size-" + std::to_string(size), type,
                        MakeData(size, static_cast<uint32_t>(size), size % 2 == 1)));
  }
  root.push_back(Directory("Sub", {File("inner", type, MakeData(100, 7)),
                                   Directory("Deeper", {File("leaf", type, MakeData(33, 9, true))}),
                                   Directory("empty", {})}));
  root.push_back(File("after-sub", type, MakeData(5, 3)));
  return root;
}

TEST(ZELKAArchiveTest, TreesRoundTripWithEveryEncodeType) {
  for (const auto& t : kTypes) {
    if (IsSealed(t.type) && !SealAvailable()) continue;  // a build without sealing
    const std::vector<Node> tree = BoundaryTree(t.type);
    // Odd pieces move the checksum's lane between calls (and divide the
    // coder's input differently).
    for (unsigned writePiece : {16384u, 777u}) {
      SCOPED_TRACE(std::string(t.word) + " written in pieces of " + std::to_string(writePiece));
      const Bytes bytes = ArchiveBytes(tree, "secret", writePiece);
      ExpectArchiveLayout(bytes, tree);
      for (unsigned readPiece : {16384u, 999u}) {
        auto file = ReadableFile(bytes);
        ZELKAArchive archive;
        ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
        ExpectLevel(archive, tree, "secret", readPiece);
        EXPECT_EQ(resultSuccess, archive.Close());
      }
    }
  }
}

TEST(ZELKAArchiveTest, NullAndEmptyPasswordsAreTheSameKey) {
  const std::vector<Node> tree = {File("a", encodeBshfCrypt, MakeData(100, 1)),
                                  File("b", encodeZelkaCrypt, MakeData(100, 2))};
  const Bytes bytes = ArchiveBytes(tree, nullptr);
  EXPECT_TRUE(bytes == ArchiveBytes(tree, ""));
  EXPECT_FALSE(bytes == ArchiveBytes(tree, "secret"));
  auto file = ReadableFile(bytes);
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
  ExpectLevel(archive, tree, "");
}

TEST(ZELKAArchiveTest, EmptyEntryListGivesAnEmptyRootDirectory) {
  const Bytes bytes = ArchiveBytes({});
  ASSERT_EQ(64u + 16 + 4, bytes.size());
  EXPECT_EQ("DirEntry", RecordAt(bytes, 64).id);
  EXPECT_EQ(4u, LE64(bytes, 72));
  EXPECT_EQ(0u, LE32(bytes, 80));

  auto file = ReadableFile(bytes);
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
  EEntryList out;
  out.Add("kept", 0, 0, nullptr);
  EXPECT_EQ(resultSuccess, archive.GetEntries(out));
  EXPECT_EQ(1u, out.GetSize());
}

// ---- the golden archive ----

std::vector<Node> GoldenTree() {
  Node a = File("a.txt", encodeRaw, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  a.fileTime = {5, 4, 3, 1, 15, 6, 0xEA, 0x07};  // 2026-06-15 (Monday) 03:04:05
  return {a,
          File("B.TXT", encodeZelkaCode,
               Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}),
          Directory("sub", {File("c.dat", encodeBshfCrypt, Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                            File("d", encodeZelkaCrypt, Bytes{'z', 'z'})}),
          File("e", encodeZelkaCode, Bytes())};
}
constexpr char kGoldenPassword[] = "golden";

// What the encoder chain of type makes of data, through the codec alone.
Bytes Encoded(uint32_t type, const Bytes& data) {
  EMemoryFile out;
  EXPECT_EQ(resultSuccess, out.Create(0));
  ZELKAEncodeContext cipher(kEncodeBufferSize), zelka(kEncodeBufferSize);
  ZELKAEncodeContext* first = &cipher;
  if (type != encodeZelkaCode) {
    cipher.AttachFileObject(&out);
    EXPECT_EQ(resultSuccess, cipher.PrepareBshfEncoding(kGoldenPassword));
  }
  if (type != encodeBshfCrypt) {
    if (type == encodeZelkaCrypt) {
      zelka.AttachEncodeContext(&cipher);
    } else {
      zelka.AttachFileObject(&out);
    }
    EXPECT_EQ(resultSuccess, zelka.PrepareZelkaEncoding(zelkaSearchMatches));
    first = &zelka;
  }
  EXPECT_EQ(data.size(), first->EncodeBytes(data.data(), static_cast<uint32_t>(data.size())));
  EXPECT_EQ(resultSuccess, first->FinishEncoding());
  if (type == encodeZelkaCrypt) {
    EXPECT_EQ(resultSuccess, cipher.FinishEncoding());
  }
  return Contents(out);
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes GoldenFile() {
  const std::string bytes = ReadTestData("archive/golden-small.arc");
  return Bytes(bytes.begin(), bytes.end());
}

// The golden file was written once by this code and checked by hand; here
// its layout is checked against numbers worked out from the format, so that
// the comparison below cannot pass on a format that changed in both.
TEST(ZELKAArchiveTest, GoldenArchiveHasTheDocumentedLayout) {
  const Bytes golden = GoldenFile();
  ASSERT_FALSE(golden.empty()) << "tests/testdata/archive/golden-small.arc is missing";

  // Container header: signature, kind, reserved, the kind's text, then the
  // root record header (zero identifier, length of everything after 64).
  const char kHeader[] = "Morvi\x1A\0\0\0\x04\0\x02\0\0\0\0ZELKA-Archive file";
  EXPECT_EQ(Bytes(kHeader, kHeader + sizeof(kHeader) - 1),
            Bytes(golden.begin(), golden.begin() + 34));
  EXPECT_EQ(Bytes(22, 0), Bytes(golden.begin() + 34, golden.begin() + 56));
  EXPECT_EQ(golden.size() - 64, LE64(golden, 56));

  // Root "DirEntry": 4 + (40 + 6) + (40 + 6) + (40 + 4) + (40 + 2) = 182.
  const Record root = RecordAt(golden, 64);
  EXPECT_EQ("DirEntry", root.id);
  EXPECT_EQ(182u, root.length);
  EXPECT_EQ(4u, LE32(golden, 80));
  // a.txt: fileSize 6, attributes 0, raw, position 16 + 182, its time, no
  // extra data, name length 6, "a.txt\0".
  // clang-format off
  const uint8_t kEntryA[] = {6, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0,    0, 0, 0, 0,
                             198, 0, 0, 0, 0, 0, 0, 0, 5, 4, 3, 1, 15, 6, 0xEA, 0x07,
                             0, 0, 0, 0,               6, 0, 0, 0,   'a', '.', 't', 'x', 't', 0};
  // clang-format on
  EXPECT_EQ(Bytes(kEntryA, kEntryA + sizeof(kEntryA)),
            Bytes(golden.begin() + 84, golden.begin() + 84 + 46));
  // Its record right after the directory: 16-byte header, then the bytes.
  const Record a = RecordAt(golden, 64 + 198);
  EXPECT_EQ("filedata", a.id);
  EXPECT_EQ(6u, a.length);
  EXPECT_EQ(Bytes({'h', 'e', 'l', 'l', 'o', '\n'}),
            Bytes(golden.begin() + a.data, golden.begin() + a.end()));

  // B.TXT at 198 + 22 = 220: the coder's output, then the checksum of
  // "abcabcabcabc", whose four lanes each hold a ^ b ^ c = 0x60.
  const std::vector<ParsedEntry> rootEntries = ParseDirEntry(golden, root);
  ASSERT_EQ(4u, rootEntries.size());
  EXPECT_EQ("B.TXT", rootEntries[1].name);
  EXPECT_EQ(encodeZelkaCode, LE32(golden, rootEntries[1].offset + 12));
  EXPECT_EQ(12u, rootEntries[1].fileSize);
  EXPECT_EQ(220u, rootEntries[1].recordPosition);
  const Record b = RecordAt(golden, 64 + 220);
  const Bytes codedB = Encoded(encodeZelkaCode, GoldenTree()[1].data);
  EXPECT_TRUE(Bytes(golden.begin() + b.data, golden.begin() + b.end()) ==
              Concat(codedB, {0x60, 0x60, 0x60, 0x60}));

  // sub follows B.TXT; its record holds a level: "DirEntry" of
  // 4 + (40 + 6) + (40 + 2) = 92 bytes, then c.dat and d.
  EXPECT_EQ(kAttributeDirectory, rootEntries[2].attributes);
  EXPECT_EQ(0u, rootEntries[2].fileSize);
  EXPECT_EQ(b.end() - 64, rootEntries[2].recordPosition);
  const Record sub = RecordAt(golden, b.end());
  EXPECT_EQ("filedata", sub.id);
  const Record subDir = RecordAt(golden, sub.data);
  EXPECT_EQ(92u, subDir.length);
  const std::vector<ParsedEntry> subEntries = ParseDirEntry(golden, subDir);
  ASSERT_EQ(2u, subEntries.size());
  // c.dat at 16 + 92 = 108 within sub: enciphered 0..9, then the checksum
  // 0^4^8, 1^5^9, 2^6, 3^7.
  EXPECT_EQ(108u, subEntries[0].recordPosition);
  const Record c = RecordAt(golden, sub.data + 108);
  EXPECT_TRUE(
      Bytes(golden.begin() + c.data, golden.begin() + c.end()) ==
      Concat(Encoded(encodeBshfCrypt, GoldenTree()[2].children[0].data), {0x0C, 0x0D, 0x04, 0x04}));
  // d: coded then enciphered "zz", checksum 7A 7A 00 00; it ends sub.
  const Record d = RecordAt(golden, c.end());
  EXPECT_EQ(c.end() - sub.data, subEntries[1].recordPosition);
  EXPECT_TRUE(Bytes(golden.begin() + d.data, golden.begin() + d.end()) ==
              Concat(Encoded(encodeZelkaCrypt, Bytes{'z', 'z'}), {0x7A, 0x7A, 0, 0}));
  EXPECT_EQ(sub.end(), d.end());

  // e, an empty zelka_code file: the coder's output for no data, then
  // 00 00 00 00; it ends the archive.
  const Record e = RecordAt(golden, sub.end());
  EXPECT_EQ(sub.end() - 64, rootEntries[3].recordPosition);
  EXPECT_EQ(0u, rootEntries[3].fileSize);
  EXPECT_TRUE(Bytes(golden.begin() + e.data, golden.begin() + e.end()) ==
              Concat(Encoded(encodeZelkaCode, Bytes()), {0, 0, 0, 0}));
  EXPECT_EQ(golden.size(), e.end());
}

TEST(ZELKAArchiveTest, WriterProducesTheGoldenArchive) {
  const Bytes golden = GoldenFile();
  const Bytes written = ArchiveBytes(GoldenTree(), kGoldenPassword);
  ASSERT_EQ(golden.size(), written.size());
  for (size_t i = 0; i < golden.size(); ++i) {
    ASSERT_EQ(golden[i], written[i]) << "first difference at " << i;
  }

  auto file = ReadableFile(golden);
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
  ExpectLevel(archive, GoldenTree(), kGoldenPassword);
}

// ---- storing a file again ----

// Writes the file entry name as the packing flow does; when its coded form
// did not come out smaller, cuts the record off and stores it again with
// the encode type that drops the compression.
void WriteWithFallback(ZELKAArchive& archive, const Node& node) {
  const uint64_t start = archive.GetPosition();
  ASSERT_EQ(resultSuccess, archive.OpenFileData(node.name.c_str(), "pw"));
  ASSERT_EQ(node.data.size(),
            archive.Write(node.data.data(), static_cast<unsigned>(node.data.size())));
  ASSERT_EQ(resultSuccess, archive.CloseFileData());
  const uint64_t end = archive.GetPosition();
  if (end - start - 16 < node.data.size()) return;
  const EArchiveEntry* entry = archive.GetCurrentLevel()->FindEntry(node.name.c_str());
  ASSERT_NE(nullptr, entry);
  ASSERT_EQ(
      resultSuccess,
      archive.RestartFile(node.name.c_str(),
                          entry->encodeType == encodeZelkaCrypt ? encodeBshfCrypt : encodeRaw));
  ASSERT_EQ(start, archive.GetPosition());
  ASSERT_EQ(resultSuccess, archive.OpenFileData(node.name.c_str(), "pw"));
  ASSERT_EQ(node.data.size(),
            archive.Write(node.data.data(), static_cast<unsigned>(node.data.size())));
  ASSERT_EQ(resultSuccess, archive.CloseFileData());
}

TEST(ZELKAArchiveTest, FileThatDidNotShrinkIsStoredAgainInPlace) {
  const Bytes noise = MakeData(5000, 1, true);
  const Bytes text = MakeData(5000, 2);
  // The subdirectory's "DirEntry" is rewritten by AscendFile, the root's by
  // Close; the re-stored files are followed by others in both.
  std::vector<Node> tree = {
      File("first", encodeRaw, MakeData(10, 3)),
      Directory("sub", {File("x", encodeZelkaCode, noise), File("y", encodeZelkaCode, text)}),
      File("z", encodeZelkaCrypt, noise), File("last", encodeZelkaCrypt, text)};
  EMemoryFile file;
  ASSERT_EQ(resultSuccess, file.Create(0));
  {
    EEntryList root, sub;
    BuildEntries(tree, &root);
    BuildEntries(tree[1].children, &sub);
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(&file, &root));
    WriteWithFallback(archive, tree[0]);
    ASSERT_EQ(resultSuccess, archive.DescendFile("sub", &sub));
    WriteWithFallback(archive, tree[1].children[0]);
    WriteWithFallback(archive, tree[1].children[1]);
    ASSERT_EQ(resultSuccess, archive.AscendFile());
    WriteWithFallback(archive, tree[2]);
    WriteWithFallback(archive, tree[3]);
    ASSERT_EQ(resultSuccess, archive.Close());
  }
  // Noise was stored again; text kept its compression.
  tree[1].children[0].encodeType = encodeRaw;
  tree[2].encodeType = encodeBshfCrypt;
  const Bytes bytes = Contents(file);
  ExpectArchiveLayout(bytes, tree);
  auto readable = ReadableFile(bytes);
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(readable.get(), nullptr));
  ExpectLevel(archive, tree, "pw");
}

TEST(ZELKAArchiveTest, EntriesNeverWrittenKeepNoRecord) {
  // Entries taken from another archive carry its positions and sizes; a new
  // archive starts them at 0, and one never written stays so.
  const std::vector<Node> tree = {File("a", encodeRaw, MakeData(10, 1)),
                                  File("b", encodeZelkaCode, MakeData(20, 2))};
  auto source = ReadableFile(ArchiveBytes(tree));
  ZELKAArchive reader;
  ASSERT_EQ(resultSuccess, reader.Open(source.get(), nullptr));
  EEntryList entries;
  ASSERT_EQ(resultSuccess, reader.GetEntries(entries));
  ASSERT_NE(0u, entries[1]->recordPosition);

  EMemoryFile file;
  ASSERT_EQ(resultSuccess, file.Create(0));
  ZELKAArchive writer;
  ASSERT_EQ(resultSuccess, writer.Open(&file, &entries));
  ASSERT_EQ(resultSuccess, writer.OpenFileData("a", nullptr));
  ASSERT_EQ(10u, writer.Write(tree[0].data.data(), 10));
  ASSERT_EQ(resultSuccess, writer.Close());
  const Bytes bytes = Contents(file);
  const std::vector<ParsedEntry> written = ParseDirEntry(bytes, RecordAt(bytes, 64));
  ASSERT_EQ(2u, written.size());
  EXPECT_EQ(10u, written[0].fileSize);
  EXPECT_EQ(0u, written[1].fileSize);
  EXPECT_EQ(0u, written[1].recordPosition);
}

// ---- positions, lengths, lookups ----

TEST(ZELKAArchiveTest, PositionAndLengthFollowTheOpenFile) {
  const Bytes hundred = MakeData(100, 4);
  const std::vector<Node> tree = {File("r", encodeRaw, {}), File("c", encodeZelkaCode, {})};
  EMemoryFile file;
  ASSERT_EQ(resultSuccess, file.Create(0));
  {
    EEntryList entries;
    BuildEntries(tree, &entries);
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(&file, &entries));
    const unsigned directoryEnd = 16 + 4 + 2 * (40 + 2);
    EXPECT_EQ(directoryEnd, archive.GetPosition());

    ASSERT_EQ(resultSuccess, archive.OpenFileData("r", nullptr));
    EXPECT_EQ(0u, archive.GetPosition());
    EXPECT_EQ(10u, archive.Write(hundred.data(), 10));
    EXPECT_EQ(10u, archive.GetPosition());
    EXPECT_EQ(10u, archive.GetLength());  // raised to the position
    ASSERT_EQ(resultSuccess, archive.CloseFileData());
    EXPECT_EQ(directoryEnd + 16 + 10, archive.GetPosition());

    ASSERT_EQ(resultSuccess, archive.OpenFileData("c", nullptr));
    EXPECT_EQ(60u, archive.Write(hundred.data(), 60));
    EXPECT_EQ(40u, archive.Write(hundred.data() + 60, 40));
    EXPECT_EQ(100u, archive.GetPosition());  // plain bytes, not coded ones
    EXPECT_EQ(100u, archive.GetLength());
    ASSERT_EQ(resultSuccess, archive.Close());
  }
  auto readable = ReadableFile(Contents(file));
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(readable.get(), nullptr));
  uint8_t buffer[200];
  ASSERT_EQ(resultSuccess, archive.OpenFileData("c", nullptr));
  EXPECT_EQ(100u, archive.GetLength());
  EXPECT_EQ(30u, archive.Read(buffer, 30));
  EXPECT_EQ(30u, archive.GetPosition());
  EXPECT_EQ(70u, archive.Read(buffer + 30, 200));  // only what remains of the file
  EXPECT_EQ(0u, archive.Read(buffer, 200));
  EXPECT_TRUE(Bytes(buffer, buffer + 100) == hundred);
  EXPECT_EQ(resultSuccess, archive.CloseFileData());
  ASSERT_EQ(resultSuccess, archive.OpenFileData("r", nullptr));
  EXPECT_EQ(10u, archive.GetLength());
  EXPECT_EQ(10u, archive.Read(buffer, 200));
  EXPECT_EQ(resultSuccess, archive.CloseFileData());
}

// The stored size is the record's length: the data as stored, with the
// 4-byte checksum after coded data; files without a record have none.
TEST(ZELKAArchiveTest, StoredSizeIsTheLengthOfTheFilesRecord) {
  const Bytes noise = MakeData(100, 5, true);
  std::vector<Node> tree = {File("raw", encodeRaw, noise), File("bshf", encodeBshfCrypt, noise),
                            File("never", encodeRaw, {}), Directory("dir", {})};
  EMemoryFile file;
  ASSERT_EQ(resultSuccess, file.Create(0));
  {
    EEntryList entries;
    BuildEntries(tree, &entries);
    ZELKAArchive writer;
    ASSERT_EQ(resultSuccess, writer.Open(&file, &entries));
    for (const char* name : {"raw", "bshf"}) {
      ASSERT_EQ(resultSuccess, writer.OpenFileData(name, "pw"));
      ASSERT_EQ(100u, WriteInPieces(writer, noise));
    }
    ASSERT_EQ(resultSuccess, writer.Close());  // "never" and "dir" keep no record
  }
  auto readable = ReadableFile(Contents(file));
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(readable.get(), nullptr));
  uint64_t size = 7;
  ASSERT_EQ(resultSuccess, archive.GetStoredSize("raw", &size));
  EXPECT_EQ(100u, size);
  ASSERT_EQ(resultSuccess, archive.GetStoredSize("BSHF", &size));
  EXPECT_EQ(128u + 4u, size);  // whole 32-byte cipher blocks, then the checksum
  size = 7;
  EXPECT_EQ(resultGeneralError, archive.GetStoredSize("never", &size));
  EXPECT_EQ(resultGeneralError, archive.GetStoredSize("dir", &size));
  EXPECT_EQ(resultGeneralError, archive.GetStoredSize("missing", &size));
  EXPECT_EQ(7u, size);
  // The archive reads on as before.
  ASSERT_EQ(resultSuccess, archive.OpenFileData("raw", nullptr));
  uint8_t buffer[100];
  EXPECT_EQ(100u, archive.Read(buffer, 100));
  EXPECT_TRUE(Bytes(buffer, buffer + 100) == noise);
  EXPECT_EQ(resultSuccess, archive.CloseFileData());
}

TEST(ZELKAArchiveTest, NamesOfTheWrongKindOpenNothing) {
  const std::vector<Node> tree = {File("file", encodeZelkaCode, MakeData(10, 1)),
                                  Directory("dir", {})};
  const Bytes bytes = ArchiveBytes(tree);
  EMemoryFile created;
  ASSERT_EQ(resultSuccess, created.Create(0));
  EEntryList entries, none;
  BuildEntries(tree, &entries);
  for (bool writing : {true, false}) {
    SCOPED_TRACE(writing ? "writing" : "reading");
    auto readable = ReadableFile(bytes);
    ZELKAArchive archive;
    ASSERT_EQ(
        resultSuccess,
        archive.Open(writing ? static_cast<VRBFileObject*>(&created) : readable.get(), &entries));
    const EEntryList* level = archive.GetCurrentLevel();
    const unsigned depth = archive.GetDepth();
    TraceCapture trace;
    EXPECT_EQ(resultGeneralError, archive.OpenFileData("dir", nullptr));
    EXPECT_TRUE(trace.Saw("\"dir\" は現在のディレクトリエントリには存在しません。\n"));
    EXPECT_EQ(resultGeneralError, archive.OpenFileData("missing", nullptr));
    EXPECT_TRUE(trace.Saw("\"missing\" は現在のディレクトリエントリには存在しません。\n"));
    EXPECT_EQ(resultGeneralError, archive.DescendFile("file", writing ? &none : nullptr));
    EXPECT_TRUE(trace.Saw(kNotInLevelFile));
    EXPECT_EQ(level, archive.GetCurrentLevel());
    EXPECT_EQ(depth, archive.GetDepth());
    if (writing) {
      EXPECT_EQ(0u, archive.GetCurrentLevel()->FindEntry("file")->recordPosition);
    }
  }
}

// A file whose copy failed is left never written; only the record begun
// last can be cut off or stored anew, so that nothing earlier is lost.
TEST(ZELKAArchiveTest, AbandonedFileHasNoRecordAndEarlierFilesStay) {
  const std::vector<Node> tree = {File("a", encodeZelkaCode, MakeData(3000, 1)),
                                  File("b", encodeZelkaCode, MakeData(3000, 2))};
  EEntryList entries;
  BuildEntries(tree, &entries);
  EMemoryFile created;
  ASSERT_EQ(resultSuccess, created.Create(0));
  {
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(&created, &entries));
    for (const Node& node : tree) {
      ASSERT_EQ(resultSuccess, archive.OpenFileData(node.name.c_str(), nullptr));
      ASSERT_EQ(node.data.size(), archive.Write(node.data.data(), 3000));
    }
    EXPECT_EQ(resultGeneralError, archive.RestartFile("a", encodeRaw));  // not the last
    EXPECT_EQ(resultGeneralError, archive.RestartFile("b", 0x1234));     // no such type
    archive.AbandonFile("b");
    archive.AbandonFile("missing");  // nothing
    ASSERT_EQ(resultSuccess, archive.Close());
  }
  auto file = ReadableFile(Contents(created));
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
  const ReadResult a = ReadWhole(archive, "a", nullptr);
  EXPECT_EQ(resultSuccess, a.closed);
  EXPECT_TRUE(a.data == tree[0].data);
  EXPECT_EQ(0u, archive.GetCurrentLevel()->FindEntry("b")->recordPosition);
  TraceCapture quiet;
  EXPECT_FALSE(ReadWhole(archive, "b", nullptr).opened);
}

TEST(ZELKAArchiveTest, LookupsFoldOnlyAsciiLetters) {
  const std::vector<Node> tree = {File("Readme.txt", encodeZelkaCode, MakeData(10, 1)),
                                  Directory("Sub", {File("x", encodeRaw, MakeData(3, 2))})};
  auto file = ReadableFile(ArchiveBytes(tree));
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
  const ReadResult readme = ReadWhole(archive, "README.TXT", "secret");
  EXPECT_EQ(resultSuccess, readme.closed);
  EXPECT_TRUE(readme.data == tree[0].data);
  TraceCapture quiet;
  EXPECT_FALSE(ReadWhole(archive, "README.TXU", "secret").opened);
  ASSERT_EQ(resultSuccess, archive.DescendFile("sUB", nullptr));
  EXPECT_TRUE(ReadWhole(archive, "X", nullptr).data == tree[1].children[0].data);
}

TEST(ZELKAArchiveTest, ClosedArchiveAnswersEveryCall) {
  ZELKAArchive archive;
  EEntryList out;
  uint8_t byte = 0;
  EXPECT_EQ(resultGeneralError, archive.GetEntries(out));
  EXPECT_EQ(resultGeneralError, archive.OpenFileData("a", nullptr));
  EXPECT_EQ(resultGeneralError, archive.DescendFile("a", nullptr));
  EXPECT_EQ(resultSuccess, archive.AscendFile());
  EXPECT_EQ(resultSuccess, archive.CloseFileData());
  EXPECT_EQ(0u, archive.Read(&byte, 1));
  EXPECT_EQ(0u, archive.Write(&byte, 1));
  EXPECT_EQ(nullptr, archive.GetCurrentLevel());
  EXPECT_EQ(nullptr, archive.Duplicate());
  EXPECT_EQ(resultSuccess, archive.Close());
}

TEST(ZELKAArchiveTest, ReopeningFinishesTheArchiveBeingWritten) {
  const std::vector<Node> tree = {File("a", encodeBshfCrypt, MakeData(50, 1))};
  EMemoryFile first, second;
  ASSERT_EQ(resultSuccess, first.Create(0));
  ASSERT_EQ(resultSuccess, second.Create(0));
  EEntryList entries;
  BuildEntries(tree, &entries);
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(&first, &entries));
  ASSERT_EQ(resultSuccess, archive.OpenFileData("a", "secret"));
  ASSERT_EQ(50u, archive.Write(tree[0].data.data(), 50));
  ASSERT_EQ(resultSuccess,
            archive.Open(&second, nullptr));  // the file is closed, the level written
  ExpectArchiveLayout(Contents(first), tree);
  EXPECT_EQ(resultSuccess, archive.Close());
  ExpectArchiveLayout(Contents(second), {});
  EXPECT_EQ("ZELKAArchive", std::string(archive.GetClassName()));
  EXPECT_TRUE(archive.IsKindOf("OVCFile"));
}

}  // namespace

// A reader of its own (another thread's) reads a record where the archive
// found it and gets exactly what the archive's own reads deliver, piece by
// piece, and the same checksum verdict: intact, damaged anywhere in the
// record, cut short, or read with the wrong password.
TEST(ZELKAArchiveTest, RecordReadOnItsOwnDeliversWhatTheArchiveReads) {
  std::vector<Node> tree = {
      File("empty", encodeZelkaCode, {}),
      File("small", encodeZelkaCode, MakeData(100, 1)),
      File("text", encodeZelkaCode, MakeData(40000, 2)),
      File("noise", encodeZelkaCrypt, MakeData(20000, 3, true)),
      File("cipher", encodeBshfCrypt, MakeData(33000, 4)),
      File("both", encodeZelkaCrypt, MakeData(50000, 5)),
  };
  if (SealAvailable()) {
    tree.push_back(File("sealed", encodeSeal, MakeData(70000, 6)));
    tree.push_back(File("compressed sealed", encodeZelkaSeal, MakeData(90000, 7)));
  }
  const Bytes intact = ArchiveBytes(tree, "pw");
  struct Case {
    const char* what;
    size_t flip;  // 0: none
    size_t size;  // the archive cut to this many bytes
    const char* password;
  };
  const Case cases[] = {
      {"intact", 0, intact.size(), "pw"},
      {"a quarter in", intact.size() / 4, intact.size(), "pw"},
      {"half way", intact.size() / 2, intact.size(), "pw"},
      {"near the end", intact.size() - 10, intact.size(), "pw"},
      {"cut short", 0, intact.size() - 3000, "pw"},
      {"wrong password", 0, intact.size(), "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(c.size));
    if (c.flip != 0) bytes[c.flip] ^= 0x20;
    auto readable = ReadableFile(bytes);
    auto own = ReadableFile(bytes);
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(readable.get(), nullptr));
    DecoderChain chain;  // kept from file to file, as a worker keeps it
    for (const Node& node : tree) {
      SCOPED_TRACE(node.name);
      FileRecordSpan span;
      const bool found = archive.GetRecordSpan(node.name.c_str(), &span) == resultSuccess;
      DecodedFile decoded;
      if (found) {
        DecodeFileRecord(chain, *own, span, node.encodeType, c.password, node.name.c_str(),
                         node.data.size(), 16384, &decoded);
      }
      const bool opened = archive.OpenFileData(node.name.c_str(), c.password) == resultSuccess;
      EXPECT_EQ(opened, found && decoded.opened);
      if (!opened) continue;
      Bytes read;
      const auto total = static_cast<unsigned>(archive.GetLength());
      for (unsigned done = 0; done < total;) {
        const unsigned chunk = total - done < 16384 ? total - done : 16384;
        uint8_t buffer[16384];
        const unsigned n = archive.Read(buffer, chunk);
        read.insert(read.end(), buffer, buffer + n);
        done += n;
        if (n < chunk) break;
      }
      const bool held = archive.CloseFileData() == resultSuccess;
      EXPECT_TRUE(read == decoded.bytes);
      EXPECT_EQ(held, decoded.checksumHeld);
      if (std::string(c.what) == "intact") {
        EXPECT_TRUE(held && read == node.data);
      }
    }
  }
}

namespace {

// Reads another file object and keeps the furthest position any read
// reached.
class FurthestRead : public VRBFileObject {
 public:
  explicit FurthestRead(VRBFileObject* file) : file_(file) { openFlags = file->openFlags; }
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void* buffer, unsigned count) override {
    const unsigned n = file_->Read(buffer, count);
    const uint64_t at = file_->GetPosition();
    if (at > furthest) furthest = at;
    return n;
  }
  unsigned Write(const void*, unsigned) override { return 0; }
  uint64_t GetLength() override { return file_->GetLength(); }
  uint64_t Seek(int64_t offset, int origin) override { return file_->Seek(offset, origin); }
  uint64_t GetPosition() override { return file_->GetPosition(); }
  uint64_t furthest = 0;

 private:
  VRBFileObject* file_;
};

}  // namespace

// The decoders of a small file read its record and nothing after it, the
// archive's own reads and a reader of its own alike: many small files cost
// reads of their records' sizes, not of a decoder's buffer each.
TEST(ZELKAArchiveTest, DecodersReadNoFurtherThanTheirRecord) {
  std::vector<Node> tree;
  for (const uint32_t type : {encodeZelkaCode, encodeZelka2Code, encodeZelkaCrypt, encodeBshfCrypt,
                              encodeSeal, encodeZelkaSeal}) {
    if (IsSealed(type) && !SealAvailable()) continue;
    tree.push_back(File("f" + std::to_string(tree.size()), type, MakeData(300, type)));
  }
  tree.push_back(File("last", encodeRaw, MakeData(70000, 9, true)));  // more to read after them
  const Bytes bytes = ArchiveBytes(tree, "pw");
  auto memory = ReadableFile(bytes);
  FurthestRead file(memory.get());
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(&file, nullptr));
  auto own = ReadableFile(bytes);
  FurthestRead ownFile(own.get());
  DecoderChain chain;
  for (size_t i = 0; i + 1 < tree.size(); ++i) {
    const Node& node = tree[i];
    SCOPED_TRACE(node.name);
    FileRecordSpan span;
    ASSERT_EQ(resultSuccess, archive.GetRecordSpan(node.name.c_str(), &span));
    const uint64_t end = span.dataStart + span.length;
    file.furthest = 0;
    ASSERT_EQ(resultSuccess, archive.OpenFileData(node.name.c_str(), "pw"));
    uint8_t buffer[1024];
    EXPECT_EQ(node.data.size(), archive.Read(buffer, sizeof(buffer)));
    EXPECT_EQ(resultSuccess, archive.CloseFileData());
    EXPECT_LE(file.furthest, end);
    ownFile.furthest = 0;
    DecodedFile decoded;
    DecodeFileRecord(chain, ownFile, span, node.encodeType, "pw", node.name.c_str(),
                     node.data.size(), 16384, &decoded);
    EXPECT_TRUE(decoded.checksumHeld && decoded.bytes == node.data);
    EXPECT_LE(ownFile.furthest, end);
  }
}
