// The per-run request key: proof that a host service request comes from the page set up in
// this run. It lives only in memory; nothing logs, prints or stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fatal.h"

namespace marquill {

inline constexpr std::size_t kRequestKeyBytes = 16;
inline constexpr std::size_t kRequestKeyLength = 20;  // Z85 characters

// Z85 text of the bytes: each 4-byte group, read big-endian, gives 5 characters, most
// significant first. The size must be a multiple of 4 (std::invalid_argument otherwise).
std::string z85_encode(const std::uint8_t* data, std::size_t size);

// 16 bytes from the kernel's random source as 20 Z85 characters.
std::variant<std::string, Error> make_request_key();

// Compares without an early exit, so the time taken does not tell how much of a guess matched.
bool same_key(const std::string& a, const std::string& b);

}  // namespace marquill
