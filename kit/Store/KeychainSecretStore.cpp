/*
 * Stores secrets as binary items in the desktop Secret Service through libsecret, each found by
 * the schema's "service" and "account" attributes. Every call is a blocking round trip. GLib
 * errors are mapped to errno values and thrown as TollivaneError::io, while the smart-pointer
 * deleters release each GLib object on every path, including the throwing ones.
 */
#include "kit/Store/KeychainSecretStore.hpp"

#include <cerrno>

// For the search that answers with item paths only.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <memory>
#include <utility>

#include <libsecret/secret.h>

#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

// The schema name and its two string attributes; the entry with a null name ends the attribute
// list, and the zeros and nulls after it fill the remaining fields.
const SecretSchema kSchema = {
    "app.tollivane.Secret",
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
    nullptr,
};

// Deleters that let std::unique_ptr free GLib errors, secret values, the service object and hash
// tables.
struct GErrorFree
{
    void operator()(GError* e) const { g_error_free(e); }
};
struct SecretValueUnref
{
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref
{
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// The Secret Service reports GLib errors of several domains; callers only need
// to tell an unreachable service from a refusal from anything else.
int errnoFor(const GError* error)
{
    // Cancellation, timeouts and denials keep their own numbers; failures to reach the service
    // become ECONNREFUSED.
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED:
                return ECANCELED;
            case G_IO_ERROR_TIMED_OUT:
                return ETIMEDOUT;
            case G_IO_ERROR_PERMISSION_DENIED:
                return EACCES;
            case G_IO_ERROR_NOT_FOUND:
            case G_IO_ERROR_CLOSED:
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_NOT_CONNECTED:
            case G_IO_ERROR_FAILED:  // GDBus reports a missing session bus so.
                return ECONNREFUSED;
            default:
                return EIO;
        }
    }
    // D-Bus errors are sorted the same way: no service or a failed start is ECONNREFUSED, no reply
    // is ETIMEDOUT, refusal is EACCES.
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
                return ECONNREFUSED;
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
                return ETIMEDOUT;
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
                return EACCES;
            default:
                return EIO;
        }
    }
    // A locked collection counts as a refusal, like denied access.
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return EACCES;
    }
    return EIO;
}

[[noreturn]] void fail(const char* call, const ErrorPtr& error)
{
    // Without a GError, as when a call fails without reporting one, the code is EIO.
    throw TollivaneError::io(call, error ? errnoFor(error.get()) : EIO);
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(std::string service) : m_service(std::move(service)) {}

std::optional<Bytes> KeychainSecretStore::get(const std::string& name)
{
    GError* raw = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(
        &kSchema, nullptr, &raw, "service", m_service.c_str(), "account", name.c_str(), nullptr));
    // Taken over at once, so the GError is freed even when fail throws.
    ErrorPtr error(raw);
    if (error) {
        fail("Keychain read", error);
    }
    // No error and no value means no item matches.
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    // An empty secret may come back as null data with length 0, which is fine; only null data with
    // a nonzero length fails.
    if (data == nullptr && length > 0) {
        fail("Keychain read", error);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    return Bytes(bytes, bytes + length);
}

bool KeychainSecretStore::contains(const std::string& name)
{
    // A search by paths loads neither the secret nor item objects (whose
    // creation in libsecret's own search leaks a little on every call).
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
    // The error is owned before checking, so it is freed on both the failing and the succeeding
    // path.
    ErrorPtr error(raw);
    if (error || !service) {
        fail("Keychain read", error);
    }
    HashTablePtr attributes(secret_attributes_build(&kSchema, "service", m_service.c_str(),
                                                    "account", name.c_str(), nullptr));
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    // Locked and unlocked paths both count, so contains sees a secret in a locked keyring without
    // unlocking it.
    const gboolean searched = secret_service_search_for_dbus_paths_sync(
        service.get(), &kSchema, attributes.get(), nullptr, &unlocked, &locked, &raw);
    error.reset(raw);
    const bool found = (unlocked != nullptr && unlocked[0] != nullptr) ||
                       (locked != nullptr && locked[0] != nullptr);
    // Both arrays are freed before fail can throw; g_strfreev accepts null.
    g_strfreev(unlocked);
    g_strfreev(locked);
    if (error || !searched) {
        fail("Keychain read", error);
    }
    return found;
}

void KeychainSecretStore::set(const std::string& name, const std::optional<Bytes>& value)
{
    GError* raw = nullptr;
    if (!value) {
        // False without an error means there was nothing to remove.
        secret_password_clear_sync(&kSchema, nullptr, &raw, "service", m_service.c_str(), "account",
                                   name.c_str(), nullptr);
        ErrorPtr error(raw);
        if (error) {
            fail("Keychain delete", error);
        }
        return;
    }
    // An empty vector's data() may be null; the static empty string gives libsecret a valid
    // pointer with length 0.
    static const gchar kEmpty[] = "";
    ValuePtr secret(
        secret_value_new(value->empty() ? kEmpty : reinterpret_cast<const gchar*>(value->data()),
                         static_cast<gssize>(value->size()), "application/octet-stream"));
    // The label shown for the item in keyring tools: the service, a space and the name.
    const std::string label = m_service + " " + name;
    // Replaces the item with the same attributes, so an existing secret only
    // changes its value.
    const gboolean stored = secret_password_store_binary_sync(
        &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw, "service",
        m_service.c_str(), "account", name.c_str(), nullptr);
    ErrorPtr error(raw);
    // A false result with no GError also fails, reported as EIO.
    if (error || !stored) {
        fail("Keychain", error);
    }
}

}  // namespace kit
