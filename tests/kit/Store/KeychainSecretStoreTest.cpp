#include <errno.h>
#include <stdlib.h>

#include <cstdlib>

#include <gtest/gtest.h>
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <map>
#include <optional>
#include <string>

#include <libsecret/secret.h>

#include "kit/Store/KeychainSecretStore.hpp"
#include "kit/Store/RandomUuid.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Store/StoreTestSupport.hpp"

namespace kit {
namespace {

using test::thrownBy;

// The keyring tests speak to a real Secret Service. scripts/test starts a
// private one (on a private session bus, in a throw-away home) and says so in
// TOLLIVANE_SECRET_SERVICE; then the tests must run. Elsewhere they skip, so a
// developer's own keyring is never touched.
bool privateSecretService()
{
    const char* flag = std::getenv("TOLLIVANE_SECRET_SERVICE");
    return flag != nullptr && std::string(flag) == "1";
}

// GLib is not built with ThreadSanitizer, which then reports its own
// threads' ordinary hand-overs as races.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

#define SKIP_UNDER_THREAD_SANITIZER()                                            \
    if (kUnderThreadSanitizer) {                                                 \
        GTEST_SKIP() << "libsecret and GLib are not built with ThreadSanitizer"; \
    }

#define REQUIRE_PRIVATE_SECRET_SERVICE()                                                   \
    SKIP_UNDER_THREAD_SANITIZER();                                                         \
    if (!privateSecretService()) {                                                         \
        GTEST_SKIP() << "no private Secret Service: run under scripts/test, which starts " \
                        "one and sets TOLLIVANE_SECRET_SERVICE=1";                         \
    }

// A service name of this run alone, so runs never see each other's items.
std::string testService() { return "Tollivane test " + randomUuidText(); }

TEST(KeychainSecretStore, SetGetContainsAndDelete)
{
    REQUIRE_PRIVATE_SECRET_SERVICE();
    KeychainSecretStore store(testService());
    const Bytes key = {0, 1, 2, 0xff, 0, 0x80};

    EXPECT_EQ(store.get("identity"), std::nullopt);
    EXPECT_FALSE(store.contains("identity"));

    store.set("identity", key);
    EXPECT_EQ(store.get("identity"), key);
    EXPECT_TRUE(store.contains("identity"));

    store.set("identity", Bytes{7, 7});
    EXPECT_EQ(store.get("identity"), (Bytes{7, 7}));

    store.set("trust.x", Bytes{});
    EXPECT_EQ(store.get("trust.x"), Bytes{});
    EXPECT_TRUE(store.contains("trust.x"));

    store.set("identity", std::nullopt);
    EXPECT_EQ(store.get("identity"), std::nullopt);
    EXPECT_FALSE(store.contains("identity"));
    // Removing a missing secret is no error.
    store.set("identity", std::nullopt);

    // Stores of other services do not see these items.
    KeychainSecretStore other(testService());
    EXPECT_FALSE(other.contains("trust.x"));
    store.set("trust.x", std::nullopt);
}

TEST(KeychainSecretStore, ItemHoldsTheSecretOnlyInItsSecret)
{
    REQUIRE_PRIVATE_SECRET_SERVICE();
    const std::string service = testService();
    KeychainSecretStore store(service);
    const std::string secret = "s3cret-value-1234";
    store.set("passwordKey", Bytes(secret.begin(), secret.end()));

    // Reads the item as any Secret Service client sees it, over D-Bus itself
    // (libsecret's item objects leak a little).
    static const SecretSchema anySchema = {
        "app.tollivane.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    GError* error = nullptr;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    GHashTable* query = secret_attributes_build(&anySchema, "service", service.c_str(), nullptr);
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    ASSERT_TRUE(secret_service_search_for_dbus_paths_sync(secretService, &anySchema, query, nullptr,
                                                          &unlocked, &locked, &error));
    g_hash_table_unref(query);
    ASSERT_NE(unlocked, nullptr);
    ASSERT_EQ(g_strv_length(unlocked), 1u);
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(secretService));
    const auto property = [&](const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", unlocked[0], "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Item", name), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        EXPECT_EQ(error, nullptr);
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    };

    GVariant* attributes = property("Attributes");
    std::map<std::string, std::string> seen;
    GVariantIter it;
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    g_variant_iter_init(&it, attributes);
    while (g_variant_iter_next(&it, "{&s&s}", &key, &value)) {
        seen[key] = value;
    }
    g_variant_unref(attributes);
    GVariant* label = property("Label");
    const std::string labelText = g_variant_get_string(label, nullptr);
    g_variant_unref(label);
    g_strfreev(unlocked);
    g_strfreev(locked);
    g_object_unref(secretService);

    EXPECT_EQ(seen["service"], service);
    EXPECT_EQ(seen["account"], "passwordKey");
    // Besides these two, libsecret adds only the schema's name.
    EXPECT_EQ(seen.size(), 3u);
    for (const auto& [name, text] : seen) {
        SCOPED_TRACE(name);
        EXPECT_EQ(text.find(secret), std::string::npos);
    }
    EXPECT_EQ(labelText.find(secret), std::string::npos);
    store.set("passwordKey", std::nullopt);
}

TEST(KeychainSecretStoreDeathTest, UnreachableServiceIsAnError)
{
    // Runs in a fresh child process whose session bus address leads nowhere,
    // so libsecret has no connection from earlier tests to reuse.
    SKIP_UNDER_THREAD_SANITIZER();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tollivane-bus", 1);
            unsetenv("DISPLAY");
            KeychainSecretStore store(testService());
            const auto read = thrownBy([&] { store.get("identity"); });
            const auto write = thrownBy([&] { store.set("identity", Bytes{1}); });
            const auto remove = thrownBy([&] { store.set("identity", std::nullopt); });
            const bool ok = read == TollivaneError::io("Keychain read", ECONNREFUSED) &&
                            write == TollivaneError::io("Keychain", ECONNREFUSED) &&
                            remove == TollivaneError::io("Keychain delete", ECONNREFUSED);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kit
