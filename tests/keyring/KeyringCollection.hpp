/*
 * Creates a second Secret Service collection with a master password through gnome-keyring's
 * internal D-Bus interface, so a test can store an item there and lock and unlock it without any
 * prompt. The constructor opens a session with the service and calls CreateWithMasterPassword. The
 * object path it returns is kept in path_, and made() reports whether that worked. store, lock and
 * unlock all act on the collection at path_, so they are meaningful only once made() is true.
 * masterSecret encodes the password over the session opened in the constructor. call sends methods
 * on the service proxy's own connection. Copying is deleted, so the service reference taken here
 * is released once, by the destructor.
 */
#pragma once

// A second keyring (collection) beside the login one, made and locked and
// unlocked the way the desktop's own keyring tools do it, with a password and
// no prompt (gnome-keyring's interface for them). An item kept there is
// locked while the login keyring stays open: a password readable, a cache
// key not.
// glib before Qt: Qt defines "signals" as a macro, glib uses it as a name.

#define SECRET_API_SUBJECT_TO_CHANGE
#include <cstdint>
#include <libsecret/secret.h>
#include <string>
#include <vector>

namespace qp::test {

class KeyringCollection {
public:
    KeyringCollection(const std::string& label, const std::string& password) : password_(password) {
        GError* error = nullptr;
        // OPEN_SESSION is needed because masterSecret encodes the password through this session.
        // If the service cannot be reached, the error is dropped and path_ stays empty, so made()
        // is false.
        service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (service_ == nullptr) {
            return;
        }
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(label.c_str()));
        // The parameters are the label dictionary followed by the encoded secret, a struct of
        // session path, parameters, value and content type. The "@" entries take the already-built
        // GVariants.
        GVariant* reply = call(
            "CreateWithMasterPassword",
            g_variant_new("(@a{sv}@(oayays))", g_variant_builder_end(&properties), masterSecret()));
        if (reply != nullptr) {
            const char* path = nullptr;
            // "&o" borrows the path from the reply. It is copied into path_ before the reply is
            // released.
            g_variant_get(reply, "(&o)", &path);
            path_ = path;
            g_variant_unref(reply);
        }
    }
    ~KeyringCollection() {
        if (service_ != nullptr) {
            g_object_unref(service_);
        }
    }
    KeyringCollection(const KeyringCollection&) = delete;
    KeyringCollection& operator=(const KeyringCollection&) = delete;

    // An empty path means either the service was unreachable or creation was refused.
    bool made() const { return !path_.empty(); }

    // An item with the store's attributes, as KeychainStore writes it.
    bool store(const std::string& service, const std::string& account,
               const std::vector<std::uint8_t>& secret) {
        // The entry with a null name ends the attribute list. The schema is static, so the pointer
        // handed to secret_item_create_sync stays valid.
        static const SecretSchema schema = {"quillpost.AccountSecret",
                                            SECRET_SCHEMA_NONE,
                                            {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                            0,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr};
        GError* error = nullptr;
        // A proxy for the collection at path_. It comes back null if the path is empty or the
        // service cannot be reached, and the failure is reported as false.
        SecretCollection* collection = secret_collection_new_for_dbus_path_sync(
            service_, path_.c_str(), SECRET_COLLECTION_NONE, nullptr, &error);
        g_clear_error(&error);
        if (collection == nullptr) {
            return false;
        }
        // The table has no free functions, so it only borrows the keys and the callers' strings.
        // Both live until the table is released below.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"),
                            const_cast<char*>(service.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"),
                            const_cast<char*>(account.c_str()));
        // The length is given explicitly, so secret bytes that include zeros are kept whole.
        SecretValue* value =
            secret_value_new(reinterpret_cast<const char*>(secret.data()),
                             static_cast<gssize>(secret.size()), "application/octet-stream");
        SecretItem* item = secret_item_create_sync(collection, &schema, attributes, "Test item",
                                                   value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
        g_clear_error(&error);
        // Each reference is released whether or not the item was created. Only the item's own
        // reference depends on success.
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        g_object_unref(collection);
        if (item == nullptr) {
            return false;
        }
        g_object_unref(item);
        return true;
    }

    bool lock() {
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_new_for_dbus_path_sync(
            service_, path_.c_str(), SECRET_COLLECTION_NONE, nullptr, &error);
        g_clear_error(&error);
        if (collection == nullptr) {
            return false;
        }
        GList* objects = g_list_append(nullptr, collection);
        // The call returns how many objects it locked. With one collection in the list, 1 means it
        // was locked. g_list_free frees only the list nodes, so the collection still needs its own
        // unref.
        const bool ok = secret_service_lock_sync(service_, objects, nullptr, nullptr, &error) == 1;
        g_clear_error(&error);
        g_list_free(objects);
        g_object_unref(collection);
        return ok;
    }

    // As the user does at the keyring's own prompt.
    bool unlock() {
        // The call sends the collection path and the encoded password. A null reply is any D-Bus
        // error, such as a wrong password or a path that does not exist.
        GVariant* reply = call("UnlockWithMasterPassword",
                               g_variant_new("(o@(oayays))", path_.c_str(), masterSecret()));
        if (reply == nullptr) {
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

private:
    GVariant* masterSecret() {
        // A length of -1 takes the password up to its terminating NUL.
        SecretValue* value = secret_value_new(password_.c_str(), -1, "text/plain");
        GVariant* encoded = secret_service_encode_dbus_secret(service_, value);
        secret_value_unref(value);
        return encoded;
    }

    GVariant* call(const char* method, GVariant* parameters) {
        GError* error = nullptr;
        // This uses the service proxy's connection with the default timeout (-1). The error is
        // discarded, so callers only see a null reply.
        GVariant* reply = g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(G_DBUS_PROXY(service_)), "org.freedesktop.secrets",
            "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
            method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        g_clear_error(&error);
        return reply;
    }

    SecretService* service_ = nullptr;
    std::string password_;
    std::string path_;
};

} // namespace qp::test
