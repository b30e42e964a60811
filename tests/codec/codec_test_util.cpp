/*
 * Runs test data through the codec contexts in memory and supplies the scripted sink and source
 * the codec tests use. Encoding passes data through compression, then the cipher, then a memory
 * file; decoding reads the same chain backwards. A Coding selects the stages and the size of the
 * pieces handed over per call. Encode returns an empty result on failure, whereas Decode returns
 * whatever bytes it obtained before the data ran out.
 */
#include "tests/codec/codec_test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "file/memory_file.h"
#include "tests/support/test_data.h"

namespace codec_test {

namespace {

bool HasCipher(const Coding& c) { return c.kind == Coding::kBshf || c.kind == Coding::kZelkaBshf; }
// Any kind other than kBshf counts as compressed, so a newly added kind is treated that way unless
// this test changes.
bool HasZelka(const Coding& c) { return c.kind != Coding::kBshf; }

}  // namespace

Bytes Encode(const Bytes& data, const Coding& coding) {
  ZELKAEncodeContext cipher(kEncodeBufferSize);
  ZELKAEncodeContext zelka(kEncodeBufferSize);
  return Encode(data, coding, cipher, zelka);
}

Bytes Encode(const Bytes& data, const Coding& coding, ZELKAEncodeContext& cipher,
             ZELKAEncodeContext& zelka) {
  // The caller may pass contexts that have already coded something, so both are cleared before
  // being attached anew.
  cipher.Reset();
  zelka.Reset();
  EMemoryFile file;
  if (file.Create(0) != resultSuccess) return {};
  // The context that receives the plain data: the cipher when it works alone, otherwise the
  // compressor in front of it.
  ZELKAEncodeContext* first = nullptr;
  if (HasCipher(coding)) {
    cipher.AttachFileObject(&file);
    if (cipher.PrepareBshfEncoding(coding.password) != resultSuccess) return {};
    first = &cipher;
  }
  if (HasZelka(coding)) {
    if (first != nullptr) {
      zelka.AttachEncodeContext(first);
    } else {
      zelka.AttachFileObject(&file);
    }
    // A sizeHint of UINT64_MAX means the real data size; another value lets a test announce a size
    // that differs from it.
    const ResultCode prepared =
        coding.kind == Coding::kZelka2
            ? zelka.PrepareZelka2Encoding(coding.sizeHint == UINT64_MAX ? data.size()
                                                                        : coding.sizeHint)
            : zelka.PrepareZelkaEncoding(coding.flags);
    if (prepared != resultSuccess) return {};
    first = &zelka;
  }
  // The last piece may be shorter. coding.piece must be above 0, or done would never advance.
  // Empty data skips the loop but still goes through the finish calls.
  for (size_t done = 0; done < data.size();) {
    size_t n = data.size() - done < coding.piece ? data.size() - done : coding.piece;
    if (first->EncodeBytes(data.data() + done, static_cast<uint32_t>(n)) != n) return {};
    done += n;
  }
  // The compressor must finish first, because its last words still pass through the cipher, whose
  // own finish then completes the final block.
  if (HasZelka(coding) && zelka.FinishEncoding() != resultSuccess) return {};
  if (HasCipher(coding) && cipher.FinishEncoding() != resultSuccess) return {};
  return Bytes(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

Bytes Decode(const Bytes& stream, size_t count, const Coding& coding) {
  ZELKADecodeContext cipher(kDecodeBufferSize);
  ZELKADecodeContext zelka(kDecodeBufferSize);
  return Decode(stream, count, coding, cipher, zelka);
}

Bytes Decode(const Bytes& stream, size_t count, const Coding& coding, ZELKADecodeContext& cipher,
             ZELKADecodeContext& zelka) {
  cipher.Reset();
  zelka.Reset();
  EMemoryFile file;
  if (file.Create(0) != resultSuccess) return {};
  if (!stream.empty() &&
      file.Write(stream.data(), static_cast<unsigned>(stream.size())) != stream.size())
    return {};
  // Writing leaves the position at the end of the file, where the contexts would find nothing to
  // read.
  file.Seek(0, fromBegin);
  ZELKADecodeContext* last = nullptr;
  if (HasCipher(coding)) {
    cipher.AttachFileObject(&file);
    if (cipher.PrepareBshfDecoding(coding.password) != resultSuccess) return {};
    last = &cipher;
  }
  if (HasZelka(coding)) {
    if (last != nullptr) {
      zelka.AttachDecodeContext(last);
    } else {
      zelka.AttachFileObject(&file);
    }
    const ResultCode prepared = coding.kind == Coding::kZelka2 ? zelka.PrepareZelka2Decoding()
                                                               : zelka.PrepareZelkaDecoding();
    if (prepared != resultSuccess) return {};
    last = &zelka;
  }
  Bytes out(count);
  size_t done = 0;
  while (done < count) {
    size_t n = count - done < coding.piece ? count - done : coding.piece;
    uint32_t got = last->DecodeBytes(out.data() + done, static_cast<uint32_t>(n));
    // Bytes from a short read are counted before the loop ends, so asking for 100 bytes of a
    // 64-byte stream returns 64.
    done += got;
    if (got < n) break;
  }
  out.resize(done);
  return out;
}

uint32_t CollectingEncoder::WriteNextData(const uint8_t* buffer, uint32_t size) {
  // The offered size is recorded even when part or all of it is refused. accept_ limits the total
  // over all calls: with 24, two offers of 12 are taken and a third returns 0.
  calls.push_back(size);
  size_t room = accept_ - written.size();
  uint32_t n = size < room ? size : static_cast<uint32_t>(room);
  written.insert(written.end(), buffer, buffer + n);
  return n;
}

uint32_t ScriptedDecoder::ReadNextData(uint8_t* buffer, uint32_t size) {
  requests.push_back(size);
  // Request k is limited by pieces_[k], and the last entry serves all later requests, so {5} means
  // at most 5 bytes each time. pieces_ must not be empty.
  size_t i = requests.size() - 1 < pieces_.size() ? requests.size() - 1 : pieces_.size() - 1;
  size_t n = data_.size() - offset_;
  if (n > pieces_[i]) n = pieces_[i];
  if (n > size) n = size;
  std::copy(data_.begin() + offset_, data_.begin() + offset_ + n, buffer);
  offset_ += n;
  return static_cast<uint32_t>(n);
}

bool WriteTestData(const std::string& relative, const Bytes& data) {
  std::FILE* f = std::fopen(TestDataPath(relative).c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first in the condition so that the file is closed even after a failed write; it
  // can also report buffered data that could not be written.
  return std::fclose(f) == 0 && ok;
}

}  // namespace codec_test
