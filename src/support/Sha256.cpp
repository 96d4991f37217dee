/*
 * Wraps an OpenSSL digest context: a Sha256 takes updates in order and is finalized once by
 * hexDigest. LinesDigest batches short lines with their breaks into an 8192-byte buffer before
 * hashing, and the free functions run either over a whole input at once.
 */
#include "support/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "support/textutil.h"

// Holds the OpenSSL context behind a pointer, so the header needs no OpenSSL include.
struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->md = EVP_MD_CTX_new();
    if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_->md);
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_->md); }

Sha256& Sha256::update(std::span<const Byte> bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return *this;
}

Sha256& Sha256::update(std::string_view bytes) {
    return update(std::span<const Byte>(reinterpret_cast<const Byte*>(bytes.data()), bytes.size()));
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
    return hexBytes(std::span<const Byte>(digest, length));
}

std::string sha256Hex(std::span<const Byte> bytes) { return Sha256().update(bytes).hexDigest(); }
std::string sha256Hex(std::string_view bytes) { return Sha256().update(bytes).hexDigest(); }

void LinesDigest::add(std::string_view line) {
    // Flushes the block first when the line and its break would overflow it, so bytes reach the
    // digest in the order they were added: with 8190 used, a 5-byte line needs 6 more and flushes.
    if (used_ + line.size() + 1 > block_.size()) {
        digest_.update(std::string_view(block_.data(), used_));
        used_ = 0;
    }
    // A line of 8192 bytes or more can't fit even an empty block, so it goes straight to the
    // digest.
    if (line.size() + 1 > block_.size()) {
        digest_.update(line).update("\n");
        return;
    }
    std::copy(line.begin(), line.end(), block_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += line.size();
    block_[used_++] = '\n';
}

std::string LinesDigest::hexDigest() {
    digest_.update(std::string_view(block_.data(), used_));
    used_ = 0;
    return digest_.hexDigest();
}

std::string sha256HexOfLines(std::span<const std::string> lines) {
    LinesDigest digest;
    for (const std::string& line : lines) digest.add(line);
    return digest.hexDigest();
}
