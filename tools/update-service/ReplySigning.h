#pragma once
// The signed form of the package list reply: the manifest of the package files the reply offers and
// the signature over the client's nonce, the reply body and that manifest (common/SignedReply.h).

#include "ReplyBuilder.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvio::tools {

class Catalog;

// The nonce of the request's header, or nothing when the header is absent or is not the base64 of
// kNonceBytes bytes (the reply then goes unsigned, as to an updater built without a key).
std::optional<std::string> requestNonce(const std::optional<std::string>& headerValue);

// The bytes of the manifest that a signed reply offering these packages carries (each name once).
// Computed from the names and sizes alone: every digest takes 64 hex digits.
std::size_t manifestBytes(const std::vector<OfferedPackage>& offered);

// Why a signed updater would refuse the signed form of a reply offering these packages (a manifest
// larger than signedreply::kMaxManifestBytes), or nothing.
std::optional<std::string> signedReplySizeFault(const std::vector<OfferedPackage>& offered);

// The manifest of a reply offering these packages, and the value of its header (base64). Each
// offered package file's digest is the catalog's, read once per file identity (PackageFileFacts); a
// package whose file is missing is listed with length 0 and the digest of nothing, as its taille says 0.
struct ReplyManifest {
    std::string text;
    std::string header;
};
ReplyManifest replyManifest(const Catalog& catalog, const std::vector<OfferedPackage>& offered);

// The two reply headers (name, value): the manifest and the signature over the nonce, the body and
// the manifest.
std::vector<std::pair<std::string, std::string>> signedReplyHeaders(const ReplyManifest& manifest,
                                                                    std::string_view nonce,
                                                                    std::string_view body,
                                                                    const std::string& privateKey);

} // namespace halvio::tools
