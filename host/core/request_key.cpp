#include "request_key.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace marquill {
namespace {

constexpr char kZ85[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::string z85_encode(const std::uint8_t* data, std::size_t size) {
  if (size % 4 != 0) throw std::invalid_argument("Z85 takes whole 4-byte groups");
  std::string out;
  out.reserve(size / 4 * 5);
  for (std::size_t i = 0; i < size; i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    for (int d = 4; d >= 0; --d) {
      group[d] = kZ85[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::variant<std::string, Error> make_request_key() {
  std::uint8_t bytes[kRequestKeyBytes];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  std::string key = z85_encode(bytes, sizeof bytes);
  for (auto& b : bytes) static_cast<volatile std::uint8_t&>(b) = 0;
  return key;
}

bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace marquill
