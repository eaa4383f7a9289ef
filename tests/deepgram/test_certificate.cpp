/*
 * Makes a throwaway self-signed TLS certificate for tests. It builds a fresh P-256 key and an
 * X.509 v3 certificate whose subject and issuer are the same name, valid from a minute ago to an
 * hour ahead, carrying the caller's subjectAltName and signed with SHA-256. The result is PEM text
 * for the certificate and the key. A failed OpenSSL step throws std::runtime_error naming that
 * step.
 */
#include "deepgram/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace lirra::testing {

namespace {

// Binds an OpenSSL free function into the unique_ptr type, so an early throw from check still
// releases every object made so far.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The memory BIO's bytes are not NUL-terminated, so the length it reports bounds the copy.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

TestCertificate make_self_signed(const std::string& alt_names) {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  Cert x(X509_new());
  check(x && X509_set_version(x.get(), 2) == 1, "version");
  // Process-wide counter starting at 1, so each certificate made in one run gets its own serial.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
  check(X509_set_pubkey(x.get(), key.get()) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("lirra test peer"), -1, -1, 0);
  check(X509_set_issuer_name(x.get(), name) == 1, "issuer");
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here, matching the issuer name set just above.
  X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
  // alt_names is parsed in OpenSSL's configuration syntax; text it cannot parse yields null, and
  // the check below throws.
  Ext san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, alt_names.c_str()));
  check(san && X509_add_ext(x.get(), san.get(), -1) == 1, "subjectAltName");
  check(X509_sign(x.get(), key.get(), EVP_sha256()) > 0, "sign");

  Bio cert_bio(BIO_new(BIO_s_mem()));
  Bio key_bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(cert_bio.get(), x.get()) == 1, "cert pem");
  check(PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
            1,
        "key pem");
  return {bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

}  // namespace lirra::testing
