/*
 * Reads the ECDSA certificate and key paths and the ticket rotation interval. The two paths are
 * resolved independently and not compared here, so one may be set without the other, and HasEcdsa
 * is then still true.
 */
#include "conf/tls_settings.hpp"

#include "conf/conf.hpp"

namespace pellix::conf {

TlsSettings ReadTlsSettings(const SettingLookup& lookup, std::vector<std::string>* problems) {
    TlsSettings s;
    if (auto cert = lookup("server", "ssl_ecdsa_cert_pem")) s.ecdsaCertFile = ResolvePath(*cert);
    if (auto key = lookup("server", "ssl_ecdsa_key_pem")) s.ecdsaKeyFile = ResolvePath(*key);
    s.ticketRotation = ReadSetting(lookup, "server", "ssl_ticket_rotation", ParseSeconds,
                                   "not a number of seconds from 0.001 to 86400; the default stands", problems);
    return s;
}

}  // namespace pellix::conf
