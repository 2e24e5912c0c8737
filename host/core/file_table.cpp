#include "file_table.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace marquill {

FileTable::FileTable(std::vector<EmbeddedFile> files) : files_(std::move(files)) {
  std::sort(files_.begin(), files_.end(),
            [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.key < b.key; });
  auto dup = std::adjacent_find(files_.begin(), files_.end(),
                                [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.key == b.key; });
  if (dup != files_.end()) throw std::invalid_argument("duplicate embedded file " + std::string(dup->key));
}

const EmbeddedFile* FileTable::find(std::string_view key) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  return it != files_.end() && it->key == key ? &*it : nullptr;
}

bool FileTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::string> FileTable::lookup(std::string_view key) const {
  const EmbeddedFile* f = find(key);
  if (!f) return std::nullopt;
  try {
    return brotli_decompress(f->compressed);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(e.what()) + " in embedded file " + std::string(key));
  }
}

std::vector<std::string_view> FileTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(files_.size());
  for (const auto& f : files_) out.push_back(f.key);
  return out;
}

std::string brotli_decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) throw std::bad_alloc();
  std::string out;
  std::size_t avail_in = compressed.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  // Files compress about 2:1; start there and grow as the stream asks for room.
  out.resize(std::max<std::size_t>(compressed.size() * 3, 4096));
  std::size_t written = 0;
  for (;;) {
    std::size_t avail_out = out.size() - written;
    auto next_out = reinterpret_cast<std::uint8_t*>(&out[written]);
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) throw std::runtime_error("trailing bytes after the Brotli stream");
      out.resize(written);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) throw std::runtime_error("truncated Brotli stream");
    throw std::runtime_error(std::string("invalid Brotli stream: ") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

std::string brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for inputs too large to compress
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

}  // namespace marquill
