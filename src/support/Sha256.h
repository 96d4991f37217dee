// SHA-256 digests (OpenSSL's implementation), written as 64 lower-case
// hexadecimal digits.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/bytes.h"

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    Sha256& update(std::span<const Byte> bytes);
    Sha256& update(std::string_view bytes);
    // The digest of everything given so far; the object is spent.
    std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256Hex(std::span<const Byte> bytes);
std::string sha256Hex(std::string_view bytes);
// The digest of the lines, each followed by a line break.
std::string sha256HexOfLines(std::span<const std::string> lines);
