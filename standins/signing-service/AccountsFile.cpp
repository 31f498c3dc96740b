/*
 * Keeps ServiceWorld::State's accounts in a JSON file shaped {"accounts":[...]}, one record per
 * account. loadAccounts stores each record into accounts by holder id. saveAccounts serialises the
 * map again and writes it only when that text differs from savedAccounts, the last text known to
 * match the file. Both do nothing when options.accountsFile is empty, and writes go to a ".new"
 * sibling that is then renamed over the file.
 */
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "standins/signing-service/WorldState.h"

// The accounts of the world in a file of their own, so that a world started again knows the holders
// it onboarded before.

namespace tavo::standin {
namespace {

// A missing or non-string member reads as empty text, so a malformed record gives empty fields
// instead of throwing.
std::string member(const json::object& record, std::string_view key) {
    const json::value* value = record.if_contains(key);
    return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

bool flag(const json::object& record, std::string_view key, bool otherwise) {
    const json::value* value = record.if_contains(key);
    return value != nullptr && value->is_bool() ? value->get_bool() : otherwise;
}

// The signed agreement is stored as base64 so the JSON holds only text. The refusal texts become
// an object keyed by language.
json::object recordOf(const ServiceWorld::State::Account& account) {
    json::object refusal;
    for (const auto& [language, text] : account.refusal) {
        refusal[language] = text;
    }
    return {{"id", account.holder.id},
            {"firstName", account.holder.firstName},
            {"lastName", account.holder.lastName},
            {"active", account.active},
            {"canSign", account.canSign},
            {"refusalCode", account.refusalCode},
            {"refusal", std::move(refusal)},
            {"signedAgreement", toBase64(account.signedAgreement)}};
}

// Defaults for absent members: active false, canSign true. A missing or undecodable agreement
// becomes empty.
ServiceWorld::State::Account accountOf(const json::object& record) {
    ServiceWorld::State::Account account;
    account.holder = {member(record, "id"), member(record, "firstName"), member(record, "lastName")};
    account.active = flag(record, "active", false);
    account.canSign = flag(record, "canSign", true);
    account.refusalCode = member(record, "refusalCode");
    if (const json::value* refusal = record.if_contains("refusal"); refusal != nullptr && refusal->is_object()) {
        for (const auto& [language, text] : refusal->get_object()) {
            if (text.is_string()) {
                account.refusal[std::string(language)] = std::string(text.get_string());
            }
        }
    }
    account.signedAgreement = fromBase64(member(record, "signedAgreement")).value_or(std::string());
    return account;
}

// Records come out in the map's key order, so equal account maps give equal text. saveAccounts
// depends on that when it compares with savedAccounts.
std::string textOf(const std::map<std::string, ServiceWorld::State::Account>& accounts) {
    json::array records;
    for (const auto& [id, account] : accounts) {
        records.push_back(recordOf(account));
    }
    return json::serialize(json::object{{"accounts", std::move(records)}});
}

}  // namespace

void ServiceWorld::State::loadAccounts() {
    const std::filesystem::path& file = options.accountsFile;
    if (file.empty() || !std::filesystem::exists(file)) {
        return;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    boost::system::error_code error;
    const json::value content = json::parse(text, error);
    // A parse error, a non-object top level, a missing or non-array "accounts", or a failed stream
    // read all end in the throw below.
    const json::value* records = error || !content.is_object() ? nullptr : content.get_object().if_contains("accounts");
    if (!in || records == nullptr || !records->is_array()) {
        throw std::runtime_error("the accounts file " + file.string() + " cannot be read");
    }
    // Non-object records and records with an empty id are skipped. A later record with the same id
    // replaces an earlier one.
    for (const json::value& record : records->get_array()) {
        if (record.is_object()) {
            Account account = accountOf(record.get_object());
            if (!account.holder.id.empty()) {
                accounts[account.holder.id] = std::move(account);
            }
        }
    }
    // The map is re-serialised rather than keeping the file's own text, so the next saveAccounts
    // writes only once the map changes.
    savedAccounts = textOf(accounts);
}

void ServiceWorld::State::saveAccounts() {
    const std::filesystem::path& file = options.accountsFile;
    if (file.empty()) {
        return;
    }
    std::string text = textOf(accounts);
    if (text == savedAccounts) {
        return;
    }
    const std::filesystem::path written = file.string() + ".new";
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        // The holders' names and national numbers are for the user's eyes only.
        std::filesystem::permissions(written, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     error);
        out << text;
        // On failure savedAccounts keeps its old value, so the next saveAccounts tries the write
        // again.
        if (!out.flush()) {
            std::cerr << "the accounts could not be written to " << written << "\n";
            return;
        }
    }
    std::filesystem::rename(written, file, error);
    if (error) {
        std::cerr << "the accounts could not be written to " << file << ": " << error.message() << "\n";
        return;
    }
    // savedAccounts follows the file only after the rename has succeeded.
    savedAccounts = std::move(text);
}

}  // namespace tavo::standin
