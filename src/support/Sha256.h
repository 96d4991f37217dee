// SHA-256 digests (OpenSSL's implementation), written as 64 lower-case
// hexadecimal digits.
#pragma once

#include <array>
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
// The digest of lines given one at a time, each followed by a line break.
// Lines are short: gathered into blocks, they cost one update per block
// instead of two per line.
class LinesDigest {
public:
    void add(std::string_view line);
    // The digest of the lines added so far; the object is spent.
    std::string hexDigest();

private:
    Sha256 digest_;
    std::array<char, 8192> block_;
    std::size_t used_ = 0;
};

// The digest of the lines, each followed by a line break.
std::string sha256HexOfLines(std::span<const std::string> lines);
