// The users file: one line per user, NAME:SALT:ITERATIONS:HASH (hex), the
// hash PBKDF2-HMAC-SHA256 of the password, so that the file gives away no
// password and two users with one password have different lines.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "brenlow/error.h"
#include "web/serve.h"

namespace brenlow::web {

namespace {

// Stored in each line that AddUser writes, while CheckUser hashes with the count it reads there.
// Raising this value therefore leaves the existing lines usable.
constexpr int kIterations = 200000;
constexpr size_t kSaltBytes = 16, kHashBytes = 32;
constexpr int32_t kPathAccess = 75;

// Writes two lowercase digits per byte, the high half first: 0x3f gives 3 and 15, hence "3f".
std::string Hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
  return out;
}

// The reverse of Hex, refusing what Hex never writes: an odd length, or a character outside 0-9
// and a-f, so capitals fail too. "3f" becomes 3 * 16 + 15 = 63. Empty text gives an empty vector,
// not nullopt.
std::optional<std::vector<unsigned char>> Bytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (char c : hex.substr(i, 2)) {
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out.push_back(static_cast<unsigned char>(v));
  }
  return out;
}

std::vector<unsigned char> Hash(const std::string& password, const std::vector<unsigned char>& salt, int iterations) {
  std::vector<unsigned char> out(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1) {
    throw Error(kPathAccess, "the password could not be hashed");
  }
  return out;
}

// An empty line gives no fields at all, and an empty field after a last ':' is dropped, so "a:b:"
// gives two.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ':');) fields.push_back(f);
  return fields;
}

// A ':' would shift the fields, and a line break would split the entry in two. The limit of 64
// counts bytes.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 64 && name.find_first_of(":\r\n") == std::string::npos;
}

}  // namespace

void AddUser(const std::string& file, const std::string& name, const std::string& password) {
  if (!ValidName(name)) throw Error(errc::kTypeMismatch, "a user name is 1 to 64 characters without ':'");
  if (password.empty()) throw Error(errc::kTypeMismatch, "the password is empty");
  std::vector<std::string> kept;
  {
    // A file that cannot be opened reads as having no lines, so the first user starts a new one.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      // The test for an empty line must come first, because front() needs at least one field.
      // Leaving out the line of the same name makes AddUser replace a user's password too.
      if (!line.empty() && Fields(line).front() != name) kept.push_back(line);
    }
  }
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw Error(kPathAccess, "no random salt");
  const std::vector<unsigned char> hash = Hash(password, salt, kIterations);
  kept.push_back(name + ":" + Hex(salt.data(), salt.size()) + ":" + std::to_string(kIterations) + ":" +
                 Hex(hash.data(), hash.size()));
  // Written beside the file and renamed over it: a failure leaves the old
  // file as it was.
  const std::string temporary = file + ".new";
  {
    // With this mask a newly created file is readable and writable by its owner only. The mask
    // belongs to the whole process, so it is put back right after the open.
    const mode_t old_mask = umask(077);
    std::ofstream out(temporary, std::ios::trunc);
    umask(old_mask);
    for (const std::string& line : kept) out << line << '\n';
    // The flush brings write errors to light before the rename, and the end of the block closes
    // the file.
    if (!out.flush()) throw Error(kPathAccess, "cannot write " + temporary);
  }
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
  if (ec) throw Error(kPathAccess, "cannot write " + file + ": " + ec.message());
}

// Takes the file's contents, not its path. The first line with four fields and this name decides;
// a malformed salt, count or hash there means false, but a failure in Hash throws.
bool CheckUser(const std::string& file_text, const std::string& name, const std::string& password) {
  std::stringstream in(file_text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 4 || f[0] != name) continue;
    const auto salt = Bytes(f[1]);
    const auto expected = Bytes(f[3]);
    int iterations = 0;
    try {
      iterations = std::stoi(f[2]);
    } catch (const std::exception&) {
      return false;
    }
    // The size must be checked here, since the comparison below reads kHashBytes from both sides.
    // The upper limit bounds the time one check can take.
    if (!salt || !expected || expected->size() != kHashBytes || iterations < 1 || iterations > 10000000) return false;
    const std::vector<unsigned char> got = Hash(password, *salt, iterations);
    // Unlike memcmp, this takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(got.data(), expected->data(), kHashBytes) == 0;
  }
  return false;
}

}  // namespace brenlow::web
