/*
 * Implements the Secret Service store over libsecret's blocking calls. Each operation opens the
 * service, builds a (service, account) attribute table and runs one search through findItems,
 * which splits the hits into unlocked items and a flag for locked ones. Reads use the first
 * unlocked item, while writes and removals act on every one of them. A locked hit makes read and
 * write throw when no unlocked item answered, and makes remove throw in any case. GLib objects
 * live in unique_ptr aliases with matching deleters, and toKeychainError turns each GError into
 * locked, notAvailable or failed.
 */
#include "storage/KeychainStore.hpp"

#include "util/Json.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <memory>
#include <openssl/crypto.h>

namespace qp {

namespace {

// Used by the two service-name builders for an empty app id, giving "quillpost.credentials" and
// "quillpost.cache-keys".
constexpr char kDefaultAppID[] = "quillpost";
// The label of an item written without one (earlier versions gave every item
// this label).
constexpr char kGenericLabel[] = "Quillpost account credentials";
// Every secret is stored as opaque bytes with this type, whether it holds credential JSON or a raw
// key.
constexpr char kContentType[] = "application/octet-stream";

// One schema for both stores: the service tells them apart, the account is the
// account's UUID text.
const SecretSchema kSchema = {"quillpost.AccountSecret",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Each deleter releases its object with the matching GLib or libsecret free or unref call, so
// early returns and throws leak nothing.
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListDeleter {
    // Also drops the reference each node holds on its SecretItem, so the pointers in
    // FoundItems::unlocked are valid only while owner lives.
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

// Returns an empty string for a null error or a null message.
std::string messageOf(GError* error) {
    if (error == nullptr || error->message == nullptr) {
        return {};
    }
    // Stripping edits the message in place, so it works on a copy and leaves the caller's GError
    // as it was.
    ErrorPtr copy(g_error_copy(error));
    // "GDBus.Error:org.freedesktop…: text" reads as just the text.
    g_dbus_error_strip_remote_error(copy.get());
    return copy->message;
}

// True when nothing owns or could start the Secret Service, or the connection is closed, refused
// or gone. It dereferences error, so toKeychainError checks for null first.
bool meansNoService(GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_DISCONNECTED:
            return true;
        default:
            return false;
        }
    }
    return error->domain == G_IO_ERROR &&
           (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_CONNECTION_REFUSED ||
            error->code == G_IO_ERROR_NOT_FOUND);
}

// The locked case is tested first; the no-service cases come next; anything else, including a null
// error, becomes failed.
KeychainError toKeychainError(GError* error) {
    if (error != nullptr && error->domain == SECRET_ERROR &&
        error->code == SECRET_ERROR_IS_LOCKED) {
        return KeychainError(KeychainError::locked, messageOf(error));
    }
    if (error != nullptr && meansNoService(error)) {
        return KeychainError(KeychainError::notAvailable, messageOf(error));
    }
    return KeychainError(KeychainError::failed, messageOf(error));
}

// A failure to connect is always reported as notAvailable, never as failed.
ServicePtr openService() {
    GError* raw = nullptr;
    // The session is what lets secrets cross the bus encrypted.
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!service) {
        // Whatever kept us from the service (no bus, nothing owning the name,
        // an activation that failed), there is no keyring to ask.
        throw KeychainError(KeychainError::notAvailable, messageOf(error.get()));
    }
    return service;
}

// The table owns copies of its keys and values and frees them with g_free when the table is
// released.
AttributesPtr attributesFor(const std::string& service, const std::string& account) {
    AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
    return table;
}

// Every matching item in any collection. Locked ones are offered for
// unlocking first; those still locked afterwards come back locked.
ItemList search(SecretService* service, GHashTable* attributes, bool loadSecrets, bool unlock) {
    // SECRET_SEARCH_ALL returns every match rather than one, so duplicate items are all seen. For
    // example, unlock and loadSecrets both true give ALL|UNLOCK|LOAD_SECRETS.
    int flags = SECRET_SEARCH_ALL;
    if (unlock) {
        flags |= SECRET_SEARCH_UNLOCK;
    }
    if (loadSecrets) {
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    }
    GError* raw = nullptr;
    ItemList items(secret_service_search_sync(
        service, &kSchema, attributes, static_cast<SecretSearchFlags>(flags), nullptr, &raw));
    ErrorPtr error(raw);
    // An empty result is a null list with no error; only a set GError throws.
    if (error) {
        throw toKeychainError(error.get());
    }
    return items;
}

// The matching items split by whether they can be used now. A locked one must
// never pass for a missing one: the callers refuse to answer when they saw one.
struct FoundItems {
    ItemList owner;
    std::vector<SecretItem*> unlocked;
    // Set when any match is still locked, even if unlocked matches were found too.
    bool sawLocked = false;
};

FoundItems findItems(SecretService* service, GHashTable* attributes, bool loadSecrets,
                     bool unlock) {
    FoundItems found;
    found.owner = search(service, attributes, loadSecrets, unlock);
    for (GList* node = found.owner.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        // With unlock on, items whose collection the user unlocked are already unlocked here; the
        // rest count as locked.
        if (secret_item_get_locked(item)) {
            found.sawLocked = true;
        } else {
            found.unlocked.push_back(item);
        }
    }
    return found;
}

// Gives an item the label it should have. The secret is already stored, so a
// label the keyring refuses is not worth failing the write for.
void setLabel(SecretItem* item, std::string_view label) {
    if (label.empty()) {
        return;
    }
    const std::string wanted(label);
    // The returned label is a fresh copy, freed right after the comparison. A null label never
    // equals the wanted one, so that item gets relabelled.
    gchar* current = secret_item_get_label(item);
    const bool same = current != nullptr && wanted == current;
    g_free(current);
    if (same) {
        return;
    }
    GError* raw = nullptr;
    secret_item_set_label_sync(item, wanted.c_str(), nullptr, &raw);
    // Held only so the error is freed; the failure itself is dropped.
    ErrorPtr ignored(raw);
}

} // namespace

