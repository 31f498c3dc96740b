/*
 * Provides the helpers and state checks that every call goes through. These include base64, random
 * ids, typed reading of request members that throws Refused on bad input, and the error body for a
 * refusal. Accounts, sessions, poll sessions and pending confirmations are reached only through
 * lookups that tie each session or poll to the cookie that made it and each confirmation to its
 * owner id. A Confirmation is confirmed either by a card signature over its hashToSign, made with
 * the certificate that signed in, or by using up the wallet poll session that askConfirmation
 * opened for it.
 */
#include "standins/signing-service/WorldState.h"

#include <openssl/evp.h>

#include <ctime>

#include "standins/signing-service/Signatures.h"

namespace tavo::standin {

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string toBase64(std::string_view bytes) {
    // Every 3 input bytes become 4 characters, rounding up, so 5 bytes give 8 characters.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    return text;
}

std::optional<std::string> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Each group of 4 characters decodes to 3 bytes before padding is removed: 8 characters ending
    // in "==" decode to 6 bytes, cut to 4 below.
    std::string bytes(text.size() / 4 * 3, '\0');
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

std::string randomId(std::size_t bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (const char byte : randomBytes(bytes)) {
        // Each byte becomes two hex digits, high nibble first, so 0x3c gives "3c" and 16 bytes
        // give a 32-character id.
        id += kHex[(static_cast<unsigned char>(byte) >> 4) & 0xf];
        id += kHex[static_cast<unsigned char>(byte) & 0xf];
    }
    return id;
}

const json::object& objectMember(const json::object& body, std::string_view key) {
    const json::value* value = body.if_contains(key);
    if (value == nullptr || !value->is_object()) {
        throw Refused{Refusal::BadRequest};
    }
    return value->get_object();
}

std::string textMember(const json::object& body, std::string_view key) {
    const json::value* value = body.if_contains(key);
    if (value == nullptr || !value->is_string()) {
        throw Refused{Refusal::BadRequest};
    }
    return std::string(value->get_string());
}

std::string bytesMember(const json::object& body, std::string_view key) {
    // A missing member, a non-string, or text that is not valid base64 all refuse as BadRequest.
    std::optional<std::string> bytes = fromBase64(textMember(body, key));
    if (!bytes) {
        throw Refused{Refusal::BadRequest};
    }
    return *bytes;
}

ScriptedReply jsonReply(const json::object& body, std::vector<std::pair<std::string, std::string>> headers) {
    return ScriptedReply{200, std::move(headers), json::serialize(body), {}};
}

ScriptedReply ServiceWorld::State::refuse(Refusal refusal) {
    const RefusalText text = refusalText(refusal);
    json::object body;
    body["nl"] = {{"text", text.nl}};
    body["fr"] = {{"text", text.fr}};
    body["de"] = {{"text", text.de}};
    body["en"] = {{"text", text.en}};
    // The support ids pair a counter that rises with each refusal of this world (SUP-1, SUP-2, and
    // so on) with 8 random hex characters.
    body["supportIds"] = json::array{"SUP-" + std::to_string(++supportCounter), randomId(4)};
    return ScriptedReply{text.status, {}, json::serialize(body), {}};
}

// Keyed by holder id; the first lookup creates an inactive account that may sign.
ServiceWorld::State::Account& ServiceWorld::State::account(const Holder& holder) {
    // The names come with the sign-in: a test may have made the account from the identity alone.
    Account& holderAccount = accounts[holder.id];
    holderAccount.holder = holder;
    return holderAccount;
}

ServiceWorld::State::Session& ServiceWorld::State::session(const RecordedRequest& request, const std::string& id,
                                                           bool signingIn) {
    auto found = sessions.find(id);
    // An unknown id and a cookie mismatch both give NoSession, so one client cannot use another's
    // session id.
    if (found == sessions.end() || !sentCookie(request, found->second.cookie)) {
        throw Refused{Refusal::NoSession};
    }
    Session& session = found->second;
    // While signing in, an authenticated session is refused; afterwards it must be authenticated
    // and its expiry still in the future.
    if (signingIn ? session.authenticated : (!session.authenticated || session.expiry <= now())) {
        throw Refused{Refusal::NoSession};
    }
    return session;
}

bool ServiceWorld::State::sentCookie(const RecordedRequest& request, const std::string& cookie) {
    auto sent = request.cookies.find(kSessionCookie);
    return sent != request.cookies.end() && sent->second == cookie;
}

ServiceWorld::State::Account& ServiceWorld::State::signer(Session& session) {
    Account& holderAccount = account(session.holder);
    // Inactive is checked first, so an account that is both inactive and barred reports Inactive.
    if (!holderAccount.active) {
        throw Refused{Refusal::Inactive};
    }
    if (!holderAccount.canSign) {
        throw Refused{Refusal::NotAllowed};
    }
    return holderAccount;
}

std::string ServiceWorld::State::openPoll(const std::string& cookie, const std::string& owner) {
    const std::string id = randomId(16);
    // Each poll copies the world's current progress, so a later change affects only polls opened
    // after it.
    polls[id] = PollSession{cookie, owner, progress, 0, now(), false};
    return id;
}

void ServiceWorld::State::usePoll(const std::string& id, const std::string& owner) {
    auto found = polls.find(id);
    // A poll of another owner is refused as a bad request, one not yet confirmed or already used
    // as NotConfirmed.
    if (found == polls.end() || found->second.owner != owner) {
        throw Refused{Refusal::BadRequest};
    }
    if (found->second.used || found->second.state() != Authenticated) {
        throw Refused{Refusal::NotConfirmed};
    }
    found->second.used = true;
}

void ServiceWorld::State::askConfirmation(const Session& session, const std::string& id, Confirmation& confirmation,
                                          json::object& reply) {
    // Kind 2 is a wallet sign-in; any other kind is asked for a card signature.
    if (session.kind == 2) {
        confirmation.pollSession = openPoll(session.cookie, id);
        reply["wallet"] = {{"pollSessionId", confirmation.pollSession}};
    } else {
        reply["eid"] = {{"hashToSign", toBase64(confirmation.hashToSign)}, {"hashAlgorithm", "SHA-256"}};
    }
}

ServiceWorld::State::Confirmation& ServiceWorld::State::pending(std::map<std::string, Confirmation>& confirmations,
                                                                const std::string& id) {
    auto found = confirmations.find(id);
    // A finished confirmation is treated as absent, so each can complete once.
    if (found == confirmations.end() || found->second.done) {
        throw Refused{Refusal::NotFound};
    }
    return found->second;
}

void ServiceWorld::State::confirm(const Session& session, const json::object& body, const Confirmation& confirmation,
                                  const std::string& owner) {
    if (session.kind == 2) {
        usePoll(textMember(objectMember(body, "wallet"), "pollSessionId"), owner);
        return;
    }
    const json::object& eid = objectMember(body, "eid");
    const std::string certificate = bytesMember(eid, "authenticationCertificate");
    const std::string signature = bytesMember(eid, "signature");
    // The card must be the one that signed in, and its signature must cover this confirmation's
    // hashToSign.
    if (certificate != session.authCertificate ||
        !verifyHashSignature(certificate, confirmation.hashToSign, signature)) {
        throw Refused{Refusal::BadSignature};
    }
}

}  // namespace tavo::standin
