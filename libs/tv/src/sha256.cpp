// SHA-256 through OpenSSL's EVP interface.

#include "tv/sha256.h"

#include "tv/Exception.h"

#include <openssl/evp.h>

// Hashes the half-open range from first to last. Two null pointers mean empty input, which gets
// the regular digest of no data.
std::string sha256Hex(const unsigned char* first, const unsigned char* last) {
  TV_ASSERT(first <= last || (first == nullptr && last == nullptr));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // EVP_Digest wants a non-null pointer even for no data.
  static const unsigned char empty = 0;
  const unsigned char* data = first ? first : &empty;
  if (EVP_Digest(data, static_cast<size_t>(last - first), digest, &digestLength, EVP_sha256(),
                 nullptr) != 1 ||
      digestLength != 32)
    throw tv::Exception("SHA-256 digest failed");

  static const char hexDigits[] = "0123456789abcdef";
  // Each of the 32 bytes fills two places, high half first, so 0xA7 becomes "a7" and the result
  // has exactly 64 lower-case digits.
  std::string hex(64, '0');
  for (unsigned int i = 0; i < 32; ++i) {
    hex[2 * i] = hexDigits[digest[i] >> 4];
    hex[2 * i + 1] = hexDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::string sha256Hex(const char* first, const char* last) {
  return sha256Hex(reinterpret_cast<const unsigned char*>(first),
                   reinterpret_cast<const unsigned char*>(last));
}

// Goes by size rather than by terminator, so embedded NUL bytes are hashed as well.
std::string sha256Hex(const std::string& text) {
  return sha256Hex(text.data(), text.data() + text.size());
}