KeychainStore::KeychainStore(std::string service) : service_(std::move(service)) {}

// Example: appID "mail" gives "mail.credentials".
std::string KeychainStore::credentialsService(std::string_view appID) {
    return std::string(appID.empty() ? kDefaultAppID : appID) + ".credentials";
}

std::string KeychainStore::cacheKeysService(std::string_view appID) {
    return std::string(appID.empty() ? kDefaultAppID : appID) + ".cache-keys";
}

std::string KeychainStore::passwordLabel(std::string_view address) {
    return "Quillpost password for " + std::string(address);
}

std::string KeychainStore::signInLabel(std::string_view address) {
    return "Quillpost sign-in for " + std::string(address);
}

// Any credential that is not a password, that is OAuth tokens, gets the sign-in label.
std::string KeychainStore::credentialLabel(const Credential& credential, std::string_view address) {
    return credential.asPassword() ? passwordLabel(address) : signInLabel(address);
}

void KeychainStore::relabel(const UUID& accountID, std::string_view label) {
    auto service = openService();
    auto attributes = attributesFor(service_, accountID.text());
    // Neither loads secrets nor unlocks, and sawLocked is not checked, so a locked match is
    // skipped without a prompt or an error.
    const auto found = findItems(service.get(), attributes.get(), false, false);
    for (SecretItem* item : found.unlocked) {
        setLabel(item, label);
    }
}

std::string KeychainStore::cacheKeyLabel(std::string_view address) {
    return "Quillpost cache key for " + std::string(address);
}

