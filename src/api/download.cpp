/*
 * Answers a signed file address: the signature is checked against the path first, and only then is
 * the download decided and its variant turned into a redirect, an attachment or plain text.
 */
#include "api/download.hpp"

#include <utility>
#include <variant>

#include "http/attachment.hpp"

namespace pellix::api {

namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

}  // namespace

void SendDownload(http::Context& c, logic::Download download) {
    if (auto* redirect = std::get_if<logic::DownloadRedirect>(&download)) {
        c.Redirect(302, redirect->url);
    } else if (auto* file = std::get_if<logic::DownloadFile>(&download)) {
        http::ServeAttachment(c, std::move(file->fd), file->size, file->modified, file->name);
    } else {
        // Taken without a test: std::get throws std::bad_variant_access if the variant holds
        // anything but a refusal here.
        const auto& refusal = std::get<logic::DownloadRefusal>(download);
        c.String(refusal.status, kPlainText, refusal.text);
    }
}

void ProxyFile(http::Context& c) {
    const std::string path = c.Param("path");
    if (Result<void> ok = logic::CheckLinkSignature(path, c.request.Query("sig")); !ok) {
        c.String(403, kPlainText, ok.error().text);
        return;
    }
    SendDownload(c, logic::ProxyFile(path));
}

}  // namespace pellix::api
