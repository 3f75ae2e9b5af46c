#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

// A self-signed certificate for 127.0.0.1, made with OpenSSL's API into a folder as
// <name>-cert.pem and <name>-key.pem; the name is also its common name. It is its own CA, so the
// certificate file is also the CA file a client trusts.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;

    static TestCertificate makeIn(const std::filesystem::path& folder, const std::string& name);
};

}  // namespace velmora::testing
