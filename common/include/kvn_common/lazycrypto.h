// libcrypto opened on its first use instead of linked. Mapping it costs
// every start of a program over a MiB of resident memory, for digests and
// key derivations that only an archive write or a password check needs.
//
// Each library or program that includes this has its own loader; the
// dynamic loader hands them all the same copy of libcrypto, which stays
// loaded until the process ends (its exit handlers clean it up).
#ifndef KVN_COMMON_LAZYCRYPTO_H
#define KVN_COMMON_LAZYCRYPTO_H

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The functions the tree calls, each resolved under its own name. The
// types come from the headers the tree is built against.
#define KVN_LAZYCRYPTO_FUNCTIONS(X)                                                                                    \
    X(OPENSSL_version_major)                                                                                           \
    X(OPENSSL_thread_stop)                                                                                             \
    X(CRYPTO_memcmp)                                                                                                   \
    X(RAND_bytes)                                                                                                      \
    X(EVP_MD_fetch)                                                                                                    \
    X(EVP_MD_free)                                                                                                     \
    X(EVP_Digest)                                                                                                      \
    X(EVP_sha256)                                                                                                      \
    X(PKCS5_PBKDF2_HMAC)

namespace kvn {

struct CryptoFunctions {
#define KVN_LAZYCRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    KVN_LAZYCRYPTO_FUNCTIONS(KVN_LAZYCRYPTO_MEMBER)
#undef KVN_LAZYCRYPTO_MEMBER
};

class LazyCrypto
{
public:
    // The soname of the major version the tree is built against (Debian's
    // libcrypto.so.3), then the development link, which is accepted only
    // when it leads to that same major version.
    static std::vector<std::string> defaultFiles()
    {
        return {"libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR), "libcrypto.so"};
    }

    explicit LazyCrypto(std::vector<std::string> files = defaultFiles())
        : m_files(std::move(files))
    {
    }
    LazyCrypto(const LazyCrypto&) = delete;
    LazyCrypto& operator=(const LazyCrypto&) = delete;

    // The functions, loaded by the first call whatever its thread; null when
    // no file could be used (error() then says why), for good: a library
    // that failed is not tried again.
    const CryptoFunctions* functions()
    {
        std::call_once(m_once, [this] { load(); });
        return m_loaded.load(std::memory_order_acquire);
    }

    // The functions when an earlier call loaded them; never loads (for
    // clean-up that has nothing to do when nothing was loaded).
    const CryptoFunctions* ifLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    // Each file tried and why it could not be used; empty before a load
    // and after one that worked. Read it after functions() returned null.
    const std::string& error() const { return m_error; }

private:
    void load()
    {
        for (const std::string& file : m_files) {
            std::string why;
            if (open(file, &why)) {
                m_error.clear();
                return;
            }
            m_error += (m_error.empty() ? "" : "; ") + why;
        }
        if (m_files.empty())
            m_error = "no libcrypto file to open";
    }

    bool open(const std::string& file, std::string* why)
    {
        ::dlerror();
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* text = ::dlerror();
            *why = text ? text : file + ": cannot be opened";
            return false;
        }
        CryptoFunctions f;
        bool complete = true;
#define KVN_LAZYCRYPTO_RESOLVE(name)                                                                                   \
    if (complete) {                                                                                                    \
        f.name = reinterpret_cast<decltype(f.name)>(::dlsym(handle, #name));                                          \
        if (!f.name) {                                                                                                 \
            *why = file + ": no function " #name;                                                                      \
            complete = false;                                                                                          \
        }                                                                                                              \
    }
        KVN_LAZYCRYPTO_FUNCTIONS(KVN_LAZYCRYPTO_RESOLVE)
#undef KVN_LAZYCRYPTO_RESOLVE
        if (complete && f.OPENSSL_version_major() != OPENSSL_VERSION_MAJOR) {
            *why = file + ": OpenSSL " + std::to_string(f.OPENSSL_version_major()) + ", not the "
                   + std::to_string(OPENSSL_VERSION_MAJOR) + " this program is built for";
            complete = false;
        }
        if (!complete) {
            ::dlclose(handle);
            return false;
        }
        m_functions = f;
        m_loaded.store(&m_functions, std::memory_order_release);
        return true;
    }

    const std::vector<std::string> m_files;
    std::once_flag m_once;
    CryptoFunctions m_functions;
    std::atomic<const CryptoFunctions*> m_loaded{nullptr};
    std::string m_error;
};

// The loader of the library or program that includes this. Never
// destroyed: a thread that digests while the process ends still finds it.
inline LazyCrypto& lazyCrypto()
{
    static LazyCrypto* const loader = new LazyCrypto;
    return *loader;
}

} // namespace kvn

#endif
