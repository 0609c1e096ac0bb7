#pragma once
// The optional [server] keys of HTTPS beside ssl_cert_pem and ssl_key_pem:
// a second, ECDSA certificate and how often session ticket keys rotate. Read
// from the current configuration; thread-safe once it is loaded.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "conf/setting_value.hpp"

namespace pellix::conf {

struct TlsSettings {
    // ssl_ecdsa_cert_pem and ssl_ecdsa_key_pem, resolved as the other paths
    // of config.ini; empty when absent.
    std::string ecdsaCertFile;
    std::string ecdsaKeyFile;
    // ssl_ticket_rotation; nullopt: absent or not a usable value, the
    // server's default stands.
    std::optional<std::chrono::milliseconds> ticketRotation;

    bool HasEcdsa() const { return !ecdsaCertFile.empty() || !ecdsaKeyFile.empty(); }
};

// The settings of lookup's configuration; a value it cannot use is added to
// problems, when given (--check-config; the certificate files themselves
// are checked with the other files).
TlsSettings ReadTlsSettings(const SettingLookup& lookup = CurrentSettings(),
                            std::vector<std::string>* problems = nullptr);

}  // namespace pellix::conf
