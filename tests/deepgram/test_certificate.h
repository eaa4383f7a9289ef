// A self-signed certificate made at test time for the loopback TLS peer.
#pragma once

#include <string>

namespace lirra::testing {

struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// alt_names in subjectAltName form, e.g. "IP:127.0.0.1,DNS:localhost".
TestCertificate make_self_signed(const std::string& alt_names);

}  // namespace lirra::testing