// Loads the secrets in the same search and returns the bytes of the first unlocked match; any
// further unlocked matches are ignored.
std::optional<std::vector<std::uint8_t>> KeychainStore::readData(const UUID& accountID) {
    auto service = openService();
    auto attributes = attributesFor(service_, accountID.text());
    const auto found = findItems(service.get(), attributes.get(), true, unlockPrompts());
    if (!found.unlocked.empty()) {
        ValuePtr value(secret_item_get_secret(found.unlocked.front()));
        if (!value) {
            // An unlocked item whose secret did not come back is reported as noData, not as a
            // missing item.
            throw KeychainError(KeychainError::noData);
        }
        gsize length = 0;
        // The length comes from the value itself, so bytes that include zeros are copied whole.
        const gchar* bytes = secret_value_get(value.get(), &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return std::vector<std::uint8_t>(begin, begin + length);
    }
    if (found.sawLocked) {
        // The item is there but out of reach: this must never read as "none".
        throw KeychainError(KeychainError::locked);
    }
    // Nothing matched at all, the only case that reads as none.
    return std::nullopt;
}

// This search does not load secrets, because they are about to be replaced.
void KeychainStore::writeData(std::span<const std::uint8_t> data, const UUID& accountID,
                              std::string_view label) {
    auto service = openService();
    auto attributes = attributesFor(service_, accountID.text());
    // The length is passed explicitly, so the bytes need not be text or zero-terminated.
    ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                    static_cast<gssize>(data.size()), kContentType));

    // Update in place what exists (its label stays); add only when nothing does.
    const auto found = findItems(service.get(), attributes.get(), false, unlockPrompts());
    for (SecretItem* item : found.unlocked) {
        GError* raw = nullptr;
        const bool ok = secret_item_set_secret_sync(item, value.get(), nullptr, &raw);
        ErrorPtr error(raw);
        // The first failure stops the loop; items already updated keep the new secret.
        if (!ok) {
            throw toKeychainError(error.get());
        }
        setLabel(item, label);
    }
    // At least one item was updated, so no new item is added, even if locked matches remain beside
    // it.
    if (!found.unlocked.empty()) {
        return;
    }
    if (found.sawLocked) {
        // Adding a second item beside a locked one would leave two answers.
        throw KeychainError(KeychainError::locked);
    }
    GError* raw = nullptr;
    // A new item with no label given gets the generic one.
    const std::string itemLabel = label.empty() ? std::string(kGenericLabel) : std::string(label);
    const bool ok = secret_service_store_sync(service.get(), &kSchema, attributes.get(),
                                              SECRET_COLLECTION_DEFAULT, itemLabel.c_str(),
                                              value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!ok) {
        throw toKeychainError(error.get());
    }
}

// Deletes every unlocked match first, then throws if any match stayed locked, so a partial removal
// is still reported as a failure.
void KeychainStore::remove(const UUID& accountID) {
    auto service = openService();
    auto attributes = attributesFor(service_, accountID.text());
    const auto found = findItems(service.get(), attributes.get(), false, unlockPrompts());
    for (SecretItem* item : found.unlocked) {
        GError* raw = nullptr;
        const bool ok = secret_item_delete_sync(item, nullptr, &raw);
        ErrorPtr error(raw);
        if (!ok) {
            throw toKeychainError(error.get());
        }
    }
    if (found.sawLocked) {
        // A removal that leaves a secret behind is not a success.
        throw KeychainError(KeychainError::locked);
    }
}

// The bytes are copied into a string for parsing and wiped at once. The string is wiped after a
// successful parse, and also before a parse error is rethrown.
std::optional<Credential> KeychainStore::read(const UUID& accountID) {
    auto data = readData(accountID);
    if (!data) {
        return std::nullopt;
    }
    std::string text(data->begin(), data->end());
    OPENSSL_cleanse(data->data(), data->size());
    try {
        auto credential = Credential::fromJsonText(text);
        OPENSSL_cleanse(text.data(), text.size());
        return credential;
    } catch (...) {
        OPENSSL_cleanse(text.data(), text.size());
        throw;
    }
}

// Writing with an empty label keeps an existing item's label and gives a new item the generic one.
void KeychainStore::write(const Credential& credential, const UUID& accountID) {
    write(credential, accountID, {});
}

void KeychainStore::write(const Credential& credential, const UUID& accountID,
                          std::string_view label) {
    // jsonText may throw JsonDecodeError before the keyring is contacted.
    std::string text = credential.jsonText();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    try {
        writeData(std::span(bytes, text.size()), accountID, label);
    } catch (...) {
        // The plaintext is wiped before the keyring's error is rethrown, just as it is after a
        // successful write.
        OPENSSL_cleanse(text.data(), text.size());
        throw;
    }
    OPENSSL_cleanse(text.data(), text.size());
}

} // namespace qp
