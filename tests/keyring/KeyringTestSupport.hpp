/*
 * Queries the Secret Service directly, separate from the application's store. One helper lists the
 * items that match a service and account, with each item's label and locked state. The other locks
 * the default collection. Each helper opens its own service connection and releases it before
 * returning. Failure shows up as an empty list or false, not as an error.
 */
#pragma once

// Direct libsecret access for the keyring tests: what the store wrote, as the
// keyring itself sees it.

#include <libsecret/secret.h>
#include <string>
#include <vector>

namespace qp::test {

struct RawItem {
    std::string label;
    bool locked = false;
};

// The items with these attribute values in any collection, without unlocking.
inline std::vector<RawItem> rawItems(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    std::vector<RawItem> out;
    if (secrets == nullptr) {
        g_clear_error(&error);
        return out;
    }
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    // With no schema, items match on these attributes alone. SECRET_SEARCH_ALL returns locked
    // items too, and without SECRET_SEARCH_UNLOCK nothing gets unlocked.
    GList* items = secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_clear_error(&error);
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        gchar* label = secret_item_get_label(item);
        // A missing label becomes an empty string.
        out.push_back({label ? label : "", secret_item_get_locked(item) != FALSE});
        g_free(label);
    }
    // The list holds a reference to each item, so each node's item is unreferenced along with the
    // list.
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    return out;
}

// Locks the default (login) collection, as a screen lock or a user would.
inline bool lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (secrets == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // This resolves the default alias. It yields null if no collection has that alias, and then
    // the result stays false.
    SecretCollection* collection = secret_collection_for_alias_sync(
        secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool ok = false;
    if (collection != nullptr) {
        GList* objects = g_list_append(nullptr, collection);
        // The return value is the number of objects locked, so exactly 1 means the one collection
        // was locked.
        ok = secret_service_lock_sync(secrets, objects, nullptr, nullptr, &error) == 1;
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_clear_error(&error);
    g_object_unref(secrets);
    return ok;
}

} // namespace qp::test
