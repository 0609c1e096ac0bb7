#include "conf/tls_settings.hpp"

#include "conf/conf.hpp"
#include "conf/connection_limits.hpp"

namespace pellix::conf {

TlsSettings ReadTlsSettings() {
    TlsSettings s;
    if (auto cert = OptionalSetting("server", "ssl_ecdsa_cert_pem")) s.ecdsaCertFile = ResolvePath(*cert);
    if (auto key = OptionalSetting("server", "ssl_ecdsa_key_pem")) s.ecdsaKeyFile = ResolvePath(*key);
    if (auto rotation = OptionalSetting("server", "ssl_ticket_rotation")) s.ticketRotation = ParseSeconds(*rotation);
    return s;
}

}  // namespace pellix::conf
