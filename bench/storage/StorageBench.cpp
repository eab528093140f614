// Seal/open of 1 MB messages by the cache cipher, and store/read through the
// mail cache, next to raw OpenSSL AES-256-GCM on the same data. Compare the
// bytes_per_second columns: the cipher should keep at least 0.7× of raw, a
// cache read (page cache warm) at least half of the raw open, a store at
// least 0.7× of the raw seal written to a file and renamed into place the
// way the cache must (BM_RawSealAndReplaceFile: the floor the file system
// sets).

#include "storage/AESGCMCipher.hpp"
#include "storage/MailCache.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMessageSize = 1 << 20;

Bytes randomBytes(std::size_t n) {
    Bytes out(n);
    RAND_bytes(out.data(), static_cast<int>(n));
    return out;
}

const Bytes& key() {
    static const Bytes k = randomBytes(32);
    return k;
}

const Bytes& message() {
    static const Bytes m = randomBytes(kMessageSize);
    return m;
}

// The floor: one context per message, output into a buffer that already exists.
void rawSeal(const Bytes& plain, std::uint8_t* out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::uint8_t* nonce = out;
    std::uint8_t* body = out + 12;
    int length = 0;
    RAND_bytes(nonce, 12);
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key().data(), nonce);
    EVP_EncryptUpdate(ctx, body, &length, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, body + length, &length);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, body + plain.size());
    EVP_CIPHER_CTX_free(ctx);
}

bool rawOpen(const Bytes& sealed, std::uint8_t* out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::size_t n = sealed.size() - 28;
    int length = 0;
    std::uint8_t tag[16];
    std::copy_n(sealed.data() + 12 + n, 16, tag);
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key().data(), sealed.data());
    EVP_DecryptUpdate(ctx, out, &length, sealed.data() + 12, static_cast<int>(n));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
    const bool ok = EVP_DecryptFinal_ex(ctx, out + length, &length) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

void BM_RawOpenSSLSeal(benchmark::State& state) {
    Bytes out(kMessageSize + 28);
    for (auto _ : state) {
        rawSeal(message(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessageSize));
}
BENCHMARK(BM_RawOpenSSLSeal);

void BM_AESGCMCipherSeal(benchmark::State& state) {
    const qp::AESGCMCipher cipher(key());
    for (auto _ : state) {
        auto sealed = cipher.seal(message());
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessageSize));
}
BENCHMARK(BM_AESGCMCipherSeal);

void BM_RawOpenSSLOpen(benchmark::State& state) {
    Bytes sealed(kMessageSize + 28);
    rawSeal(message(), sealed.data());
    Bytes out(kMessageSize);
    for (auto _ : state) {
        if (!rawOpen(sealed, out.data())) {
            state.SkipWithError("open failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessageSize));
}
BENCHMARK(BM_RawOpenSSLOpen);

void BM_AESGCMCipherOpen(benchmark::State& state) {
    const qp::AESGCMCipher cipher(key());
    const Bytes sealed = cipher.seal(message());
    for (auto _ : state) {
        auto plain = cipher.open(sealed);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessageSize));
}
BENCHMARK(BM_AESGCMCipherOpen);

struct CacheFolder {
    CacheFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qp-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~CacheFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// The least a store can do: seal into a buffer that exists, write it to a new
// 0600 file beside the old one and rename it over the old one.
void BM_RawSealAndReplaceFile(benchmark::State& state) {
    CacheFolder folder;
    Bytes sealed(kMessageSize + 28);
    int i = 0;
    for (auto _ : state) {
        rawSeal(message(), sealed.data());
        const std::string target = (folder.path / std::to_string(i++ % 16)).string();
        std::string temporary = target + ".tmp-XXXXXX";
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        ::fchmod(fd, 0600);
        if (::write(fd, sealed.data(), sealed.size()) != static_cast<ssize_t>(sealed.size())) {
            state.SkipWithError("write failed");
        }
        ::close(fd);
        ::rename(temporary.c_str(), target.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessageSize));
}
BENCHMARK(BM_RawSealAndReplaceFile);

void BM_MailCacheStore(benchmark::State& state) {
    CacheFolder folder;
    qp::MailCache cache(folder.path / "Quillpost" / "ACCOUNT",
                        std::make_shared<qp::AESGCMCipher>(key()));
    int i = 0;
    for (auto _ : state) {
        // Sixteen keys in turn: stores replace files, as refetches do.
        cache.storeMessage("imap:1:" + std::to_string(i++ % 16) + ":INBOX", message());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessageSize));
}
BENCHMARK(BM_MailCacheStore);

void BM_MailCacheRead(benchmark::State& state) {
    CacheFolder folder;
    qp::MailCache cache(folder.path / "Quillpost" / "ACCOUNT",
                        std::make_shared<qp::AESGCMCipher>(key()));
    cache.storeMessage("imap:1:1:INBOX", message());
    for (auto _ : state) {
        auto got = cache.message("imap:1:1:INBOX");
        if (!got) {
            state.SkipWithError("miss");
        }
        benchmark::DoNotOptimize(got->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessageSize));
}
BENCHMARK(BM_MailCacheRead);

} // namespace

BENCHMARK_MAIN();
